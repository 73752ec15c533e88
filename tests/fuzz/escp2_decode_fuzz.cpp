// The ESC/P2 decoder and gate on arbitrary bytes: never a crash, parts always cover the stream
// without gaps, and the gate agrees with the parts. The same bytes, read as a small plane, go
// through the composer: whatever it composes passes the gate, and every row's run-length
// records decode back to the folded row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/decode.h"
#include "protocol/escp2.h"

namespace {

using namespace quorvex::protocol;

void check_decoder(std::span<const std::uint8_t> bytes) {
    const auto parts = decode_escp2_parts(bytes);
    std::size_t covered = 0;
    bool failed = false;
    for (const auto& part : parts) {
        if (part.offset != covered) std::abort();
        covered += part.length;
        failed = failed || part.failed();
    }
    if (covered != bytes.size()) std::abort();
    const auto verdict = decode_escp2_stream(bytes);
    if (failed && !verdict) std::abort();
}

void check_encoder(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return;
    // The row encoder against a plain reading of its records.
    const auto row = bytes.subspan(1);
    const Bytes encoded = packbits_encode(row);
    Bytes decoded;
    for (std::size_t q = 0; q < encoded.size();) {
        const std::uint8_t counter = encoded[q++];
        if (counter == 0x80) std::abort();  // never written
        if (counter < 0x80) {
            decoded.insert(decoded.end(), encoded.begin() + q, encoded.begin() + q + counter + 1);
            q += counter + 1;
        } else {
            decoded.insert(decoded.end(), 257 - counter, encoded[q++]);
        }
    }
    if (decoded.size() != row.size() || !std::equal(decoded.begin(), decoded.end(), row.begin()))
        std::abort();
    if (encoded.size() > row.size() + row.size() / 128 + 4) std::abort();

    // A plane of the bytes: width from the first byte, as many whole rows as there are.
    const std::uint32_t width = 1 + bytes[0] % 64;
    const std::size_t s = (width + 7) / 8;
    const std::uint32_t height = static_cast<std::uint32_t>(row.size() / s);
    if (height == 0) return;
    Bytes plane(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(s * height));
    const std::uint8_t pad = width % 8 ? static_cast<std::uint8_t>(0xFF >> (width % 8)) : 0;
    for (std::uint32_t y = 0; y < height; ++y) plane[(y + 1) * s - 1] &= static_cast<std::uint8_t>(~pad);
    std::vector<ChannelPlane> planes;
    planes.push_back({all_escp2_channels[bytes[0] % 6], std::move(plane)});
    auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"),
                                 {100, 300, 0, 0, width, height}, std::move(planes), {});
    if (job && decode_escp2_stream(*job)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_decoder(bytes);
    check_encoder(bytes);
    return 0;
}
