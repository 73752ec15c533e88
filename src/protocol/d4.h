#pragma once
// The error value of the IEEE 1284.4 packet codec. The ESC/P2 composer and the GT-3 stream
// reader report through it too, so every caller shows one family of texts
// ("malformed packet: ...", "buffer too short: ...").
#include <cstdint>
#include <string>
#include <variant>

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

}  // namespace quorvex::protocol
