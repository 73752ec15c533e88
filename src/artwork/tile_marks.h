#pragma once
// Registration marks and labels drawn into the margin of a film tile. Marks are opaque black and
// only ever land inside the raster and outside the art rectangle; neither operation can fail.
#include <cstdint>
#include <span>
#include <string_view>

#include "image/raster.h"

namespace quorvex::artwork {

// The art's place in the tile: it covers columns margin..margin+width-1 and rows
// margin..margin+height-1 (pixels). The raster may extend further right and down.
struct ArtRect {
    std::uint32_t margin = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Line weight (0.3 mm) and gap (1 mm) as pixels at `dpi`: round(mm × dpi / 25.4), at least 1.
std::int64_t mark_weight_px(double dpi);
std::int64_t mark_gap_px(double dpi);

// Crop marks along the art's edges and overlap ticks at the art-relative offsets (each list
// holds 0 to 2 entries).
void draw_tile_marks(image::RgbaRaster& tile, const ArtRect& art,
                     std::span<const std::uint32_t> column_offsets,
                     std::span<const std::uint32_t> row_offsets, double dpi);
// The label ("A1") in the built-in 5 × 7 font in the top margin; other characters are skipped.
void draw_tile_label(image::RgbaRaster& tile, const ArtRect& art, std::string_view label, double dpi);

}  // namespace quorvex::artwork
