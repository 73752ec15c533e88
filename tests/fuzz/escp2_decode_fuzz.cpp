// The ESC/P2 decoder and gate on arbitrary bytes: never a crash, parts always cover the stream
// without gaps, and the gate agrees with the parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto parts = quorvex::protocol::decode_escp2_parts(bytes);
    std::size_t covered = 0;
    bool failed = false;
    for (const auto& part : parts) {
        if (part.offset != covered) std::abort();
        covered += part.length;
        failed = failed || part.failed();
    }
    if (covered != size) std::abort();
    const auto verdict = quorvex::protocol::decode_escp2_stream(bytes);
    if (failed && !verdict) std::abort();
    return 0;
}
