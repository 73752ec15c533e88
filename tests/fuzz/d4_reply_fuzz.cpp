// The packet codec's reply checks on arbitrary device bytes: never a crash or a read outside the
// reply, and what they accept agrees with the bytes they were given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/d4.h"

using namespace quorvex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each reply sits in a buffer of its exact size, so a read past its end trips the sanitizer.
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::span<const std::uint8_t> reply(copy);
    for (auto kind :
         {D4ReplyKind::Init, D4ReplyKind::OpenChannel, D4ReplyKind::CloseChannel, D4ReplyKind::Credit,
          D4ReplyKind::CreditRequest, D4ReplyKind::GetSocketId, D4ReplyKind::EnterIeee}) {
        const auto checked = check_reply(kind, reply);
        if (checked) {
            if (size < 8 || checked->raw != reply[7]) std::abort();
        } else {
            (void)display_d4_packet_error(checked.error());
        }
    }
    if (const auto sid = parse_socket_id_reply(reply); sid && (size < 9 || *sid != reply[8])) std::abort();
    if (const auto grant = parse_open_channel_grant(reply); grant) {
        if (size < 16) std::abort();
        if (grant->max_send_packet == 0 && grant->max_recv_packet == 0) std::abort();
    }
    return 0;
}
