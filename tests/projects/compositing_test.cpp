// The gang sheet's pictures: the Catmull-Rom resampler and the compositing of placed pictures
// (turned or not) onto the sheet, pixel for pixel on small pictures made here.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projects/resample.h"
#include "projects/sheet_composite.h"

namespace quorvex::projects::composite_tests {
namespace {

using image::RgbaRaster;
using Pixel = std::array<std::uint8_t, 4>;

RgbaRaster make_picture(std::uint32_t w, std::uint32_t h,
                        const std::function<Pixel(std::uint32_t, std::uint32_t)>& at) {
    RgbaRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Pixel p = at(x, y);
            std::copy(p.begin(), p.end(), r.pixels.begin() + (std::size_t{y} * w + x) * 4);
        }
    }
    return r;
}

Pixel pixel(const RgbaRaster& r, std::int64_t x, std::int64_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * r.width + static_cast<std::size_t>(x)) * 4;
    return {r.pixels[at], r.pixels[at + 1], r.pixels[at + 2], r.pixels[at + 3]};
}

// A picture whose every pixel says where it is.
RgbaRaster coded(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    return make_picture(w, h, [alpha](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, alpha};
    });
}

RgbaRaster constant(std::uint32_t w, std::uint32_t h, Pixel p) {
    return make_picture(w, h, [p](std::uint32_t, std::uint32_t) { return p; });
}

PlacedSheetItem place(const RgbaRaster& picture, double x, double y, double w, double h, double turn = 0.0) {
    return PlacedSheetItem{std::make_shared<const RgbaRaster>(picture), "a", x, y, w, h, turn};
}

// ---- resampling ------------------------------------------------------------------------------

TEST(Resample, ConstantStaysConstantAndOpaqueStaysOpaque) {
    const Pixel colour{200, 13, 255, 77};
    struct Size {
        std::uint32_t w, h;
    };
    for (const Size to : {Size{7, 5}, Size{1, 1}, Size{40, 90}, Size{23, 3}}) {
        SCOPED_TRACE(std::to_string(to.w) + "x" + std::to_string(to.h));
        const RgbaRaster flat = resample_catmull_rom(constant(17, 29, colour), to.w, to.h, 1);
        for (std::uint32_t y = 0; y < to.h; ++y) {
            for (std::uint32_t x = 0; x < to.w; ++x) ASSERT_EQ(pixel(flat, x, y), colour) << x << "," << y;
        }
        // A gradient of colour, fully opaque: the ringing of the cubic never reaches the alpha.
        const RgbaRaster opaque = resample_catmull_rom(
            make_picture(17, 29,
                         [](std::uint32_t x, std::uint32_t y) {
                             return Pixel{static_cast<std::uint8_t>(x * 15),
                                          static_cast<std::uint8_t>((x * y) % 2 ? 255 : 0), 0, 255};
                         }),
            to.w, to.h, 1);
        for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) ASSERT_EQ(opaque.pixels[i], 255) << i;
    }
}

// The weights worked out by hand: halving four samples, the first output sample sits at 0.5 in
// source units with the filter widened to 4; its taps lie at distances 0.25, 0.25, 0.75 and 1.25
// of the widened filter.
TEST(Resample, ShrinkMatchesTheWeightsWorkedOutByHand) {
    const auto cubic = [](double a) {
        return a < 1 ? (9 * a * a * a - 15 * a * a + 6) / 6 : (-3 * a * a * a + 15 * a * a - 24 * a + 12) / 6;
    };
    const double w[4] = {cubic(0.25), cubic(0.25), cubic(0.75), cubic(1.25)};
    EXPECT_DOUBLE_EQ(w[0], 0.8671875);
    EXPECT_DOUBLE_EQ(w[3], -0.0703125);
    const std::uint8_t v[4] = {0, 100, 200, 255};
    const double sum = w[0] + w[1] + w[2] + w[3];
    const double first = (v[0] * w[0] + v[1] * w[1] + v[2] * w[2] + v[3] * w[3]) / sum;  // 60.35
    EXPECT_NEAR(first, 60.35, 0.01);
    // The second output sample mirrors it: taps at 1.25, 0.75, 0.25 and 0.25 from the right.
    const double second = (v[0] * w[3] + v[1] * w[2] + v[2] * w[1] + v[3] * w[0]) / sum;

    const RgbaRaster row = make_picture(4, 1, [&](std::uint32_t x, std::uint32_t) {
        return Pixel{v[x], 0, 0, 255};
    });
    const RgbaRaster across = resample_catmull_rom(row, 2, 1, 1);
    EXPECT_EQ(pixel(across, 0, 0), (Pixel{static_cast<std::uint8_t>(std::lround(first)), 0, 0, 255}));
    EXPECT_EQ(pixel(across, 1, 0), (Pixel{static_cast<std::uint8_t>(std::lround(second)), 0, 0, 255}));

    // The same along the other axis.
    const RgbaRaster column = make_picture(1, 4, [&](std::uint32_t, std::uint32_t y) {
        return Pixel{0, v[y], 0, 255};
    });
    const RgbaRaster down = resample_catmull_rom(column, 1, 2, 1);
    EXPECT_EQ(pixel(down, 0, 0)[1], std::lround(first));
    EXPECT_EQ(pixel(down, 0, 1)[1], std::lround(second));
}

TEST(Resample, TheBytesDoNotDependOnTheThreadCount) {
    std::uint32_t seed = 12345;
    const RgbaRaster noisy = make_picture(301, 257, [&](std::uint32_t, std::uint32_t) {
        seed = seed * 1103515245u + 12345u;
        return Pixel{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                     static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 20)};
    });
    struct Size {
        std::uint32_t w, h;
    };
    for (const Size to : {Size{97, 61}, Size{640, 513}, Size{301, 100}, Size{50, 257}}) {
        SCOPED_TRACE(std::to_string(to.w) + "x" + std::to_string(to.h));
        const RgbaRaster one = resample_catmull_rom(noisy, to.w, to.h, 1);
        const RgbaRaster eight = resample_catmull_rom(noisy, to.w, to.h, 8);
        EXPECT_EQ(one.width, to.w);
        EXPECT_EQ(one.height, to.h);
        EXPECT_TRUE(one.pixels == eight.pixels);
    }
}

// The resampler worked the plain way, one channel and one tap at a time, in double loops: the
// resampler's vector code must give the very same bytes.
RgbaRaster plain_resample(const RgbaRaster& source, std::uint32_t width, std::uint32_t height) {
    const auto cubic = [](float x) {
        const float a = std::abs(x);
        if (a < 1.0f) return (9.0f * (a * a * a) - 15.0f * (a * a) + 6.0f) / 6.0f;
        if (a < 2.0f) return (-3.0f * (a * a * a) + 15.0f * (a * a) - 24.0f * a + 12.0f) / 6.0f;
        return 0.0f;
    };
    struct Taps {
        std::int64_t first;
        std::vector<float> w;
    };
    const auto taps = [&](std::uint32_t out, std::uint32_t src, std::uint32_t dst) {
        const float ratio = static_cast<float>(src) / static_cast<float>(dst);
        const float scale = ratio < 1.0f ? 1.0f : ratio;
        const float centre = (static_cast<float>(out) + 0.5f) * ratio;
        const std::int64_t left = std::clamp(static_cast<std::int64_t>(std::floor(centre - 2.0f * scale)),
                                             std::int64_t{0}, std::int64_t{src} - 1);
        const std::int64_t right = std::clamp(static_cast<std::int64_t>(std::ceil(centre + 2.0f * scale)),
                                              left + 1, std::int64_t{src});
        Taps t{left, {}};
        float sum = 0.0f;
        for (std::int64_t i = left; i < right; ++i) {
            t.w.push_back(cubic((static_cast<float>(i) - (centre - 0.5f)) / scale));
            sum += t.w.back();
        }
        for (float& w : t.w) w /= sum;
        return t;
    };
    const auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f)));
    };
    RgbaRaster out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    const std::size_t stride = std::size_t{source.width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<float> row(stride, 0.0f);
        const Taps down = taps(y, source.height, height);
        for (std::size_t k = 0; k < stride; ++k) {
            if (source.height == height) {
                row[k] = source.pixels[std::size_t{y} * stride + k];
                continue;
            }
            for (std::size_t i = 0; i < down.w.size(); ++i) {
                row[k] += static_cast<float>(
                              source.pixels[(static_cast<std::size_t>(down.first) + i) * stride + k]) *
                          down.w[i];
            }
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                float v = 0.0f;
                if (source.width == width) {
                    v = row[std::size_t{x} * 4 + c];
                } else {
                    const Taps across = taps(x, source.width, width);
                    for (std::size_t i = 0; i < across.w.size(); ++i) {
                        v += row[(static_cast<std::size_t>(across.first) + i) * 4 + c] * across.w[i];
                    }
                }
                out.pixels[(std::size_t{y} * width + x) * 4 + c] = byte(v);
            }
        }
    }
    return out;
}

TEST(Resample, GivesTheBytesOfThePlainLoops) {
    std::uint32_t seed = 99;
    const auto noise = [&](std::uint32_t w, std::uint32_t h) {
        return make_picture(w, h, [&](std::uint32_t x, std::uint32_t y) {
            seed = seed * 1103515245u + 12345u;
            // Edges from 0 to 255 make the cubic ring past both ends, so the clamping is tried too.
            const std::uint8_t edge = ((x / 3 + y / 2) % 2) ? 255 : 0;
            return Pixel{edge, static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(x * 9 + y),
                         static_cast<std::uint8_t>(seed >> 16)};
        });
    };
    struct Case {
        std::uint32_t sw, sh, w, h;
    };
    for (const Case c :
         {Case{301, 257, 97, 61}, Case{37, 23, 120, 77}, Case{45, 45, 45, 13}, Case{45, 45, 13, 45},
          Case{1, 1, 5, 3}, Case{9, 200, 3, 1}, Case{1500, 8, 47, 8}, Case{5, 7, 5, 7}}) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        const RgbaRaster source = noise(c.sw, c.sh);
        EXPECT_TRUE(resample_catmull_rom(source, c.w, c.h, 3).pixels ==
                    plain_resample(source, c.w, c.h).pixels);
    }
}

// A window of the resampled picture holds exactly the bytes the whole picture has there, at the
// edges and corners, growing, shrinking and keeping a side, on any number of threads.
TEST(Resample, AWindowHoldsTheWholePicturesBytes) {
    std::uint32_t seed = 7;
    const RgbaRaster source = make_picture(53, 41, [&](std::uint32_t x, std::uint32_t y) {
        seed = seed * 1103515245u + 12345u;
        return Pixel{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(x * 5),
                     static_cast<std::uint8_t>(y * 7), static_cast<std::uint8_t>(seed >> 16)};
    });
    struct Case {
        std::uint32_t w, h;
        CatmullRomResize::Window window;
    };
    for (const Case c :
         {Case{160, 123, {0, 0, 160, 123}}, Case{160, 123, {0, 0, 17, 9}}, Case{160, 123, {143, 114, 17, 9}},
          Case{160, 123, {61, 40, 50, 1}}, Case{20, 15, {3, 2, 17, 13}}, Case{53, 123, {10, 30, 20, 40}},
          Case{160, 41, {100, 5, 60, 36}}, Case{53, 41, {1, 1, 51, 39}}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.window.x) +
                     "," + std::to_string(c.window.y));
        const RgbaRaster whole = resample_catmull_rom(source, c.w, c.h, 1);
        for (unsigned threads : {1u, 4u}) {
            const RgbaRaster part = resample_catmull_rom_window(source, c.w, c.h, c.window, threads);
            ASSERT_EQ(part.width, c.window.width);
            ASSERT_EQ(part.height, c.window.height);
            for (std::uint32_t y = 0; y < part.height; ++y) {
                for (std::uint32_t x = 0; x < part.width; ++x) {
                    ASSERT_EQ(pixel(part, x, y), pixel(whole, c.window.x + x, c.window.y + y))
                        << x << "," << y;
                }
            }
        }
    }
}

// ---- compositing -----------------------------------------------------------------------------

TEST(Composite, SheetRefusals) {
    struct Case {
        double w, h, dpi;
        const char* message;
    };
    const Case cases[] = {
        {100, 100, 0, "Invalid input: Compositing DPI must be positive (got 0)"},
        {0, 100, 300, "Invalid input: Sheet size must be positive (got 0 x 100 mm)"},
        {100, -1, 300, "Invalid input: Sheet size must be positive (got 100 x -1 mm)"},
        {0.05, 100, 72, "Invalid input: A 0.05 x 100 mm sheet at 72 DPI rounds to zero pixels"},
        {1016.1, 500, 300,
         "Invalid input: A 1016.1 x 500 mm sheet at 300 DPI would need a 12001 x 5906 px canvas, exceeding "
         "the 12000 px limit \u2014 lower the compositing DPI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = composite_gang_sheet({}, c.w, c.h, c.dpi, 1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The longest side at 300 dpi is 1016 mm.
    EXPECT_EQ(sheet_pixels(1016, 300), 12000);
    EXPECT_EQ(sheet_pixels(500, 300), 5906);
}

TEST(Composite, ItemRefusalsNameTheFirstBadItemByIndex) {
    const RgbaRaster pic = coded(10, 10);
    struct Case {
        const char* name;
        std::vector<PlacedSheetItem> items;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"a turn of 270",
         {place(pic, 0, 0, 10, 10, 270)},
         "Gang sheet item at index 0 has rotation 270\u00b0; only 0\u00b0 and 90\u00b0 are supported"},
        {"a turn of -90",
         {place(pic, 0, 0, 10, 10), place(pic, 0, 0, 10, 10, -90)},
         "Gang sheet item at index 1 has rotation -90\u00b0; only 0\u00b0 and 90\u00b0 are supported"},
        {"a turn of 360",
         {place(pic, 0, 0, 10, 10, 360)},
         "Gang sheet item at index 0 has rotation 360\u00b0; only 0\u00b0 and 90\u00b0 are supported"},
        {"a turn just off 90", {place(pic, 0, 0, 10, 10, 90.0000000001)}, nullptr},
        {"a width of 0 at index 1",
         {place(pic, 0, 0, 10, 10), place(pic, 0, 0, 0, 10)},
         "Gang sheet item at index 1 has a non-positive footprint (0 x 10 mm)"},
        {"a negative height",
         {place(pic, 0, 0, 10, -2.5)},
         "Gang sheet item at index 0 has a non-positive footprint (10 x -2.5 mm)"},
        {"0.1 mm over the left edge", {place(pic, -0.1, 0, 10, 10)}, nullptr},
        {"0.11 mm over the left edge",
         {place(pic, -0.11, 0, 10, 10)},
         "Gang sheet item at index 0 (10.00 x 10.00 mm at (-0.11, 0.00)) does not fit the 100.00 x 50.00 mm "
         "sheet"},
        {"over the bottom edge",
         {place(pic, 0, 0, 10, 10), place(pic, 5, 40.2, 12.5, 10)},
         "Gang sheet item at index 1 (12.50 x 10.00 mm at (5.00, 40.20)) does not fit the 100.00 x 50.00 mm "
         "sheet"},
        {"0.1 mm over the right edge", {place(pic, 90.05, 40.05, 10, 10)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = composite_gang_sheet(c.items, 100, 50, 72, 1);
        if (!c.message) {
            EXPECT_TRUE(r) << r.error().message();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), std::string("Invalid input: ") + c.message);
        }
    }
}

TEST(Composite, FootprintsLandOnTheirPixels) {
    // 25.4 mm at 300 dpi: a 300 px picture drawn as it is over pixels 0 to 299.
    const auto inch =
        composite_gang_sheet({place(constant(300, 300, {9, 8, 7, 255}), 0, 0, 25.4, 25.4)}, 50, 50, 300, 1);
    ASSERT_TRUE(inch) << inch.error().message();
    EXPECT_EQ(inch->width, 591u);
    EXPECT_EQ(pixel(*inch, 0, 0), (Pixel{9, 8, 7, 255}));
    EXPECT_EQ(pixel(*inch, 299, 299), (Pixel{9, 8, 7, 255}));
    EXPECT_EQ(pixel(*inch, 300, 299), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*inch, 299, 300), (Pixel{0, 0, 0, 0}));

    // A footprint far below a pixel still covers one.
    const auto speck =
        composite_gang_sheet({place(constant(5, 5, {1, 2, 3, 255}), 10, 10, 0.01, 0.01)}, 60, 60, 72, 1);
    ASSERT_TRUE(speck);
    std::size_t drawn = 0;
    for (std::size_t i = 3; i < speck->pixels.size(); i += 4) drawn += speck->pixels[i] != 0;
    EXPECT_EQ(drawn, 1u);
    EXPECT_EQ(pixel(*speck, 28, 28), (Pixel{1, 2, 3, 255}));  // 10 mm at 72 dpi

    // 0.1 mm over the left edge at 300 dpi starts at pixel -1: the first column is cut off.
    const auto cut = composite_gang_sheet({place(coded(30, 30), -0.1, 0, 2.54, 2.54)}, 50, 50, 300, 1);
    ASSERT_TRUE(cut);
    EXPECT_EQ(pixel(*cut, 0, 0), (Pixel{1, 0, 7, 255}));
    EXPECT_EQ(pixel(*cut, 28, 29), (Pixel{29, 29, 7, 255}));
    EXPECT_EQ(pixel(*cut, 29, 0)[3], 0);
}

TEST(Composite, QuarterTurnWithoutResamplingPutsTheTopLeftAtTheTopRight) {
    // At 25.4 dpi a millimetre is a pixel: a 200 x 100 picture turned fills a 100 x 200 footprint.
    const RgbaRaster pic = coded(200, 100);
    const auto sheet = composite_gang_sheet({place(pic, 10, 20, 100, 200, 90)}, 150, 250, 25.4, 1);
    ASSERT_TRUE(sheet) << sheet.error().message();
    EXPECT_EQ(pixel(*sheet, 10 + 99, 20), (Pixel{0, 0, 7, 255}));
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 200; ++x) {
            ASSERT_EQ(pixel(*sheet, 10 + 99 - y, 20 + x), (Pixel{std::uint8_t(x), std::uint8_t(y), 7, 255}))
                << x << "," << y;
        }
    }
    EXPECT_EQ(pixel(*sheet, 9, 20)[3], 0);
    EXPECT_EQ(pixel(*sheet, 110, 20)[3], 0);
}

TEST(Composite, LaterItemsBlendOverEarlierOnes) {
    // At 25.4 dpi on a 4 x 1 mm sheet: the base fills it, the top covers it again.
    const Pixel base_px[4] = {{10, 20, 30, 255}, {10, 20, 30, 255}, {200, 100, 50, 128}, {0, 0, 0, 0}};
    const Pixel top_px[4] = {{90, 80, 70, 255}, {0, 0, 0, 0}, {50, 150, 250, 100}, {50, 150, 250, 100}};
    const RgbaRaster base = make_picture(4, 1, [&](std::uint32_t x, std::uint32_t) { return base_px[x]; });
    const RgbaRaster top = make_picture(4, 1, [&](std::uint32_t x, std::uint32_t) { return top_px[x]; });
    const auto sheet = composite_gang_sheet({place(base, 0, 0, 4, 1), place(top, 0, 0, 4, 1)}, 4, 1, 25.4, 1);
    ASSERT_TRUE(sheet);

    // The blend as the formula gives it, in single precision with fractions dropped.
    const auto over = [](Pixel s, Pixel d) {
        const float fa = s[3] / 255.0f, ba = d[3] / 255.0f, ao = fa + ba - fa * ba;
        Pixel out{};
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(
                255.0f * ((s[c] / 255.0f) * fa + (d[c] / 255.0f) * ba * (1.0f - fa)) / ao);
        }
        out[3] = static_cast<std::uint8_t>(255.0f * ao);
        return out;
    };
    EXPECT_EQ(pixel(*sheet, 0, 0), top_px[0]);   // opaque replaces
    EXPECT_EQ(pixel(*sheet, 1, 0), base_px[1]);  // transparent leaves what is drawn
    EXPECT_EQ(pixel(*sheet, 2, 0), over(top_px[2], base_px[2]));
    EXPECT_EQ(pixel(*sheet, 2, 0),
              (Pixel{115, 128, 162, 177}));  // 255 × (0.0769 + 0.2393) / 0.6973 = 115.6, …
    EXPECT_EQ(pixel(*sheet, 3, 0), over(top_px[3], base_px[3]));  // over nothing: the pixel itself
    EXPECT_EQ(pixel(*sheet, 3, 0), (Pixel{50, 150, 250, 100}));

    // A transparent pixel over an empty sheet leaves it transparent black.
    const auto empty =
        composite_gang_sheet({place(constant(4, 1, {255, 255, 255, 0}), 0, 0, 4, 1)}, 4, 1, 25.4, 1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(pixel(*empty, 2, 0), (Pixel{0, 0, 0, 0}));
}

TEST(Composite, ItemsOfOnePictureShareItsResampledCopy) {
    // Three items of one picture at one footprint, one turned: each lands as its own resample
    // would have made it.
    std::uint32_t seed = 7;
    const RgbaRaster pic = make_picture(37, 23, [&](std::uint32_t, std::uint32_t) {
        seed = seed * 1103515245u + 12345u;
        return Pixel{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16), 3, 255};
    });
    const auto shared = std::make_shared<const RgbaRaster>(pic);
    std::vector<PlacedSheetItem> items = {
        {shared, "a", 0, 0, 10, 20, 0}, {shared, "a", 20, 0, 10, 20, 0}, {shared, "a", 40, 0, 20, 10, 90}};
    const auto sheet = composite_gang_sheet(items, 60, 20, 25.4, 2);
    ASSERT_TRUE(sheet);
    // The turned item is drawn from a picture of the same 10 x 20 pixels, turned clockwise.
    const RgbaRaster upright = resample_catmull_rom(pic, 10, 20, 1);
    for (std::uint32_t y = 0; y < 20; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            ASSERT_EQ(pixel(*sheet, x, y), pixel(upright, x, y));
            ASSERT_EQ(pixel(*sheet, 20 + x, y), pixel(upright, x, y));
            ASSERT_EQ(pixel(*sheet, 40 + 19 - y, x), pixel(upright, x, y));
        }
    }
}

// Many pictures at many footprints, overlapping and partly transparent, some sharing a picture,
// one drawn at its own size: made one at a time on one thread, or many at once on eight threads
// in batches of any size, the sheet is the same.
TEST(Composite, TheSheetDoesNotDependOnThreadsOrBatches) {
    std::uint32_t seed = 3;
    std::vector<std::shared_ptr<const RgbaRaster>> pictures;
    for (std::uint32_t k = 0; k < 6; ++k) {
        pictures.push_back(std::make_shared<const RgbaRaster>(
            make_picture(20 + 7 * k, 31 - 3 * k, [&](std::uint32_t x, std::uint32_t y) {
                seed = seed * 1103515245u + 12345u;
                return Pixel{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(x * 11 + k),
                             static_cast<std::uint8_t>(y * 5),
                             static_cast<std::uint8_t>((x + y) % 5 == 0 ? 0 : 90 + (seed >> 25))};
            })));
    }
    std::vector<PlacedSheetItem> items;
    for (std::size_t i = 0; i < 40; ++i) {
        const auto& pic = pictures[(i * 5) % pictures.size()];
        const double w = 5 + static_cast<double>(i % 4) * 3.5, h = 4 + static_cast<double>(i % 3) * 6.0;
        items.push_back(PlacedSheetItem{pic, "a", static_cast<double>((i * 7) % 45),
                                        static_cast<double>((i * 13) % 32), w, h, i % 3 == 1 ? 90.0 : 0.0});
    }
    // Drawn at its own size: 27 x 28 px is 27 x 28 mm at 25.4 dpi.
    items.push_back(PlacedSheetItem{pictures[1], "b", 10, 10, 27, 28, 0});

    const auto one_by_one = composite_gang_sheet(items, 60, 50, 25.4, 1, 1);
    ASSERT_TRUE(one_by_one) << one_by_one.error().message();
    for (const std::size_t batch : {std::size_t{2000}, sheet_resample_batch_bytes}) {
        const auto sheet = composite_gang_sheet(items, 60, 50, 25.4, 8, batch);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->pixels == one_by_one->pixels) << batch;
    }
    // A taller sheet drawn in many bands of rows at once, items crossing their edges.
    std::vector<PlacedSheetItem> tall;
    for (std::size_t i = 0; i < 60; ++i) {
        const auto& pic = pictures[i % pictures.size()];
        tall.push_back(PlacedSheetItem{pic, "a", static_cast<double>((i * 11) % 40),
                                       static_cast<double>((i * 29) % 150),
                                       9 + static_cast<double>(i % 5) * 4,
                                       20 + static_cast<double>(i % 7) * 9, i % 2 == 1 ? 90.0 : 0.0});
    }
    const auto tall_alone = composite_gang_sheet(tall, 70, 230, 25.4, 1, 1);
    const auto tall_bands = composite_gang_sheet(tall, 70, 230, 25.4, 8);
    ASSERT_TRUE(tall_alone && tall_bands)
        << (tall_alone ? tall_bands.error().message() : tall_alone.error().message());
    EXPECT_TRUE(tall_alone->pixels == tall_bands->pixels);
}

// A canvas made ahead is drawn on when it has the sheet's size; one of another size, or none, is
// replaced by a new one. The sheet is the same each way.
TEST(Composite, ACanvasMadeAheadIsUsedOnlyAtTheSheetsSize) {
    const std::vector<PlacedSheetItem> items = {place(coded(30, 20, 200), 1, 2, 30, 20),
                                                place(coded(10, 10), 5, 5, 20, 10)};
    const auto fresh = composite_gang_sheet(items, 40, 30, 25.4, 2);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(blank_sheet_canvas(40, 30, 25.4).pixels, std::vector<std::uint8_t>(40 * 30 * 4));
    EXPECT_TRUE(blank_sheet_canvas(40, 30, 0).pixels.empty());      // refused: no canvas
    EXPECT_TRUE(blank_sheet_canvas(2000, 30, 300).pixels.empty());  // over the canvas limit
    const BlankSheetCanvas ahead[] = {blank_sheet_canvas(40, 30, 25.4), blank_sheet_canvas(30, 40, 25.4), {}};
    for (const BlankSheetCanvas& blank : ahead) {
        const auto sheet = composite_gang_sheet(items, 40, 30, 25.4, 2, sheet_resample_batch_bytes, blank);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->width, 40u);
        EXPECT_EQ(sheet->height, 30u);
        EXPECT_TRUE(sheet->pixels == fresh->pixels) << blank.pixels.size();
    }
}

}  // namespace
}  // namespace quorvex::projects::composite_tests
