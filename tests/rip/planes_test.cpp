#include "rip/planes.h"

#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

TEST(Previews, GridSize) {
    struct Case {
        std::uint32_t w, h, pw, ph;
    };
    for (const Case& c : {Case{4000, 2000, 1024, 512}, Case{300, 200, 300, 200}, Case{1, 1, 1, 1},
                          Case{8504, 11339, 768, 1024}, Case{100000, 3, 1024, 1}}) {
        const auto acc = new_preview_accumulator(c.w, c.h, false);
        EXPECT_EQ(acc.pw, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(acc.ph, c.ph) << c.w << "x" << c.h;
    }
}

TEST(Previews, GarmentColour) {
    struct Case {
        std::optional<std::string> text;
        Rgb rgb;
    };
    for (const Case& c :
         {Case{std::nullopt, {128, 128, 128}}, Case{"  ", {128, 128, 128}}, Case{" #0A0b0C\t", {10, 11, 12}},
          Case{"#abc", {170, 187, 204}}, Case{"Navy", {128, 128, 128}}, Case{"RED", {198, 40, 40}},
          Case{"blue", {21, 101, 192}}, Case{"#12345", {128, 128, 128}}, Case{"#ggg", {128, 128, 128}},
          Case{"White", {255, 255, 255}}}) {
        EXPECT_EQ(parse_garment_colour(c.text), c.rgb) << c.text.value_or("(none)");
    }
}

TEST(Previews, PicturesFromCellSums) {
    quorvex::testing::TempDir dir;
    // 2 × 1 raster: one opaque red pixel with full inks, one transparent pixel with nothing.
    PreviewAccumulator acc = new_preview_accumulator(2, 1, true);
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 9, 9, 9, 0};
    accumulate_rgba_preview(acc, 0, rgba);
    const std::vector<std::uint8_t> full{255, 0}, white{0, 100}, height{64, 0};
    accumulate_ink_preview(acc, 0, full, full, full, full, white);
    accumulate_height_preview(acc, 0, height);
    auto paths = write_preview_pictures(acc, dir.path(), {10, 20, 30});
    ASSERT_TRUE(paths) << paths.error().message();
    EXPECT_EQ(paths->total, (dir / "total.png").string());
    auto h = write_height_preview(acc, dir.path());
    ASSERT_TRUE(h);
    const auto total = testing::read_grey_png(dir / "total.png");
    EXPECT_EQ(total.pixels, (std::vector<std::uint8_t>{204, 20}));  // 400 % → 204; 100/2.55 % → 20
    EXPECT_EQ(testing::read_grey_png(dir / "white.png").pixels, (std::vector<std::uint8_t>{0, 100}));
    EXPECT_EQ(testing::read_grey_png(dir / "height.png").pixels, (std::vector<std::uint8_t>{64, 0}));
}

// Walks the chunks, checking each CRC with zlib, and returns their types.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& file) {
    std::vector<std::string> types;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t len =
            (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        const std::uint8_t* type = file.data() + at + 4;
        const uLong crc = crc32(0, type, 4 + len);
        const std::uint8_t* stored = type + 4 + len;
        EXPECT_EQ(crc, (uLong{stored[0]} << 24) | (stored[1] << 16) | (stored[2] << 8) | stored[3]);
        types.emplace_back(reinterpret_cast<const char*>(type), 4);
        at += 12 + len;
    }
    EXPECT_EQ(at, file.size());
    return types;
}

TEST(TexturePng, StreamsRowsThatLibpngReadsBack) {
    quorvex::testing::TempDir dir;
    struct Case {
        std::uint32_t w, h;
        bool noisy;
        bool single_idat;
    };
    for (const Case& c : {Case{13, 7, false, true}, Case{2000, 900, true, false}}) {
        SCOPED_TRACE(c.w);
        std::mt19937 rng(c.w);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.w) * c.h);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = c.noisy ? rng() & 0xFF : (i * 7) & 0xFF;
        const auto path = dir / ("t" + std::to_string(c.w) + ".png");
        auto writer = open_texture_png(path, c.w, c.h);
        ASSERT_TRUE(writer) << writer.error().message();
        for (std::uint32_t y = 0; y < c.h; ++y) {
            ASSERT_TRUE(
                writer->append_row(std::span(pixels).subspan(static_cast<std::size_t>(y) * c.w, c.w)));
        }
        EXPECT_EQ(writer->append_row(std::span(pixels).first(c.w)).error().message(),
                  "Texture file row does not fit the image");
        ASSERT_TRUE(finish_texture_png(std::move(*writer)));

        const auto picture = testing::read_grey_png(path);
        EXPECT_EQ(picture.width, c.w);
        EXPECT_EQ(picture.height, c.h);
        EXPECT_EQ(picture.pixels, pixels);
        const auto types = chunk_types(testing::read_file(path));
        ASSERT_GE(types.size(), 3u);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        EXPECT_EQ(types.size() == 3, c.single_idat);
    }
    auto short_file = open_texture_png(dir / "short.png", 4, 2);
    ASSERT_TRUE(short_file);
    ASSERT_TRUE(short_file->append_row(std::vector<std::uint8_t>(4, 1)));
    EXPECT_EQ(short_file->append_row(std::vector<std::uint8_t>(3, 1)).error().message(),
              "Texture file row does not fit the image");
    EXPECT_EQ(finish_texture_png(std::move(*short_file)).error().message(), "Texture file is missing rows");
}

}  // namespace
}  // namespace quorvex::rip
