// The pure-white census of a picture large enough to be counted in bands on several threads:
// every band's rows count once.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image/decode.h"

namespace quorvex::image::census_tests {

TEST(PureWhiteCensus, ALargePictureCountsEveryRowOnce) {
    // Rows repeat transparent, pure white, near white, grey; 2400 × 1800 is past the size counted
    // on one thread.
    constexpr std::uint32_t w = 2400, h = 1800;
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t px[4];
        switch (y % 4) {
            case 0:
                px[0] = 255, px[1] = 255, px[2] = 255, px[3] = 0;
                break;
            case 1:
                px[0] = 255, px[1] = 255, px[2] = 255, px[3] = 255;
                break;
            case 2:
                px[0] = 252, px[1] = 250, px[2] = 255, px[3] = 1;
                break;
            default:
                px[0] = 100, px[1] = 100, px[2] = 100, px[3] = 200;
                break;
        }
        for (std::uint32_t x = 0; x < w; ++x) std::memcpy(&rgba[(std::size_t{y} * w + x) * 4], px, 4);
    }
    auto image = image_from_rgba8(rgba, w, h);
    ASSERT_TRUE(image);
    const PureWhiteReport r = count_pure_white(*image);
    EXPECT_EQ(r.non_transparent_px, std::uint64_t{w} * h / 4 * 3);
    EXPECT_EQ(r.pure_white_px, std::uint64_t{w} * h / 4);
    EXPECT_EQ(r.near_white_px, std::uint64_t{w} * h / 4);
    ASSERT_TRUE(r.pure_white_pct && r.near_white_pct);
    EXPECT_DOUBLE_EQ(*r.pure_white_pct, 100.0 / 3.0);
}

}  // namespace quorvex::image::census_tests
