/*
 * Feeds hand-built PNG, JPEG and TIFF bytes to the resolution readers and checks the dots per inch
 * they report, or that they report nothing. Where a rational's offset is needed, the structure is
 * built twice: the first call only yields the offset, and the second puts it into the entries.
 */
#include "image/dpi.h"

#include <gtest/gtest.h>

#include "bytes.h"

namespace quorvex::image {
namespace {
using namespace testbytes;

constexpr double tolerance = 1e-9;

Bytes png_with_phys(std::uint32_t ppm, std::uint8_t unit) {
    Bytes png = png_header(2, 2);
    png_chunk(png, "pHYs", phys(ppm, ppm, unit));
    png_chunk(png, "IEND", {});
    return png;
}

TEST(ReadEmbeddedDpi, PngPhysInMetresIsReadAndOtherUnitsAreNot) {
    // 11811 dots per metre × 0.0254 is 299.9994, so the result is not rounded to 300.
    const auto dpi = read_embedded_dpi(png_with_phys(11811, 1), ImageFormat::Png);
    ASSERT_TRUE(dpi);
    EXPECT_NEAR(dpi->x, 299.9994, tolerance);
    EXPECT_NEAR(dpi->y, 299.9994, tolerance);
    // Unit 0 gives only an aspect ratio, and a density of 0 is no resolution even in metres.
    EXPECT_FALSE(read_embedded_dpi(png_with_phys(11811, 0), ImageFormat::Png));
    EXPECT_FALSE(read_embedded_dpi(png_with_phys(0, 1), ImageFormat::Png));
}

TEST(ReadEmbeddedDpi, PngStopsAtIendAndRefusesShortOrTruncatedPhys) {
    Bytes after_iend = png_header(2, 2);
    png_chunk(after_iend, "IEND", {});
    // This chunk is well formed, so only its place behind IEND can make it ignored.
    png_chunk(after_iend, "pHYs", phys(11811, 11811, 1));
    EXPECT_FALSE(read_embedded_dpi(after_iend, ImageFormat::Png));

    Bytes wrong_length = png_header(2, 2);
    Bytes ten = phys(11811, 11811, 1);
    // The first nine bytes are still a valid pHYs; the tenth makes the chunk length wrong.
    ten.push_back(0);
    png_chunk(wrong_length, "pHYs", ten);
    EXPECT_FALSE(read_embedded_dpi(wrong_length, ImageFormat::Png));

    Bytes truncated = png_with_phys(11811, 1);
    truncated.resize(png_header(2, 2).size() + 12);  // pHYs header and 4 data bytes
    EXPECT_FALSE(read_embedded_dpi(truncated, ImageFormat::Png));
}

// With end false the closing marker is left off, so a caller can append further segments by hand.
Bytes jpeg(std::initializer_list<std::pair<std::uint8_t, Bytes>> segments, bool end = true) {
    Bytes out{0xFF, 0xD8};
    for (const auto& [marker, payload] : segments) jpeg_segment(out, marker, payload);
    if (end) append(out, {0xFF, 0xD9});
    return out;
}

// Holds a horizontal resolution and a unit but no vertical one, so the equal y values expected
// below come from x.
Bytes exif(std::uint32_t x_num, std::uint32_t x_den, std::uint16_t unit) {
    std::uint32_t base = 0;
    // The result is dropped, as only base is wanted. It depends on the number of entries, so both
    // calls must list the same number: here two, giving 38.
    tiff_le({{282, 5, 1, 0}, {296, 3, 1, unit}}, {{x_num, x_den}}, &base);
    Bytes tiff = tiff_le({{282, 5, 1, base}, {296, 3, 1, unit}}, {{x_num, x_den}});
    Bytes p;
    append(p, std::string_view("Exif\0\0", 6));
    p.insert(p.end(), tiff.begin(), tiff.end());
    return p;
}

TEST(ReadEmbeddedDpi, JpegCases) {
    struct Case {
        const char* name;
        Bytes data;
        std::optional<double> x, y;
    };
    // The Exif part would give 72 by itself, as a case below shows, so the empty result is due to
    // the broken segment behind it.
    Bytes truncated_tail = jpeg({{0xE0, jfif(0, 1, 1)}, {0xE1, exif(72, 1, 2)}}, false);
    append(truncated_tail, {0xFF, 0xE2, 0x00, 0x40, 1, 2});  // claims 62 bytes, holds 2
    // Dots per centimetre are multiplied by 2.54, so 100 becomes 254. The order cases fix the
    // precedence: a second Exif does not replace the first, but a usable JFIF after Exif does.
    const Case cases[] = {
        {"jfif dots per inch", jpeg({{0xE0, jfif(1, 300, 200)}}), 300, 200},
        {"jfif dots per cm", jpeg({{0xE0, jfif(2, 100, 100)}}), 254, 254},
        {"jfif units 0 then exif 72/1 inch", jpeg({{0xE0, jfif(0, 1, 1)}, {0xE1, exif(72, 1, 2)}}), 72, 72},
        {"jfif units 1 density 0 keeps walking", jpeg({{0xE0, jfif(1, 0, 0)}, {0xE1, exif(150, 1, 2)}}), 150,
         150},
        {"first good result wins over later exif", jpeg({{0xE1, exif(72, 1, 2)}, {0xE1, exif(600, 1, 2)}}),
         72, 72},
        {"jfif after exif replaces it", jpeg({{0xE1, exif(72, 1, 2)}, {0xE0, jfif(1, 96, 96)}}), 96, 96},
        {"segment past the end discards earlier exif", truncated_tail, std::nullopt, std::nullopt},
        {"scan ends the walk", jpeg({{0xDA, Bytes(4)}, {0xE0, jfif(1, 300, 300)}}), std::nullopt,
         std::nullopt},
        {"not a jpeg", Bytes{0xFF, 0xD9, 0xFF, 0xE0}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dpi = read_embedded_dpi(c.data, ImageFormat::Jpeg);
        // A mismatch ends the test here, so the values below are read only when both sides have
        // one.
        ASSERT_EQ(dpi.has_value(), c.x.has_value());
        if (dpi) {
            EXPECT_NEAR(dpi->x, *c.x, tolerance);
            EXPECT_NEAR(dpi->y, *c.y, tolerance);
        }
    }
}

TEST(ReadTiffResolution, UnitsDefaultsAndBounds) {
    std::uint32_t base = 0;
    tiff_le({{282, 5, 1, 0}, {296, 3, 1, 3}}, {{300, 1}}, &base);
    const auto cm = read_tiff_resolution(tiff_le({{282, 5, 1, base}, {296, 3, 1, 3}}, {{300, 1}}));
    ASSERT_TRUE(cm);
    // Unit 3 is the centimetre: 300 × 2.54 = 762. Without a vertical entry, y takes the value of
    // x.
    EXPECT_NEAR(cm->x, 762, tolerance);
    EXPECT_NEAR(cm->y, 762, tolerance);

    // Only the layout matters in this first pass, so its 600/2 need not match the 601/2 used
    // below. The second rational lies 8 bytes after the first.
    tiff_le({{282, 5, 1, 0}, {283, 5, 1, 0}}, {{300, 1}, {600, 2}}, &base);
    const auto both =
        read_tiff_resolution(tiff_le({{282, 5, 1, base}, {283, 5, 1, base + 8}}, {{300, 1}, {601, 2}}));
    ASSERT_TRUE(both);
    EXPECT_NEAR(both->x, 300, tolerance);  // no unit: inches
    EXPECT_NEAR(both->y, 300.5, tolerance);

    tiff_le({{282, 5, 1, 0}}, {{300, 1}}, &base);
    EXPECT_FALSE(
        read_tiff_resolution(tiff_le({{282, 5, 1, base}, {296, 3, 1, 1}}, {{300, 1}})));  // unit "none"
    EXPECT_FALSE(read_tiff_resolution(tiff_le({{282, 5, 1, base + 400}}, {{300, 1}})));   // points outside
    EXPECT_FALSE(read_tiff_resolution(tiff_le({{282, 5, 1, base}}, {{300, 0}})));         // zero denominator
    EXPECT_FALSE(read_tiff_resolution(tiff_le({{283, 5, 1, base}}, {{300, 1}})));         // Y without X
    EXPECT_FALSE(read_tiff_resolution(tiff_le({}, {})));                                  // no entries
    Bytes short_ifd = tiff_le({{282, 5, 1, base}}, {{300, 1}});
    // The entry spans bytes 10 to 21, so the cut leaves 6 of its 12.
    short_ifd.resize(16);  // the entry runs past the data
    EXPECT_FALSE(read_tiff_resolution(short_ifd));
}

TEST(ReadEmbeddedDpi, FormatsWithoutResolutionGiveNone) {
    // The bytes carry a readable PNG resolution, so it is the format passed in that makes the
    // result empty.
    const Bytes any = png_with_phys(11811, 1);
    for (ImageFormat f : {ImageFormat::Gif, ImageFormat::WebP, ImageFormat::Bmp}) {
        EXPECT_FALSE(read_embedded_dpi(any, f));
    }
}

}  // namespace
}  // namespace quorvex::image
