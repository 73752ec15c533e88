/*
 * Checks how pixels on the rim between artwork and background are unmixed into a pure colour with
 * partial alpha. Most cases use a one-row picture whose numbers can be worked out by hand; a
 * larger disc shows that splitting the work into bands changes nothing. The later cases call the
 * stages one by one: estimate the background, test that the colour falls toward it, find a solid
 * reference colour, and compute the new pixel. The input is made of parallel arrays, with four
 * colour bytes, one mask byte and a dx, dy pair for each pixel.
 */
#include "artwork/edit.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quorvex::artwork {
namespace {

// One row: background white at columns 0..2, the pixel under test at column 3, then artwork.
struct Row {
    // Mask 1 marks background and 0 artwork; the cases below use 2 for a locked pixel. Offsets
    // lead from a pixel to its nearest background pixel, and a dx of -128 means the pixel is not
    // examined.
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> mask;
    std::vector<std::int8_t> offsets;
    std::uint32_t width = 8;

    Row() {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool bg = x < 3;
            set(x, bg ? 255 : 255, bg ? 255 : 0, bg ? 255 : 0, 255);
            mask.push_back(bg ? 1 : 0);
            // Each artwork column points at column 2, the last white one: column 3 gets -1 and
            // column 7 gets -5.
            offsets.push_back(bg ? -128 : static_cast<std::int8_t>(2 - static_cast<int>(x)));
            offsets.push_back(0);
        }
        set(3, 255, 128, 128, 255);  // half artwork red, half background white
    }
    // Grows the buffer when x lies past its end, which lets the constructor fill it from left to
    // right. Only the colour changes, so a case that alters a pixel's role must also set its mask
    // and offset.
    void set(std::uint32_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        if (rgba.size() < (x + 1) * 4) rgba.resize((x + 1) * 4);
        rgba[x * 4] = r;
        rgba[x * 4 + 1] = g;
        rgba[x * 4 + 2] = b;
        rgba[x * 4 + 3] = a;
    }
    // The numbers after the input are the band's index, the rows per band and the picture's
    // height, so this runs the single row as one band.
    EdgeBandResult run() const { return unmix_band({rgba, mask, offsets, width, 1}, 0, 1, 1); }
};

TEST(UnmixBand, AHalfRedBlendBecomesRedAtHalfAlpha) {
    const EdgeBandResult r = Row().run();
    // The solid red columns have usable offsets too, yet only the blend at column 3 is reported.
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].index, 3u);
    EXPECT_EQ(r.changes[0].rgba[0], 255);
    EXPECT_EQ(r.changes[0].rgba[1], 0);
    EXPECT_EQ(r.changes[0].rgba[2], 0);
    // White to the pixel is a change of -127 in green and blue, white to pure red is -255, so the
    // coverage is 127 / 255 = 0.498. Dividing the change by it brings green and blue back to 0.
    EXPECT_EQ(r.changes[0].rgba[3], 127);  // 255 × 0.498
    EXPECT_EQ(r.unresolved, 0u);
}

TEST(UnmixBand, PixelsThatAreNotRealBlendsStayUnchanged) {
    struct Case {
        const char* name;
        void (*change)(Row&);
        std::uint64_t unresolved;
    };
    // Entry 6 of the offsets is the dx of column 3. In the hard edge case column 2 differs from
    // white by 125 per channel against 127, so the distance falls by only about 2.8, less than the
    // 4 required. Alpha 200 is not opaque enough for a reference, and that is the one case counted
    // as unresolved: the pixel looks like a blend but no colour is there to unmix it with.
    const Case cases[] = {
        {"beyond reach (d² = 289)", [](Row& r) { r.offsets[6] = -17; }, 0},
        {"exactly the background colour", [](Row& r) { r.set(3, 255, 255, 255, 255); }, 0},
        {"hard edge: the step toward the background is not 4 closer",
         [](Row& r) {
             r.mask[2] = 0;
             r.set(2, 255, 130, 130, 255);
             r.offsets[6] = -2;
             r.offsets[4] = -128;  // the step pixel itself is not examined
         },
         0},
        {"no opaque reference at all",
         [](Row& r) {
             for (std::uint32_t x = 4; x < 8; ++x) {
                 r.set(x, 255, 0, 0, 200);
                 r.offsets[x * 2] = -128;  // only the pixel under test is examined
             }
         },
         1},
        {"fully transparent pixel", [](Row& r) { r.set(3, 255, 128, 128, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case alters its own fresh row, so no change leaks into the next.
        Row row;
        c.change(row);
        const EdgeBandResult r = row.run();
        EXPECT_TRUE(r.changes.empty());
        EXPECT_EQ(r.unresolved, c.unresolved);
    }
}

TEST(UnmixBand, EmptyBandsAndRasters) {
    const Row row;
    // Band 1 of a one-row picture starts past its last row.
    EXPECT_TRUE(unmix_band({row.rgba, row.mask, row.offsets, row.width, 1}, 1, 1, 1).changes.empty());
    EXPECT_TRUE(unmix_band({{}, {}, {}, 0, 1}, 0, 1, 1).changes.empty());
}

// A disc of artwork with a soft rim on a grey background, offsets computed by brute force.
struct Disc {
    std::uint32_t w = 40, h = 40;
    std::vector<std::uint8_t> rgba, mask;
    std::vector<std::int8_t> offsets;
    Disc() {
        rgba.resize(w * h * 4);
        mask.resize(w * h);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // Subtracting a double keeps the unsigned coordinates from wrapping left of or
                // above the centre.
                const double d = std::hypot(x - 20.0, y - 20.0);
                // Coverage is 1 up to radius 10, then falls and reaches 0 at 12. At d = 11 it is 1
                // × 2/3, which gives a red of 40 × 2/3 + 200 × 1/3 = 93.
                const double cover =
                    std::clamp(12.0 - d, 0.0, 1.0) * (d < 10 ? 1 : std::clamp((13 - d) / 3, 0.0, 1.0));
                std::uint8_t* p = &rgba[(y * w + x) * 4];
                p[0] = static_cast<std::uint8_t>(std::lround(40 * cover + 200 * (1 - cover)));
                p[1] = static_cast<std::uint8_t>(std::lround(90 * cover + 200 * (1 - cover)));
                p[2] = static_cast<std::uint8_t>(std::lround(160 * cover + 200 * (1 - cover)));
                p[3] = 255;
                // Background begins where the coverage reaches 0, so no masked pixel carries any
                // of the disc's colour.
                mask[y * w + x] = d >= 12 ? 1 : 0;
            }
        }
        // A second pass, because the nearest background can lie below or to the right and the mask
        // must be complete first.
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                int best = -1, bx = -128, by = 0;
                for (int yy = 0; yy < int(h); ++yy) {
                    for (int xx = 0; xx < int(w); ++xx) {
                        if (mask[yy * w + xx] != 1) continue;
                        const int dx = xx - int(x), dy = yy - int(y), d2 = dx * dx + dy * dy;
                        // Distances under 128 fit the signed byte and stay clear of the -128
                        // marker. The strict comparison keeps the first of several equally near
                        // pixels in row order. A background pixel finds itself and gets 0, 0.
                        if (std::abs(dx) < 128 && std::abs(dy) < 128 && (best < 0 || d2 < best))
                            best = d2, bx = dx, by = dy;
                    }
                }
                offsets.push_back(static_cast<std::int8_t>(bx));
                offsets.push_back(static_cast<std::int8_t>(by));
            }
        }
    }
};

TEST(UnmixBand, BandsTogetherGiveTheSameChangesAsOnePass) {
    const Disc disc;
    const EdgeUnmixInput in{disc.rgba, disc.mask, disc.offsets, disc.w, disc.h};
    const EdgeBandResult whole = unmix_band(in, 0, disc.h, disc.h);
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(whole.changes.empty());
    std::vector<EdgeChange> joined;
    std::uint64_t unresolved = 0;
    // Forty rows in bands of 7 make six bands, the last holding only rows 35 to 39. Joining the
    // parts in band order must give the same order as the single pass.
    for (std::uint32_t band = 0; band * 7 < disc.h; ++band) {
        const EdgeBandResult part = unmix_band(in, band, 7, disc.h);
        joined.insert(joined.end(), part.changes.begin(), part.changes.end());
        unresolved += part.unresolved;
    }
    ASSERT_EQ(joined.size(), whole.changes.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(joined[i].index, whole.changes[i].index);
        // The colours are plain arrays, which would be compared by address, so the four bytes are
        // copied into vectors.
        EXPECT_EQ(std::vector<std::uint8_t>(joined[i].rgba, joined[i].rgba + 4),
                  std::vector<std::uint8_t>(whole.changes[i].rgba, whole.changes[i].rgba + 4));
    }
    EXPECT_EQ(unresolved, whole.unresolved);
    // The rim gets the disc's colour back.
    for (const EdgeChange& c : whole.changes) {
        EXPECT_NEAR(c.rgba[0], 40, 12);
        EXPECT_NEAR(c.rgba[2], 160, 12);
        // A reported change always lowers the alpha here; a fully covered pixel is left out of the
        // list.
        EXPECT_LT(c.rgba[3], 255);
    }
}

}  // namespace
}  // namespace quorvex::artwork

namespace quorvex::artwork {
namespace {

// The stages of one pixel's unmixing, each on its own, on the one-row fixture above.
TEST(UnmixStages, TheBackgroundIsTheMeanOfTrueBackgroundAroundTheNearestOne) {
    // bx is the column of the nearest background pixel, and an empty red means that no estimate is
    // expected.
    struct Case {
        const char* name;
        void (*change)(Row&);
        std::int64_t bx;
        std::optional<double> red;
    };
    // The mean covers the pixel at bx and its direct neighbours. With bx = 2 and column 1 grey it
    // is (155 + 255) / 2 = 205; column 0 is too far and column 3 is artwork. Around column 6 there
    // is only artwork, so there is no result.
    const Case cases[] = {
        {"all white", [](Row&) {}, 2, 255.0},
        {"a grey neighbour counts", [](Row& r) { r.set(1, 155, 155, 155, 255); }, 2, 205.0},
        {"a locked pixel is not background",
         [](Row& r) {
             r.set(1, 155, 155, 155, 255);
             r.mask[1] = 2;
         },
         2, 255.0},
        {"clipped at the left edge", [](Row&) {}, 0, 255.0},
        {"no background around it", [](Row&) {}, 6, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Row row;
        c.change(row);
        const auto bg = unmix::background_estimate({row.rgba, row.mask, row.offsets, row.width, 1}, c.bx, 0);
        ASSERT_EQ(bg.has_value(), c.red.has_value());
        if (bg) {
            EXPECT_EQ(bg->r, *c.red);
        }
    }
}

// Describes the blend of column 3 seen against white: 128 - 255 is -127 in green and blue, and the
// last value is the length of that difference, about 179.6. The same colour is used for whichever
// x is passed.
unmix::Ray ray_at(std::int64_t x, double ux) {
    const unmix::Rgb bg{255, 255, 255};
    const unmix::Rgb difference{0, -127, -127};
    return {x, 0, ux, 0, bg, difference, std::sqrt(2.0 * 127 * 127)};
}

TEST(UnmixStages, TheTransitionTestNeedsAFallTowardTheBackground) {
    const Row row;
    const EdgeUnmixInput in{row.rgba, row.mask, row.offsets, row.width, 1};
    EXPECT_TRUE(unmix::falls_toward_background(in, ray_at(3, -1))) << "the next step is background";
    // Column 4 is solid red, about 360.6 away from white against 179.6 for the blend.
    EXPECT_FALSE(unmix::falls_toward_background(in, ray_at(3, 1))) << "the colour grows away from it";
    EXPECT_FALSE(unmix::falls_toward_background(in, ray_at(7, 1))) << "the step leaves the picture";
}

TEST(UnmixStages, TheNeighbourhoodReferenceMustBeInPlainSight) {
    Row row;
    unmix::Reference open;
    unmix::neighbourhood_reference({row.rgba, row.mask, row.offsets, row.width, 1}, ray_at(3, -1), open);
    ASSERT_TRUE(open.found);
    // The red behind the blend differs from white by 255 per channel and the blend by 127.
    EXPECT_DOUBLE_EQ(open.coverage, 127.0 / 255.0);
    row.mask[4] = 2;  // a locked pixel between the blend and the red
    unmix::Reference hidden;
    // Columns 5 to 7 are still solid red, but the locked pixel blocks the way to them, so they
    // must not be used.
    unmix::neighbourhood_reference({row.rgba, row.mask, row.offsets, row.width, 1}, ray_at(3, -1), hidden);
    EXPECT_FALSE(hidden.found);
}

TEST(UnmixStages, TheUnmixedColourTakesTheCoverageOrWhatTheDistanceNeeds) {
    struct Case {
        const char* name;
        double coverage;
        std::optional<std::array<std::uint8_t, 4>> rgba;
    };
    // At 0.5 green is 255 - 127 / 0.5 = 1 and alpha 127.5 rounds to 128. A coverage of 0.1 would
    // push green far below 0, so it is raised to 127 / 259: the colour may overshoot by 4 before
    // it is clamped to 0, and alpha becomes 0.4903 × 255 = 125.
    const Case cases[] = {
        {"half covered", 0.5, std::array<std::uint8_t, 4>{255, 1, 1, 128}},
        {"raised to 127/259 by the distance", 0.1, std::array<std::uint8_t, 4>{255, 0, 0, 125}},
        {"fully covered: nothing to change", 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unmix::unmixed_colour({255, 255, 255}, {0, -127, -127}, c.coverage, 255), c.rgba);
    }
}

}  // namespace
}  // namespace quorvex::artwork
