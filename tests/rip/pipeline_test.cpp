/*
 * Run the RIP on small synthetic artwork and check the files, results and messages that come out.
 * The pipeline tests start from one valid job in a fixture, change a few settings and run it
 * whole, including with several thread counts whose bytes must agree. The sink tests go one level
 * lower and push rows of ink by hand, in row order, into a plane sink that screens them, sums
 * coverage and writes the payload. The last test covers publishing a finished run into the cache
 * folder.
 */
#include "rip/pipeline.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <omp.h>

#include "base/json.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// A 60 × 40 artwork: a colour ramp on an opaque disc whose edge fades out over a few pixels.
RgbaRaster soft_disc(std::uint32_t w, std::uint32_t h) {
    RgbaRaster r{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Distance from the centre, as a fraction of half the shorter side: 0 in the middle, 1
            // on the disc's edge. In a 60 × 40 picture the corner lies at about 1.8.
            const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (std::min(w, h) / 2.0);
            std::uint8_t* p = r.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            // The ramps make the picture differ from left to right and from top to bottom, which a
            // plain disc would not; a mirrored print can be told apart because of this.
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = 90;
            // Opaque up to 5/6 of the radius, then falling to 0 at the edge. With a radius of 20
            // px the fade is a little over 3 px wide.
            p[3] = static_cast<std::uint8_t>(std::clamp((1.0 - d) * 6, 0.0, 1.0) * 255);
        }
    }
    return r;
}

// A valid DTG job that the tests edit before running. The temporary directory holds the artwork
// and the output, so a fixture has to outlive the runs made from it.
struct Fixture {
    quorvex::testing::TempDir dir;
    RipRunInput input;

    Fixture() {
        testing::write_rgba_png(dir / "art.png", soft_disc(60, 40));
        input.settings_hash = std::string(64, 'a');
        input.mode = PrintMode::Dtg;
        input.underbase.choke_mm = 0.2;
        input.color.icc_profile_path = testing::default_cmyk_profile;
        // Left, top, width and height in mm, then the rotation. The margins below leave 380 × 480
        // mm printable, so this placement lies well inside and nothing is clipped.
        input.placement = {5, 7, 12, 8, 0};
        input.platen = {.name = "Adult",
                        .width_mm = 400,
                        .height_mm = 500,
                        .margin_left_mm = 10,
                        .margin_top_mm = 10,
                        .margin_right_mm = 10,
                        .margin_bottom_mm = 10};
        input.printer_profile_name = "Flatbed";
        input.profile_roles = {InkRole::Cyan,  InkRole::Magenta, InkRole::Yellow,
                               InkRole::Black, InkRole::White,   InkRole::White2};
        input.dpi = 254;  // 10 px per mm: a 120 × 80 raster
        input.artwork_path = dir / "art.png";
        // The folder is named after the settings hash and sits in a parent of its own, away from
        // the artwork, so the cache test can list that parent and count what a run leaves there.
        input.cache_folder = dir / "cache" / input.settings_hash;
    }
};

TEST(Pipeline, RunsEndToEndAndWritesEveryOutput) {
    Fixture f;
    // Texture and varnish are added so that the run makes the optional files and a seventh channel
    // too; texture is accepted for UV printing and refused for DTG.
    f.input.mode = PrintMode::UvFlatbed;
    f.input.texture = TextureParams{.levels = 4};
    f.input.profile_roles.push_back(InkRole::Varnish);
    auto result = run_rip_pipeline(f.input);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->width_px, 120u);
    EXPECT_EQ(result->height_px, 80u);
    EXPECT_DOUBLE_EQ(result->origin_x_mm, 5);
    EXPECT_EQ(result->channels,
              (std::vector<InkRole>{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black,
                                    InkRole::White, InkRole::White2, InkRole::Varnish}));
    for (const char* name : {"payload.vrax", "texture.png", "composite.png", "white.png", "color.png",
                             "total.png", "texture.json", "height.png"}) {
        EXPECT_TRUE(fs::exists(f.input.cache_folder / name)) << name;
    }
    // The pipeline itself leaves this file out; it appears when the run goes through
    // run_rip_into_cache.
    EXPECT_FALSE(fs::exists(f.input.cache_folder / "result.json"));
    EXPECT_EQ(result->texture_file, (f.input.cache_folder / "texture.png").string());

    auto payload = read_rip_payload(result->payload_path);
    ASSERT_TRUE(payload) << payload.error().message();
    ASSERT_EQ(payload->planes.size(), 7u);
    EXPECT_EQ(payload->planes[4], payload->planes[5]) << "WHITE2 prints the WHITE dots";
    // Coverage: WHITE2 repeats WHITE; inks lie inside the disc only.
    ASSERT_EQ(result->coverage.size(), 7u);
    EXPECT_EQ(result->coverage[4].coverage, result->coverage[5].coverage);
    // The disc fills about 0.52 of the 60 × 40 rectangle (π × 20² / 2400). Choke and the soft edge
    // shift that, so the bounds are loose, but white laid over the whole rectangle would still
    // fail.
    EXPECT_GT(result->coverage[4].coverage, 0.3);
    EXPECT_LT(result->coverage[4].coverage, 0.75);
    const auto heights = testing::read_grey_png(f.input.cache_folder / "texture.png");
    EXPECT_EQ(heights.width, 120u);
    EXPECT_EQ(heights.pixels[0], 0) << "outside the disc";

    auto text = write_rip_result_pretty(*result);
    ASSERT_TRUE(text);
    auto parsed = json::parse(*text);
    ASSERT_TRUE(parsed);
    // Pins the number of fields, the two-space indent and the first key: the 19 characters
    // compared are the brace, the line break, two spaces, the quoted name and its colon.
    EXPECT_EQ(parsed->size(), 16u);
    EXPECT_EQ(text->substr(0, 19), "{\n  \"settingsHash\":");
}

// A white mask over the artwork: stripes that raise the white (red), knock it out (green, blue)
// or leave it (all zero), so that bands of rows with and without knock-out meet.
RgbaRaster striped_mask(std::uint32_t w, std::uint32_t h) {
    RgbaRaster r{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = r.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            // Raised white; a knock-out whose green follows the column; full blue knock-out over
            // some red; nothing.
            const unsigned stripe = (y / 5 + x / 17) % 4;
            // Tiles are 17 columns wide and 5 rows high. At x = 20, y = 0 the sum is 0 + 1, so the
            // pixel is stripe 1 with green 80. Column 59 gives 236, which still fits in a byte;
            // from column 64 on the value would wrap.
            if (stripe == 0) p[0] = 200;
            if (stripe == 1) p[1] = static_cast<std::uint8_t>(x * 4);
            if (stripe == 2) {
                p[0] = 90;
                p[2] = 255;
            }
            // Opaque everywhere, so the stripes differ by colour alone.
            p[3] = 255;
        }
    }
    return r;
}

// The bytes written do not depend on the number of threads, nor on the bands the rows are made
// in, which are sized from it.
// Variants: error diffusion without texture; AM screening with a raised texture; error diffusion
// with a raised texture and a varnish channel, which is diffused beside the white; error
// diffusion with a white mask that raises and knocks out the white.
TEST(Pipeline, SameBytesOnOneThreeEightAndAllThreads) {
    for (int variant : {0, 1, 2, 3}) {
        SCOPED_TRACE(variant);
        const bool with_texture = variant > 0;
        // A new fixture for each variant keeps the settings of one from reaching the next.
        Fixture f;
        f.input.underbase.spread_mm = 0.3;
        f.input.placement = {5, 7, 30, 20, 17};  // rotated: rows of different lengths of work
        if (with_texture) {
            f.input.mode = PrintMode::UvFlatbed;
            f.input.texture = TextureParams{.levels = 3};
        }
        if (variant == 1)
            f.input.screening = ScreeningSettings{ScreeningMethod::Am, 40, 10, DotShape::Round, 20};
        if (variant == 2) f.input.profile_roles.push_back(InkRole::Varnish);
        if (variant == 3) {
            testing::write_rgba_png(f.dir / "mask.png", striped_mask(60, 40));
            f.input.white_mask_path = f.dir / "mask.png";
        }
        std::vector<std::vector<std::uint8_t>> outputs[4];
        // The run on one thread is the reference the other three are compared with.
        const int threads[4] = {1, 3, 8, omp_get_num_procs()};
        for (int t = 0; t < 4; ++t) {
            omp_set_num_threads(threads[t]);
            RipRunInput in = f.input;
            // A folder for each thread count: sharing one would overwrite the earlier run's files.
            in.cache_folder = f.dir / ("run" + std::to_string(t));
            auto r = run_rip_pipeline(in);
            ASSERT_TRUE(r) << r.error().message();
            for (const char* name :
                 {"payload.vrax", "composite.png", "white.png", "color.png", "total.png"}) {
                outputs[t].push_back(read_file(in.cache_folder / name));
            }
            // Variant 0 has five files to compare, the others six. The files are collected in the
            // same order in each run, so equal indexes mean the same file.
            if (with_texture) outputs[t].push_back(read_file(in.cache_folder / "texture.png"));
        }
        omp_set_num_threads(omp_get_num_procs());
        for (int t = 1; t < 4; ++t) {
            SCOPED_TRACE(threads[t]);
            ASSERT_EQ(outputs[0].size(), outputs[t].size());
            for (std::size_t i = 0; i < outputs[0].size(); ++i) {
                // Two empty files would compare equal, so emptiness is ruled out first.
                EXPECT_FALSE(outputs[0][i].empty());
                EXPECT_EQ(outputs[0][i], outputs[t][i]) << "file " << i;
            }
        }
    }
}

TEST(Pipeline, Refusals) {
    struct Case {
        const char* name;
        void (*edit)(RipRunInput&);
        std::string message;
    };
    // Each case makes one fault in a job that is otherwise valid, so the message can come from
    // that fault alone. The lambdas capture nothing, which lets them convert to the plain function
    // pointer in Case.
    const Case cases[] = {
        {"dpi 0", [](RipRunInput& in) { in.dpi = 0; }, "Output DPI must be positive, got 0"},
        {"dpi NaN", [](RipRunInput& in) { in.dpi = NAN; }, "Output DPI must be positive, got NaN"},
        {"outside", [](RipRunInput& in) { in.placement.x_mm = 500; },
         "The artwork is entirely outside the printable area, so there is nothing to print. Its 12.0×8.0 mm "
         "footprint sits wholly beyond the 380.0×480.0 mm printable area of \"Adult\" — move it back over "
         "the platen."},
        {"left of the area", [](RipRunInput& in) { in.placement.x_mm = -20; },
         "The artwork is entirely outside the printable area, so there is nothing to print. Its 12.0×8.0 mm "
         "footprint sits wholly beyond the 380.0×480.0 mm printable area of \"Adult\" — move it back over "
         "the platen."},
        {"above the area", [](RipRunInput& in) { in.placement.y_mm = -20; },
         "The artwork is entirely outside the printable area, so there is nothing to print. Its 12.0×8.0 mm "
         "footprint sits wholly beyond the 380.0×480.0 mm printable area of \"Adult\" — move it back over "
         "the platen."},
        {"below the area", [](RipRunInput& in) { in.placement.y_mm = 490; },
         "The artwork is entirely outside the printable area, so there is nothing to print. Its 12.0×8.0 mm "
         "footprint sits wholly beyond the 380.0×480.0 mm printable area of \"Adult\" — move it back over "
         "the platen."},
        {"tiny", [](RipRunInput& in) { in.placement.width_mm = 0.01; },
         "Placement produces an empty raster (0.010×8.000 mm at 254 dpi)"},
        // Margins that leave no printable width turn clipping off; a placement that still comes out
        // at 0 pixels is then "outside", never "empty".
        {"tiny, margins leave nothing printable",
         [](RipRunInput& in) {
             // 400 mm less 200 on either side leaves a printable width of 0. The placement itself
             // is 0.01 mm at 10 px per mm, a tenth of a pixel.
             in.platen.margin_left_mm = in.platen.margin_right_mm = 200;
             in.placement.width_mm = 0.01;
         },
         "The artwork is entirely outside the printable area, so there is nothing to print. Its 0.0×8.0 mm "
         "footprint sits wholly beyond the 0.0×480.0 mm printable area of \"Adult\" — move it back over the "
         "platen."},
        {"white only without underbase",
         [](RipRunInput& in) {
             // Both settings are needed: with the underbase off but colour still wanted, the run
             // succeeds and simply has no white channel.
             in.ink_output = InkOutput::WhiteOnly;
             in.underbase.enabled = false;
         },
         "White only needs a white layer, but the white underbase is off. Turn the white underbase on, or "
         "choose colour only."},
        {"white only without a white channel",
         [](RipRunInput& in) {
             in.ink_output = InkOutput::WhiteOnly;
             in.profile_roles = {InkRole::Cyan};
         },
         "White only needs a white layer, but the printer profile \"Flatbed\" has no white channel. Turn the "
         "white underbase on, or choose colour only."},
        {"texture on DTG", [](RipRunInput& in) { in.texture = TextureParams{.levels = 2}; },
         "Raised texture is for UV printing. Turn it off, or switch the job to UV."},
        {"texture levels 9",
         [](RipRunInput& in) {
             // The mode has to change as well, or the job would be refused for texture on DTG
             // before its levels mattered.
             in.mode = PrintMode::UvFlatbed;
             in.texture = TextureParams{.levels = 9};
         },
         "Raised texture needs 1 to 8 height levels (got 9)."},
        {"texture levels 0",
         [](RipRunInput& in) {
             in.mode = PrintMode::UvFlatbed;
             in.texture = TextureParams{.levels = 0};
         },
         "Raised texture needs 1 to 8 height levels (got 0)."},
        {"texture image missing",
         [](RipRunInput& in) {
             // The texture is to come from an image, but no image path is set.
             in.mode = PrintMode::UvFlatbed;
             in.texture = TextureParams{.source = TextureSourceKind::Image, .levels = 2};
         },
         "The raised-texture image was not found. Choose it again."},
        {"screening", [](RipRunInput& in) { in.screening = ScreeningSettings{.soft_feel_pct = 91}; },
         "Soft feel must be 0–90% (got 91)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt for each case because the edits change it in place.
        Fixture f;
        c.edit(f.input);
        auto r = run_rip_pipeline(f.input);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
        EXPECT_EQ(r.error().payload(), c.message);
        // A refused job must not leave a payload that could be taken for a finished one.
        EXPECT_FALSE(fs::exists(f.input.cache_folder / "payload.vrax"));
    }
}

// Margins that leave no positive printable size: no clipping, the raster covers the whole
// placement wherever it lies.
TEST(Pipeline, MarginsLeavingNothingPrintableTurnClippingOff) {
    Fixture f;
    // 500 mm less 300 at the top and bottom gives −100 mm, so no printable height is left.
    f.input.platen.margin_top_mm = 300;
    f.input.platen.margin_bottom_mm = 300;
    // 5 of the artwork's 12 mm lie left of the area. Clipping would shorten the raster; here it
    // keeps its 120 px and the origin stays at −5.
    f.input.placement.x_mm = -5;
    auto result = run_rip_pipeline(f.input);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->width_px, 120u);
    EXPECT_EQ(result->height_px, 80u);
    EXPECT_DOUBLE_EQ(result->origin_x_mm, -5);
    EXPECT_DOUBLE_EQ(result->origin_y_mm, 7);
}

TEST(Pipeline, ChannelListFollowsInkOutputAndProfile) {
    struct Case {
        const char* name;
        InkOutput output;
        bool underbase;
        std::vector<InkRole> profile;
        std::vector<InkRole> channels;
    };
    const std::vector<InkRole> cmyk{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black};
    const std::vector<InkRole> cmykw{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black,
                                     InkRole::White};
    // White is printed when three things agree: the ink output includes it, the underbase is on
    // and the profile has a white channel. The middle cases take these away in turn, and the order
    // of the list is the order of planes in the file.
    const Case cases[] = {
        {"colour only", InkOutput::ColorOnly, true, cmykw, cmyk},
        {"no white channel", InkOutput::WhiteAndColor, true, cmyk, cmyk},
        {"white and colour", InkOutput::WhiteAndColor, true, cmykw, cmykw},
        {"underbase off", InkOutput::WhiteAndColor, false, cmykw, cmyk},
        {"white only", InkOutput::WhiteOnly, true, cmykw, {InkRole::White}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.input.ink_output = c.output;
        f.input.underbase.enabled = c.underbase;
        f.input.profile_roles = c.profile;
        auto r = run_rip_pipeline(f.input);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->channels, c.channels);
        auto payload = read_rip_payload(r->payload_path);
        ASSERT_TRUE(payload);
        // The list is stored twice, in the result and in the payload's own header, and both must
        // agree.
        EXPECT_EQ(payload->header.channels, c.channels);
        // No texture was asked for, so its paths come back empty.
        EXPECT_EQ(r->texture_file, "");
        EXPECT_EQ(r->preview_height, "");
    }
}

TEST(Pipeline, DtfMirrorsUnlessThePlacementMirrorsBack) {
    Fixture f;
    // With neither underbase nor ICC profile the comparison rests on colour separation and
    // mirroring alone.
    f.input.underbase.enabled = false;
    f.input.color.icc_profile_path.reset();
    std::vector<std::vector<std::uint8_t>> cyan;
    for (auto [mode, mirrored] : {std::pair{PrintMode::Dtg, false}, std::pair{PrintMode::Dtf, false},
                                  std::pair{PrintMode::Dtf, true}}) {
        RipRunInput in = f.input;
        in.mode = mode;
        in.placement.mirrored = mirrored;
        // The number of planes gathered so far names the folder: m0, m1, m2.
        in.cache_folder = f.dir / ("m" + std::to_string(cyan.size()));
        auto r = run_rip_pipeline(in);
        ASSERT_TRUE(r) << r.error().message();
        cyan.push_back(read_rip_payload(r->payload_path)->planes[0]);
    }
    // The colour ramp runs across the picture, so mirroring changes the cyan plane. In the third
    // run the placement's mirror cancels the one DTF applies, which gives the DTG plane again.
    EXPECT_NE(cyan[0], cyan[1]);
    EXPECT_EQ(cyan[0], cyan[2]);
}

// Makes a sink ready for row 0, with its payload file already open. The caller pushes rows from 0
// upwards and then finishes the payload by moving it out of the sink.
PlaneSink sink_for(const fs::path& path, std::uint32_t width, std::vector<InkRole> roles, bool has_white2,
                   std::optional<ScreeningSettings> screening = std::nullopt, std::uint32_t height = 3) {
    auto halftoners = build_halftoners(roles, screening, PrintQuality::Production, width, 720);
    std::optional<Halftoner> varnish;
    // Varnish gets a halftoner of its own besides the list built for the roles, and the field
    // stays empty when there is no such channel.
    if (std::find(roles.begin(), roles.end(), InkRole::Varnish) != roles.end()) {
        varnish = *build_channel_halftoner(screening, PrintQuality::Production, width, InkRole::Varnish, 720);
    }
    // Colour channels come first in the lists used here, so a leading cyan tells that the job has
    // colour.
    const bool colour = roles.front() == InkRole::Cyan;
    // The values are matched to the fields by position, so a change in the order of PlaneSink's
    // fields has to be followed here.
    return PlaneSink{*open_payload_writer(path, width, height, roles, 720),
                     std::move(*halftoners),
                     std::vector<std::uint64_t>(roles.size(), 0),
                     new_preview_accumulator(width, height, true),
                     std::move(varnish),
                     std::nullopt,
                     0,
                     colour,
                     has_white2};
}

TEST(PlaneSinkRows, OrderPlanesAndSoftFeel) {
    quorvex::testing::TempDir dir;
    // Ink at full strength and none, for rows of 10 px. Cyan, white and height get the full row,
    // which makes their coverage sums easy to work out by hand.
    const std::vector<std::uint8_t> full(10, 255), zero(10, 0);
    PlaneSink sink = sink_for(dir / "a.vrax", 10,
                              {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black,
                               InkRole::White, InkRole::White2, InkRole::Varnish},
                              true, ScreeningSettings{.soft_feel_pct = 50});
    for (std::uint32_t r = 0; r < 3; ++r)
        ASSERT_TRUE(push_sink_row(sink, r, full, zero, zero, zero, full, full));
    // Three rows have gone in, so row 3 is due and a second row 2 is refused. The sums checked
    // below still count three rows, so the refused one added nothing.
    auto again = push_sink_row(sink, 2, full, zero, zero, zero, full, full);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Row ordering violated: got row 2, expected 3");
    // Coverage sums ink values after soft feel and before screening: 255 × 0.5 is 127.5, rounded
    // to 128, over 3 rows of 10 px. White and varnish are left at 255.
    EXPECT_EQ(sink.coverage[0], 3u * 10u * 128u) << "255 softened by half is 128";
    EXPECT_EQ(sink.coverage[4], 3u * 10u * 255u) << "white keeps its value";
    EXPECT_EQ(sink.coverage[5], sink.coverage[4]);
    EXPECT_EQ(sink.coverage[6], 3u * 10u * 255u);
    // The payload is moved out of the sink, so no more rows can follow.
    ASSERT_TRUE(finish_payload(std::move(sink.payload)));
    auto payload = read_rip_payload(dir / "a.vrax");
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_EQ(payload->planes.size(), 7u);
    EXPECT_EQ(payload->planes[4], payload->planes[5]);

    PlaneSink four = sink_for(dir / "b.vrax", 10,
                              {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black}, false);
    // Without white and varnish channels the last two rows are passed empty.
    for (std::uint32_t r = 0; r < 3; ++r) ASSERT_TRUE(push_sink_row(four, r, full, full, zero, zero, {}, {}));
    ASSERT_TRUE(finish_payload(std::move(four.payload)));
    EXPECT_EQ(read_rip_payload(dir / "b.vrax")->planes.size(), 4u);
}

// The sink on its own threads, as a run feeds it, gives the bytes and sums of the plain one: the
// channels' screening (error diffusion side by side, with soft feel; AM dots), the WHITE2 copy and
// the previews, over batches of uneven sizes whose rows cross the diffusion threads' ring of rows
// at every offset.
TEST(PlaneSinkRows, ThreadedSinkMatchesThePlainOne) {
    struct Case {
        const char* name;
        std::vector<InkRole> roles;
        bool white2;
        std::optional<ScreeningSettings> screening;
    };
    const Case cases[] = {
        {"diffusion, white, white2, varnish",
         {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black, InkRole::White, InkRole::White2,
          InkRole::Varnish},
         true,
         ScreeningSettings{.soft_feel_pct = 30}},
        {"diffusion, colour only",
         {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black},
         false,
         std::nullopt},
        {"AM dots",
         {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black, InkRole::White},
         false,
         ScreeningSettings{ScreeningMethod::Am, 40, 10, DotShape::Round, 0}},
    };
    // 37 px take five bytes, with five dots in the last one.
    constexpr std::uint32_t width = 37;  // ends inside a byte
    // The sizes must add up to the height of 300, which is checked after the loop.
    const std::vector<std::size_t> batch_sizes{1, 64, 63, 100, 2, 70};
    const std::uint32_t height = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorvex::testing::TempDir dir;
        const bool white = std::find(c.roles.begin(), c.roles.end(), InkRole::White) != c.roles.end();
        const bool varnish = std::find(c.roles.begin(), c.roles.end(), InkRole::Varnish) != c.roles.end();
        std::uint32_t seed = 7;
        // A small generator with a fixed seed, so a case sees the same noise each time. The byte
        // is taken from the middle bits, as the low bits of such a generator repeat quickly.
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<std::uint8_t>(seed >> 16);
        };
        std::vector<SinkRow> rows(height);
        for (std::uint32_t y = 0; y < height; ++y) {
            SinkRow& r = rows[y];
            r.index = y;
            for (auto* ink : {&r.c, &r.m, &r.y, &r.k, &r.white, &r.height}) {
                ink->resize(width);
                // Every third row is noise and the others are ramps that shift by 7 from row to
                // row. The pointer difference is the column: row 1, column 3 gets 7 + 3 = 10, and
                // values past 255 wrap.
                for (auto& v : *ink)
                    v = y % 3 == 0 ? next() : static_cast<std::uint8_t>(y * 7 + (&v - ink->data()));
            }
            // A channel the job lacks is given as an empty row, not as a row of zeros.
            if (!white) r.white.clear();
            if (!varnish) r.height.clear();
        }
        // Both sinks start from the same settings, since screening carries state from row to row
        // and any difference would spread.
        PlaneSink plain = sink_for(dir / "plain.vrax", width, c.roles, c.white2, c.screening, height);
        PlaneSink threaded = sink_for(dir / "threaded.vrax", width, c.roles, c.white2, c.screening, height);
        std::vector<std::vector<SinkRow>> batches;
        std::size_t at = 0;
        for (std::size_t n : batch_sizes) {
            std::vector<SinkRow> one(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                     rows.begin() + static_cast<std::ptrdiff_t>(at + n));
            ASSERT_TRUE(push_sink_rows(plain, one));
            // Copied again from the source rows because the threaded sink takes its batches by
            // move, while the plain one is fed straight away.
            batches.push_back(std::vector<SinkRow>(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                                   rows.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
        }
        ASSERT_EQ(at, height);
        ASSERT_TRUE(push_sink_batches(threaded, std::move(batches)));
        // Sums and previews live in the sinks and are compared first; the files are compared after
        // both payloads are finished, when their streams are complete.
        EXPECT_EQ(threaded.coverage, plain.coverage);
        EXPECT_EQ(threaded.previews.ink, plain.previews.ink);
        EXPECT_EQ(threaded.previews.white, plain.previews.white);
        EXPECT_EQ(threaded.previews.heights, plain.previews.heights);
        ASSERT_TRUE(finish_payload(std::move(plain.payload)));
        ASSERT_TRUE(finish_payload(std::move(threaded.payload)));
        EXPECT_EQ(read_file(dir / "threaded.vrax"), read_file(dir / "plain.vrax"));
    }
}

TEST(PlaneSinkRows, Coverage) {
    const InkRole roles[] = {InkRole::Black};
    const std::uint64_t sums[] = {100ull * 100 * 255};
    // 100 px at 254 dpi is 0.01 m, so the area is 0.0001 m².
    const double area = (100 / 254.0 * 0.0254) * (100 / 254.0 * 0.0254);
    const auto list = channel_coverage_list(roles, sums, 100, 100, area);
    ASSERT_EQ(list.size(), 1u);
    // The sum is 255 for each of the 10000 pixels, which is full coverage. The 0.002 ml expected
    // below then amounts to 20 ml per square metre.
    EXPECT_DOUBLE_EQ(list[0].coverage, 1.0);
    EXPECT_NEAR(list[0].estimated_ml, 0.002, 1e-12);
}

// Publishing into the cache: the folder appears complete with "result.json", a failed run
// leaves an earlier folder as it was and no staging folder behind.
TEST(RipCache, PublishesWholeFoldersOnly) {
    Fixture f;
    const fs::path cache = f.input.cache_folder;
    auto first = run_rip_into_cache(f.input);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(fs::exists(cache / "result.json"));
    // The path names the final folder, not the staging folder the files were made in.
    EXPECT_EQ(first->payload_path, (cache / "payload.vrax").string());
    const auto result_text = read_file(cache / "result.json");

    // The hash is unchanged, so the failing run aims at the folder already published. The bytes
    // read before and after must match.
    RipRunInput failing = f.input;
    failing.artwork_path = f.dir / "gone.png";
    EXPECT_FALSE(run_rip_into_cache(failing));
    EXPECT_EQ(read_file(cache / "result.json"), result_text);

    // A second run of the same hash swaps the whole folder.
    { std::ofstream(cache / "stray.txt") << "from an older run"; }
    auto second = run_rip_into_cache(f.input);
    ASSERT_TRUE(second) << second.error().message();
    // The stray file would survive if new files were merely copied over the old folder; its
    // absence shows that the whole folder was replaced.
    EXPECT_FALSE(fs::exists(cache / "stray.txt"));
    EXPECT_TRUE(fs::exists(cache / "total.png"));
    // One entry means that neither the failed run nor the swap left a staging or set-aside folder
    // beside the cache.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(cache.parent_path())) {
        ++entries;
        EXPECT_EQ(e.path().filename(), cache.filename());
    }
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace quorvex::rip
