/*
 * Encodes the D4 packets sent to the printer and decodes its replies, working on byte buffers
 * alone, with no I/O and no session state. Commands share one six-byte header builder, while data
 * packets write their own header because their channel and flag bytes differ. Every reply goes
 * through one check of its leading bytes, type and length, which also turns the result byte into a
 * code whose meaning depends on the command answered. The two parsers run that check first and
 * read further fields only after the code is accepted. Failures come back as error values; a panic
 * marks a fixed input that cannot break the limits.
 */
#include "protocol/d4.h"

#include <fmt/format.h>

#include "base/panic.h"

namespace quorvex::protocol {

namespace {
// Merges several lambdas into one visitor. The using declaration brings every call operator into
// one overload set; without it a call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

// Each error alternative has its own lambda, so adding one to the variant without a lambda here
// fails to compile.
std::string display_d4_packet_error(const D4PacketError& error) {
    return std::visit(
        Overloaded{
            [](const D4PacketError::PayloadTooLarge& e) {
                return fmt::format("payload too large: {} bytes exceeds max payload {}", e.size, e.max);
            },
            [](const D4PacketError::TooShort& e) {
                return fmt::format("buffer too short: need at least {} bytes, got {}", e.need, e.got);
            },
            [](const D4PacketError::Malformed& e) { return fmt::format("malformed packet: {}", e.text); },
            [](const D4PacketError::ServiceNameTooLong& e) {
                // The 40 is part of the text and does not follow d4_service_name_cap, so the two
                // must be changed together.
                return fmt::format("service name too long: {} bytes (reference driver cap is 40)", e.length);
            },
        },
        error.value);
}

}  // namespace quorvex::protocol

namespace quorvex::protocol {

namespace {

// Puts the six-byte header before `body`, whose first byte is the command code. The length field
// counts the header too and is big-endian: build_init's two-byte body gives 00 00 00 08 01 00 00
// 10.
D4Bytes command(std::initializer_list<std::uint8_t> body) {
    // Transaction channel: PSID = SSID = 0, credit 1, control 0, then the command code and its parameters.
    const auto length = static_cast<std::uint16_t>(d4_header_size + body.size());
    D4Bytes out;
    out.reserve(length);
    for (std::uint8_t b :
         {std::uint8_t{0x00}, std::uint8_t{0x00}, static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length & 0xFF), std::uint8_t{0x01}, std::uint8_t{0x00}}) {
        out.push_back(b);
    }
    for (std::uint8_t b : body) out.push_back(b);
    return out;
}

std::uint8_t hi(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t lo(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Reads a big-endian value, so 02 00 gives 512. Nothing is bounds-checked: the caller must know
// that `at + 1` lies inside the span.
std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// These five leading bytes are not a D4 header and carry no length, which is why this does not go
// through command().
D4Bytes packing_sequence(std::string_view text) {
    D4Bytes out{0x00, 0x00, 0x00, 0x1B, 0x01};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

struct ReplyShape {
    std::uint8_t type;
    std::uint8_t length;  // 0: not checked
};

// The type and length bytes expected in a reply. For the D4 commands the type is the command code
// with the top bit set, as in 0x01 answered by 0x81; EnterIeee stands apart because its request is
// not a D4 command.
ReplyShape shape(D4ReplyKind kind) {
    switch (kind) {
        case D4ReplyKind::Init:
            return {0x80, 0x09};
        case D4ReplyKind::OpenChannel:
            return {0x81, 0x10};
        case D4ReplyKind::CloseChannel:
            return {0x82, 0x0A};
        case D4ReplyKind::Credit:
            return {0x83, 0x0A};
        case D4ReplyKind::CreditRequest:
            return {0x84, 0x0C};
        case D4ReplyKind::GetSocketId:
            return {0x89, 0x00};
        case D4ReplyKind::EnterIeee:
            return {0xC5, 0x08};
    }
    return {0, 0};
}

}  // namespace

D4Bytes build_init() {
    return command({0x00, 0x10});
}

// The one socket id fills both id bytes, and the two packet sizes go out high byte first. With its
// eleven-byte body the packet is 17 bytes long.
D4Bytes build_open_channel(std::uint8_t sid, std::uint16_t max_send, std::uint16_t max_recv) {
    return command(
        {0x01, sid, sid, hi(max_send), lo(max_send), hi(max_recv), lo(max_recv), 0x00, 0x00, 0x00, 0x00});
}

D4Bytes build_close_channel(std::uint8_t sid) {
    return command({0x02, sid, sid, 0x00});
}

D4Bytes build_credit(std::uint8_t sid) {
    return command({0x03, sid, sid, 0x00, 0x01});
}

D4Bytes build_credit_request(std::uint8_t sid) {
    return command({0x04, sid, sid, 0x00, 0x80, 0xFF, 0xFF});
}

// The name is appended raw, with no terminator or length byte of its own. A name over the cap is
// refused before anything is built; an empty one is accepted.
tl::expected<D4Bytes, D4PacketError> build_get_socket_id(std::string_view service_name) {
    if (service_name.size() > d4_service_name_cap) {
        return tl::unexpected(D4PacketError::service_name_too_long(service_name.size()));
    }
    D4Bytes out = command({0x09});
    out.insert(out.end(), service_name.begin(), service_name.end());
    // command() counted only the code byte, giving 7, so the length is written again once the name
    // is in. For the ten-byte EPSON-CTRL it becomes 17, that is 00 11.
    out[2] = hi(static_cast<std::uint16_t>(out.size()));
    out[3] = lo(static_cast<std::uint16_t>(out.size()));
    return out;
}

// Unlike a command, a data packet carries the socket id in both channel bytes, credit 0 and
// control 1. An empty payload gives a bare six-byte header.
tl::expected<D4Bytes, D4PacketError> build_data_packet(std::uint8_t sid,
                                                       std::span<const std::uint8_t> payload) {
    // The 16-bit length field includes the header, so at most 65535 - 6 = 65529 payload bytes fit.
    // The check comes before the narrowing cast, which would otherwise wrap the length.
    constexpr std::size_t max_payload = 0xFFFF - d4_header_size;
    if (payload.size() > max_payload) {
        return tl::unexpected(D4PacketError::payload_too_large(payload.size(), max_payload));
    }
    const auto length = static_cast<std::uint16_t>(d4_header_size + payload.size());
    D4Bytes out{sid, sid, hi(length), lo(length), 0x00, 0x01};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

D4Bytes build_epson_ctrl_socket_id() {
    auto packet = build_get_socket_id("EPSON-CTRL");
    if (!packet) panic("EPSON-CTRL is within the 40-byte service-name cap");
    // The explicit move is needed because `*packet` is not a plain local variable; returning it
    // directly would copy the buffer.
    return std::move(*packet);
}

D4Bytes build_status_query_packet(std::uint8_t sid) {
    auto packet = build_data_packet(sid, st_query_payload);
    if (!packet) panic("5-byte payload fits one packet");
    return std::move(*packet);
}

// Built on the first call and shared afterwards, so the returned reference stays valid until
// program exit. Initialisation of the local static is thread-safe.
const D4Bytes& epson_packing_command() {
    static const D4Bytes bytes = packing_sequence("@EJL 1284.4\n@EJL\n@EJL\n");
    return bytes;
}

std::string d4_result_text(const D4ResultCode& code) {
    using K = D4ResultCode::Kind;
    switch (code.kind) {
        case K::Ok:
            return "Ok";
        case K::OkAlreadyOpen:
            return "OkAlreadyOpen";
        case K::RetryLater:
            return "RetryLater";
        case K::InitDenied:
            return "InitDenied";
        case K::IncompatibleVersion:
            return "IncompatibleVersion";
        case K::InitFailed:
            return "InitFailed";
        case K::PackingRejected:
            return "PackingRejected";
        case K::OpenChannelFailed:
            return "OpenChannelFailed";
        case K::ChannelNotSupported:
            return "ChannelNotSupported";
        case K::InvalidPacketSize:
            return "InvalidPacketSize";
        case K::NullPacketSize:
            return "NullPacketSize";
        case K::CloseDenied:
            return "CloseDenied";
        case K::CommandDenied:
            return "CommandDenied";
        case K::CreditOverflow:
            return "CreditOverflow";
        case K::NoSuchService:
            return "NoSuchService";
        // Only this kind prints the raw byte, since the name alone would not tell which unknown
        // code arrived.
        case K::Undefined:
            return fmt::format("Undefined({})", code.raw);
    }
    return "Undefined";
}

// The same result byte can mean different things per command, so the kind is chosen first. For
// instance 0x08 is CommandDenied for Credit but Undefined for Init.
D4ResultCode d4_result_code(D4ReplyKind kind, std::uint8_t result) {
    using K = D4ResultCode::Kind;
    const auto code = [](K k) { return D4ResultCode{k, 0}; };
    // Only an undefined code keeps the raw byte; the named ones carry 0, and check_reply returns
    // the raw byte beside the code for every kind.
    const D4ResultCode undefined{K::Undefined, result};
    switch (kind) {
        case D4ReplyKind::Init:
            switch (result) {
                case 0x00:
                    return code(K::Ok);
                case 0x01:
                    return code(K::InitDenied);
                case 0x02:
                    return code(K::IncompatibleVersion);
                case 0x0B:
                    return code(K::InitFailed);
                default:
                    return undefined;
            }
        case D4ReplyKind::OpenChannel:
            switch (result) {
                case 0x00:
                    return code(K::Ok);
                case 0x04:
                    return code(K::RetryLater);
                case 0x05:
                    return code(K::OpenChannelFailed);
                case 0x06:
                    return code(K::OkAlreadyOpen);
                case 0x09:
                    return code(K::ChannelNotSupported);
                case 0x0C:
                    return code(K::InvalidPacketSize);
                case 0x0D:
                    return code(K::NullPacketSize);
                default:
                    return undefined;
            }
        case D4ReplyKind::CloseChannel:
            switch (result) {
                case 0x00:
                    return code(K::Ok);
                case 0x03:
                    return code(K::CloseDenied);
                case 0x08:
                    return code(K::CommandDenied);
                default:
                    return undefined;
            }
        case D4ReplyKind::Credit:
            switch (result) {
                case 0x00:
                    return code(K::Ok);
                case 0x07:
                    return code(K::CreditOverflow);
                case 0x08:
                    return code(K::CommandDenied);
                default:
                    return undefined;
            }
        case D4ReplyKind::CreditRequest:
            switch (result) {
                case 0x00:
                    return code(K::Ok);
                case 0x08:
                    return code(K::CommandDenied);
                default:
                    return undefined;
            }
        case D4ReplyKind::GetSocketId:
            switch (result) {
                case 0x00:
                    return code(K::Ok);
                case 0x0A:
                    return code(K::NoSuchService);
                default:
                    return undefined;
            }
        case D4ReplyKind::EnterIeee:
            // This kind never yields Undefined: 0x00 and 0x02 both count as Ok and any other byte
            // is a rejection.
            return code(result == 0x00 || result == 0x02 ? K::Ok : K::PackingRejected);
    }
    return undefined;
}

// Success here means the reply is well formed, not that the printer agreed: a refusal such as
// InitDenied is returned as a value, and the caller must look at the code.
tl::expected<D4CheckedReply, D4PacketError> check_reply(D4ReplyKind kind,
                                                        std::span<const std::uint8_t> reply) {
    if (reply.empty()) return tl::unexpected(D4PacketError::malformed("no reply"));
    // Eight bytes cover every index read below, up to the result at 7. Callers that read further
    // must check the size again.
    if (reply.size() < 8) return tl::unexpected(D4PacketError::too_short(8, reply.size()));
    // Byte 2 is the high half of the length, so requiring zero also limits replies to a declared
    // length below 256.
    if (reply[0] != 0 || reply[1] != 0 || reply[2] != 0) {
        return tl::unexpected(D4PacketError::malformed("reply bytes [0..2] not zero"));
    }
    const ReplyShape expected = shape(kind);
    if (reply[6] != expected.type) {
        return tl::unexpected(D4PacketError::malformed(
            fmt::format("reply type 0x{:02X} does not match expected 0x{:02X}", reply[6], expected.type)));
    }
    // The exemption depends on the kind, not on a zero in the shape table, so another kind given
    // length 0 there would still be compared. parse_socket_id_reply checks the length itself.
    if (kind != D4ReplyKind::GetSocketId && reply[3] != expected.length) {
        return tl::unexpected(D4PacketError::malformed(
            fmt::format("reply length byte 0x{:02X} != expected 0x{:02X}", reply[3], expected.length)));
    }
    return D4CheckedReply{d4_result_code(kind, reply[7]), reply[7]};
}

tl::expected<std::uint8_t, D4PacketError> parse_socket_id_reply(std::span<const std::uint8_t> reply) {
    auto checked = check_reply(D4ReplyKind::GetSocketId, reply);
    if (!checked) return tl::unexpected(std::move(checked.error()));
    // The code is tested before the length, so a refused lookup is reported by its result name and
    // not as a length mismatch.
    if (!checked->code.accepted()) {
        return tl::unexpected(
            D4PacketError::malformed(fmt::format("GetSocketID failed: {}", d4_result_text(checked->code))));
    }
    if (reply[3] != 19) {
        return tl::unexpected(D4PacketError::malformed(
            fmt::format("GetSocketID reply length {} != expected {}", reply[3], 19)));
    }
    // The length byte is only what the reply claims; the buffer may still hold just the eight
    // bytes that check_reply guarantees.
    if (reply.size() < 9) return tl::unexpected(D4PacketError::too_short(9, reply.size()));
    return reply[8];
}

tl::expected<ChannelGrant, D4PacketError> parse_open_channel_grant(std::span<const std::uint8_t> reply) {
    auto checked = check_reply(D4ReplyKind::OpenChannel, reply);
    if (!checked) return tl::unexpected(std::move(checked.error()));
    if (!checked->code.accepted()) {
        return tl::unexpected(D4PacketError::malformed(
            fmt::format("OpenChannel not granted: {}", d4_result_text(checked->code))));
    }
    // The declared length has already been matched to 16, but the bytes actually received must
    // reach index 15 for the last field.
    if (reply.size() < 16) return tl::unexpected(D4PacketError::too_short(16, reply.size()));
    const ChannelGrant grant{be16(reply, 10), be16(reply, 12), be16(reply, 14)};
    // Zero in one direction alone is accepted; only a channel that could carry packets neither way
    // is refused.
    if (grant.max_send_packet == 0 && grant.max_recv_packet == 0) {
        return tl::unexpected(D4PacketError::malformed("granted packet size is zero in both directions"));
    }
    // Sizes 1 to 5 could not hold even the packet header. Zero is let through on purpose, so 512
    // with 0 passes while 512 with 4 is refused.
    const auto too_small = [](std::uint16_t size) { return size >= 1 && size < d4_header_size; };
    if (too_small(grant.max_send_packet) || too_small(grant.max_recv_packet)) {
        return tl::unexpected(D4PacketError::malformed("granted packet size below 6-byte header minimum"));
    }
    return grant;
}

}  // namespace quorvex::protocol
