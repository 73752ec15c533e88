#include "rip/sampler.h"

#include <cmath>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

using testing::solid;

TEST(PlacementFrame, SizesOriginsAndClipping) {
    struct Case {
        const char* name;
        models::Placement box;
        double dpi, area_w, area_h;
        std::uint32_t w, h;
        double ox, oy;
    };
    const Case cases[] = {
        {"100 mm square at 720 dpi", {10, 20, 100, 100, 0}, 720, 400, 500, 2835, 2835, 10, 20},
        // The rounded pixel count reaches 90.0125 mm past the area origin: 2552 pixels.
        {"left part clipped", {-10, 0, 100, 100, 0}, 720, 400, 500, 2552, 2835, 0, 0},
        {"wholly right of the area", {410, 0, 100, 100, 0}, 720, 400, 500, 0, 2835, 410, 0},
        {"no area: no clipping", {-10, -5, 20, 10, 0}, 25.4, 0, -3, 20, 10, -10, -5},
        {"rotation 90 swaps the sides", {0, 0, 20, 10, 90}, 254, 0, 0, 100, 200, 5, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelFrame f = placement_pixel_frame(c.box, false, c.dpi, c.area_w, c.area_h);
        EXPECT_EQ(f.width_px, c.w);
        EXPECT_EQ(f.height_px, c.h);
        EXPECT_NEAR(f.origin_x_mm, c.ox, 1e-9);
        EXPECT_NEAR(f.origin_y_mm, c.oy, 1e-9);
    }
}

// 1 px per mm, box of the source's own size: every output pixel centre is a source pixel centre.
struct Sampled {
    RgbaRaster source;
    PixelFrame frame;
    std::vector<std::uint8_t> row(std::uint32_t j) const {
        std::vector<std::uint8_t> out(frame.width_px * 4);
        sample_row(source, frame, j, out);
        return out;
    }
};

RgbaRaster random_opaque(std::uint32_t w, std::uint32_t h) {
    std::mt19937 rng(7);
    RgbaRaster r = solid(w, h, 0, 0, 0, 255);
    for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
        r.pixels[i] = rng() & 0xFF;
        r.pixels[i + 1] = rng() & 0xFF;
        r.pixels[i + 2] = rng() & 0xFF;
    }
    return r;
}

std::array<std::uint8_t, 4> px(const std::vector<std::uint8_t>& row, std::size_t i) {
    return {row[i * 4], row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]};
}
std::array<std::uint8_t, 4> px(const RgbaRaster& r, std::size_t x, std::size_t y) {
    const std::size_t i = (y * r.width + x) * 4;
    return {r.pixels[i], r.pixels[i + 1], r.pixels[i + 2], r.pixels[i + 3]};
}

TEST(SampleRow, ReproducesAnOpaqueSourceMirroredAndRotated) {
    const RgbaRaster src = random_opaque(4, 3);
    const models::Placement box{0, 0, 4, 3, 0};
    Sampled straight{src, placement_pixel_frame(box, false, 25.4, 100, 100)};
    Sampled mirrored{src, placement_pixel_frame(box, true, 25.4, 100, 100)};
    Sampled turned{src, placement_pixel_frame({0, 0, 4, 3, 90}, false, 25.4, 0, 0)};
    ASSERT_EQ(turned.frame.width_px, 3u);
    ASSERT_EQ(turned.frame.height_px, 4u);
    for (std::uint32_t y = 0; y < 3; ++y) {
        const auto a = straight.row(y);
        const auto b = mirrored.row(y);
        for (std::uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(px(a, x), px(src, x, y)) << x << "," << y;
            EXPECT_EQ(px(b, x), px(src, 3 - x, y)) << x << "," << y;
        }
    }
    // Turned a quarter clockwise: output row j is source column j, read bottom to top.
    for (std::uint32_t j = 0; j < 4; ++j) {
        const auto row = turned.row(j);
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(px(row, i), px(src, j, 2 - i)) << i << "," << j;
    }
}

TEST(SampleRow, TransparentNeighboursNeverTint) {
    RgbaRaster src = solid(2, 1, 0, 0, 255, 255);
    src.pixels[0] = 255;  // red, but fully transparent
    src.pixels[2] = 0;
    src.pixels[3] = 0;
    // 2 px per mm over a 2 × 0.5 mm box: output pixel 1 samples a quarter of the way from the
    // red to the blue centre, on the source row's centre line.
    const PixelFrame f = placement_pixel_frame({0, 0, 2, 0.5, 0}, false, 50.8, 100, 100);
    ASSERT_EQ(f.width_px, 4u);
    std::vector<std::uint8_t> row(f.width_px * 4);
    sample_row(src, f, 0, row);
    EXPECT_EQ(px(row, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(px(row, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 64}));   // 0.25 × 255 = 63.75
    EXPECT_EQ(px(row, 2), (std::array<std::uint8_t, 4>{0, 0, 255, 191}));  // 0.75 × 255
    EXPECT_EQ(px(row, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 191}));  // no tap beyond the edge: it fades

    const RgbaRaster clear = solid(3, 3, 200, 10, 10, 0);
    std::vector<std::uint8_t> out(f.width_px * 4, 9);
    sample_row(clear, f, 0, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0));
}

TEST(LoadArtwork, DecodesPngAndRefusesWhatItCannotRead) {
    quorvex::testing::TempDir dir;
    const RgbaRaster src = random_opaque(5, 2);
    testing::write_rgba_png(dir / "art.png", src);
    auto loaded = load_artwork_rgba(dir / "art.png");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->width, 5u);
    EXPECT_EQ(loaded->height, 2u);
    EXPECT_EQ(loaded->pixels, src.pixels);

    { std::ofstream(dir / "junk.png") << "not a png"; }
    { std::ofstream(dir / "art.xyz") << "x"; }
    struct Case {
        const char* file;
        AppError::Kind kind;
    };
    for (const Case& c : {Case{"missing.png", AppError::Kind::Io}, Case{"junk.png", AppError::Kind::Image},
                          Case{"art.xyz", AppError::Kind::Image}}) {
        SCOPED_TRACE(c.file);
        auto r = load_artwork_rgba(dir / c.file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
    }
}

}  // namespace
}  // namespace quorvex::rip

namespace quorvex::rip {
namespace {

// A source with soft and fully transparent pixels, so that every branch of the sampling runs.
RgbaRaster random_soft(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaRaster r{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (auto& b : r.pixels) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 3; i < r.pixels.size(); i += 4) {
        if (r.pixels[i] < 60) r.pixels[i] = 0;
    }
    return r;
}

// Flat blocks of 3 × 3 pixels whose channels take the extremes and the values around a half,
// with soft and transparent alphas: enlarged, most output pixels read four equal taps.
RgbaRaster flat_blocks(std::uint32_t w, std::uint32_t h) {
    const std::uint8_t values[] = {0, 1, 127, 128, 254, 255, 77};
    const std::uint8_t alphas[] = {255, 1, 0, 128, 255, 200};
    RgbaRaster r{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t block = (x / 3) * 5 + (y / 3) * 3;
            std::uint8_t* px = r.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            for (int k = 0; k < 3; ++k) px[k] = values[(block + static_cast<std::uint32_t>(k) * 2) % 7];
            px[3] = alphas[block % 6];
        }
    }
    return r;
}

TEST(RowSampler, GivesSampleRowsBytesAndReadsOnlyTheRowsItAnnounces) {
    for (const RgbaRaster& src : {random_soft(37, 23, 5), flat_blocks(37, 23)}) {
        struct Case {
            const char* name;
            models::Placement box;
            bool mirrored;
            double dpi;
        };
        const Case cases[] = {
            {"enlarged", {3, 4, 20, 13, 0}, false, 300},
            {"reduced, mirrored", {0.5, 0.25, 9, 6, 0}, true, 72},
            {"clipped at the area's corner", {-4, -3, 20, 13, 0}, false, 150},
            {"half turn", {3, 4, 20, 13, 180}, false, 100},
            {"rotated (falls back)", {3, 4, 20, 13, 17}, true, 120},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const PixelFrame frame = placement_pixel_frame(c.box, c.mirrored, c.dpi, 100, 100);
            ASSERT_GT(frame.height_px, 0u);
            const RowSampler sampler(src, frame);
            std::vector<std::uint8_t> expected(frame.width_px * 4), got(expected.size());
            for (std::uint32_t y = 0; y < frame.height_px; ++y) {
                sample_row(src, frame, y, expected);
                sampler.sample(y, got);
                ASSERT_EQ(got, expected) << "row " << y;
                // Rows past the announced ones may still be decoding: spoiling them changes nothing.
                RgbaRaster partial = src;
                const std::size_t keep = static_cast<std::size_t>(sampler.source_rows_for(y)) * src.width * 4;
                std::fill(partial.pixels.begin() + static_cast<std::ptrdiff_t>(keep), partial.pixels.end(),
                          0xA5);
                const RowSampler early(partial, frame);
                early.sample(y, got);
                ASSERT_EQ(got, expected)
                    << "row " << y << " with " << sampler.source_rows_for(y) << " rows in";
            }
        }
    }
}

// A picture with no pixels yet (its stream not begun) samples as transparent, reading nothing.
TEST(RowSampler, EmptyPictureGivesTransparentRows) {
    const RgbaRaster empty;
    const PixelFrame frame = placement_pixel_frame({3, 4, 20, 13, 0}, false, 100, 100, 100);
    ASSERT_GT(frame.width_px, 0u);
    const RowSampler sampler(empty, frame);
    std::vector<std::uint8_t> got(frame.width_px * 4, 7);
    sampler.sample(0, got);
    EXPECT_EQ(got, std::vector<std::uint8_t>(got.size(), 0));
}

TEST(ArtworkStream, EndsWithTheLoadedPixelsOrTheLoadError) {
    quorvex::testing::TempDir dir;
    const RgbaRaster src = random_soft(61, 300, 9);  // several strips
    testing::write_rgba_png(dir / "art.png", src);
    auto stream = open_artwork_stream(dir / "art.png");
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ((*stream)->raster().width, 61u);
    EXPECT_EQ((*stream)->raster().height, 300u);
    ASSERT_TRUE((*stream)->wait_rows(300));
    EXPECT_EQ((*stream)->raster().pixels, src.pixels);

    // Dropped part-way through decoding: the destructor stops the decoding thread and joins it
    // (a thread left running would write into the freed raster, which the sanitizer build sees).
    auto dropped = open_artwork_stream(dir / "art.png");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE((*dropped)->wait_rows(64)) << "decoding is under way";
    dropped->reset();

    // A picture cut short is an image error from both loaders, never a partly blank picture.
    const auto bytes = testing::read_file(dir / "art.png");
    {
        std::ofstream cut(dir / "cut.png", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size() / 2));
    }
    auto whole = load_artwork_rgba(dir / "cut.png");
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().kind(), AppError::Kind::Image) << whole.error().message();
    auto cut = open_artwork_stream(dir / "cut.png");
    ASSERT_TRUE(cut) << "the header is whole: " << cut.error().message();
    auto st = (*cut)->wait_rows(300);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), AppError::Kind::Image) << st.error().message();

    auto missing = open_artwork_stream(dir / "missing.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvex::rip
