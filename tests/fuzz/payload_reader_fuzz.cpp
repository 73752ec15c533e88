// libFuzzer target: the payload reader must refuse any damaged file with an error, never crash
// or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rip/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto payload = quorvex::rip::read_rip_payload_bytes("fuzz.vrax", std::span(data, size));
    if (payload) {
        // A payload that reads must be self-consistent.
        const auto& h = payload->header;
        const std::size_t row_bytes = (static_cast<std::size_t>(h.width_px) + 7) / 8;
        if (payload->planes.size() != h.channels.size()) __builtin_trap();
        for (const auto& plane : payload->planes) {
            if (plane.size() != row_bytes * h.height_px) __builtin_trap();
        }
    }
    return 0;
}
