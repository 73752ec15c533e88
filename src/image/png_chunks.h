#pragma once
// PNG chunk work on encoded bytes: removing "pHYs" chunks and inserting one right after IHDR,
// so that a stored PNG carries its own physical resolution. Pure functions.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/app_error.h"

namespace quorvex::image {

// The PNG chunk checksum (CRC-32 over chunk type and data).
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes);

// round(dpi / 0.0254), halves away from zero; nullopt unless finite and within 1..4294967295.
std::optional<std::uint32_t> dpi_to_pixels_per_metre(double dpi);

// The same bytes without any "pHYs" chunk. Whatever does not form a complete chunk at the end
// (a truncated chunk, fewer than 8 trailing bytes) is copied unchanged.
std::vector<std::uint8_t> strip_png_phys(std::span<const std::uint8_t> png);

// Inserts a "pHYs" chunk for (x_dpi, y_dpi) right after IHDR. Existing "pHYs" chunks are left
// alone; callers remove them first with strip_png_phys.
Result<std::vector<std::uint8_t>> stamp_design_png_phys(std::span<const std::uint8_t> png, double x_dpi,
                                                        double y_dpi);

// The end offset of the leading IHDR chunk (20 + its length), when the data is over 32 bytes,
// starts with the PNG signature and has IHDR at bytes 12..15; nullopt otherwise. The offset may
// lie past the data (a truncated IHDR).
std::optional<std::uint64_t> leading_ihdr_end(std::span<const std::uint8_t> png);

// `png` with the 21-byte pHYs chunk (metre unit) inserted at `at`.
std::vector<std::uint8_t> insert_phys_chunk(std::span<const std::uint8_t> png, std::size_t at,
                                            std::uint32_t x_ppm, std::uint32_t y_ppm);

}  // namespace quorvex::image
