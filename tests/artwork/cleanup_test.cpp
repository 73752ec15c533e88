// The clean-up engine on small synthetic rasters with known answers: background targets and the
// removal ramp, the border-connected region, pure-white protection, defringe, feather, auto-trim,
// colour unmixing, and the same result at every thread count.
#include <cmath>

#include <gtest/gtest.h>

#include "artwork/edit.h"

namespace quorvex::artwork {
namespace {

using Px = std::array<std::uint8_t, 4>;

// Rows are packed without padding, four bytes per pixel in R, G, B, A order, which is the layout
// paint and at index into. The count is widened to size_t before multiplying so that it is not
// computed in 32 bits.
image::RgbaRaster filled(std::uint32_t w, std::uint32_t h, Px fill) {
    image::RgbaRaster r{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        r.pixels.insert(r.pixels.end(), fill.begin(), fill.end());
    return r;
}
// Overwrites all four channels, alpha included; nothing is blended. The rectangle must lie inside
// the raster, because there is no clipping: one that is too wide would run on into the next row.
void paint(image::RgbaRaster& r, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Px c) {
    for (std::uint32_t yy = y; yy < y + h; ++yy) {
        for (std::uint32_t xx = x; xx < x + w; ++xx)
            std::copy(c.begin(), c.end(), &r.pixels[(yy * r.width + xx) * 4]);
    }
}
// Returns the pixel by value, so one EXPECT_EQ can compare colour and alpha together. The
// coordinates are not checked against the raster.
Px at(const image::RgbaRaster& r, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &r.pixels[(y * r.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

RemovalTarget white() {
    return {RemovalKind::White, std::nullopt};
}
// The text is passed on unparsed, so the tests can hand malformed colours to the engine and look
// at its refusal.
RemovalTarget colour(std::string hex) {
    return {RemovalKind::Color, std::move(hex)};
}
RemovalTarget auto_edge() {
    return {RemovalKind::AutoEdge, std::nullopt};
}

// Only the target and the tolerance are set. Tests that need another stage switch it on in the
// returned value, which keeps each stage's effect separate.
ArtworkProcessOps removal(RemovalTarget target, double tolerance) {
    ArtworkProcessOps ops;
    ops.remove_background = std::move(target);
    ops.tolerance = tolerance;
    return ops;
}

// A row of 100 pixels whose border histogram has a largest group of `share` pixels of (40, 80, 120)
// and the rest in bins of their own.
image::RgbaRaster border_with_share(std::uint32_t share) {
    // With a height of one, every pixel lies on the border, so `share` is also the percentage of
    // the border held by the main colour.
    image::RgbaRaster r = filled(100, 1, {40, 80, 120, 255});
    for (std::uint32_t x = share; x < 100; ++x) {
        // Red steps by 16 and wraps after 16 pixels, when green steps by 16 instead, so no two
        // fillers match. With a share of 35, i runs from 0 to 64 and the last filler is (0, 192,
        // 0). Green starts at 128, so no filler comes near the main colour's 80.
        const auto i = static_cast<std::uint8_t>(x - share);
        paint(r, x, 0, 1, 1,
              {static_cast<std::uint8_t>((i % 16) * 16), static_cast<std::uint8_t>((i / 16) * 16 + 128), 0,
               255});
    }
    return r;
}

TEST(BackgroundModel, TargetsAndTheirRefusals) {
    const image::RgbaRaster plain = filled(4, 4, {10, 20, 30, 255});
    struct Case {
        const char* name;
        image::RgbaRaster raster;
        RemovalTarget target;
        double tolerance;
        std::optional<Px> colour;  // none: refused with `message`
        std::string message;
    };
    // Two red and two blue pixels give each group 50% of the border, enough to be dominant, so
    // only the tie rule decides which one wins.
    image::RgbaRaster split = filled(4, 1, {255, 0, 0, 255});
    paint(split, 2, 0, 2, 1, {0, 0, 255, 255});
    // Of the eight border pixels seven are 100 and one is 101, a mean of 100.125 that becomes 100.
    // If the black centre were counted too, the mean would drop to 89.
    image::RgbaRaster mean = filled(3, 3, {100, 100, 100, 255});
    paint(mean, 0, 0, 1, 1, {101, 101, 101, 255});
    paint(mean, 1, 1, 1, 1, {0, 0, 0, 255});  // inside: not on the border
    // All 16 border pixels have alpha 127, which must not count as opaque. The opaque block inside
    // must not be used in their place.
    image::RgbaRaster faint_border = filled(5, 5, {0, 0, 0, 127});
    paint(faint_border, 1, 1, 3, 3, {0, 0, 0, 255});
    const std::string dominant =
        "Automatic background detection found no single dominant edge colour (largest group: 34% of opaque "
        "edge pixels). Choose a specific colour or turn background removal off.";
    // The fourth number of each expected colour is a filler 0 that the comparison below supplies
    // as well, since the model's colour is read as three channels. In the short form each digit is
    // doubled: #ABC becomes AA, BB, CC, that is 170, 187, 204. The accented colour has four
    // characters but five bytes in UTF-8.
    const Case cases[] = {
        {"white", plain, white(), 10, Px{255, 255, 255, 0}, ""},
        {"#rgb", plain, colour("#ABC"), 10, Px{170, 187, 204, 0}, ""},
        {"#rrggbb", plain, colour("#1a2B3c"), 10, Px{0x1a, 0x2b, 0x3c, 0}, ""},
        {"four digits", plain, colour("#abcd"), 10, std::nullopt,
         "Invalid colour \"#abcd\": expected \"#rgb\" or \"#rrggbb\""},
        {"no hash", plain, colour("ffffff"), 10, std::nullopt,
         "Invalid colour \"ffffff\": expected \"#rgb\" or \"#rrggbb\""},
        {"bad digit", plain, colour("#ggg000"), 10, std::nullopt,
         "Invalid colour \"#ggg000\": expected \"#rgb\" or \"#rrggbb\""},
        {"not ascii", plain, colour("#é12"), 10, std::nullopt,
         "Invalid colour \"#é12\": expected \"#rgb\" or \"#rrggbb\""},
        {"border mean, rounded half up", mean, auto_edge(), 10, Px{100, 100, 100, 0}, ""},
        {"a tie goes to the higher bin (red)", split, auto_edge(), 10, Px{255, 0, 0, 0}, ""},
        {"35 % is dominant", border_with_share(35), auto_edge(), 10, Px{40, 80, 120, 0}, ""},
        {"34 % is not", border_with_share(34), auto_edge(), 10, std::nullopt, dominant},
        {"faint border", faint_border, auto_edge(), 10, std::nullopt,
         "Automatic background detection found no opaque edge pixels. The image may already have a "
         "transparent background."},
        {"tolerance below 0", plain, white(), -1, std::nullopt,
         "Tolerance must be between 0 and 100, got -1"},
        {"tolerance above 100", plain, white(), 101, std::nullopt,
         "Tolerance must be between 0 and 100, got 101"},
        {"tolerance NaN", plain, white(), NAN, std::nullopt, "Tolerance must be between 0 and 100, got NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = resolve_background_model(c.raster, c.target, false, c.tolerance);
        if (!c.colour) {
            ASSERT_FALSE(model);
            // The error type puts its category in front of the text, so the table holds only the
            // part that differs between cases.
            EXPECT_EQ(model.error().message(), "Invalid input: " + c.message);
            continue;
        }
        ASSERT_TRUE(model) << model.error().message();
        EXPECT_EQ((Px{model->colour[0], model->colour[1], model->colour[2], 0}), *c.colour);
        // Tolerance is a percentage of the largest possible colour distance. The outer radius lies
        // a quarter beyond the inner one, so the soft band widens along with the tolerance.
        EXPECT_DOUBLE_EQ(model->inner, c.tolerance / 100 * max_colour_distance);
        EXPECT_DOUBLE_EQ(model->outer, 1.25 * model->inner);
        EXPECT_TRUE(model->region.empty());
    }
    // The second argument is the position of the first of two digits. In the second call the text
    // ends after one digit, which must give no value instead of a half-read byte.
    EXPECT_EQ(parse_hex_byte("#Fa", 1), 0xfa);
    EXPECT_EQ(parse_hex_byte("#F", 1), std::nullopt);
}

TEST(RemovalRamp, InnerOuterAndUntouched) {
    // Tolerance 10: inner ≈ 44.17, outer ≈ 55.21 from white.
    image::RgbaRaster r = filled(4, 1, {255, 255, 255, 255});
    // Each channel is 30 away from white, so the distance is 30 times the square root of 3. The
    // starting alpha of 200 shows that the ramp scales the existing alpha and does not replace it.
    paint(r, 1, 0, 1, 1, {225, 225, 225, 200});  // distance 51.96: on the ramp
    paint(r, 2, 0, 1, 1, {200, 200, 200, 255});  // distance 95.3: kept
    paint(r, 3, 0, 1, 1, {255, 255, 255, 0});
    ASSERT_TRUE(apply_artwork_ops(r, removal(white(), 10)));
    // Alpha rises linearly from 0 at the inner radius to its old value at the outer one. Here
    // (51.96 - 44.17) / 11.04 is about 0.706, and 200 times that rounds to 141. The colour
    // channels stay as they were.
    const double inner = 0.1 * max_colour_distance, d = std::sqrt(3.0) * 30;
    EXPECT_EQ(at(r, 0, 0), (Px{255, 255, 255, 0}));
    EXPECT_EQ(at(r, 1, 0), (Px{225, 225, 225,
                               static_cast<std::uint8_t>(std::lround(200 * (d - inner) / (0.25 * inner)))}));
    EXPECT_EQ(at(r, 2, 0), (Px{200, 200, 200, 255}));

    // Tolerance 100 takes everything, black included; tolerance 0 nothing.
    image::RgbaRaster all = filled(3, 3, {0, 0, 0, 255});
    // Black is exactly the largest distance from white, so the inner bound has to be inclusive for
    // it to go. Trimming is switched on because it needs at least one visible pixel; without it an
    // emptied raster is a valid result, as the one-pixel case in RemovalRegion shows.
    auto ops = removal(white(), 100);
    ops.auto_trim = true;
    const auto gone = apply_artwork_ops(all, ops);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Invalid input: processing removed everything — lower the tolerance");
    // These pixels are at distance 0 from the target, which an inclusive inner bound of 0 would
    // still match. Tolerance 0 therefore has to mean that nothing is removed.
    image::RgbaRaster none = filled(3, 3, {255, 255, 255, 255});
    const image::RgbaRaster before = none;
    ASSERT_TRUE(apply_artwork_ops(none, removal(white(), 0)));
    EXPECT_EQ(none.pixels, before.pixels);
}

TEST(RemovalRegion, OnlyTheBackgroundTouchingTheBorder) {
    // A white ring of background around a dark frame enclosing a white hole.
    image::RgbaRaster r = filled(9, 9, {255, 255, 255, 255});
    // The dark block covers columns and rows 2 to 6 and the white pixel sits at its centre, so no
    // path of background pixels leads from the border to the hole. The dark colour is about 407
    // from white, far beyond the outer radius of about 28 at tolerance 5.
    paint(r, 2, 2, 5, 5, {20, 20, 20, 255});
    paint(r, 4, 4, 1, 1, {255, 255, 255, 255});
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected);
        // The engine edits the raster in place, so each setting needs its own copy of the picture.
        image::RgbaRaster copy = r;
        auto ops = removal(white(), 5);
        ops.edge_connected_only = connected;
        ASSERT_TRUE(apply_artwork_ops(copy, ops));
        EXPECT_EQ(at(copy, 0, 0)[3], 0);
        // The hole matches the target colour exactly in both runs. Only its lack of a connection
        // to the border saves it when the region limit is on.
        EXPECT_EQ(at(copy, 4, 4)[3], connected ? 255 : 0);
        EXPECT_EQ(at(copy, 3, 3)[3], 255);
    }
    // One pixel is its own border and seed.
    image::RgbaRaster one = filled(1, 1, {255, 255, 255, 255});
    // The automatic target is the colour of this single pixel, so its distance is 0 and it is
    // removed.
    auto ops = removal(auto_edge(), 5);
    ops.edge_connected_only = true;
    ASSERT_TRUE(apply_artwork_ops(one, ops));
    EXPECT_EQ(at(one, 0, 0)[3], 0);
}

TEST(PureWhiteProtection, OnlyVisibleExactWhite) {
    image::RgbaRaster r = filled(3, 1, {255, 255, 255, 255});
    // The second pixel is exact white but invisible, and the third is visible but one step off in
    // blue. Each fails one of the two conditions and has to come through unchanged.
    paint(r, 1, 0, 1, 1, {255, 255, 255, 0});
    paint(r, 2, 0, 1, 1, {255, 255, 254, 9});
    ArtworkProcessOps ops;
    ops.protect_pure_white = true;
    ASSERT_TRUE(apply_artwork_ops(r, ops));
    EXPECT_EQ(at(r, 0, 0), (Px{254, 254, 254, 255}));
    EXPECT_EQ(at(r, 1, 0), (Px{255, 255, 255, 0}));
    EXPECT_EQ(at(r, 2, 0), (Px{255, 255, 254, 9}));
}

// A picture with transparent, soft and opaque areas in several colours.
image::RgbaRaster mixed(std::uint32_t w, std::uint32_t h) {
    image::RgbaRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The pattern is pure arithmetic, so every run sees the same picture. v stays within 0
            // to 250. Blocks of 5 by 4 pixels on every third diagonal are fully transparent;
            // elsewhere alpha is 255 when v is above 180 and v itself otherwise. Transparent
            // pixels keep non-zero colours, so a filter that wrongly counted them would give
            // different results.
            const std::uint32_t v = (x * 7919 + y * 104729) % 251;
            const std::uint8_t a = (x / 5 + y / 4) % 3 == 0 ? 0
                                   : v > 180                ? 255
                                                            : static_cast<std::uint8_t>(v);
            paint(r, x, y, 1, 1,
                  {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(x * 9),
                   static_cast<std::uint8_t>(y * 5), a});
        }
    }
    return r;
}

// Defringe written the plain way: every pixel's 48 neighbours summed directly.
image::RgbaRaster defringe_by_hand(image::RgbaRaster r) {
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass reads from a frozen copy, so no pixel sees a neighbour already changed in the
        // same pass and the scan order cannot matter.
        const image::RgbaRaster snap = r;
        // Signed 64-bit coordinates let y - 3 and x - 3 go below zero at the edges, where the test
        // further in skips them. Unsigned ones would wrap round to huge values.
        for (std::int64_t y = 0; y < r.height; ++y) {
            for (std::int64_t x = 0; x < r.width; ++x) {
                // Opaque pixels are never recoloured; they serve only as sources. Soft and fully
                // transparent ones both take a new colour.
                if (at(snap, x, y)[3] == 255) continue;
                double sum[3] = {0, 0, 0}, alpha = 0;
                for (std::int64_t yy = y - 3; yy <= y + 3; ++yy) {
                    for (std::int64_t xx = x - 3; xx <= x + 3; ++xx) {
                        // The window is 7 by 7 without its centre, so a pixel's own fringe colour
                        // has no say in what replaces it.
                        if (yy < 0 || xx < 0 || yy >= r.height || xx >= r.width || (xx == x && yy == y))
                            continue;
                        const Px p = at(snap, xx, yy);
                        if (p[3] == 0) continue;
                        // Neighbours count in proportion to their alpha. A red of 200 at alpha 255
                        // beside a red of 0 at alpha 85 gives 51000 / 340 = 150.
                        for (int c = 0; c < 3; ++c) sum[c] += double(p[3]) * p[c];
                        alpha += p[3];
                    }
                }
                // With no visible neighbour there is no colour to take, and the division below
                // would be by zero, so the pixel keeps what it had.
                if (alpha <= 0) continue;
                // Only the three colour channels are written. Alpha stays fixed, so the second
                // pass uses the same weights as the first and differs only through the soft
                // neighbours recoloured before it.
                for (int c = 0; c < 3; ++c)
                    r.pixels[(y * r.width + x) * 4 + c] =
                        static_cast<std::uint8_t>(std::lround(sum[c] / alpha));
            }
        }
    }
    return r;
}

TEST(Defringe, MatchesTheDirectSumAtEveryThreadCount) {
    const image::RgbaRaster source = mixed(37, 23);
    const image::RgbaRaster expected = defringe_by_hand(source);
    for (const unsigned threads : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE(threads);
        image::RgbaRaster r = source;
        defringe(r, threads);
        EXPECT_EQ(r.pixels, expected.pixels);
    }
    // A transparent pixel beside red artwork turns red and stays transparent.
    image::RgbaRaster edge = filled(6, 1, {0, 0, 0, 0});
    // The pixel at x = 2 has both red pixels within three columns. It still has alpha 0 after the
    // first pass and so weighs nothing in the second, which is why the red does not creep on to x
    // = 5.
    paint(edge, 0, 0, 2, 1, {200, 0, 0, 255});
    defringe(edge, 0);
    EXPECT_EQ(at(edge, 2, 0), (Px{200, 0, 0, 0}));
    EXPECT_EQ(at(edge, 5, 0), (Px{0, 0, 0, 0}));  // four columns away: nothing to take
}

TEST(Feather, BoxMeansOfAlphaWithACappedRadius) {
    image::RgbaRaster line = filled(5, 1, {9, 9, 9, 0});
    // Radius 1 averages three pixels, so the single 255 becomes 85 at x = 1, 2 and 3. The picture
    // is one row high, and the vertical mean has to leave that value alone; dividing by three
    // again would give about 28.
    paint(line, 2, 0, 1, 1, {9, 9, 9, 255});
    feather(line, 1, 0);
    for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(at(line, x, 0)[3], x == 0 || x == 4 ? 0 : 85) << x;

    // Both sides exceed 129 pixels, the full width of a window with radius 64, so the capped
    // radius is not hidden by the picture's own size. The two calls also use different thread
    // counts, which must not matter.
    const image::RgbaRaster source = mixed(150, 140);
    image::RgbaRaster capped = source, at_cap = source;
    feather(capped, 1000, 1);
    feather(at_cap, 64, 3);
    EXPECT_EQ(capped.pixels, at_cap.pixels);
    for (const unsigned threads : {2u, 16u}) {
        image::RgbaRaster r = source;
        feather(r, 3, 1);
        image::RgbaRaster t = source;
        feather(t, 3, threads);
        EXPECT_EQ(r.pixels, t.pixels);
    }
    // Pixels outside the picture must not count as transparent in the means, or the alpha of an
    // opaque picture would fall off along its edges.
    image::RgbaRaster opaque = filled(20, 10, {1, 2, 3, 255});
    const image::RgbaRaster before = opaque;
    feather(opaque, 5, 0);
    EXPECT_EQ(opaque.pixels, before.pixels);
}

TEST(AutoTrim, CropsToTheVisiblePixels) {
    image::RgbaRaster r = filled(10, 8, {0, 0, 0, 0});
    paint(r, 3, 2, 4, 3, {50, 60, 70, 255});
    // This nearly invisible pixel is the lower right corner of the block. Relative to the crop's
    // origin at (3, 2) it moves from (6, 4) to (3, 2), where its exact bytes are looked up below.
    paint(r, 6, 4, 1, 1, {1, 2, 3, 1});
    ArtworkProcessOps ops;
    ops.auto_trim = true;
    const auto kept = apply_artwork_ops(r, ops);
    ASSERT_TRUE(kept);
    // The region is given in coordinates of the raster before the crop, while the raster itself
    // shrinks in place to the region's size.
    EXPECT_EQ(*kept, (KeptRegion{3, 2, 4, 3}));
    EXPECT_EQ(std::tie(r.width, r.height), std::tie(kept->width, kept->height));
    EXPECT_EQ(at(r, 3, 2), (Px{1, 2, 3, 1}));

    // A full row and a full column form a cross that touches all four sides while every corner
    // stays transparent, so the bounds have to come from each side's outermost visible pixel and
    // not from the corners.
    image::RgbaRaster full = filled(4, 3, {0, 0, 0, 0});
    paint(full, 0, 1, 4, 1, {5, 5, 5, 255});
    paint(full, 1, 0, 1, 3, {5, 5, 5, 255});
    const auto whole = apply_artwork_ops(full, ops);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, (KeptRegion{0, 0, 4, 3}));
    EXPECT_EQ(full.width, 4u);
}

// A blue disc with an anti-aliased rim on white.
image::RgbaRaster disc_on_white(std::uint32_t size) {
    image::RgbaRaster r = filled(size, size, {255, 255, 255, 255});
    const double c = size / 2.0, radius = size / 3.0;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // Cover is measured from the pixel's centre and falls from 1 to 0 across one pixel of
            // distance. At size 48 the radius is 16: a centre 15.5 away is fully blue, one 16 away
            // is half covered and one 16.5 away is plain white.
            const double cover = std::clamp(radius - std::hypot(x + 0.5 - c, y + 0.5 - c) + 0.5, 0.0, 1.0);
            const auto mix = [cover](double fg) {
                return static_cast<std::uint8_t>(std::lround(fg * cover + 255 * (1 - cover)));
            };
            paint(r, x, y, 1, 1, {mix(30), mix(60), mix(200), 255});
        }
    }
    return r;
}

TEST(ColourUnmix, RimTakesTheArtworkColourAtEveryThreadCount) {
    const image::RgbaRaster source = disc_on_white(48);
    auto ops = removal(white(), 8);
    ops.unmix_edges = true;
    image::RgbaRaster one = source;
    // The single-threaded result is the reference for the other counts, so a difference points to
    // the way the work is shared out.
    ASSERT_TRUE(apply_artwork_ops(one, ops, 1));
    for (const unsigned threads : {3u, 7u, 16u, 0u}) {
        SCOPED_TRACE(threads);
        image::RgbaRaster r = source;
        ASSERT_TRUE(apply_artwork_ops(r, ops, threads));
        EXPECT_EQ(r.pixels, one.pixels);
    }
    // Rim pixels now carry the disc's blue with partial alpha instead of a pale blend.
    image::RgbaRaster plain = source;
    ASSERT_TRUE(apply_artwork_ops(plain, removal(white(), 8)));
    int unmixed = 0;
    for (std::uint32_t i = 0; i < 48 * 48; ++i) {
        const std::uint8_t* p = &one.pixels[i * 4];
        // Only soft pixels are examined. A half-covered one started as a blend with red 143 and
        // blue 228, and both would miss the limits below, so passing them needs the white to have
        // been taken out.
        if (p[3] == 0 || p[3] == 255) continue;
        ++unmixed;
        EXPECT_NEAR(p[2], 200, 25) << i;
        EXPECT_LT(p[0], 90) << i;
    }
    // Guards against the loop above passing because it found no soft pixels at all.
    EXPECT_GT(unmixed, 20);
    EXPECT_NE(one.pixels, plain.pixels);
    // Tolerance 0: no core pixel, so the stage is the plain ramp and changes nothing.
    image::RgbaRaster untouched = source;
    auto zero = ops;
    zero.tolerance = 0;
    ASSERT_TRUE(apply_artwork_ops(untouched, zero));
    EXPECT_EQ(untouched.pixels, source.pixels);
}

}  // namespace
}  // namespace quorvex::artwork
