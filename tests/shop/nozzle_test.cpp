// Measuring photographed nozzle checks: pictures of white paper with dark lines of known width
// and spacing, each row's result worked out by hand, and the paper colour checked against a
// stable sort of the box's pixels.
#include "shop/nozzle.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace quorvex::shop {
namespace {

using models::NozzleRowInput;
using models::PhotoRect;

// A bar in pixels, with x and y at its top left corner. It must lie inside the photo, because
// paper() does not clip and would write past the end of its buffer.
struct Ink {
    std::uint32_t x, y, w, h;
};

// A w × h photo of white paper with black bars.
image::DecodedImage paper(std::uint32_t w, std::uint32_t h, const std::vector<Ink>& bars) {
    // Filling with 255 makes the paper white and opaque at once, and the bars then overwrite only
    // the three colour bytes. Widening w first keeps the product from being computed in 32 bits.
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
    for (const Ink& bar : bars) {
        for (std::uint32_t y = bar.y; y < bar.y + bar.h; ++y) {
            for (std::uint32_t x = bar.x; x < bar.x + bar.w; ++x) {
                std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
    auto image = image::image_from_rgba8(rgba, w, h);
    // The ASSERT macros need a function that returns void, so a helper that returns a value throws
    // to fail the test.
    if (!image) throw std::runtime_error(image.error().message());
    return std::move(*image);
}

// Vertical lines 3 px wide, full height, at each x.
std::vector<Ink> lines_at(const std::vector<std::uint32_t>& xs, std::uint32_t height) {
    std::vector<Ink> bars;
    for (auto x : xs) bars.push_back({x, 0, 3, height});
    return bars;
}

// Left edges at 10, 20, 30 and so on. The numbers in left_out count lines from 1, so {8, 9} drops
// the edges at 80 and 90 and leaves a jump from 70 to 100.
std::vector<std::uint32_t> every_ten(int count, std::initializer_list<int> left_out = {}) {
    std::vector<std::uint32_t> xs;
    for (int i = 0; i < count; ++i) {
        if (std::find(left_out.begin(), left_out.end(), i + 1) == left_out.end()) xs.push_back(10 + 10 * i);
    }
    return xs;
}

TEST(NozzleRow, ResultsMatchTheFiguresWorkedOutByHand) {
    // Twenty bars across a box 10 wide and 220 high, with top edges from 10 to 200: the same
    // pattern as the twenty upright lines, turned by a quarter.
    std::vector<Ink> horizontal;
    for (std::uint32_t y = 10; y < 210; y += 10) horizontal.push_back({0, y, 10, 3});
    std::vector<Ink> square_rows;
    for (std::uint32_t y = 5; y < 60; y += 10) square_rows.push_back({0, y, 60, 3});
    const struct {
        const char* what;
        image::DecodedImage image;
        PhotoRect rect;
        PhotoRect measured;
        std::string status;
        std::uint32_t lines;
        std::optional<double> pitch;
        std::uint32_t gaps, missing;
    } cases[] = {
        {"plain paper", paper(200, 20, {}), {0, 0, 200, 20}, {0, 0, 200, 20}, "LOW_CONTRAST", 0, {}, 0, 0},
        {"three wide lines",
         paper(100, 10, {{20, 0, 10, 10}, {45, 0, 10, 10}, {70, 0, 10, 10}}),
         {0, 0, 100, 10},
         {0, 0, 100, 10},
         "TOO_FEW_LINES",
         3,
         {},
         0,
         0},
        {"twenty lines ten apart",
         paper(220, 10, lines_at(every_ten(20), 10)),
         {0, 0, 220, 10},
         {0, 0, 220, 10},
         "MEASURED",
         20,
         10.0,
         0,
         0},
        {"lines 8 and 9 left out",
         paper(220, 10, lines_at(every_ten(20, {8, 9}), 10)),
         {0, 0, 220, 10},
         {0, 0, 220, 10},
         "MEASURED",
         18,
         10.0,
         1,
         2},
        // Spacings 10 ×7, 15 (exactly 1.5 pitches: no gap) and 26 (2.6 pitches: 2 missing).
        {"1.5 and 2.6 pitches",
         paper(140, 10, lines_at({10, 20, 30, 40, 50, 60, 70, 80, 95, 121}, 10)),
         {0, 0, 140, 10},
         {0, 0, 140, 10},
         "MEASURED",
         10,
         10.0,
         1,
         2},
        // The last line ends on the box's last column and is still closed and counted.
        {"line at the box's end",
         paper(60, 10, lines_at({10, 20, 30, 40, 47}, 10)),
         {0, 0, 50, 10},
         {0, 0, 50, 10},
         "MEASURED",
         5,
         10.0,
         0,
         0},
        {"tall box along its height",
         paper(10, 220, horizontal),
         {0, 0, 10, 220},
         {0, 0, 10, 220},
         "MEASURED",
         20,
         10.0,
         0,
         0},
        // A square box is measured along its width: rows across it show no contrast there.
        {"square box along its width",
         paper(60, 60, square_rows),
         {0, 0, 60, 60},
         {0, 0, 60, 60},
         "LOW_CONTRAST",
         0,
         {},
         0,
         0},
        {"box cut at the photo's edge",
         paper(300, 10, lines_at(every_ten(20), 10)),
         {100, 0, 10000, 4294967295u},
         {100, 0, 200, 10},
         "MEASURED",
         11,
         10.0,
         0,
         0},  // the lines at 100 … 200
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = measure_nozzle_row(c.image, NozzleRowInput{"CYAN", c.rect});
        // A failed result has no value to look at, so this must stop the test before the fields
        // are read.
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->channel, "CYAN");
        EXPECT_EQ(result->rect, c.measured);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->lines, c.lines);
        // Exact comparison works because the edges lie on whole pixels. An empty pitch equals only
        // another empty one.
        EXPECT_EQ(result->pitch_px, c.pitch);
        EXPECT_EQ(result->gaps, c.gaps);
        EXPECT_EQ(result->possible_missing, c.missing);
    }
}

TEST(NozzleRow, BoxesOutsideThePhotoAndAnEmptyRequestAreRefused) {
    const auto image = paper(400, 30, lines_at(every_ten(20), 30));
    // The photo is 400 by 30, so x 400 and y 30 are each one past the last pixel. The box at
    // 4294967295 has a right edge that would wrap round in 32 bits to 4294967294, so its start
    // must be tested without relying on that sum.
    for (const PhotoRect rect : {PhotoRect{400, 0, 10, 10}, PhotoRect{0, 0, 0, 10}, PhotoRect{0, 30, 10, 5},
                                 PhotoRect{4294967295u, 0, 4294967295u, 1}}) {
        auto result = measure_nozzle_row(image, NozzleRowInput{"CYAN", rect});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
                  "Invalid input: The box for \"CYAN\" is empty or outside the photo. Draw it again.");
    }
    // One bad box fails the whole request, even though the rows before and after it are good. The
    // message names the row at fault, so the user knows which box to draw again.
    auto rows = analyze_nozzle_rows(
        image, {{"BLACK", {0, 0, 400, 30}}, {"MAGENTA", {500, 0, 5, 5}}, {"YELLOW", {0, 0, 400, 30}}});
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message(),
              "Invalid input: The box for \"MAGENTA\" is empty or outside the photo. Draw it again.");
    EXPECT_EQ(analyze_nozzle_rows(image, {}).error().message(),
              "Invalid input: Draw a box around at least one colour row first.");
}

// The Part's own rule, literally: every pixel copied, a stable sort by luminance, the first tenth.
PaperColour sorted_paper_colour(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                const PhotoRect& box) {
    struct Px {
        double r, g, b;
    };
    // Row by row from the top left: this collection order is what decides between equal luminances
    // later on.
    std::vector<Px> px;
    for (std::uint32_t y = box.y; y < box.y + box.h; ++y) {
        for (std::uint32_t x = box.x; x < box.x + box.w; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
            px.push_back({double(p[0]), double(p[1]), double(p[2])});
        }
    }
    // The sum is formed in double and in this order of terms. Its rounding is part of the rule,
    // since colours that tie on paper can differ in the last bit here.
    const auto lum = [](const Px& p) { return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b; };
    // Sorting by "greater than" puts the brightest first, and the stable sort keeps equal pixels
    // in collection order. A plain sort could let a different colour into the first tenth.
    std::stable_sort(px.begin(), px.end(), [&](const Px& a, const Px& b) { return lum(a) > lum(b); });
    // A tenth rounded down, but at least one pixel: 9 pixels give 1, 25 give 2. Without the
    // minimum a small box would divide by zero.
    const std::size_t k = std::max<std::size_t>(1, px.size() / 10);
    PaperColour sum;
    for (std::size_t i = 0; i < k; ++i) {
        sum.r += px[i].r;
        sum.g += px[i].g;
        sum.b += px[i].b;
    }
    return {sum.r / double(k), sum.g / double(k), sum.b / double(k)};
}

TEST(NozzlePaperColour, EqualLuminanceIsDecidedByCollectionOrder) {
    // (240,254,248), (255,245,255) and (251,255,214) share 1000 × luminance 249130; the first
    // comes to 249.12999999999997, the other two to exactly 249.13: the earlier of those wins.
    std::vector<std::uint8_t> rgba(10 * 4, 40);
    // The three colours sit at pixels 2, 4 and 6 among dark grey ones. Ten pixels make the
    // brightest tenth a single pixel, so the answer is that pixel's colour and not an average.
    // Pixel 2 loses by the last bit, and pixel 4 comes before pixel 6.
    const std::uint8_t colours[3][3] = {{240, 254, 248}, {255, 245, 255}, {251, 255, 214}};
    for (int i = 0; i < 3; ++i) std::copy(colours[i], colours[i] + 3, &rgba[(2 + i * 2) * 4]);
    const auto image = *image::image_from_rgba8(rgba, 10, 1);
    EXPECT_EQ(paper_colour(image, {0, 0, 10, 1}), (PaperColour{255, 245, 255}));

    // Pictures of a few colours, full of ties, against the literal stable sort.
    std::mt19937 random(7);
    // The first three entries are the near-ties from above. The others add clearly brighter and
    // darker pixels.
    const std::uint8_t palette[6][3] = {{240, 254, 248}, {255, 245, 255}, {251, 255, 214},
                                        {200, 200, 200}, {255, 255, 255}, {0, 0, 0}};
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t w = 1 + random() % 40, h = 1 + random() % 20;
        std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 255);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            // Even rounds draw from the three near-tied colours alone, so the order decides almost
            // everything. Odd rounds use all six.
            const auto& c = palette[random() % (round % 2 ? 6 : 3)];
            std::copy(c, c + 3, &pixels[i * 4]);
        }
        // This only holds a random corner. The size is drawn in the next step from what is left of
        // the photo, at least 1 and at most w - x by h - y, so the box stays inside.
        const PhotoRect box{static_cast<std::uint32_t>(random() % w),
                            static_cast<std::uint32_t>(random() % h), 0, 0};
        const PhotoRect inside{box.x, box.y, static_cast<std::uint32_t>(1 + random() % (w - box.x)),
                               static_cast<std::uint32_t>(1 + random() % (h - box.y))};
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // Sums of whole channel values are exact in double at these sizes, so adding the same
        // pixels in another order cannot cause a difference. A mismatch means that other pixels
        // were chosen.
        EXPECT_EQ(paper_colour(*image::image_from_rgba8(pixels, w, h), inside),
                  sorted_paper_colour(pixels, w, inside));
    }
}

TEST(NozzlePaperColour, NoisyPhotosMatchTheStableSort) {
    // Every byte random (alpha too, which plays no part), in boxes wide enough for the
    // several-pixels-at-a-time passes and their ragged ends; a narrow value range forces ties.
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        const std::uint32_t w = 1 + random() % 70, h = 1 + random() % 30;
        // Every third round uses only four byte values, 247 to 250, which makes equal luminances
        // common. The other rounds use the full range.
        const unsigned spread = round % 3 == 0 ? 4 : 256;
        std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
        // With a spread of 256 the subtraction can go below zero, and the cast wraps it: 250 - 255
        // becomes 251. All byte values can therefore occur.
        for (auto& byte : pixels) byte = static_cast<std::uint8_t>(250 - random() % spread);
        // The box starts at column 0 and is 1 to w pixels wide, so rows of many different lengths
        // are tried. The height is filled in below, once the starting row is known.
        const PhotoRect inside{0, static_cast<std::uint32_t>(random() % h),
                               w - static_cast<std::uint32_t>(random() % w), 0};
        const PhotoRect box{inside.x, inside.y, inside.w,
                            1 + static_cast<std::uint32_t>(random() % (h - inside.y))};
        SCOPED_TRACE(::testing::Message() << "round " << round);
        EXPECT_EQ(paper_colour(*image::image_from_rgba8(pixels, w, h), box),
                  sorted_paper_colour(pixels, w, box));
    }
}

}  // namespace
}  // namespace quorvex::shop
