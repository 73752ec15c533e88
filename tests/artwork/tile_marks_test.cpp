#include "artwork/tile_marks.h"

#include <gtest/gtest.h>

namespace quorvex::artwork::tile_marks_tests {
namespace {

image::RgbaRaster blank(std::uint32_t w, std::uint32_t h) {
    return image::RgbaRaster{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0)};
}
bool black(const image::RgbaRaster& r, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &r.pixels[(std::size_t{y} * r.width + x) * 4];
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
}
std::size_t marked(const image::RgbaRaster& r) {
    std::size_t n = 0;
    for (std::size_t i = 3; i < r.pixels.size(); i += 4) n += r.pixels[i] == 255;
    return n;
}

TEST(TileMarks, LengthsAtCommonResolutions) {
    struct Case {
        double dpi;
        std::int64_t weight, gap;
    };
    for (const Case& c : {Case{300, 4, 12}, Case{72, 1, 3}, Case{25, 1, 1}, Case{NAN, 1, 1}}) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(mark_weight_px(c.dpi), c.weight);
        EXPECT_EQ(mark_gap_px(c.dpi), c.gap);
    }
}

TEST(TileMarks, CropBarsStopAGapShortOfTheArtAndNeverTouchIt) {
    const ArtRect art{71, 200, 100};
    image::RgbaRaster tile = blank(71 * 2 + 200, 71 * 2 + 100);
    draw_tile_marks(tile, art, {}, {}, 300);
    // Top edge, left bar: rows 71..74, columns 0..58 (n = 59).
    EXPECT_TRUE(black(tile, 0, 71));
    EXPECT_TRUE(black(tile, 58, 74));
    EXPECT_FALSE(black(tile, 59, 71));
    EXPECT_FALSE(black(tile, 58, 75));
    // Right edge, bottom bar: columns 267..270, from row 171 + 12 down.
    EXPECT_TRUE(black(tile, 267, 183));
    EXPECT_FALSE(black(tile, 267, 182));
    for (std::uint32_t y = 71; y < 171; ++y) {
        for (std::uint32_t x = 71; x < 271; ++x) ASSERT_FALSE(black(tile, x, y)) << x << "," << y;
    }
    // Eight bars of 4 × 59 pixels each.
    EXPECT_EQ(marked(tile), 8u * 4 * 59);
}

TEST(TileMarks, TicksClampToTheFarEdgeAndMarginZeroDrawsNothing) {
    // A 12-pixel margin at 300 dpi is no wider than the gap, so no crop bar is drawn; k = 6.
    const ArtRect art{12, 200, 100};
    image::RgbaRaster tile = blank(224, 124);
    const std::uint32_t cols[] = {200};
    const std::uint32_t rows[] = {0};
    draw_tile_marks(tile, art, cols, rows, 300);
    // A column offset of W draws columns m + W - e .. m + W - 1 (208..211) in rows 0..5 and 118..123.
    EXPECT_TRUE(black(tile, 208, 0));
    EXPECT_TRUE(black(tile, 211, 5));
    EXPECT_TRUE(black(tile, 211, 123));
    EXPECT_FALSE(black(tile, 212, 0));
    EXPECT_FALSE(black(tile, 207, 0));
    EXPECT_FALSE(black(tile, 208, 6));
    // A row offset of 0 draws rows 12..15 in columns 0..5 and 218..223.
    EXPECT_TRUE(black(tile, 0, 12));
    EXPECT_TRUE(black(tile, 223, 15));
    EXPECT_EQ(marked(tile), 2u * 4 * 6 * 2);

    image::RgbaRaster no_margin = blank(50, 40);
    const std::uint32_t offsets[] = {0, 10};
    draw_tile_marks(no_margin, ArtRect{0, 50, 40}, offsets, offsets, 300);
    draw_tile_label(no_margin, ArtRect{0, 50, 40}, "A1", 300);
    EXPECT_EQ(marked(no_margin), 0u);
}

TEST(TileLabel, GlyphsAtScaleThreeAndSkippedCharacters) {
    const ArtRect art{71, 400, 100};
    image::RgbaRaster dashed = blank(542, 242);
    image::RgbaRaster plain = blank(542, 242);
    draw_tile_label(dashed, art, "a-1", 300);
    draw_tile_label(plain, art, "A1", 300);
    EXPECT_EQ(dashed.pixels, plain.pixels);
    // "A" row 0 is 0E: cells 1..3 inked, each 3 × 3, pen at column 95 and top at row 35.
    EXPECT_FALSE(black(plain, 95, 35));
    EXPECT_TRUE(black(plain, 98, 35));
    EXPECT_TRUE(black(plain, 106, 37));
    EXPECT_FALSE(black(plain, 107, 35));
    // "1" starts 6s = 18 columns later; its row 0 is 04 (middle cell).
    EXPECT_TRUE(black(plain, 95 + 18 + 6, 35));
    EXPECT_FALSE(black(plain, 95 + 18 + 3, 35));
}

}  // namespace
}  // namespace quorvex::artwork::tile_marks_tests
