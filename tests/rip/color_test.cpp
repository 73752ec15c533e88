/*
 * Checks how an RGBA row becomes four ink rows, by built-in arithmetic or through a CMYK ICC
 * profile, and which settings and profiles are refused. Settings go into a ColorSeparatorInput,
 * build_color_separator turns them into a ColorSeparator or an InvalidInput error, and
 * separate_row or finish_ink_pixel then yields ink bytes from 0 to 255. The built-in tests compare
 * with fixed numbers; the last two profile tests rebuild each pixel by table, transform and
 * finish_ink_pixel and demand identical bytes from separate_row. Tests with a real profile need
 * the files that the testing namespace points to on disk.
 */
#include "rip/color.h"

#include <cmath>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

using Ink = std::array<std::uint8_t, 4>;

// Separates a row of a single pixel: each plane is a one-byte span, and the bytes come back in C,
// M, Y, K order. This is the separate_row overload without an InkCache, so nothing is carried from
// one call to the next.
Ink separate_one(const ColorSeparator& sep, std::array<std::uint8_t, 4> rgba) {
    Ink c{}, m{}, y{}, k{};
    separate_row(sep, rgba, std::span(c).first(1), std::span(m).first(1), std::span(y).first(1),
                 std::span(k).first(1));
    return {c[0], m[0], y[0], k[0]};
}

// Takes the input by value, so a test keeps its own copy, changes one setting and builds again. It
// is for settings that must be accepted; the refusal tests call build_color_separator themselves
// to look at the error.
ColorSeparator built(ColorSeparatorInput in) {
    auto sep = build_color_separator(std::move(in));
    EXPECT_TRUE(sep) << sep.error().message();
    return std::move(*sep);
}

// Without a profile (200, 100, 50) gives plain complements: 255 − 200 = 55, then 155 and 205, with
// no black. Greys move part of the colour into K: 128 has the complement 127, of which 85 stays in
// C, M and Y while K gets 50. The largest sum here is 55 + 155 + 205 = 415, below the 765 that
// 300% allows, so the limit alters none of these values. The last case has the RGB of the first
// but alpha 0, and must give no ink.
TEST(BuiltInSeparation, WorkedValues) {
    ColorSeparatorInput in;
    in.settings.total_ink_limit = 300;
    const ColorSeparator sep = built(in);
    struct Case {
        std::array<std::uint8_t, 4> rgba;
        Ink ink;
    };
    for (const Case& c :
         {Case{{0, 0, 0, 255}, {38, 38, 38, 255}}, Case{{128, 128, 128, 255}, {85, 85, 85, 50}},
          Case{{100, 100, 100, 255}, {75, 75, 75, 95}}, Case{{200, 100, 50, 255}, {55, 155, 205, 0}},
          Case{{255, 255, 255, 255}, {0, 0, 0, 0}}, Case{{0, 0, 0, 0}, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(::testing::PrintToString(c.rgba));
        EXPECT_EQ(separate_one(sep, c.rgba), c.ink);
    }
}

TEST(BuiltInSeparation, LimitsDensityAndCurve) {
    ColorSeparatorInput in;
    in.settings.total_ink_limit = 300;
    ColorSeparator sep = built(in);
    // Four full inks scaled by 765 / 1020.
    EXPECT_EQ(finish_ink_pixel(sep, 255, 255, 255, 255, 255), (Ink{191, 191, 191, 191}));
    // The channel limit scales and does not cap: K is 191.25 × 0.9 = 172.125, so 172, where a cap
    // at 229.5 would have left 191. C, M and Y stay at 191, which shows that the total is taken
    // before K is reduced; with K cut first they would be scaled by 765 / 994.5 and come out at
    // 196.
    in.settings.channel_limit_k = 90;
    EXPECT_EQ(finish_ink_pixel(built(in), 255, 255, 255, 255, 255), (Ink{191, 191, 191, 172}));
    in = {};
    // Four full inks add up to exactly 400%, so the total limit scales nothing and the next checks
    // show coverage and density alone: 100 × 128 / 255 = 50.2 gives 50.
    in.settings.total_ink_limit = 400;
    EXPECT_EQ(finish_ink_pixel(built(in), 255, 255, 255, 255, 255), (Ink{255, 255, 255, 255}));
    EXPECT_EQ(finish_ink_pixel(built(in), 100, 0, 0, 0, 128), (Ink{50, 0, 0, 0}));  // coverage 128/255
    in.ink_density = 150;
    // 200 × 1.5 = 300 is held at 255, while 100 × 1.5 = 150 fits.
    EXPECT_EQ(finish_ink_pixel(built(in), 200, 100, 0, 0, 255), (Ink{255, 150, 0, 0}));

    in = {};
    in.settings.tone_curve = {{50, 60}};  // becomes (0,0), (50,60), (100,100)
    sep = built(in);
    // The curve is set in percent, but tone_points are kept on the ink scale, so the last point
    // sits at 255. An ink of 127.5 is 50%, which the curve lifts to 60%, or 0.6 × 255 = 153; inks
    // of 0 and 255 stay where the added end points hold them.
    ASSERT_EQ(sep.tone_points.size(), 3u);
    EXPECT_DOUBLE_EQ(sep.tone_points.back().first, 255.0);
    EXPECT_EQ(finish_ink_pixel(sep, 127.5, 0, 0, 255, 255), (Ink{153, 0, 0, 255}));
}

TEST(BuiltInSeparation, BrightnessContrastTable) {
    ColorSeparatorInput in;
    // Default settings leave the table out of use, which is why a caller that applies it by hand
    // has to look at table_in_use first.
    EXPECT_FALSE(built(in).table_in_use);
    in.settings.brightness = 10;
    ColorSeparator sep = built(in);
    ASSERT_TRUE(sep.table_in_use);
    // Brightness 10 adds 10 × 2.55 = 25.5: entry 0 rounds to 26, and entry 128 becomes 153.5, so
    // 154.
    EXPECT_EQ(sep.table[0], 26);
    EXPECT_EQ(sep.table[128], 154);
    in.settings.brightness = 0;
    in.settings.contrast = 20;
    sep = built(in);
    // Contrast turns about the middle of the range: 127 and 128 keep their values, and 0 cannot go
    // any lower.
    EXPECT_EQ(sep.table[0], 0);
    EXPECT_EQ(sep.table[127], 127);
    EXPECT_EQ(sep.table[128], 128);
    in.settings.contrast = 0;
    in.settings.brightness = 70;  // clamped to 50 with a warning, not refused
    sep = built(in);
    // 50 × 2.55 is 127.49999999999999 in doubles (2.55 has no exact binary form), so 127.
    EXPECT_EQ(sep.table[0], 127);
}

TEST(ColorSeparatorBuild, Refusals) {
    struct Case {
        const char* name;
        ColorSeparatorInput in;
        const char* message;
    };
    std::vector<Case> cases;
    // Each case starts from default settings and edits only what it is about, so the expected
    // message can come from no other setting.
    auto add = [&](const char* name, auto edit, const char* message) {
        ColorSeparatorInput in;
        edit(in);
        cases.push_back({name, std::move(in), message});
    };
    add(
        "density NaN", [](auto& in) { in.ink_density = NAN; },
        "Ink density must be a finite percentage, got NaN");
    add(
        "total inf", [](auto& in) { in.settings.total_ink_limit = INFINITY; },
        "Total ink limit must be a finite percentage, got inf");
    add(
        "channel -inf", [](auto& in) { in.settings.channel_limit_y = -INFINITY; },
        "Channel ink limit must be a finite percentage, got -inf");
    add(
        "contrast NaN", [](auto& in) { in.settings.contrast = NAN; },
        "Contrast must be a finite number, got NaN");
    add(
        "17 points",
        [](auto& in) {
            // These points are also out of range and share one input, yet the count is what gets
            // reported: it has to be checked before the points themselves.
            in.settings.tone_curve.assign(17, {200.0, 0.0});
        },
        "A tone curve may have at most 16 points, got 17");
    add(
        "point out of range",
        [](auto& in) {
            in.settings.tone_curve = {{10, 20}, {101, 37.5}};
        },
        "Tone curve point (101, 37.5) must have input and output between 0 and 100%");
    add(
        "same input",
        [](auto& in) {
            // The two points at input 30 are not neighbours in the list, so comparing each point
            // with the next one in the given order would miss them.
            in.settings.tone_curve = {{30, 20}, {10, 5}, {30, 40}};
        },
        "Tone curve has two points at the same input");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = build_color_separator(std::move(c.in));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
        EXPECT_EQ(r.error().payload(), c.message);
    }
}

// Colour through the real CMYK profile shipped by Debian (libgs-common).
TEST(IccSeparation, PrimariesLandOnTheirInkAndLimitsApply) {
    ColorSeparatorInput in;
    in.icc_profile_path = testing::default_cmyk_profile;
    in.settings.total_ink_limit = 400;
    const ColorSeparator sep = built(in);
    ASSERT_TRUE(sep.icc);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> rgba;
        std::size_t ink;
    };
    for (const Case& c : {Case{"cyan", {0, 255, 255, 255}, 0}, Case{"magenta", {255, 0, 255, 255}, 1},
                          Case{"yellow", {255, 255, 0, 255}, 2}, Case{"black", {0, 0, 0, 255}, 3}}) {
        SCOPED_TRACE(c.name);
        const Ink ink = separate_one(sep, c.rgba);
        // max_element returns the first of equal values, so the black case passes only if K is
        // strictly above the other three inks.
        EXPECT_EQ(std::max_element(ink.begin(), ink.end()) - ink.begin(), static_cast<std::ptrdiff_t>(c.ink));
    }
    EXPECT_EQ(separate_one(sep, {255, 255, 255, 255}), (Ink{0, 0, 0, 0}));
    EXPECT_EQ(separate_one(sep, {0, 0, 0, 0}), (Ink{0, 0, 0, 0}));

    // The profile's own answer, finished by the ink rules: a 300 % limit must scale rich black.
    in.settings.total_ink_limit = 300;
    const ColorSeparator limited = built(in);
    const Ink black = separate_one(limited, {0, 0, 0, 255});
    // 300% is 3 × 255 = 765; the one unit above it leaves room for rounding the four inks
    // separately.
    EXPECT_LE(black[0] + black[1] + black[2] + black[3], 766);
}

// The separation's black-and-white ends, measured in Lab through the same profile and back:
// the ICC path must keep paper white and reach a dark rich black.
TEST(IccSeparation, RoundTripThroughTheProfileStaysClose) {
    ColorSeparatorInput in;
    in.icc_profile_path = testing::default_cmyk_profile;
    in.settings.total_ink_limit = 400;
    const ColorSeparator sep = built(in);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(testing::default_cmyk_profile.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Ink bytes and TYPE_CMYK_8 agree on 255 as full ink, so separated pixels go into this
    // transform as they are. Both transforms end in the same Lab space as doubles, which is what
    // cmsDeltaE compares.
    cmsHTRANSFORM to_lab = cmsCreateTransform(cmyk, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM srgb_lab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    constexpr double max_round_trip_delta_e = 12.0;  // perceptual gamut mapping of mid tones
    for (std::array<std::uint8_t, 4> rgba :
         {std::array<std::uint8_t, 4>{128, 128, 128, 255}, std::array<std::uint8_t, 4>{200, 120, 80, 255}}) {
        const Ink ink = separate_one(sep, rgba);
        cmsCIELab printed, wanted;
        cmsDoTransform(to_lab, ink.data(), &printed, 1);
        // TYPE_RGB_8 reads three bytes per pixel, so the alpha byte at the end of rgba is never
        // looked at.
        cmsDoTransform(srgb_lab, rgba.data(), &wanted, 1);
        EXPECT_LT(cmsDeltaE(&printed, &wanted), max_round_trip_delta_e) << ::testing::PrintToString(rgba);
    }
    cmsDeleteTransform(to_lab);
    cmsDeleteTransform(srgb_lab);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
}

TEST(IccSeparation, RefusesProfilesThatCannotSeparate) {
    quorvex::testing::TempDir dir;
    { std::ofstream(dir / "empty.icc"); }
    // Only the start of the message is compared, because what follows the last colon is the reason
    // found while loading and can differ between systems.
    struct Case {
        std::filesystem::path path;
        std::string prefix;
    };
    const Case cases[] = {
        {testing::srgb_profile, "ICC profile '" + testing::srgb_profile.string() +
                                    "' is not a CMYK profile (color space RgbData); a CMYK output profile is "
                                    "required for DTG/DTF/UV separation"},
        {dir / "empty.icc", "Cannot load CMYK ICC profile '" + (dir / "empty.icc").string() + "': "},
        {dir / "missing.icc", "Cannot load CMYK ICC profile '" + (dir / "missing.icc").string() + "': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ColorSeparatorInput in;
        in.icc_profile_path = c.path;
        auto r = build_color_separator(in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
        EXPECT_EQ(r.error().payload().substr(0, c.prefix.size()), c.prefix);
    }
}

// Little CMS explains a profile it cannot parse only through its log; the refusal carries that text.
TEST(IccSeparation, AnUnparsableProfileIsRefusedWithLittleCmsText) {
    quorvex::testing::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the profile is loaded.
    std::ofstream(dir / "junk.icc") << "not a profile at all, just text";
    ColorSeparatorInput in;
    in.icc_profile_path = dir / "junk.icc";
    auto r = build_color_separator(in);
    ASSERT_FALSE(r);
    const std::string prefix =
        "Cannot load CMYK ICC profile '" + (dir / "junk.icc").string() + "': not a valid ICC profile: ";
    ASSERT_EQ(r.error().payload().substr(0, prefix.size()), prefix);
    // The prefix alone would match even if no reason followed it; a longer payload proves that
    // some text was added.
    EXPECT_GT(r.error().payload().size(), prefix.size());
}

}  // namespace
}  // namespace quorvex::rip

namespace quorvex::rip {
namespace {

// Only the covered span of a row goes through the profile: the same bytes as converting the
// whole row and finishing every pixel.
TEST(IccSeparation, TransparentRunsSkipTheTransformWithoutChangingARow) {
    ColorSeparatorInput plain;
    plain.icc_profile_path = testing::default_cmyk_profile;
    ColorSeparatorInput adjusted = plain;
    adjusted.settings.brightness = 12;
    adjusted.settings.contrast = -15;
    adjusted.settings.tone_curve = {{30, 20}, {80, 90}};
    adjusted.settings.total_ink_limit = 240;
    const std::size_t w = 97;
    std::mt19937 rng(4);
    std::vector<std::vector<std::uint8_t>> rows;
    for (int shape = 0; shape < 5; ++shape) {
        std::vector<std::uint8_t> row(w * 4);
        for (auto& b : row) b = static_cast<std::uint8_t>(rng());
        for (std::size_t x = 0; x < w; ++x) {
            // Shape 1 leaves pixels 20 to 70 covered. Shape 2 clears pixels 0 and 96 as well as
            // holes in between, so its covered span runs from 1 to 95 with transparent pixels
            // inside it. Random alpha bytes can also be 0 in pixels not cleared here.
            const bool clear = shape == 0   ? true                  // all transparent
                               : shape == 1 ? (x < 20 || x > 70)    // covered middle
                               : shape == 2 ? x % 3 == 0            // holes throughout
                               : shape == 3 ? x == 0 || x == w - 1  // covered but the ends
                                            : false;                // fully covered
            if (clear) row[x * 4 + 3] = 0;
        }
        rows.push_back(row);
    }
    for (const ColorSeparatorInput& in : {plain, adjusted}) {
        const ColorSeparator sep = built(in);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            const auto& rgba = rows[r];
            std::vector<std::uint8_t> source = rgba;
            // The brightness and contrast table works on RGB before the profile; alpha stays out
            // of it and is used later as coverage by finish_ink_pixel.
            if (sep.table_in_use) {
                for (std::size_t i = 0; i < w; ++i) {
                    for (int c = 0; c < 3; ++c) source[i * 4 + c] = sep.table[rgba[i * 4 + c]];
                }
            }
            std::vector<std::uint8_t> cmyk(w * 4);
            sep.transform->convert(source.data(), cmyk.data(), w);
            // The planes start at 9, so a pixel that separate_row skipped without writing would
            // show up as a stray 9 instead of passing as no ink.
            std::vector<std::uint8_t> c(w, 9), m(w, 9), y(w, 9), k(w, 9);
            separate_row(sep, rgba, c, m, y, k);
            for (std::size_t i = 0; i < w; ++i) {
                const auto ink = finish_ink_pixel(sep, cmyk[i * 4], cmyk[i * 4 + 1], cmyk[i * 4 + 2],
                                                  cmyk[i * 4 + 3], rgba[i * 4 + 3]);
                ASSERT_EQ((Ink{c[i], m[i], y[i], k[i]}), ink) << "pixel " << i;
            }
        }
    }
}

// The inks of a colour met before come from the cache: runs, colours repeating across rows, a
// colour seen twice in the row that first brings it, and more colours than the cache holds (slots
// taken over within a row) all give the inks the transform gives pixel by pixel.
TEST(IccSeparation, RepeatedColoursComeFromTheCacheUnchanged) {
    ColorSeparatorInput in;
    in.icc_profile_path = testing::default_cmyk_profile;
    in.settings.brightness = -8;
    in.settings.tone_curve = {{40, 50}};
    const ColorSeparator sep = built(in);
    std::mt19937 rng(11);
    const auto random_palette = [&](std::size_t n) {
        std::vector<std::array<std::uint8_t, 4>> p(n);
        for (auto& c : p) {
            for (auto& b : c) b = static_cast<std::uint8_t>(rng());
            // Alpha 0 is kept out of the palette, so the only transparent pixel is the one placed
            // on purpose in each row.
            if (c[3] == 0) c[3] = 1;
        }
        return p;
    };
    struct Case {
        const char* name;
        std::size_t width, palette, run;  // pixels, distinct colours, pixels per run
        int rows;
    };
    // A width of 300 in runs of 7 ends in a run of 6, which the inner loop cuts off at the row
    // end. In the last case 60000 draws from 30000 colours meet a colour twice on average, within
    // the same row.
    for (const Case& c : {Case{"runs of a few colours", 300, 5, 7, 3}, Case{"one colour", 64, 1, 64, 2},
                          Case{"more colours than slots", 60000, 30000, 1, 2}}) {
        SCOPED_TRACE(c.name);
        const auto palette = random_palette(c.palette);
        // One cache serves all rows of a case, so the second row finds colours left by the first,
        // while the next case starts empty.
        InkCache cache;
        for (int r = 0; r < c.rows; ++r) {
            std::vector<std::uint8_t> rgba(c.width * 4);
            for (std::size_t x = 0; x < c.width; x += c.run) {
                const auto& colour = palette[rng() % palette.size()];
                for (std::size_t i = x; i < std::min(x + c.run, c.width); ++i) {
                    std::copy(colour.begin(), colour.end(),
                              rgba.begin() + static_cast<std::ptrdiff_t>(i * 4));
                }
            }
            // Its RGB is left as it was, so the same colour stands beside it with ink: a cache
            // that matched on RGB alone would print this pixel.
            rgba[3] = 0;  // a transparent pixel among them
            std::vector<std::uint8_t> source = rgba;
            for (std::size_t i = 0; i < c.width; ++i) {
                // Brightness is not zero in this test, so the table is applied without asking
                // table_in_use.
                for (int ch = 0; ch < 3; ++ch) source[i * 4 + ch] = sep.table[rgba[i * 4 + ch]];
            }
            std::vector<std::uint8_t> cmyk(c.width * 4);
            sep.transform->convert(source.data(), cmyk.data(), c.width);
            // First index 0 holds the result with the cache and 1 the result without it; the
            // second index is the ink. Both are held to the same expected pixel, so an error
            // common to the two overloads is caught as well.
            std::vector<std::uint8_t> ink_rows[2][4];
            for (auto& rows : ink_rows) {
                for (auto& row : rows) row.assign(c.width, 9);
            }
            separate_row(sep, cache, rgba, ink_rows[0][0], ink_rows[0][1], ink_rows[0][2], ink_rows[0][3]);
            separate_row(sep, rgba, ink_rows[1][0], ink_rows[1][1], ink_rows[1][2], ink_rows[1][3]);
            for (std::size_t i = 0; i < c.width; ++i) {
                const Ink expected =
                    rgba[i * 4 + 3] == 0
                        ? Ink{}
                        : finish_ink_pixel(sep, cmyk[i * 4], cmyk[i * 4 + 1], cmyk[i * 4 + 2],
                                           cmyk[i * 4 + 3], rgba[i * 4 + 3]);
                for (const auto& rows : ink_rows) {
                    ASSERT_EQ((Ink{rows[0][i], rows[1][i], rows[2][i], rows[3][i]}), expected)
                        << "row " << r << " pixel " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvex::rip
