// The sheet's PNG encoder: the file libpng, libvips and our own decoder read back is the raster,
// with the resolution in "pHYs" right after IHDR; its bytes are the same on any number of threads;
// and every filter type the row choice can make is decoded back right.
#include "image/sheet_png.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "image/composite.h"
#include "image/decode.h"
#include "image/dpi.h"

namespace quorvex::image {
namespace sheet_png_cases {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
    std::string type;
    Bytes data;
};

// The file's chunks, each checked against its CRC.
std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> out;
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::uint32_t len = be32(&png[pos]);
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &png[pos + 4], len + 4));
        EXPECT_EQ(be32(&png[pos + 8 + len]), crc);
        out.push_back(
            {std::string(png.begin() + static_cast<long>(pos) + 4, png.begin() + static_cast<long>(pos) + 8),
             Bytes(png.begin() + static_cast<long>(pos) + 8,
                   png.begin() + static_cast<long>(pos + 8 + len))});
        pos += len + 12;
    }
    return out;
}

// The filtered scanlines: the IDAT chunks' stream inflated.
Bytes scanlines_of(const Bytes& png) {
    Bytes stream;
    for (const Chunk& c : chunks_of(png)) {
        if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
    }
    const std::uint32_t w = be32(&chunks_of(png)[0].data[0]), h = be32(&chunks_of(png)[0].data[4]);
    Bytes out((std::size_t{w} * 4 + 1) * h);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(size, out.size());
    return out;
}

Bytes read_with_libpng(const Bytes& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    Bytes back(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) return {};
    return back;
}

enum class Fill : std::uint8_t { Photo, Noise, Clear, Edges };

// Pictures that make the row choice take each filter: smooth ramps (Up, Average, Paeth), runs
// across (Sub), noise that compresses to nothing, and a bare, fully transparent canvas.
RgbaRaster picture(std::uint32_t w, std::uint32_t h, Fill fill) {
    RgbaRaster r{w, h, Bytes(std::size_t{w} * h * 4)};
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = r.pixels.data() + (std::size_t{y} * w + x) * 4;
            seed = seed * 1664525u + 1013904223u;
            switch (fill) {
                case Fill::Photo:
                    p[0] = static_cast<std::uint8_t>(x * 2 + y + (seed >> 30));
                    p[1] = static_cast<std::uint8_t>(y * 3 + ((x * y) >> 4));
                    p[2] = static_cast<std::uint8_t>((x + y) / 2 + (x % 7 == 0 ? 40 : 0));
                    p[3] = static_cast<std::uint8_t>(y % 11 == 0 ? 0 : 128 + ((x + y) & 127));
                    break;
                case Fill::Noise:
                    for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(seed >> (8 * c));
                    break;
                case Fill::Clear:
                    break;
                case Fill::Edges:
                    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(((x / 5 + y / 3) % 2) * 200 + y);
                    p[3] = static_cast<std::uint8_t>(x < w / 2 ? 255 : 255 - y);
                    break;
            }
        }
    }
    return r;
}

TEST(SheetPng, DecodesBackToTheRasterWithItsResolutionOnAnyThreadCount) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        Fill fill;
        std::size_t strip_bytes;
    };
    const Case cases[] = {
        {"one pixel", 1, 1, Fill::Photo, sheet_png_strip_bytes},
        {"one strip", 97, 61, Fill::Photo, sheet_png_strip_bytes},
        // a row per strip, so each dictionary reaches back over many strips
        {"strip of one row", 53, 220, Fill::Photo, 1},
        {"strips of a few rows", 301, 190, Fill::Edges, 3000},
        {"noise", 211, 173, Fill::Noise, 20000},
        {"bare", 400, 300, Fill::Clear, 10000},
        {"one column", 1, 500, Fill::Edges, 64},
        // rows longer than the window: the dictionary is part of the row before
        {"wide rows", 9000, 9, Fill::Photo, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaRaster r = picture(c.w, c.h, c.fill);
        const auto png = encode_sheet_png(r, 300, 1, c.strip_bytes);
        ASSERT_TRUE(png) << png.error().message();
        for (const unsigned threads : {2u, 3u, 8u}) {
            const auto again = encode_sheet_png(r, 300, threads, c.strip_bytes);
            ASSERT_TRUE(again);
            EXPECT_TRUE(*again == *png) << threads << " threads";
        }
        // Threads that yield give the same bytes, and the calling thread keeps its priority.
        errno = 0;
        const int nice_before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        ASSERT_EQ(errno, 0);
        const auto yielding = encode_sheet_png(r, 300, 4, c.strip_bytes, SheetPngThreads::Yielding);
        ASSERT_TRUE(yielding);
        EXPECT_TRUE(*yielding == *png);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), nice_before);

        const auto chunks = chunks_of(*png);
        ASSERT_GE(chunks.size(), 5u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[0].data, (Bytes{0, 0, std::uint8_t(c.w >> 8), std::uint8_t(c.w), 0, 0,
                                         std::uint8_t(c.h >> 8), std::uint8_t(c.h), 8, 6, 0, 0, 0}));
        EXPECT_EQ(chunks[1].type, "pHYs");
        EXPECT_EQ(chunks[1].data, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));  // 11811 per metre
        EXPECT_EQ(chunks[2].type, "sRGB");
        for (std::size_t i = 3; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
        EXPECT_EQ(chunks.back().type, "IEND");

        EXPECT_TRUE(read_with_libpng(*png) == r.pixels);
        for (const bool ours : {true, false}) {
            auto image = ours ? decode_image_bytes(*png, ImageFormat::Png)
                              : decode_image_bytes_with_libvips(*png, ImageFormat::Png);
            ASSERT_TRUE(image) << image.error().message();
            EXPECT_TRUE(to_rgba8(*image) == r.pixels) << (ours ? "our decoder" : "libvips");
        }
        const auto dpi = read_embedded_dpi(*png, ImageFormat::Png);
        ASSERT_TRUE(dpi);
        EXPECT_DOUBLE_EQ(dpi->x, 11811 * 0.0254);
    }
}

// The rows of the pictures above take every filter type between them, so the read-back above
// covered each one; a bare row is stored unfiltered.
TEST(SheetPng, RowsTakeEveryFilterType) {
    int seen[5] = {};
    for (const Fill fill : {Fill::Photo, Fill::Edges, Fill::Noise}) {
        const RgbaRaster r = picture(301, 190, fill);
        const auto png = encode_sheet_png(r, 72, 0, 4000);
        ASSERT_TRUE(png);
        const Bytes lines = scanlines_of(*png);
        for (std::size_t y = 0; y < r.height; ++y) {
            const std::uint8_t type = lines[y * (std::size_t{r.width} * 4 + 1)];
            ASSERT_LT(type, 5);
            ++seen[type];
        }
    }
    for (int type = 0; type < 5; ++type) EXPECT_GT(seen[type], 0) << "filter " << type;

    const auto bare = encode_sheet_png(picture(300, 40, Fill::Clear), 72);
    ASSERT_TRUE(bare);
    const Bytes lines = scanlines_of(*bare);
    for (std::size_t y = 0; y < 40; ++y) EXPECT_EQ(lines[y * 1201], 0) << y;
}

TEST(SheetPng, RefusesWhatStampPngPhysRefusesWithItsTexts) {
    const RgbaRaster one = picture(1, 1, Fill::Photo);
    for (const double dpi : {0.0, -3.0, std::nan(""), 0.01, 1e9}) {
        SCOPED_TRACE(dpi);
        const auto ours = encode_sheet_png(one, dpi);
        const auto stamped = stamp_png_phys(one, dpi);
        ASSERT_FALSE(ours);
        ASSERT_FALSE(stamped);
        EXPECT_EQ(ours.error(), stamped.error());
    }
    RgbaRaster short_buffer = picture(4, 4, Fill::Photo);
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_sheet_png(short_buffer, 300).error(),
              AppError::image("raster of 4x4 pixels holds 63 bytes"));
    EXPECT_EQ(encode_sheet_png(RgbaRaster{0, 5, {}}, 300).error(),
              AppError::image("a PNG cannot be 0x5 pixels"));
}

}  // namespace sheet_png_cases
}  // namespace quorvex::image
