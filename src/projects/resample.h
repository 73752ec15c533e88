#pragma once
// Resizing the 8-bit RGBA pictures laid on a gang sheet.
#include <cstdint>

#include "artwork/raster.h"

namespace quorvex::projects {

// `source` resampled to exactly width × height (both >= 1, aspect ratio not kept) with the
// Catmull-Rom cubic (B = 0, C = 0.5; support 2 source pixels, widened by the ratio when
// shrinking): the vertical pass first, kept in single-precision reals, then the horizontal pass,
// each channel rounded half away from zero and clamped to 0..255. The four channels are filtered
// alike (straight alpha). Output rows are made one at a time from one row of reals, split over
// `threads` threads (0: one per core); the bytes never depend on how many.
artwork::RgbaRaster resample_catmull_rom(const artwork::RgbaRaster& source, std::uint32_t width,
                                         std::uint32_t height, unsigned threads = 0);

}  // namespace quorvex::projects
