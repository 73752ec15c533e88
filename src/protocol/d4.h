#pragma once
// The IEEE 1284.4 packet codec of the status probe: the command packets sent on the transaction
// channel, the one data packet, the checks of every command reply and the two reply parsers.
// Its error value is shared: the ESC/P2 composer, the GT-3 stream reader and the ST2 parser
// report through it too, so every caller shows one family of texts ("malformed packet: ...",
// "buffer too short: ..."). Nothing here does input or output.
#include <tl/expected.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex::protocol {

struct D4PacketError {
    struct PayloadTooLarge {
        std::uint64_t size = 0;
        std::uint64_t max = 0;
        bool operator==(const PayloadTooLarge&) const = default;
    };
    struct TooShort {
        std::uint64_t need = 0;
        std::uint64_t got = 0;
        bool operator==(const TooShort&) const = default;
    };
    struct Malformed {
        std::string text;
        bool operator==(const Malformed&) const = default;
    };
    struct ServiceNameTooLong {
        std::uint64_t length = 0;
        bool operator==(const ServiceNameTooLong&) const = default;
    };

    std::variant<PayloadTooLarge, TooShort, Malformed, ServiceNameTooLong> value;

    static D4PacketError payload_too_large(std::uint64_t size, std::uint64_t max) {
        return {PayloadTooLarge{size, max}};
    }
    static D4PacketError too_short(std::uint64_t need, std::uint64_t got) { return {TooShort{need, got}}; }
    static D4PacketError malformed(std::string text) { return {Malformed{std::move(text)}}; }
    static D4PacketError service_name_too_long(std::uint64_t length) { return {ServiceNameTooLong{length}}; }

    bool operator==(const D4PacketError&) const = default;
};

// "payload too large: …", "buffer too short: …", "malformed packet: …", "service name too long: …".
std::string display_d4_packet_error(const D4PacketError& error);

// ---- packets --------------------------------------------------------------------------------

using D4Bytes = std::vector<std::uint8_t>;

// Every packet starts with PSID, SSID, a big-endian 16-bit length counting these six bytes,
// the credit granted to the peer and the control bits.
inline constexpr std::size_t d4_header_size = 6;
// The largest packet either side sends or accepts in an OpenChannel request.
inline constexpr std::uint16_t d4_packet_size = 512;
// The reference driver refuses longer service names.
inline constexpr std::size_t d4_service_name_cap = 40;

// The command packets of the transaction channel.
D4Bytes build_init();
D4Bytes build_open_channel(std::uint8_t sid, std::uint16_t max_send = d4_packet_size,
                           std::uint16_t max_recv = d4_packet_size);
D4Bytes build_close_channel(std::uint8_t sid);
D4Bytes build_credit(std::uint8_t sid);
D4Bytes build_credit_request(std::uint8_t sid);
tl::expected<D4Bytes, D4PacketError> build_get_socket_id(std::string_view service_name);
// A data packet on socket `sid`; a payload that does not fit one packet's 16-bit length is refused.
tl::expected<D4Bytes, D4PacketError> build_data_packet(std::uint8_t sid,
                                                       std::span<const std::uint8_t> payload);

// The status query "st" with its one parameter byte.
inline constexpr std::array<std::uint8_t, 5> st_query_payload{0x73, 0x74, 0x01, 0x00, 0x01};

// The two packets built from constants, which cannot be refused.
D4Bytes build_epson_ctrl_socket_id();                 // GetSocketID("EPSON-CTRL")
D4Bytes build_status_query_packet(std::uint8_t sid);  // the "st" query on the control socket

// The raw 27-byte sequence that switches the printer into packet mode (its reply is checked as
// EnterIeee); the one that leaves it is escp2's `exit_packet_mode`.
const D4Bytes& epson_packing_command();

// ---- replies --------------------------------------------------------------------------------

enum class D4ReplyKind { Init, OpenChannel, CloseChannel, Credit, CreditRequest, GetSocketId, EnterIeee };

struct D4ResultCode {
    enum class Kind {
        Ok,
        OkAlreadyOpen,
        RetryLater,
        InitDenied,
        IncompatibleVersion,
        InitFailed,
        PackingRejected,
        OpenChannelFailed,
        ChannelNotSupported,
        InvalidPacketSize,
        NullPacketSize,
        CloseDenied,
        CommandDenied,
        CreditOverflow,
        NoSuchService,
        Undefined,
    };
    Kind kind = Kind::Ok;
    std::uint8_t raw = 0;  // kept for Undefined only

    bool accepted() const { return kind == Kind::Ok || kind == Kind::OkAlreadyOpen; }
    bool operator==(const D4ResultCode&) const = default;
};

// "Ok", "RetryLater", …, "Undefined(3)".
std::string d4_result_text(const D4ResultCode& code);

D4ResultCode d4_result_code(D4ReplyKind kind, std::uint8_t result);

struct D4CheckedReply {
    D4ResultCode code;
    std::uint8_t raw = 0;
    bool operator==(const D4CheckedReply&) const = default;
};

struct ChannelGrant {
    std::uint16_t max_send_packet = 0;
    std::uint16_t max_recv_packet = 0;
    std::uint16_t credit = 0;
    bool operator==(const ChannelGrant&) const = default;
};

// The checks every command reply passes: present, eight bytes, transaction channel, reply type,
// length byte (not for GetSocketID); then the result byte's code.
tl::expected<D4CheckedReply, D4PacketError> check_reply(D4ReplyKind kind,
                                                        std::span<const std::uint8_t> reply);
tl::expected<std::uint8_t, D4PacketError> parse_socket_id_reply(std::span<const std::uint8_t> reply);
tl::expected<ChannelGrant, D4PacketError> parse_open_channel_grant(std::span<const std::uint8_t> reply);

}  // namespace quorvex::protocol
