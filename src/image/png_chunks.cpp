/*
 * Edits PNG bytes at chunk level, without inflating any pixels, so that a file states its physical
 * resolution. Stamping locates the end of IHDR, converts both resolutions to pixels per metre,
 * then builds a pHYs chunk and splices it in there. Stripping is a separate pass that walks the
 * chunks by their length fields. Input is only read; results are new vectors, and no state is kept
 * between calls.
 */
#include "image/png_chunks.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#include "base/real_text.h"
#include "base/text.h"
#include "image/format.h"

namespace quorvex::image {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

// Empty input gives 0, zlib's starting value.
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most uInt bytes per call.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(crc);
}

// 300 dpi gives 11811.02, stored as 11811. A finite but huge dpi may overflow to infinity in the
// division; the upper bound rejects that too.
std::optional<std::uint32_t> dpi_to_pixels_per_metre(double dpi) {
    if (!std::isfinite(dpi)) return std::nullopt;
    const double p = std::round(dpi / 0.0254);
    if (!(p >= 1.0) || p > 4294967295.0) return std::nullopt;
    return static_cast<std::uint32_t>(p);
}

std::vector<std::uint8_t> strip_png_phys(std::span<const std::uint8_t> png) {
    std::vector<std::uint8_t> out;
    out.reserve(png.size());
    const std::size_t head = std::min<std::size_t>(8, png.size());
    out.insert(out.end(), png.begin(), png.begin() + static_cast<std::ptrdiff_t>(head));
    std::uint64_t pos = head;
    while (pos + 8 <= png.size()) {
        // Length, type and CRC add 12 bytes to the data. The sum is 64-bit because a stated length
        // near 2^32 would wrap in 32 bits and send the walk backwards.
        const std::uint64_t total = std::uint64_t{be32(&png[pos])} + 12;
        if (pos + total > png.size()) break;
        if (std::memcmp(&png[pos + 4], "pHYs", 4) != 0) {
            out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(pos),
                       png.begin() + static_cast<std::ptrdiff_t>(pos + total));
        }
        pos += total;
    }
    // `pos` never passes the end, so this copies the unwalked tail, or nothing after a complete
    // walk.
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(pos), png.end());
    return out;
}

std::optional<std::uint64_t> leading_ihdr_end(std::span<const std::uint8_t> png) {
    // At least 33 bytes means the reads at 8..15 stay in bounds.
    if (png.size() <= 32 || !has_png_signature(png) || std::memcmp(&png[12], "IHDR", 4) != 0)
        return std::nullopt;
    // 8 signature bytes plus 12 of framing: a length of 13 gives 33.
    return 20 + std::uint64_t{be32(&png[8])};
}

// `at` must not exceed the size of `png`; it is not checked here.
std::vector<std::uint8_t> insert_phys_chunk(std::span<const std::uint8_t> png, std::size_t at,
                                            std::uint32_t x_ppm, std::uint32_t y_ppm) {
    std::uint8_t chunk[21] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    put_be32(chunk + 8, x_ppm);
    put_be32(chunk + 12, y_ppm);
    chunk[16] = 1;  // unit: metre
    // Computed last, as it covers the type and the 9 data bytes just filled in.
    put_be32(chunk + 17, png_crc32(std::span<const std::uint8_t>(chunk + 4, 13)));
    std::vector<std::uint8_t> out;
    out.reserve(png.size() + sizeof chunk);
    out.insert(out.end(), png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), std::begin(chunk), std::end(chunk));
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
    return out;
}

Result<std::vector<std::uint8_t>> stamp_design_png_phys(std::span<const std::uint8_t> png, double x_dpi,
                                                        double y_dpi) {
    const auto ihdr_end = leading_ihdr_end(png);
    if (!ihdr_end) return fail(AppError::message("Encoded processing output is not a valid PNG"));
    // Keeps the insertion offset within the data; an IHDR ending exactly at the end passes.
    if (png.size() < *ihdr_end)
        return fail(AppError::message("Encoded processing output has a truncated IHDR chunk"));
    std::uint32_t ppm[2];
    const double dpi[2] = {x_dpi, y_dpi};
    for (int i = 0; i < 2; ++i) {
        const auto p = dpi_to_pixels_per_metre(dpi[i]);
        if (!p) {
            return fail(AppError::invalid_input(fmt::format(
                "Cannot record a physical resolution of {} dpi in PNG metadata", real_text(dpi[i]))));
        }
        ppm[i] = *p;
    }
    return insert_phys_chunk(png, static_cast<std::size_t>(*ihdr_end), ppm[0], ppm[1]);
}

}  // namespace quorvex::image
