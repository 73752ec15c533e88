// The coverage preview: picture size, the coverage map over hand-counted pages, and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mat_fixture.h"
#include "protocol/mat.h"

namespace {

using namespace quorvex::protocol;
using quorvex::protocol::testing::MatFixture;

TEST(MatPreview, PictureSize) {
    struct Case {
        std::uint64_t x, y;
        std::uint32_t width, height;
    };
    for (const Case& c :
         {Case{8400, 9600, 630, 720}, Case{300, 300, 300, 300}, Case{2, 1000, 1, 720}, Case{1000, 2, 720, 1},
          Case{100, 50, 100, 50}, Case{0, 5, 1, 5}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        EXPECT_EQ(mat_preview_size(c.x, c.y), std::make_pair(c.width, c.height));
    }
}

// The coverage of one channel after walking `f` at the picture size of its page.
tl::expected<CoverageMap, D4PacketError> coverage(const MatFixture& f, MatBytes& keep) {
    keep = f.bytes();
    const auto stream = parse_mat_stream(keep);
    EXPECT_TRUE(stream);
    const auto geometry = mat_page_geometry(stream->records);
    EXPECT_TRUE(geometry);
    const auto [w, h] = mat_preview_size(geometry->width_dots(), geometry->height_lines());
    return build_coverage_map(stream->records, w, h);
}

TEST(MatPreview, CellAreaOfASevenByEightInchPage) {
    // 8400 × 9600 dots on 630 × 720 cells: area 177; cell (0, 0) spans dots 0..13 of lines 0..13.
    for (const int dots : {177, 176}) {
        SCOPED_TRACE(dots);
        MatFixture f;
        f.page(4200, 4800).pass_start(1200).mode(0);
        for (std::uint16_t line = 0; line < 12; ++line)
            f.line(line).raster(2, 0, 8384, {0xFF, 0xFC});                                         // 14 each
        f.line(12).raster(2, 0, 8384, dots == 177 ? MatBytes{0xFF, 0x80} : MatBytes{0xFF, 0x00});  // 9 or 8
        f.line(13).raster(2, 0, 8384, {0x00, 0x02});  // dot 14: the next cell
        MatBytes bytes;
        const auto map = coverage(f, bytes);
        ASSERT_TRUE(map) << display_d4_packet_error(map.error());
        ASSERT_TRUE(map->channels[2]);
        const auto& cells = *map->channels[2];
        ASSERT_EQ(cells.size(), 630u * 720);
        EXPECT_EQ(cells[0], dots == 177 ? 255 : 253);  // 176 × 255 / 177
        EXPECT_EQ(cells[1], 1);                        // 1 × 255 / 177
        EXPECT_FALSE(map->channels[0]);
    }
}

TEST(MatPreview, SquarePageCellsAreAllOrNothing) {
    MatFixture f;
    f.page(300, 300).pass_start(600).mode(1).line(299).raster(0, 296, 0, {0x00, 0xF0});  // dots 296..299
    f.raster(0, 300, 0, {0x00, 0xFF});  // past the page: ignored
    MatBytes bytes;
    const auto map = coverage(f, bytes);
    ASSERT_TRUE(map);
    const auto& cells = *map->channels[0];
    for (std::uint32_t x = 290; x < 300; ++x) EXPECT_EQ(cells[299 * 300 + x], x >= 296 ? 255 : 0) << x;
}

TEST(MatPreview, RefusesPagesItCannotDraw) {
    struct Case {
        const char* name;
        MatFixture fixture;
        std::uint32_t width, height;
        std::string error;
    };
    const Case cases[] = {
        {"zero width", MatFixture{}.page(0, 600).pass_start(600), 1, 600,
         "malformed packet: page has zero area"},
        {"line on the page's edge",
         MatFixture{}.page(4200, 4800).pass_start(1200).mode(0).line(9600).raster(0, 0, 0, {1}), 630, 720,
         "malformed packet: line index 9600 lies outside the 9600-pixel page"},
        {"raster before a mode", MatFixture{}.page(600, 600).pass_start(600).line(0).raster(0, 0, 0, {1}),
         600, 600,
         "malformed packet: raster record at 0x9e0 precedes any compression mode record, so how to read its "
         "bytes is undefined"},
        {"bad PackBits", MatFixture{}.page(600, 600).pass_start(600).mode(1).line(0).raster(0, 0, 0, {0xFE}),
         600, 600, "malformed packet: packbits run has no byte to repeat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MatBytes bytes = c.fixture.bytes();
        const auto stream = parse_mat_stream(bytes);
        ASSERT_TRUE(stream);
        const auto map = build_coverage_map(stream->records, c.width, c.height);
        ASSERT_FALSE(map);
        EXPECT_EQ(display_d4_packet_error(map.error()), c.error);
    }
}

// The widest page (65535/600 in at 65535 dpi, 7,158,060 dots) puts x × width past 2^32, and many
// overlapping rows put counter × 255 past it.
MatFixture widest_page(std::uint16_t height_600) {
    MatFixture f;
    f.page(65535, height_600).add(0x50, [] {
        MatBytes p = mat_pass_start_payload({}, 600);
        p[6] = p[7] = 0xFF;  // horizontal 65535 dpi
        return p;
    }());
    f.mode(1).line(0);
    return f;
}

// PackBits runs of `count` bytes `value`.
void runs(MatBytes& out, std::size_t count, std::uint8_t value) {
    for (std::size_t left = count; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 128);
        out.push_back(n == 1 ? 0x00 : static_cast<std::uint8_t>(257 - n));
        out.push_back(value);
        left -= n;
    }
}

TEST(MatPreview, LargePagesAndOverlappingPassesAreCountedIn64Bits) {
    {
        // One line: a 720 × 1 picture, cell area 9941. The last 9920 whole-byte dots of the line
        // (from dot 7,148,136) all fall in cell 719; a 32-bit x × 720 puts them near cell 119.
        MatFixture f = widest_page(1);
        MatBytes row;
        runs(row, 893'517, 0x00);
        runs(row, 1'240, 0xFF);
        f.raster(0, 0, 0, row);
        MatBytes bytes;
        const auto map = coverage(f, bytes);
        ASSERT_TRUE(map) << display_d4_packet_error(map.error());
        const auto& k = *map->channels[0];
        ASSERT_EQ(k.size(), 720u);
        EXPECT_EQ(k[719], 254);  // 9920 × 255 / 9941
        EXPECT_EQ(std::count(k.begin(), k.end(), 0), 719);
    }
    {
        // 65535 lines: a 720 × 6 picture, cell area 108,588,764. 1710 rows of 9920 dots on line 0,
        // all in cell (0, 0): 16,963,200 × 255 / 108,588,764 = 39 (a 32-bit product gives 0).
        MatFixture f = widest_page(65535);
        MatBytes row;
        runs(row, 1'240, 0xFF);
        for (int i = 0; i < 1710; ++i) f.raster(1, 0, 0, row);
        MatBytes bytes;
        const auto map = coverage(f, bytes);
        ASSERT_TRUE(map) << display_d4_packet_error(map.error());
        ASSERT_EQ(map->channels[1]->size(), 720u * 6);
        EXPECT_EQ((*map->channels[1])[0], 39);
    }
}

TEST(MatPreview, Pixels) {
    struct Case {
        const char* name;
        std::array<int, 5> kycmw;  // -1: channel absent
        bool dark;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {"full white on dark", {-1, -1, -1, -1, 255}, true, {255, 255, 255}},
        {"no ink on dark", {0, -1, -1, -1, 0}, true, {58, 58, 62}},
        {"nothing on white", {-1, -1, -1, -1, -1}, false, {255, 255, 255}},
        {"full K", {255, -1, -1, -1, -1}, false, {0, 0, 0}},
        {"full C", {-1, -1, 255, -1, -1}, false, {0, 255, 255}},
        {"full M and Y", {-1, 255, -1, 255, -1}, false, {255, 0, 0}},
        {"half Y", {-1, 128, -1, -1, -1}, false, {255, 255, 127}},
        {"full K over white on dark", {255, -1, -1, -1, 255}, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoverageMap map;
        for (std::size_t i = 0; i < 5; ++i)
            if (c.kycmw[i] >= 0) map.channels[i] = MatBytes{static_cast<std::uint8_t>(c.kycmw[i]), 0};
        const MatBytes rgb = render_coverage_rgb(map, 2, 1, c.dark);
        ASSERT_EQ(rgb.size(), 6u);
        EXPECT_EQ((std::array<int, 3>{rgb[0], rgb[1], rgb[2]}), c.rgb);
    }
}

}  // namespace
