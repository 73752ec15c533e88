// The page handed to the spooler: its size and stated resolution, where the artwork lands,
// mirroring, the flat-colour page of the yellow layer, and the refusals made before any pixel.
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "driver_print/page.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::driver_print {
namespace {

using testing::area;
using testing::decode_png;

// A fresh artwork for each test, 100 × 50 px: the left half takes the colour given, here opaque
// red, and the right half is opaque black. art is built from dir, so dir must be declared first.
struct PageTest : ::testing::Test {
    quorvex::testing::TempDir dir;
    std::filesystem::path art = dir / "art.png";
    void SetUp() override { testing::write_artwork(art, 100, 50, 255, 0, 0, 255); }
};

// 254 dpi is 10 pixels per millimetre, so millimetres read straight as tens of pixels.
TEST_F(PageTest, ArtworkLandsAtItsPlacementOnAWhitePageOfThePrintableArea) {
    // 30 × 20 mm less margins of 6 + 4 and 5 + 5 leaves a page of 20 × 10 mm, which is 200 × 100
    // px.
    models::PlatenData platen = area(30, 20);
    platen.margin_left_mm = 6;
    platen.margin_right_mm = 4;
    platen.margin_top_mm = 5;
    platen.margin_bottom_mm = 5;
    // Counted from the corner of the printable area, not of the platen: the footprint covers x 50
    // to 150 and y 20 to 70 in pixels.
    const models::Placement placement{5, 2, 10, 5, 0, false};
    struct Case {
        // Film printing mirrors by itself, and the placement's flag flips that choice: a flagged
        // placement on film comes out unmirrored.
        models::PrintMode mode;
        bool mirrored_flag;
        bool mirrored;
    } cases[] = {{models::PrintMode::Dtg, false, false},
                 {models::PrintMode::Dtf, false, true},
                 {models::PrintMode::Dtf, true, false},
                 {models::PrintMode::Dtg, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mirrored_flag ? "mirrored placement" : "plain placement");
        models::Placement p = placement;
        p.mirrored = c.mirrored_flag;
        auto page = render_spooler_page(art, p, platen, c.mode, 254, std::nullopt);
        ASSERT_TRUE(page) << page.error().message();
        EXPECT_EQ(page->mirrored, c.mirrored);
        EXPECT_EQ(page->width_px, 200u);
        EXPECT_EQ(page->height_px, 100u);
        EXPECT_DOUBLE_EQ(page->width_mm, 20);
        const auto pic = decode_png(page->png);
        ASSERT_EQ(pic.width, 200u);
        ASSERT_EQ(pic.height, 100u);
        EXPECT_NEAR(pic.dpi_x, 254, 0.01);
        EXPECT_NEAR(pic.dpi_y, 254, 0.01);
        // The footprint is centred across the page, so both sample points lie on the artwork
        // whether it is mirrored or not.
        const std::uint8_t* left = pic.at(60, 40);    // the artwork's left quarter
        const std::uint8_t* right = pic.at(140, 40);  // its right quarter
        const std::uint8_t* red = c.mirrored ? right : left;
        const std::uint8_t* black = c.mirrored ? left : right;
        EXPECT_EQ((std::array{red[0], red[1], red[2], red[3]}),
                  (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ((std::array{black[0], black[1], black[2]}), (std::array<std::uint8_t, 3>{0, 0, 0}));
        // Two points near the page's corners and two just past the footprint, right of x = 150 and
        // below y = 70. All must be opaque white.
        for (auto [x, y] : {std::pair{10u, 10u}, {199u, 99u}, {160u, 40u}, {60u, 80u}}) {
            const std::uint8_t* w = pic.at(x, y);
            EXPECT_EQ((std::array{w[0], w[1], w[2], w[3]}), (std::array<std::uint8_t, 4>{255, 255, 255, 255}))
                << x << "," << y;
        }
    }
}

TEST_F(PageTest, FlatColourPaintsTheFootprintBlendedByItsCoverage) {
    testing::write_artwork(art, 100, 50, 0, 0, 255, 128);  // left half half-transparent blue
    // The page is as large as the footprint, 100 × 50 px. With a flat colour, the artwork's own
    // blue is ignored and its alpha decides how much yellow covers the white page.
    auto page = render_spooler_page(art, {0, 0, 10, 5, 0, false}, area(10, 5), models::PrintMode::Dtg, 254,
                                    pure_yellow);
    ASSERT_TRUE(page) << page.error().message();
    const auto pic = decode_png(page->png);
    // Alpha 128 of 255 leaves 255 × 127 / 255 = 127 of the page's blue, while red and green stay
    // at 255 in both yellow and white.
    const std::uint8_t* half = pic.at(20, 25);
    EXPECT_EQ((std::array{half[0], half[1], half[2], half[3]}),
              (std::array<std::uint8_t, 4>{255, 255, 127, 255}));
    // The opaque right half takes the yellow in full.
    const std::uint8_t* full = pic.at(80, 25);
    EXPECT_EQ((std::array{full[0], full[1], full[2]}), (std::array<std::uint8_t, 3>{255, 255, 0}));
}

TEST_F(PageTest, ResolutionLimitsAndSizes) {
    const models::Placement placement{0, 0, 10, 5, 0, false};
    // 101.6 × 50.8 mm is 4 × 2 inches, so 300 dpi gives 1200 × 600 px. Both ends of the range, 72
    // and 720, are allowed. NaN compares false with everything, so the check has to refuse
    // whatever is not inside the range. 1016 mm is 40 inches: 301 dpi needs 12040 px, while 300
    // would just fit.
    struct Case {
        double width, height, dpi;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // none: refused
        std::string message;
    } cases[] = {
        {101.6, 50.8, 300, std::pair{1200u, 600u}, ""},
        {101.6, 50.8, 72, std::pair{288u, 144u}, ""},
        {25.4, 25.4, 720, std::pair{720u, 720u}, ""},
        {101.6,
         50.8,
         71.99,
         {},
         "Invalid input: Page render resolution must be between 72 and 720 dpi (got 71.99)"},
        {101.6,
         50.8,
         720.01,
         {},
         "Invalid input: Page render resolution must be between 72 and 720 dpi (got 720.01)"},
        {101.6,
         50.8,
         std::nan(""),
         {},
         "Invalid input: Page render resolution must be between 72 and 720 dpi (got nan)"},
        {1016,
         1016,
         301,
         {},
         "Invalid input: A 1016.0 × 1016.0 mm page at 301 dpi would need a 12040 × 12040 px image, exceeding "
         "the 12000 px limit — lower the render resolution"},
        {0.001, 50, 72, {}, "Invalid input: A 0.0 × 50.0 mm page at 72 dpi rounds to zero pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        auto page = render_spooler_page(art, placement, area(c.width, c.height), models::PrintMode::Dtg,
                                        c.dpi, std::nullopt);
        if (c.size) {
            ASSERT_TRUE(page) << page.error().message();
            EXPECT_EQ(std::pair(page->width_px, page->height_px), *c.size);
        } else {
            ASSERT_FALSE(page);
            // The whole text is compared, so the way the numbers are written counts too: 71.99 and
            // 301 keep no padding zeros.
            EXPECT_EQ(page.error().message(), c.message);
        }
    }
}

TEST_F(PageTest, RefusalsComeBeforeTheArtworkIsRead) {
    // This file is not created. A refusal that names the platen or the placement therefore shows
    // that the check ran before the artwork was opened.
    const auto missing = dir / "missing.png";
    models::PlatenData no_area = area(100, 100);
    // Margins of 60 + 40 mm use up the whole 100 mm width.
    no_area.margin_left_mm = 60;
    no_area.margin_right_mm = 40;
    // The second case starts at 120 mm on a 100 mm wide platen; the third has a width of zero.
    struct Case {
        models::PlatenData platen;
        models::Placement placement;
        std::string message;
    } cases[] = {
        {no_area,
         {0, 0, 10, 10, 0, false},
         "Invalid input: Platen \"Test platen\" has no printable area (0.0 × 100.0 mm after margins) — "
         "nothing can be rendered for it"},
        {area(100, 50),
         {120, 10, 10, 10, 0, false},
         "Invalid input: The artwork is entirely outside the printable area, so there is nothing to print. "
         "Its 10.0×10.0 mm footprint sits wholly beyond the 100.0×50.0 mm printable area of \"Test platen\" "
         "— move it back over the platen."},
        {area(100, 50),
         {10, 10, 0, 10, 0, false},
         "Invalid input: Placement produces an empty image (0.000 × 10.000 mm at 300 dpi)"},
    };
    for (const auto& c : cases) {
        auto page =
            render_spooler_page(missing, c.placement, c.platen, models::PrintMode::Dtg, 300, std::nullopt);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message(), c.message);
    }
    // Past the checks, the missing file is what fails.
    EXPECT_FALSE(render_spooler_page(missing, {0, 0, 10, 10, 0, false}, area(100, 50), models::PrintMode::Dtg,
                                     300, std::nullopt));
}

TEST(MaxDpiForPage, HighestWholeResolutionThatFitsTwelveThousandPixels) {
    // Margins of 150 + 150 mm leave no width, so there is no resolution to offer.
    models::PlatenData margins = area(300, 300);
    margins.margin_left_mm = 150;
    margins.margin_right_mm = 150;
    // The longer side decides: 12000 px × 25.4 / 1000 mm is 304.8, cut down to 304. Rounding up to
    // 305 would need 12008 px. A height of 1016 mm gives exactly 300, and 12000 px is still
    // allowed. At 4234 mm the result falls just under 72, so there is none.
    struct Case {
        models::PlatenData platen;
        std::optional<double> dpi;
    } cases[] = {
        {area(300, 400), 720},   // 762 capped at 720; 11339 px high
        {area(300, 1000), 304},  // 11969 px high
        {area(1016, 1016), 300}, {area(300, 4234), std::nullopt}, {margins, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(max_dpi_for_page(c.platen), c.dpi) << c.platen.height_mm;
}

TEST(PageRenderDpi, HighestWholeResolutionForAPageSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Sizes in millimetres. 4233.3 mm still gives 72.0006, cut to 72, while 4234 gives 71.99 and
    // no value. Zero, negative, NaN and infinite sizes have no resolution either, whichever side
    // they are on.
    struct Case {
        double w, h;
        std::optional<double> dpi;
    } cases[] = {
        {210, 297, 720},           // 8419 px high at 720
        {1000, 500, 304},          // 11969 px wide
        {5000, 10, std::nullopt},  // floor(60.96) is below 72
        {0, 100, std::nullopt},   {100, -1, std::nullopt}, {nan, 100, std::nullopt}, {100, nan, std::nullopt},
        {inf, 100, std::nullopt}, {4233.3, 10, 72},        {4234, 10, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(page_render_dpi(c.w, c.h), c.dpi) << c.w << " × " << c.h;
}

TEST(RoundHalfAway, HalvesAwayFromZeroAndSaturates) {
    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(-2.5), -3);
    // The largest double below one half. Adding 0.5 to it rounds up to 1.0, so a plain floor(x +
    // 0.5) would answer 1.
    EXPECT_EQ(round_half_away(0.49999999999999994), 0);
    // NaN and values beyond the integer's range need an answer of their own, because converting
    // them directly is undefined in C++.
    EXPECT_EQ(round_half_away(std::nan("")), 0);
    EXPECT_EQ(round_half_away(1e300), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace quorvex::driver_print
