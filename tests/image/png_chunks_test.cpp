/*
 * Checks how pHYs chunks are stripped, stamped into an encoded PNG and written when pixels are
 * encoded, and which resolutions are refused with what message. Results are judged by walking the
 * chunk types and by fixed byte offsets; the encoder's output is also decoded with libpng and
 * compared with the source pixels.
 */
#include "image/png_chunks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include "bytes.h"
#include "image/composite.h"
#include "image/dpi.h"

namespace quorvex::image {
namespace {
using namespace testbytes;

// Starts behind the 8-byte signature and steps by data length plus 12. A type is listed as soon as
// its 8 header bytes are present, so a chunk with its data cut short still appears.
std::vector<std::string> chunk_types(const Bytes& png) {
    std::vector<std::string> types;
    for (std::size_t pos = 8; pos + 8 <= png.size();) {
        const std::uint32_t len =
            (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
        types.emplace_back(png.begin() + static_cast<long>(pos) + 4,
                           png.begin() + static_cast<long>(pos) + 8);
        pos += len + 12;
    }
    return types;
}

TEST(PngCrc32, MatchesTheKnownIendChecksum) {
    // The CRC covers type and data; IEND has no data, so these four letters are the whole input.
    const Bytes iend{'I', 'E', 'N', 'D'};
    EXPECT_EQ(png_crc32(iend), 0xAE426082u);
}

TEST(StripPngPhys, RemovesEveryPhysAndKeepsATruncatedTail) {
    Bytes png = png_header(4, 4);
    png_chunk(png, "pHYs", phys(1, 1, 1));
    png_chunk(png, "IDAT", {1, 2, 3});
    png_chunk(png, "pHYs", phys(2, 2, 1));
    png_chunk(png, "IEND", {});
    // Claims 50 data bytes and holds 2. The tail is 10 bytes long, which is the length compared at
    // the end.
    append(png, {0, 0, 0, 50, 't', 'E', 'X', 't', 1, 2});  // a chunk cut short
    const Bytes stripped = strip_png_phys(png);
    EXPECT_EQ(chunk_types(stripped), (std::vector<std::string>{"IHDR", "IDAT", "IEND", "tEXt"}));
    EXPECT_EQ(Bytes(stripped.end() - 10, stripped.end()), Bytes(png.end() - 10, png.end()));
}

TEST(StampDesignPngPhys, PutsOneChunkRightAfterIhdrWithAValidCrc) {
    Bytes png = png_header(4, 4);
    png_chunk(png, "pHYs", phys(1, 1, 1));
    png_chunk(png, "IDAT", {1, 2, 3});
    png_chunk(png, "pHYs", phys(2, 2, 1));
    png_chunk(png, "IEND", {});
    // Both old chunks are stripped first, so the single pHYs in the result is the new one.
    const auto stamped = stamp_design_png_phys(strip_png_phys(png), 300, 300);
    ASSERT_TRUE(stamped) << stamped.error().message();
    EXPECT_EQ(chunk_types(*stamped), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    const Bytes expected_data{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};  // 11811 per metre
    // The chunk starts at 33, after signature and IHDR: length to 36, type from 37, data from 41
    // and CRC from 50. 300 / 0.0254 is about 11811.02, stored as 11811, or 0x2E23.
    EXPECT_EQ(Bytes(stamped->begin() + 41, stamped->begin() + 50), expected_data);
    // Four type bytes and nine data bytes make the 13 covered by the CRC; the length field is not
    // part of it.
    const std::uint32_t crc = png_crc32(std::span<const std::uint8_t>(stamped->data() + 37, 13));
    EXPECT_EQ(
        Bytes(stamped->begin() + 50, stamped->begin() + 54),
        (Bytes{std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)}));
    const auto dpi = read_embedded_dpi(*stamped, ImageFormat::Png);
    ASSERT_TRUE(dpi);
    EXPECT_DOUBLE_EQ(dpi->x, 11811 * 0.0254);
}

TEST(StampDesignPngPhys, Refusals) {
    Bytes not_png(40, 0);
    EXPECT_EQ(stamp_design_png_phys(not_png, 300, 300).error(),
              AppError::message("Encoded processing output is not a valid PNG"));
    Bytes long_ihdr = png_header(4, 4);
    // Offset 11 is the low byte of the IHDR length, so 13 becomes 200, more than the 33-byte file
    // holds.
    long_ihdr[11] = 200;  // IHDR claims 200 bytes
    EXPECT_EQ(stamp_design_png_phys(long_ihdr, 300, 300).error(),
              AppError::message("Encoded processing output has a truncated IHDR chunk"));
    const Bytes png = png_header(4, 4);
    struct Case {
        double x, y;
        const char* shown;
    };
    // 0.001 dpi is about 0.04 per metre and rounds to 0, while 2e9 dpi exceeds 32 bits. The
    // message shows the bad value whichever axis it is on.
    for (const Case& c : {Case{0.001, 300, "0.001"}, Case{300, NAN, "NaN"}, Case{INFINITY, 300, "inf"},
                          Case{-5, 300, "-5"}, Case{2e9, 300, "2000000000"}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(stamp_design_png_phys(png, c.x, c.y).error(),
                  AppError::invalid_input(
                      fmt::format("Cannot record a physical resolution of {} dpi in PNG metadata", c.shown)));
    }
}

RgbaRaster raster(std::uint32_t w, std::uint32_t h) {
    RgbaRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
    return r;
}

TEST(StampPngPhys, EncodesRgbaThatDecodesBackWithItsResolution) {
    RgbaRaster r = raster(3, 2);
    r.pixels[0] = 10;
    // Byte 7 is the alpha of the second pixel. Its colour stays 255, so the comparison at the end
    // also shows that colour under full transparency survives.
    r.pixels[7] = 0;  // second pixel transparent
    const auto png = stamp_png_phys(r, 300);
    ASSERT_TRUE(png) << png.error().message();
    // Index 1 is directly behind IHDR, so the data again starts at offset 41.
    EXPECT_EQ(chunk_types(*png)[1], "pHYs");
    EXPECT_EQ(Bytes(png->begin() + 41, png->begin() + 45), (Bytes{0, 0, 0x2E, 0x23}));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
    // No background is given, so alpha is kept, and stride 0 means rows without padding, matching
    // the layout of r.pixels.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, r.pixels);
}

TEST(StampPngPhys, RefusesResolutionsThatAreNotPositiveOrTooLarge) {
    const RgbaRaster r = raster(1, 1);
    EXPECT_EQ(stamp_png_phys(r, 0).error(),
              AppError::invalid_input("PNG physical resolution must be positive (got 0 DPI)"));
    EXPECT_EQ(stamp_png_phys(r, NAN).error(),
              AppError::invalid_input("PNG physical resolution must be positive (got NaN DPI)"));
    // 0.01 is positive, so it passes the first check, but about 0.39 per metre rounds to 0. At the
    // other end, 1e9 dpi is about 3.9e10 per metre, too large for 32 bits.
    EXPECT_EQ(stamp_png_phys(r, 0.01).error(),
              AppError::invalid_input("0.01 DPI cannot be represented as PNG pixels-per-metre"));
    EXPECT_EQ(stamp_png_phys(r, 1e9).error(),
              AppError::invalid_input("1000000000 DPI cannot be represented as PNG pixels-per-metre"));
}

}  // namespace
}  // namespace quorvex::image
