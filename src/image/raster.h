#pragma once
// An 8-bit RGBA picture held in memory, row-major, 4 bytes per pixel, no row padding.
#include <cstdint>
#include <vector>

namespace quorvex::image {

struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4 bytes
};

}  // namespace quorvex::image
