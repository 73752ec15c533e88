#pragma once
// Encoding an RGBA raster as a PNG that carries its physical resolution (tiles, gang sheets,
// pages for the spooler).
#include <cstdint>
#include <span>
#include <vector>

#include "base/app_error.h"
#include "image/raster.h"

namespace quorvex::image {

// An 8-bit RGBA PNG of `raster` with one "pHYs" chunk for `dpi` on both axes right after IHDR.
Result<std::vector<std::uint8_t>> stamp_png_phys(const RgbaRaster& raster, double dpi);

// The raster as an 8-bit RGBA PNG, without resolution. Failure: Image error with libpng's text.
Result<std::vector<std::uint8_t>> encode_rgba_png(const RgbaRaster& raster);

// An 8-bit RGB PNG (no alpha) of `width` × `height` pixels of 3 bytes each, rows top to bottom,
// without resolution. Failure: Image error with libpng's text.
Result<std::vector<std::uint8_t>> encode_rgb_png(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> pixels);

}  // namespace quorvex::image
