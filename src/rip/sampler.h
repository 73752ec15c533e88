#pragma once
// Where a placed artwork lands in output pixels, artwork decoding to 8-bit RGBA, and row-wise
// bilinear sampling of the placed artwork. Plain functions on read-only values: rows may be
// sampled in parallel into separate buffers.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/app_error.h"

namespace quorvex::rip {

// An owned 8-bit straight-alpha RGBA raster, row-major, 4 bytes per pixel (R, G, B, A).
struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The placement of the artwork box on the printable area (mm, degrees): top-left corner of the
// unrotated box, its size and its rotation about the box centre.
struct PlacementBox {
    double x_mm = 0;
    double y_mm = 0;
    double width_mm = 0;
    double height_mm = 0;
    double rotation_deg = 0;
};

// The placed artwork in output pixels. width_px or height_px of 0 is an empty raster.
struct PixelFrame {
    double origin_x_mm = 0;
    double origin_y_mm = 0;
    double centre_x_mm = 0;
    double centre_y_mm = 0;
    double rotation_rad = 0;
    double dpi = 0;
    double width_mm = 0;
    double height_mm = 0;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    bool mirrored = false;
};

// The frame of the rotated box at `dpi`, clipped to the area when both its sides are finite
// and positive. `mirrored` is the effective mirroring chosen by the caller. Never fails.
PixelFrame placement_pixel_frame(const PlacementBox& placement, bool mirrored, double dpi, double area_width_mm,
                                 double area_height_mm);

// Decodes an image file, the format chosen by its extension, into 8-bit RGBA.
Result<RgbaRaster> load_artwork_rgba(const std::filesystem::path& path);

// Output row `row` of the frame into `out` (exactly width_px × 4 bytes): straight-alpha RGBA,
// transparent outside the box. A wrong buffer length is a programming error.
void sample_row(const RgbaRaster& raster, const PixelFrame& frame, std::uint32_t row, std::span<std::uint8_t> out);

}  // namespace quorvex::rip
