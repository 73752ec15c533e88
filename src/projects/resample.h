#pragma once
// Resizing the 8-bit RGBA pictures laid on a gang sheet.
#include <cstdint>
#include <vector>

#include "image/raster.h"

namespace quorvex::projects {

// One picture resampled to one size with the Catmull-Rom cubic (B = 0, C = 0.5; support 2
// source pixels, widened by the ratio when shrinking): the vertical pass first, kept in
// single-precision reals, then the horizontal pass, each channel rounded half away from zero and
// clamped to 0..255. The four channels are filtered alike (straight alpha). Each output row is
// made on its own from one row of reals, so rows may be made in any order and on any threads
// (disjoint ranges at once); the bytes never depend on how. The source must outlive it.
class CatmullRomResize {
public:
    // A rectangle of the output, in output pixels.
    struct Window {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // To exactly width × height (both >= 1; the aspect ratio is not kept).
    CatmullRomResize(const image::RgbaRaster& source, std::uint32_t width, std::uint32_t height);
    // Only `window` (within width × height) of that picture: the same bytes the whole picture has
    // there, without ever holding the rest of it. The window's rows are numbered from 0.
    CatmullRomResize(const image::RgbaRaster& source, std::uint32_t width, std::uint32_t height,
                     Window window);

    std::uint32_t height() const { return out_.height; }
    // Makes output rows [from, to).
    void make_rows(std::uint32_t from, std::uint32_t to);
    // The picture, once every row is made.
    image::RgbaRaster take() { return std::move(out_); }

    // Which source samples one output position reads: from `first`, one normalised weight each.
    struct Taps {
        std::uint32_t first = 0;
        std::vector<float> weights;
    };

private:
    const image::RgbaRaster& source_;
    std::uint32_t full_width_ = 0;
    std::uint32_t full_height_ = 0;
    Window window_;
    image::RgbaRaster out_;
    std::vector<Taps> across_;
    // The source columns the window's output columns read: [first_column_, first_column_ + columns_).
    std::uint32_t first_column_ = 0;
    std::uint32_t columns_ = 0;
};

// `source` resampled as above, its rows split over `threads` threads (0: one per core).
image::RgbaRaster resample_catmull_rom(const image::RgbaRaster& source, std::uint32_t width,
                                       std::uint32_t height, unsigned threads = 0);

// Only `window` of `source` resampled to width × height, as above.
image::RgbaRaster resample_catmull_rom_window(const image::RgbaRaster& source, std::uint32_t width,
                                              std::uint32_t height, CatmullRomResize::Window window,
                                              unsigned threads = 0);

}  // namespace quorvex::projects
