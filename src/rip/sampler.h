#pragma once
// Where a placed artwork lands in output pixels, artwork decoding to 8-bit RGBA, and row-wise
// bilinear sampling of the placed artwork. Plain functions on read-only values: rows may be
// sampled in parallel into separate buffers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.h"
#include "models/placement.h"

namespace quorvex::rip {

// An owned 8-bit straight-alpha RGBA raster, row-major, 4 bytes per pixel (R, G, B, A).
struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The placed artwork in output pixels. width_px or height_px of 0 is an empty raster.
struct PixelFrame {
    models::Placement box;   // the placement as given: the unrotated box and its rotation
    double origin_x_mm = 0;  // the raster's top-left corner on the printable area
    double origin_y_mm = 0;
    double centre_x_mm = 0;  // the box's centre and rotation, worked out once from `box`
    double centre_y_mm = 0;
    double rotation_rad = 0;
    double dpi = 0;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    bool mirrored = false;  // the effective mirroring, not the box's own flag
};

// The frame of the placement's rotated box (mm on the printable area: top-left corner of the
// unrotated box, its size, its rotation about the box centre) at `dpi`, clipped to the area when
// both its sides are finite and positive. `mirrored` is the effective mirroring chosen by the
// caller, which also depends on the print mode, so the record's own flag is not read here.
// Never fails.
PixelFrame placement_pixel_frame(const models::Placement& placement, bool mirrored, double dpi,
                                 double area_width_mm, double area_height_mm);

// Decodes an image file, the format chosen by its extension, into 8-bit RGBA, turned upright
// from `orientation` (an EXIF orientation, as the artwork's record holds what its import applied;
// 1 reads the rows as stored). A file with its own ICC profile gets the decoder's conversion to
// sRGB (see image::SrgbConversion).
Result<RgbaRaster> load_artwork_rgba(const std::filesystem::path& path, std::uint8_t orientation = 1);

// An artwork decoding top to bottom on a thread of its own, so that its first rows can be used
// while the rest decode. The raster's size is known at once; its pixels end up the same as
// load_artwork_rgba's. Destroying it stops the decoding.
class ArtworkStream {
public:
    ArtworkStream(const ArtworkStream&) = delete;
    ArtworkStream& operator=(const ArtworkStream&) = delete;
    ~ArtworkStream();

    // Only rows below what wait_rows has seen arrive may be read.
    const RgbaRaster& raster() const { return raster_; }
    // Waits until the first `rows` rows are in (all of them when `rows` is the height); the
    // decoding's error when it failed.
    Status wait_rows(std::uint32_t rows);

private:
    friend Result<std::unique_ptr<ArtworkStream>> open_artwork_stream(const std::filesystem::path& path,
                                                                      std::uint8_t orientation);
    ArtworkStream() = default;
    void decode(void* image, std::string name);  // a VipsImage, whose reference it takes over

    RgbaRaster raster_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint32_t ready_ = 0;
    bool done_ = false;
    std::optional<AppError> error_;
};

// load_artwork_rgba's picture, decoding on a thread of its own.
Result<std::unique_ptr<ArtworkStream>> open_artwork_stream(const std::filesystem::path& path,
                                                           std::uint8_t orientation = 1);

// Output row `row` of the frame into `out` (exactly width_px × 4 bytes): straight-alpha RGBA,
// transparent outside the box. A wrong buffer length is a programming error.
void sample_row(const RgbaRaster& raster, const PixelFrame& frame, std::uint32_t row,
                std::span<std::uint8_t> out);

// sample_row with what does not change from row to row worked out once: for an unrotated frame
// every column's source column and weights. Gives exactly sample_row's bytes (the same
// operations on the same operands); a rotated frame falls back to sample_row itself.
class RowSampler {
public:
    RowSampler(const RgbaRaster& raster, const PixelFrame& frame);
    void sample(std::uint32_t row, std::span<std::uint8_t> out) const;
    // How many source rows, from the top, output rows up to `row` read.
    std::uint32_t source_rows_for(std::uint32_t row) const;

private:
    // A column's two source pixels (byte offsets in a source row, held inside the row) and their
    // horizontal weights, 0 for a pixel off the raster or a column outside the picture.
    struct Column {
        std::size_t left = 0;
        std::size_t right = 0;
        double w_left = 0;   // 1 − fx
        double w_right = 0;  // fx
    };
    const RgbaRaster& raster_;
    PixelFrame frame_;
    bool axis_aligned_ = false;
    std::vector<Column> columns_;
};

}  // namespace quorvex::rip
