// PNG chunk code on arbitrary bytes: stripping leaves no complete pHYs chunk and never grows the
// data; a successful stamp reads back as the resolution it was given; the fast decoder either
// leaves the bytes to libvips or gives exactly the pixels its header announces, the same whether
// it may gather the stream inside the bytes or not.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "image/dpi.h"
#include "image/png_chunks.h"
#include "image/png_decode.h"

namespace img = quorvex::image;

namespace {

void check_decode(std::span<const std::uint8_t> bytes) {
    img::PngPixels pixels;
    // A small limit keeps each run short; the limit's own check is exercised the same way.
    const std::uint64_t limit = 16u << 20;
    const auto outcome = img::decode_png_fast(bytes, limit, pixels);
    // On lent bytes: the same outcome and pixels, and the bytes given back as they were.
    std::vector<std::uint8_t> lent(bytes.begin(), bytes.end());
    img::PngPixels gathered;
    if (img::decode_png_fast_in_place(lent, limit, gathered) != outcome) std::abort();
    if (!std::equal(lent.begin(), lent.end(), bytes.begin(), bytes.end())) std::abort();
    if (outcome != img::PngDecodeOutcome::Decoded) return;
    if (gathered.size != pixels.size ||
        std::memcmp(gathered.pixels.get(), pixels.pixels.get(), pixels.size) != 0) {
        std::abort();
    }
    const std::uint64_t expected =
        std::uint64_t{pixels.width} * pixels.height * std::uint64_t(pixels.bands) * (pixels.wide ? 2 : 1);
    if (pixels.bands < 1 || pixels.bands > 4 || pixels.size != expected || expected > limit ||
        !pixels.pixels) {
        std::abort();
    }
    volatile std::uint8_t last = pixels.pixels.get()[pixels.size - 1];  // the whole buffer is there
    (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_decode(bytes);
    const auto stripped = img::strip_png_phys(bytes);
    if (stripped.size() > size) std::abort();
    if (img::strip_png_phys(stripped) != stripped) std::abort();  // stripping is idempotent

    const double dpi = size > 0 ? 72.0 + data[0] * 9.0 : 300.0;
    const auto stamped = img::stamp_design_png_phys(stripped, dpi, dpi);
    if (!stamped) return 0;
    if (stamped->size() != stripped.size() + 21) std::abort();
    const auto ihdr_end = img::leading_ihdr_end(*stamped);
    if (!ihdr_end) std::abort();
    if (std::memcmp(stamped->data() + *ihdr_end + 4, "pHYs", 4) != 0) std::abort();
    // Read back only when no other chunk can come first, i.e. IHDR is well formed.
    if (*ihdr_end == 33) {
        const auto read = img::read_embedded_dpi(*stamped, img::ImageFormat::Png);
        const double expected = std::round(dpi / 0.0254) * 0.0254;
        if (!read || read->x != expected || read->y != expected) std::abort();
    }
    return 0;
}
