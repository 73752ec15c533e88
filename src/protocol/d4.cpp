#include "protocol/d4.h"

#include <fmt/format.h>

namespace quorvex::protocol {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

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
                return fmt::format("service name too long: {} bytes (reference driver cap is 40)", e.length);
            },
        },
        error.value);
}

}  // namespace quorvex::protocol
