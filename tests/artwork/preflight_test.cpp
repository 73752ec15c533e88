// The deep preflight analysis on small generated pictures with known answers, its inputs hash
// and its disk cache.
#include "artwork/preflight.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/json.h"
#include "pictures.h"
#include "testing/temp_dir.h"

namespace quorvex::artwork::preflight_tests {
namespace {
namespace fs = std::filesystem;
using testpics::read_file;
using testpics::write_file;

// An RGBA canvas the tests paint rectangles on.
struct Canvas {
    // Width and height in pixels. rect() uses w as the row stride, so changing either after
    // construction would leave px with the wrong layout.
    std::uint32_t w, h;
    // Rows from top to bottom without padding, four bytes a pixel in the order red, green, blue,
    // alpha.
    std::vector<std::uint8_t> px;
    // Without a fill colour the canvas starts fully transparent, so a test that paints one stroke
    // has that stroke as its only ink.
    Canvas(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> fill = {0, 0, 0, 0})
        : w(width), h(height), px(std::size_t{width} * height * 4) {
        // The members are initialised in the order they are declared, so w and px are ready when
        // rect() indexes them here.
        rect(0, 0, width, height, fill);
    }
    // Overwrites the pixels, alpha included, and does not blend: a later rectangle replaces an
    // earlier one, and a clear colour cuts a hole. Nothing is clipped, so x + rw must stay within
    // w and y + rh within h.
    Canvas& rect(std::uint32_t x, std::uint32_t y, std::uint32_t rw, std::uint32_t rh,
                 std::array<std::uint8_t, 4> c) {
        for (std::uint32_t yy = y; yy < y + rh; ++yy) {
            for (std::uint32_t xx = x; xx < x + rw; ++xx)
                std::copy(c.begin(), c.end(), &px[(std::size_t{yy} * w + xx) * 4]);
        }
        // The reference allows chained calls. It is an lvalue even when the canvas is a temporary,
        // which is why the tests wrap such chains in std::move to move the pixels out instead of
        // copying them.
        return *this;
    }
    // Throws on failure because gtest's ASSERT macros work only in functions that return void. The
    // exception still fails the running test.
    image::DecodedImage image() const {
        auto img = image::image_from_rgba8(px, w, h);
        if (!img) throw std::runtime_error(img.error().message());
        return std::move(*img);
    }
};

constexpr std::array<std::uint8_t, 4> black{0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};
// 64 characters, the length of a SHA-256 in hex. The report is expected to carry it back
// unchanged.
const std::string sha(64, 'a');

// At 254 dpi a picture W pixels wide placed W / 10 mm wide has one printer dot per pixel.
DeepPreflightReport at_one_dot_per_pixel(const Canvas& c) {
    // 254 dpi is 10 dots per millimetre: a canvas 40 pixels wide is placed 4 mm wide and gets 40
    // dots. One pixel is then 0.1 mm, which is where the expected stroke widths come from.
    auto r = analyze_deep_preflight(c.image(), sha, c.w / 10.0, c.h / 10.0, 254.0);
    if (!r) throw std::runtime_error(r.error().message());
    return *r;
}

TEST(DeepPreflightGrid, PlacedSizeAndResolutionSetTheAnalysisGrid) {
    struct Case {
        double w_mm, h_mm, dpi;
        std::uint32_t grid_w, grid_h;
        bool downsampled;
    };
    // The grid has one pixel per printer dot up to 4096 on the longer side, and at least one
    // pixel. 100 mm at 720 dpi is 2834.6 dots, rounded to 2835. 300 mm at 1440 dpi is 17008 dots,
    // cut to 4096, and the height follows the proportion: 4096 × 200 / 300 = 2731. 0.01 mm at 360
    // dpi is 0.14 dots and becomes 1.
    for (const Case& c : {Case{100, 100, 720, 2835, 2835, false}, Case{300, 200, 1440, 4096, 2731, true},
                          Case{0.01, 0.01, 360, 1, 1, false}}) {
        SCOPED_TRACE(c.w_mm);
        // The source is a single pixel in all three cases, so the grid can only come from the
        // placed size and the resolution.
        const auto r = analyze_deep_preflight(Canvas(1, 1).image(), sha, c.w_mm, c.h_mm, c.dpi);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->thin_lines.analysis_width_px, c.grid_w);
        EXPECT_EQ(r->thin_lines.analysis_height_px, c.grid_h);
        EXPECT_EQ(r->thin_lines.downsampled, c.downsampled);
        EXPECT_FALSE(r->thin_lines.source_undersampled);
        // The limits follow the printer's dots and not the grid, so they hold for the downsampled
        // case too: 2 dots at 720 dpi are 2 / 720 × 25.4 = 0.0706 mm.
        EXPECT_NEAR(r->thin_lines.band_2_dots.max_width_mm, 2 / c.dpi * 25.4, 1e-12);
        EXPECT_NEAR(r->thin_lines.band_4_dots.max_width_mm, 4 / c.dpi * 25.4, 1e-12);
        EXPECT_EQ(r->thin_lines.target_dpi, c.dpi);
    }
    // 300 × 200 mm at 1440 dpi: one analysis pixel is about 4.15 dots, so no line is thin.
    Canvas lines(100, 100);
    // One source pixel is 3 mm of print here and covers about 41 grid columns (4096 / 100), so
    // both strokes are far above the 4-dot limit.
    lines.rect(10, 10, 1, 80, black).rect(30, 10, 2, 80, black);
    const auto coarse = analyze_deep_preflight(lines.image(), sha, 300, 200, 1440);
    ASSERT_TRUE(coarse);
    EXPECT_EQ(coarse->thin_lines.band_4_dots.feature_count, 0u);
    for (const auto cell : coarse->visual.heat_thin_lines) EXPECT_EQ(cell, 0);
    // A source larger than the grid is undersampled.
    const auto small = analyze_deep_preflight(Canvas(50, 20, black).image(), sha, 1, 1, 254);
    // 1 mm at 254 dpi gives a grid of 10 pixels a side, while the source has 50 × 20: several
    // source pixels share one grid pixel, and detail can be lost.
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->thin_lines.source_undersampled);
}

TEST(DeepPreflightThinLines, StrokeWidthDecidesTheBand) {
    struct Case {
        const char* name;
        Canvas picture;
        // Features are connected areas of ink. The bands overlap: a feature under 2 dots is
        // counted in the 4-dot band as well.
        std::uint32_t features, in_2_dots, in_4_dots;
        // Empty where no feature is under 4 dots, as in the cases whose in_4_dots is 0.
        std::optional<double> min_stroke_mm;
    };
    // The lambda returns by value, so the temporary's pixels are moved into the result before the
    // temporary ends.
    const auto line = [](std::uint32_t width) {
        return std::move(Canvas(40, 40).rect(10, 5, width, 30, black));
    };
    // The hairline starts at x = 30, right beside the block's last column 29, so both form one
    // feature. The thickest place decides its width, and the hairline is not reported.
    Canvas joined(60, 60);
    joined.rect(10, 10, 20, 20, black).rect(30, 19, 25, 1, black);  // a hairline hanging off a thick block
    Canvas two_lines(40, 40);
    two_lines.rect(5, 5, 1, 30, black).rect(20, 5, 3, 30, black);
    // A stroke's width is read as 2 × depth − 1, with the depth counted inwards from its edge.
    // Strokes of 1 and 2 pixels have depth 1 and read as 1 dot; strokes of 3 and 4 pixels have
    // depth 2 and read as 3 dots. The 4-pixel line therefore still falls under the 4-dot limit.
    // Grey 251 and alpha 7 are too faint to be ink, while yellow counts because its blue channel
    // is 0.
    const Case cases[] = {
        {"1 px", line(1), 1, 1, 1, 0.1},
        {"2 px", line(2), 1, 1, 1, 0.1},
        {"3 px", line(3), 1, 0, 1, 0.3},
        {"4 px", line(4), 1, 0, 1, 0.3},
        {"13 px square", std::move(Canvas(40, 40).rect(10, 10, 13, 13, black)), 1, 0, 0, std::nullopt},
        {"hairline on a block", joined, 1, 0, 0, std::nullopt},
        {"two lines", two_lines, 2, 1, 2, 0.1},
        {"very light ink", std::move(Canvas(40, 40).rect(10, 5, 1, 30, {251, 251, 251, 255})), 0, 0, 0,
         std::nullopt},
        {"faint alpha", std::move(Canvas(40, 40).rect(10, 5, 1, 30, {0, 0, 0, 7})), 0, 0, 0, std::nullopt},
        {"yellow is ink", std::move(Canvas(40, 40).rect(10, 5, 1, 30, {255, 255, 0, 255})), 1, 1, 1, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = at_one_dot_per_pixel(c.picture);
        // Confirms the scale of one dot per pixel that the expected widths rest on.
        EXPECT_EQ(r.thin_lines.analysis_width_px, c.picture.w);
        EXPECT_EQ(r.thin_lines.total_features, c.features);
        EXPECT_EQ(r.thin_lines.band_2_dots.feature_count, c.in_2_dots);
        EXPECT_EQ(r.thin_lines.band_4_dots.feature_count, c.in_4_dots);
        // An assertion that stops the test, because the value is dereferenced below.
        ASSERT_EQ(r.thin_lines.min_stroke_width_mm.has_value(), c.min_stroke_mm.has_value());
        if (c.min_stroke_mm) {
            EXPECT_NEAR(*r.thin_lines.min_stroke_width_mm, *c.min_stroke_mm, 1e-12);
        }
    }
    // Band shares: the 1-px line is 30 of the 120 ink pixels.
    const auto r = at_one_dot_per_pixel(two_lines);
    // The 3-pixel line adds the other 90 pixels. The 4-dot band covers both lines, hence its 100
    // %.
    EXPECT_EQ(r.thin_lines.total_ink_px, 120u);
    EXPECT_DOUBLE_EQ(r.thin_lines.band_2_dots.ink_area_pct, 25.0);
    EXPECT_DOUBLE_EQ(r.thin_lines.band_4_dots.ink_area_pct, 100.0);
    // The thin-line heat map marks the lines' cells only.
    std::uint32_t hot = 0;
    // The picture is small enough for one heat cell per pixel, so the number of marked cells must
    // equal the 120 ink pixels.
    for (const auto cell : r.visual.heat_thin_lines) hot += cell != 0;
    EXPECT_EQ(r.visual.heat_width, 40u);
    EXPECT_EQ(hot, 120u);
}

TEST(DeepPreflightThinLines, BandCountsUseAStrictLimit) {
    // Entry i of both lists belongs to feature i: its depth d, standing for a width of 2d − 1
    // pixels, and its number of ink pixels. Depth 0 marks the thick feature. The counts add up to
    // 560, the total passed below.
    const std::vector<std::uint32_t> depths{1, 2, 0, 3};
    const std::vector<std::uint64_t> counts{10, 20, 500, 30};
    // Widths 1, 3 and 5 analysis pixels at 1 dot each; the thick one never counts.
    const auto two = measure_thin_line_band(2, depths, counts, 1.0, 720, 560);
    // Of the widths 1, 3 and 5 only the first is under 2 dots, so the share is its 10 pixels of
    // 560.
    EXPECT_EQ(two.feature_count, 1u);
    EXPECT_DOUBLE_EQ(two.ink_area_pct, 10 * 100.0 / 560);
    // At 4/3 dots per pixel a width of 3 is exactly 4 dots: not under the 4-dot limit.
    EXPECT_EQ(measure_thin_line_band(4, depths, counts, 4.0 / 3.0, 720, 560).feature_count, 1u);
    // With no ink at all the share is 0, not the result of a division by zero.
    EXPECT_EQ(measure_thin_line_band(4, depths, counts, 1.0, 720, 0).ink_area_pct, 0.0);
}

TEST(DeepPreflightBlur, SharpSoftAndUndetermined) {
    Canvas checks(64, 64, white);
    // Squares of 2 × 2 pixels: the start column alternates between 0 and 2 from one row of squares
    // to the next, and the step of 4 leaves a white square after each black one.
    for (std::uint32_t y = 0; y < 64; y += 2) {
        for (std::uint32_t x = (y / 2) % 2 * 2; x < 64; x += 4) checks.rect(x, y, 2, 2, black);
    }
    // Brightness rises by 2 per column, from 0 to 126. The Laplacian of a straight ramp is zero,
    // so its variance is too, and the values stay dark enough to count as ink.
    Canvas ramp(64, 64);
    for (std::uint32_t x = 0; x < 64; ++x) {
        const auto v = static_cast<std::uint8_t>(x * 2);
        ramp.rect(x, 0, 1, 64, {v, v, v, 255});
    }
    struct Case {
        const char* name;
        Canvas picture;
        BlurClassification expected;
    };
    // The checks after the loop pick cases 3 and 4 by index, so new cases belong at the end.
    const Case cases[] = {
        {"checkerboard", checks, BlurClassification::Sharp},
        {"smooth ramp", ramp, BlurClassification::LikelyBlurry},
        {"transparent", Canvas(64, 64), BlurClassification::Undetermined},
        {"two pixels wide", Canvas(2, 64, black), BlurClassification::Undetermined},
        {"a few ink pixels", std::move(Canvas(64, 64, white).rect(30, 30, 1, 1, black)),
         BlurClassification::Undetermined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = at_one_dot_per_pixel(c.picture).blur;
        EXPECT_EQ(r.classification, c.expected) << r.variance_of_laplacian;
        // The longer side is 64 in all five pictures, the narrow one included; small pictures are
        // not enlarged for the measurement.
        EXPECT_EQ(r.analysis_max_side_px, 64u);
    }
    const auto few = at_one_dot_per_pixel(cases[4].picture).blur;
    EXPECT_EQ(few.ink_sample_px, 9u);  // every inner pixel of the 3 × 3 around the dot
    // The outermost pixels lack a full neighbourhood and are not sampled, which leaves 62 × 62 =
    // 3844. Nine of them are 0.23 %, too few for a verdict.
    EXPECT_DOUBLE_EQ(few.ink_sample_pct, 9 * 100.0 / (62.0 * 62.0));
    const auto narrow = at_one_dot_per_pixel(cases[3].picture).blur;
    // A picture two pixels wide has no inner pixel at all, so the share and the variance must come
    // out as 0 without dividing by the sample count.
    EXPECT_EQ(narrow.ink_sample_px, 0u);
    EXPECT_EQ(narrow.ink_sample_pct, 0.0);
    EXPECT_EQ(narrow.variance_of_laplacian, 0.0);
    // A large picture is measured on a copy fitted into 1024 pixels.
    const auto large = analyze_deep_preflight(Canvas(2000, 500, black).image(), sha, 10, 10, 72);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->blur.analysis_max_side_px, 1024u);
    // 2000 × 500 fitted into 1024 is 1024 × 256, and the border of one pixel on each side is left
    // out.
    EXPECT_EQ(large->blur.ink_sample_px, 1022u * 254u);
}

TEST(DeepPreflightVisual, SoftAreasEdgesAndHeat) {
    // An opaque square with a one-pixel anti-aliased rim: semi-transparent but not soft.
    Canvas rim(40, 40);
    // The second rectangle replaces the middle of the first, leaving a ring of 484 − 400 = 84
    // pixels at alpha 128.
    rim.rect(9, 9, 22, 22, {0, 0, 0, 128}).rect(10, 10, 20, 20, black);
    // A shadow fading out over 20 pixels beside a square.
    Canvas shadow(60, 30);
    shadow.rect(0, 0, 10, 30, black);
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Alpha falls from 240 to 12 in steps of 12 and does not reach 0, so all 20 columns are
        // semi-transparent.
        shadow.rect(10 + i, 0, 1, 30, {0, 0, 0, static_cast<std::uint8_t>(240 - i * 12)});
    }
    const auto r = at_one_dot_per_pixel(rim).visual;
    EXPECT_EQ(r.semi_transparent_px, 22u * 22u - 20u * 20u);
    EXPECT_EQ(r.soft_area_px, 0u);
    EXPECT_EQ(r.non_transparent_px, 22u * 22u);
    // The square ends 9 pixels before each side of the canvas, so no visible pixel lies on an
    // edge.
    EXPECT_EQ(r.edge_top_px + r.edge_bottom_px + r.edge_left_px + r.edge_right_px, 0u);

    const auto s = at_one_dot_per_pixel(shadow).visual;
    EXPECT_EQ(s.semi_transparent_px, 20u * 30u);
    EXPECT_EQ(s.soft_area_px, 18u * 30u);  // all but the two columns next to the opaque edge
    ASSERT_TRUE(s.soft_area_pct);
    // The share is of the visible pixels and not of the canvas: 540 of 900 is 60 %.
    EXPECT_DOUBLE_EQ(*s.soft_area_pct, 18.0 * 30 * 100 / (30.0 * 30));
    // Visible pixels fill columns 0 to 29 over the full height: 30 on the top and bottom edges, 30
    // on the left one, and none in the last column, 59.
    EXPECT_EQ(s.edge_top_px, 30u);
    EXPECT_EQ(s.edge_bottom_px, 30u);
    EXPECT_EQ(s.edge_left_px, 30u);
    EXPECT_EQ(s.edge_right_px, 0u);
    EXPECT_EQ(s.heat_semi_transparent.size(), 60u * 30u);

    // Edge counts of tiny pictures: a corner counts for its row and its column.
    struct Edge {
        std::uint32_t w, h, top, bottom, left, right;
    };
    // In the 5 × 1 picture the single row is both top and bottom, giving 5 for each, and its two
    // ends give 1 for left and right.
    for (const Edge& e : {Edge{1, 1, 1, 1, 1, 1}, Edge{5, 1, 5, 5, 1, 1}, Edge{1, 4, 1, 1, 4, 4}}) {
        const auto v = at_one_dot_per_pixel(Canvas(e.w, e.h, black)).visual;
        EXPECT_EQ(std::tie(v.edge_top_px, v.edge_bottom_px, v.edge_left_px, v.edge_right_px),
                  std::tie(e.top, e.bottom, e.left, e.right));
    }
    // The heat map of a large picture is fitted into 96 cells.
    const auto big = at_one_dot_per_pixel(Canvas(480, 240, {0, 0, 0, 100})).visual;
    // 480 × 240 shrinks by 5, so a cell stands for 25 pixels. All of them are semi-transparent,
    // which gives the full value 255.
    EXPECT_EQ(big.heat_width, 96u);
    EXPECT_EQ(big.heat_height, 48u);
    for (const auto cell : big.heat_semi_transparent) ASSERT_EQ(cell, 255);
}

TEST(DeepPreflightVisual, HeatCells) {
    // One hit among the 4 pixels of a cell: round(191 / 4 + 64) = 112.
    const std::vector<std::uint8_t> mask{1, 0, 1, 1, 0, 0, 1, 1};
    // The left cell covers columns 0 and 1 of both rows, with one hit. The right cell has four
    // hits of four: 191 + 64 = 255.
    EXPECT_EQ(build_heat_grid(mask, 4, 2, 2, 1), (std::vector<std::uint8_t>{112, 255}));
    // The offset of 64 applies only where there is a hit. A cell without one stays 0, so even a
    // rare hit stands out from none.
    EXPECT_EQ(build_heat_grid(std::vector<std::uint8_t>(8, 0), 4, 2, 2, 1),
              (std::vector<std::uint8_t>{0, 0}));
    // An empty picture still yields a grid of the requested size, filled with zeros.
    EXPECT_EQ(build_heat_grid({}, 0, 0, 3, 1), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(DeepPreflight, FullyTransparentPicture) {
    const auto r = at_one_dot_per_pixel(Canvas(30, 20));
    EXPECT_EQ(r.thin_lines.total_ink_px, 0u);
    EXPECT_EQ(r.thin_lines.total_features, 0u);
    EXPECT_FALSE(r.thin_lines.min_stroke_width_mm);
    // Without ink the band share is 0.0, whereas the shares of visible pixels below are empty:
    // there is nothing they could be a share of.
    EXPECT_EQ(r.thin_lines.band_2_dots.ink_area_pct, 0.0);
    EXPECT_EQ(r.blur.classification, BlurClassification::Undetermined);
    EXPECT_FALSE(r.pure_white.pure_white_pct);
    EXPECT_FALSE(r.pure_white.near_white_pct);
    EXPECT_FALSE(r.visual.semi_transparent_pct);
    EXPECT_FALSE(r.visual.soft_area_pct);
    for (const auto cell : r.visual.heat_semi_transparent) EXPECT_EQ(cell, 0);
    for (const auto cell : r.visual.heat_thin_lines) EXPECT_EQ(cell, 0);
    EXPECT_EQ(r.artwork_sha256, sha);
    EXPECT_FALSE(r.generated_at.empty());
}

TEST(DeepPreflight, PureWhiteIsTheImportCensus) {
    Canvas c(10, 10, white);
    // Column 0 is cleared last, so 90 pixels stay visible: columns 1 to 4 are near white (40) and
    // columns 5 to 9 pure white (50). The lowest channel value, 250, is itself still near white.
    c.rect(0, 0, 5, 10, {250, 251, 255, 255}).rect(0, 0, 1, 10, {0, 0, 0, 0});
    const auto r = at_one_dot_per_pixel(c);
    EXPECT_EQ(r.pure_white.non_transparent_px, 90u);
    EXPECT_EQ(r.pure_white.pure_white_px, 50u);
    EXPECT_EQ(r.pure_white.near_white_px, 40u);
    EXPECT_EQ(r.pure_white.near_white_min, 250);
    EXPECT_EQ(r.pure_white, image::count_pure_white(c.image()));
}

TEST(DeepPreflightInputsHash, CoversContentSizeResolutionAndVersion) {
    // The hash of the exact JSON text, written out independently here.
    const std::string text =
        R"({"artwork_sha256":")" + sha +
        R"(","width_mm":100.0,"height_mm":50.25,"target_dpi":720.0,"algorithm_version":4})";
    EXPECT_EQ(preflight_inputs_hash(sha, 100, 50.25, 720).value(), sha256_hex(std::string_view(text)));
    // The sizes enter the hash at full precision: a difference of 1e-10 mm is enough for another
    // cache entry.
    EXPECT_NE(preflight_inputs_hash(sha, 100.0000000001, 50.25, 720).value(),
              preflight_inputs_hash(sha, 100, 50.25, 720).value());
    // JSON has no form for infinity or NaN, so hashing reports an error instead of writing some
    // substitute, and the analysis fails with it.
    for (const double bad : {INFINITY, NAN}) {
        const auto h = preflight_inputs_hash(sha, bad, 1, 720);
        ASSERT_FALSE(h);
        EXPECT_EQ(h.error().kind(), AppError::Kind::Serialization);
        EXPECT_FALSE(analyze_deep_preflight(Canvas(1, 1).image(), sha, 1, 1, bad));
    }
}

// Gives each test its own temporary folder and a freshly made report. The cache folder itself is
// not created here, so the first write has to do it.
class PreflightCache : public ::testing::Test {
protected:
    // Declared before cache, whose initialiser uses it.
    testing::TempDir dir;
    fs::path cache = dir / "preflight-cache";
    // The stroke has 10 pixels and the translucent square 16, which makes the totalInkPx of 26 and
    // the minStrokeWidthMm of 0.1 that the tests below look for in the text. Changing this picture
    // means changing those strings.
    DeepPreflightReport report = [] {
        Canvas c(20, 20, white);
        c.rect(5, 5, 1, 10, black).rect(12, 3, 4, 4, {0, 0, 0, 90});
        return at_one_dot_per_pixel(c);
    }();
    // The file is named after the inputs hash, so other inputs lead to another file.
    fs::path file() const { return cache / (report.inputs_hash + ".json"); }
    std::string text() const {
        const auto b = read_file(file());
        return std::string(b.begin(), b.end());
    }
    // Counts files and folders alike, which is how a leftover partial file would show. It throws
    // if the cache folder does not exist.
    std::size_t entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(cache)) ++n;
        return n;
    }
};

TEST_F(PreflightCache, WritesPrettyJsonThatReadsBack) {
    write_preflight_cache(cache, report);
    EXPECT_EQ(entries(), 1u);  // no partial file is left behind
    const std::string t = text();
    // These 22 characters fix the member that comes first, the indentation of two spaces and the
    // camel-case names.
    EXPECT_EQ(t.substr(0, 22), "{\n  \"artworkSha256\": \"");
    EXPECT_NE(t.back(), '\n');
    EXPECT_NE(t.find("\"heatWidth\": 20,\n"), std::string::npos);
    EXPECT_NE(t.find("\"classification\": \"SHARP\""), std::string::npos);
    EXPECT_NE(t.find("\"heatSemiTransparent\": [\n      0,\n"), std::string::npos);
    EXPECT_EQ(read_preflight_cache(cache, report.inputs_hash), report);
    // The compact form holds the same members in the same order.
    EXPECT_EQ(json::to_text(*json::parse(t)), json::write(*json::parse(json::to_text(report))));
}

TEST_F(PreflightCache, AcceptsOnlyAWholeReportForItsOwnHash) {
    write_preflight_cache(cache, report);
    const std::string good = text();
    // Changes the first occurrence only. The searched text must be present: otherwise find() gives
    // npos and replace() throws, so an edit that no longer matches cannot pass unnoticed.
    const auto replace = [&](std::string from, std::string to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string other_hash(64, 'b');
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
    };
    // Unknown members are ignored and the optional minimum stroke may be missing. A missing
    // required member, a repeated one, an unknown enum value or text after the end makes the file
    // a miss, as does a hash inside that differs from the one asked for.
    const Case cases[] = {
        {"as written", good, true},
        {"extra member", replace("{\n  \"artworkSha256\"", "{\"extra\": [1, {}], \"artworkSha256\""), true},
        {"no minStrokeWidthMm", replace("\"minStrokeWidthMm\": 0.1,", ""), true},
        {"another hash", replace(report.inputs_hash, other_hash), false},
        {"unknown classification", replace("\"classification\": \"", "\"classification\": \"X"), false},
        {"missing member", replace("\"totalInkPx\": 26,", ""), false},
        {"member twice", replace("\"totalInkPx\": 26,", "\"totalInkPx\": 10, \"totalInkPx\": 10,"), false},
        {"cut short", good.substr(0, good.size() / 2), false},
        {"trailing text", good + " x", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), std::string_view(c.content));
        EXPECT_EQ(read_preflight_cache(cache, report.inputs_hash).has_value(), c.accepted);
    }
    // A cache folder that does not exist is an ordinary miss, not an error.
    EXPECT_FALSE(read_preflight_cache(dir / "nowhere", report.inputs_hash));
}

TEST_F(PreflightCache, AFailedWriteIsOnlyLogged) {
    // The cache folder's place is taken by a file: nothing can be written, nothing is thrown.
    write_file(cache, std::string_view("not a folder"));
    write_preflight_cache(cache, report);
    EXPECT_TRUE(fs::is_regular_file(cache));
    // The final name is taken by a folder: the rename fails and the partial file is removed.
    fs::remove(cache);
    // Creates the cache folder again and, inside it, a folder with the report's file name.
    fs::create_directories(file());
    write_preflight_cache(cache, report);
    EXPECT_TRUE(fs::is_directory(file()));
    // The one entry is that folder, so the partial file is gone.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(PreflightCache, ReplacesAnOlderFileWhole) {
    // Longer than the report's JSON. If the new text were written over the start of the old file,
    // the rest would remain as trailing text and the read would fail.
    std::string older(100000, ' ');
    older += "{}";
    write_file(file(), std::string_view(older));
    write_preflight_cache(cache, report);
    EXPECT_EQ(read_preflight_cache(cache, report.inputs_hash), report);
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace quorvex::artwork::preflight_tests
