// The status reply parsers on arbitrary device bytes: never a crash or a read outside the reply,
// the limits of the records hold, and every parsed record survives the stored JSON form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/probe_status.h"
#include "protocol/st2.h"

using namespace quorvex::protocol;

namespace {

void round_trip(const ProbeStatusParse& value) {
    const auto back = probe_status_from_json(probe_status_to_json(value));
    if (!back || !(*back == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::span<const std::uint8_t> reply(copy);
    // The fuzzer seldom finds the marker by itself: the bytes are also tried as an ST2 payload.
    std::vector<std::uint8_t> framed{'@',
                                     'B',
                                     'D',
                                     'C',
                                     ' ',
                                     'S',
                                     'T',
                                     '2',
                                     '\r',
                                     '\n',
                                     static_cast<std::uint8_t>(size & 0xFF),
                                     static_cast<std::uint8_t>(size >> 8 & 0xFF)};
    framed.insert(framed.end(), data, data + size);
    for (std::span<const std::uint8_t> bytes : {reply, std::span<const std::uint8_t>(framed)}) {
        if (const auto st2 = parse_st2_status(bytes)) {
            // An ink field yields at most st2_max_ink_slots slots, and a reply may carry several:
            // the bound that holds for the whole reply is that every slot holds three of its bytes.
            if (st2->ink_slots.size() * 3 > bytes.size()) std::abort();
            for (const auto& slot : st2->ink_slots) {
                if (slot.raw.size() < 3) std::abort();
            }
            round_trip(ProbeStatusSt2{*st2});
        } else {
            (void)display_d4_packet_error(st2.error());
        }
    }
    if (const auto old = parse_old_text_status(reply)) round_trip(ProbeStatusOldText{*old});
    const std::string hex = reply_hex_preview(reply);
    if (hex.size() != 2 * std::min(size, reply_preview_bytes)) std::abort();
    round_trip(ProbeStatusUnparsed{hex});
    return 0;
}
