#pragma once
// A picture for the tile tests: opaque pixels whose channels follow their place, with a sprinkling
// of fully transparent ones, so that any pixel moved, lost or blended shows.
#include <cstdint>
#include <vector>

#include "image/raster.h"

namespace quorvex::projects::testpics {

inline image::RgbaRaster coded_picture(std::uint32_t w, std::uint32_t h) {
    image::RgbaRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        // The row found once: pictures of millions of pixels are made in unoptimised code.
        std::uint8_t* const row = r.pixels.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = row + std::size_t{x} * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y * 3);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = (x + 2 * y) % 29 == 0 ? 0 : 255;
        }
    }
    return r;
}

}  // namespace quorvex::projects::testpics
