/*
 * Runs artwork imports on generated pictures and compares the returned record, the files in the
 * store folder and the database rows with known answers. import_artwork_from_path() writes only
 * the store folder, so tests that need a row insert the record themselves; the imports that take
 * the artwork service insert it on their own. Refused and failed imports are also checked for what
 * they leave behind. The sweep tests build on a finished import: the row goes in first, then
 * folders are aged or renamed, and then the sweep runs.
 */
#include "artwork/store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/digest.h"
#include "db/artwork_repo.h"
#include "db/connection.h"
#include "image/bytes.h"
#include "image/decode.h"
#include "image/png_chunks.h"
#include "image/sheet_png.h"
#include "pictures.h"
#include "testing/file_size_limit.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

// PNG stores whole pixels per metre, so a resolution does not come back exactly: 300 dpi becomes
// 11811 per metre, which is 299.9994 dpi.
constexpr double dpi_tolerance = 0.01;

// A JPEG without metadata, with the given segments put right after its start marker.
Bytes jpeg_with(std::initializer_list<std::pair<std::uint8_t, Bytes>> segments) {
    // Saved without metadata, so that the resolution a reader finds is the one given in the
    // segments.
    Bytes jpeg = save(picture(40, 30, 3), ".jpg", vips::VImage::option()->set("strip", true));
    Bytes head{0xFF, 0xD8};
    for (const auto& [marker, payload] : segments) image::testbytes::jpeg_segment(head, marker, payload);
    // Drops the encoder's own two-byte start marker, because head already begins with one.
    jpeg.erase(jpeg.begin(), jpeg.begin() + 2);
    jpeg.insert(jpeg.begin(), head.begin(), head.end());
    return jpeg;
}

// An EXIF payload that states 72 per inch. It holds only the horizontal resolution (tag 282) and
// the unit (tag 296, where 2 means inch), yet the import is expected to report 72 on both axes.
Bytes exif_72_per_inch() {
    // A rational takes 8 bytes and does not fit into a tag's 4-byte value field, which holds an
    // offset instead. The first tiff_le() call is made only to learn that offset, and the second
    // writes it into the entry.
    std::uint32_t base = 0;
    image::testbytes::tiff_le({{282, 5, 1, 0}, {296, 3, 1, 2}}, {{72, 1}}, &base);
    Bytes payload;
    // The length is given because the text contains zero bytes: without it the view would end
    // after "Exif".
    image::testbytes::append(payload, std::string_view("Exif\0\0", 6));
    // Built apart from the prefix, since offsets in a TIFF block count from the block's own first
    // byte.
    const Bytes tiff = image::testbytes::tiff_le({{282, 5, 1, base}, {296, 3, 1, 2}}, {{72, 1}});
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

// A picture the import must take, with the values its record and its folder must show. The test of
// original paths uses the same list.
struct Accepted {
    const char* name;
    Bytes bytes;
    const char* format;
    // The name of the original in the artwork's folder. It follows from the format found in the
    // bytes and not from the source file's name.
    const char* stored;
    std::uint32_t width, height;
    // Empty when the file states no resolution. The record then holds 300 and marks it as assumed.
    std::optional<double> dpi;
    // Whether the picture really has transparency, not whether it has an alpha channel: the opaque
    // RGBA cases expect false.
    bool has_alpha;
};

std::vector<Accepted> accepted_cases() {
    const vips::VImage rgb = picture(40, 30, 3);
    const vips::VImage rgba = picture(40, 30, 4);
    // Keeps the three colour bands and adds an alpha of 128 throughout, so the transparency does
    // not depend on what picture() puts into a fourth band.
    vips::VImage see_through =
        rgba.extract_band(0, vips::VImage::option()->set("n", 3)).bandjoin_const({128});
    // The PNG cases "without pHYs" go through strip_png_phys() so that they state no resolution.
    // In the EXIF case the JFIF segment has unit 0, which gives an aspect ratio and no density, so
    // the 72 must come from EXIF. The first three entries are also used by position in the test of
    // original paths.
    return {
        {"png 8-bit rgb with pHYs", save(at_dpi(rgb, 300), ".png"), "PNG", "original.png", 40, 30, 299.9994,
         false},
        {"png 8-bit rgba without pHYs", image::strip_png_phys(save(see_through, ".png")), "PNG",
         "original.png", 40, 30, std::nullopt, true},
        {"png 8-bit rgba, all opaque", image::strip_png_phys(save(rgba, ".png")), "PNG", "original.png", 40,
         30, std::nullopt, false},
        {"png 16-bit grey with pHYs", save(at_dpi(picture(40, 30, 1, VIPS_FORMAT_USHORT), 600), ".png"),
         "PNG", "original.png", 40, 30, 600, false},
        {"png 16-bit rgba", image::strip_png_phys(save(picture(40, 30, 4, VIPS_FORMAT_USHORT), ".png")),
         "PNG", "original.png", 40, 30, std::nullopt, false},
        {"jpeg with jfif density", jpeg_with({{0xE0, image::testbytes::jfif(1, 300, 300)}}), "JPEG",
         "original.jpg", 40, 30, 300, false},
        {"jpeg with exif resolution",
         jpeg_with({{0xE0, image::testbytes::jfif(0, 1, 1)}, {0xE1, exif_72_per_inch()}}), "JPEG",
         "original.jpg", 40, 30, 72, false},
        {"jpeg without resolution", jpeg_with({}), "JPEG", "original.jpg", 40, 30, std::nullopt, false},
        {"tiff", save(at_dpi(rgb, 300), ".tif"), "TIFF", "original.tif", 40, 30, 300, false},
        {"webp", save(see_through, ".webp", vips::VImage::option()->set("lossless", true)), "WEBP",
         "original.webp", 40, 30, std::nullopt, true},
        {"gif", save(rgb, ".gif"), "GIF", "original.gif", 40, 30, std::nullopt, false},
        {"bmp", save(rgb, ".bmp"), "BMP", "original.bmp", 40, 30, std::nullopt, false},
    };
}

TEST(ImportArtworkFromPath, EveryAcceptedFormat) {
    testing::TempDir dir;
    for (const Accepted& c : accepted_cases()) {
        SCOPED_TRACE(c.name);
        // The extension says nothing about the format, so the import has to recognise it from the
        // bytes. The file is overwritten for each case, while the store keeps filling.
        const fs::path source = dir / "source.bin";
        write_file(source, c.bytes);
        const auto record = import_artwork_from_path(source, dir / "store");
        ASSERT_TRUE(record) << record.error().message();
        EXPECT_EQ(record->format, c.format);
        EXPECT_EQ(record->width_px, c.width);
        EXPECT_EQ(record->height_px, c.height);
        EXPECT_EQ(record->dpi_assumed, !c.dpi);
        EXPECT_NEAR(record->dpi_x, c.dpi.value_or(300.0), dpi_tolerance);
        EXPECT_NEAR(record->dpi_y, c.dpi.value_or(300.0), dpi_tolerance);
        EXPECT_EQ(record->has_alpha, c.has_alpha);
        // Size and hash are those of the file as it came, not of decoded pixels.
        EXPECT_EQ(record->file_size_bytes, c.bytes.size());
        EXPECT_EQ(record->sha256, sha256_hex(c.bytes));
        EXPECT_EQ(record->file_name, "source.bin");
        EXPECT_EQ(record->source_path, source.string());
        const fs::path folder = dir / "store" / record->id;
        // The original is kept byte for byte, whatever the thumbnail and the preview are converted
        // to.
        EXPECT_EQ(read_file(folder / c.stored), c.bytes);
        EXPECT_EQ(record->thumb_path, (folder / "thumb.png").string());
        // A PNG of this size serves as its own preview, and no second file is written. The other
        // formats get a preview.png, so that the preview is a PNG in either case.
        const bool png = std::string(c.format) == "PNG";
        EXPECT_EQ(record->preview_path, (folder / (png ? c.stored : "preview.png")).string());
        EXPECT_EQ(fs::exists(folder / "preview.png"), !png);
        ASSERT_TRUE(record->pure_white);
        // Pixels with alpha 128 count as visible like opaque ones, so the number is 1200 in all
        // the cases.
        EXPECT_EQ(record->pure_white->non_transparent_px, 40u * 30u);
        EXPECT_EQ(record->pure_white->near_white_min, 250);
    }
}

TEST(ImportArtworkFromPath, Refusals) {
    testing::TempDir dir;
    // A valid PNG, used under names such as art.pdf: there the extension alone is enough for a
    // refusal.
    const Bytes png = save(picture(4, 4, 3), ".png");
    const std::string layered_tail =
        " import is not supported: vector and layered formats (PSD, PDF, SVG, EPS, AI) are not imported. "
        "Export the artwork as a flattened PNG or TIFF at print resolution and import that file instead.";
    const std::string phase_tail =
        " import is not supported. Supported formats: PNG, JPEG, TIFF, BMP, GIF, WebP.";
    // The long run of spaces puts the svg tag more than 1100 bytes into the file, beyond the part
    // that is searched for it. The answer is then "unrecognized", while drawing.xml with its tag
    // near the start is named as SVG.
    const std::string svg_far = "  \n<?xml version=\"1.0\"?>" + std::string(1100, ' ') + "<svg/>";
    // The start of an ISO media file: a box length of 28 in big-endian order, then the box type
    // "ftyp" and the brand "avif". The rest is padded with zeros, since the brand is enough to
    // name the format.
    Bytes avif{0, 0, 0, 0x1C};
    image::testbytes::append(avif, "ftypavif");
    avif.resize(64);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
    // The name and the content can each lead to a refusal. PDF data is called PDF in doc.bin but
    // Illustrator in logo.AI, so the extension takes precedence there, and its case does not
    // matter. The TGA has no signature to recognise and gets the general message, which names the
    // file.
    const Case cases[] = {
        {"empty.png", {}, "Invalid input: File is empty: " + (dir / "empty.png").string()},
        {"logo.AI", text("%PDF-1.4"), "Unsupported: Adobe Illustrator (AI)" + layered_tail},
        {"art.pdf", png, "Unsupported: PDF" + layered_tail},
        {"layers.bin", text("8BPS\1\0"), "Unsupported: Adobe Photoshop (PSD)" + layered_tail},
        {"layers.psb", png, "Unsupported: Adobe Photoshop (PSD)" + layered_tail},
        {"doc.bin", text("%PDF-1.7"), "Unsupported: PDF" + layered_tail},
        {"print.bin", text("%!PS-Adobe"), "Unsupported: EPS/PostScript" + layered_tail},
        {"dos.bin", Bytes{0xC5, 0xD0, 0xD3, 0xC6, 0}, "Unsupported: EPS/PostScript" + layered_tail},
        {"vector.svgz", png, "Unsupported: SVG" + layered_tail},
        {"drawing.xml", text(" \t\n<?xml version=\"1.0\"?><svg/>"), "Unsupported: SVG" + layered_tail},
        {"far.xml", text(svg_far),
         "Unsupported: Unrecognized image data in \"far.xml\". Supported formats: PNG, JPEG, TIFF, BMP, GIF, "
         "WebP."},
        {"image.tga", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0},
         "Unsupported: Unrecognized image data in \"image.tga\". Supported formats: PNG, JPEG, TIFF, BMP, "
         "GIF, WebP."},
        {"image.qoi", text("qoif\0\0\0\4"), "Unsupported: Qoi" + phase_tail},
        {"photo.avif", avif, "Unsupported: Avif" + phase_tail},
        {"icon.ico", Bytes{0, 0, 1, 0, 1, 0}, "Unsupported: Ico" + phase_tail},
        {"scan.pgm", text("P5\n1 1\n255\n\0"), "Unsupported: Pnm" + phase_tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        const auto r = import_artwork_from_path(dir / c.name, dir / "store");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // These refusals come before the store is touched: not even its folder is created.
    EXPECT_FALSE(fs::exists(dir / "store"));
}

TEST(ImportArtworkFromPath, ACorruptOrOversizedPictureIsAnImageErrorAndLeavesNoFolder) {
    testing::TempDir dir;
    // Noise hardly compresses, so half of the file still holds a complete header and a good part
    // of the pixel data. The format is recognised and the failure comes while decoding.
    Bytes truncated = save(vips::VImage::gaussnoise(64, 64).cast(VIPS_FORMAT_UCHAR), ".png");
    truncated.resize(truncated.size() / 2);
    write_file(dir / "cut.png", truncated);
    const auto cut = import_artwork_from_path(dir / "cut.png", dir / "store");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind(), AppError::Kind::Image);

    // 20000 × 20000 RGBA at 16 bits would need 3.2 GB: refused from the header alone.
    Bytes huge = image::testbytes::png_header(20000, 20000);
    // Byte 24 is the bit depth in the IHDR chunk: 8 bytes of signature, 4 of length, 4 of type and
    // 4 each for width and height come before it.
    huge[24] = 16;
    // The checksum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored high byte first at offsets 29 to 32. It must match the changed depth, or the file
    // could be refused for a bad checksum instead of its size.
    const std::uint32_t crc = image::png_crc32(std::span<const std::uint8_t>(huge.data() + 12, 17));
    huge[29] = std::uint8_t(crc >> 24), huge[30] = std::uint8_t(crc >> 16), huge[31] = std::uint8_t(crc >> 8),
    huge[32] = std::uint8_t(crc);
    // 16 bytes of data in place of 3.2 GB: the message about memory shows that the size was judged
    // before the data was found too short.
    image::testbytes::png_chunk(huge, "IDAT", Bytes(16, 0));
    write_file(dir / "huge.png", huge);
    const auto big = import_artwork_from_path(dir / "huge.png", dir / "store");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "Image error: Memory limit exceeded");
    // Whether the store folder itself was created is left open; what matters is that no artwork
    // folder remains in it.
    EXPECT_TRUE(!fs::exists(dir / "store") || fs::is_empty(dir / "store"));
}

// A store write that fails part-way (the process's file-size limit, which binds root too)
// takes the new artwork folder with it.
TEST(ImportArtworkFromPath, AFailedWriteOfTheStoredFilesRemovesTheNewFolder) {
    testing::TempDir dir;
    const Bytes png = save(vips::VImage::gaussnoise(64, 64).cast(VIPS_FORMAT_UCHAR), ".png");
    // The file must be larger than the limit set below, or storing the original would succeed.
    ASSERT_GT(png.size(), 1024u);
    write_file(dir / "art.png", png);
    fs::create_directory(dir / "store");
    // The lambda confines the limit to the import. The source file and the store folder are made
    // before it, and the checks after it run without it.
    const auto r = [&] {
        testing::FileSizeLimit limit(1024);
        EXPECT_TRUE(limit.ok());
        return import_artwork_from_path(dir / "art.png", dir / "store");
    }();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io) << r.error().message();
    // The system's own text for exceeding the file-size limit. It shows that the import failed for
    // this reason and not for some other write error.
    EXPECT_NE(r.error().message().find("File too large"), std::string::npos) << r.error().message();
    EXPECT_TRUE(fs::is_empty(dir / "store"));
}

TEST(ImportArtworkFromPath, ThumbnailAndPreviewSizes) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        Shape thumb;
        // Empty when no preview.png may be written because the PNG itself is the preview.
        std::optional<Shape> preview;
    };
    // The longer side is fitted into 512 for the thumbnail and 2048 for the preview. 600 × 400
    // gives 400 × 512 / 600 = 341 rows; 3000 × 20 gives 3 rows and, for the preview, 20 × 2048 /
    // 3000 = 14. A side does not fall below 1, as the 5000 × 1 picture shows. The number of bands
    // and the 16-bit depth are kept. The JPEG gets a preview at full size, because it needs one in
    // PNG form.
    const Case cases[] = {
        {"600x400.png", save(picture(600, 400, 3), ".png"), {512, 341, 3, VIPS_FORMAT_UCHAR}, std::nullopt},
        {"600x400.jpg",
         save(picture(600, 400, 3), ".jpg"),
         {512, 341, 3, VIPS_FORMAT_UCHAR},
         Shape{600, 400, 3, VIPS_FORMAT_UCHAR}},
        {"5000x1.png",
         save(picture(5000, 1, 4), ".png"),
         {512, 1, 4, VIPS_FORMAT_UCHAR},
         Shape{2048, 1, 4, VIPS_FORMAT_UCHAR}},
        {"16-bit grey.png",
         save(picture(3000, 20, 1, VIPS_FORMAT_USHORT), ".png"),
         {512, 3, 1, VIPS_FORMAT_USHORT},
         Shape{2048, 14, 1, VIPS_FORMAT_USHORT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        const auto r = import_artwork_from_path(dir / c.name, dir / "store");
        ASSERT_TRUE(r) << r.error().message();
        const Shape thumb = shape_of(*r->thumb_path);
        EXPECT_EQ(std::tie(thumb.width, thumb.height, thumb.bands, thumb.format),
                  std::tie(c.thumb.width, c.thumb.height, c.thumb.bands, c.thumb.format));
        const fs::path preview = dir / "store" / r->id / "preview.png";
        // Checked in both directions: a preview that should not exist fails as well as a missing
        // one.
        ASSERT_EQ(fs::exists(preview), c.preview.has_value());
        if (c.preview) {
            const Shape p = shape_of(preview);
            EXPECT_EQ(std::tie(p.width, p.height, p.bands, p.format),
                      std::tie(c.preview->width, c.preview->height, c.preview->bands, c.preview->format));
        }
    }
}

TEST(ImportArtworkFromPath, PureWhiteCensus) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        vips::VImage image;
        bool has_alpha;
        // In order: visible pixels, pure white ones, near-white ones, and the lowest channel value
        // that counts as near white.
        models::ArtworkPureWhite census;
    };
    // The left half is painted near white and then its first two columns dark. Of 100 visible
    // pixels, columns 5 to 9 are pure white (50) and columns 2 to 4 near white (30).
    vips::VImage mixed = constant(10, 10, {255, 255, 255}).insert(constant(5, 10, {251, 250, 255}), 0, 0);
    mixed = mixed.insert(constant(2, 10, {10, 20, 30}), 0, 0);
    // Alpha 1 already makes a pixel visible, and it then counts by its colour alone. Alpha 0 drops
    // it from all three counts, although its colour is white. A single grey band is judged like
    // three equal channels.
    const Case cases[] = {
        {"fully transparent", constant(10, 10, {255, 255, 255, 0}), true, {0, 0, 0, 250}},
        {"alpha 1 everywhere", constant(10, 10, {255, 255, 255, 1}), true, {100, 100, 0, 250}},
        {"grey 252", constant(10, 10, {252}), false, {100, 0, 100, 250}},
        {"white, near white and dark", mixed, false, {100, 50, 30, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "c.png", save(c.image, ".png"));
        const auto r = import_artwork_from_path(dir / "c.png", dir / "store");
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->has_alpha, c.has_alpha);
        EXPECT_EQ(r->pure_white, c.census);
    }
}

// How the import handles three awkward kinds of picture.
TEST(ImportArtworkFromPath, FloatCmykAndAnimatedPictures) {
    testing::TempDir dir;
    // 32-bit float TIFF (0..1): measured as 8-bit, thumbnail written at 16 bits.
    write_file(dir / "float.tif", save(picture(64, 8, 3, VIPS_FORMAT_FLOAT), ".tif"));
    const auto flt = import_artwork_from_path(dir / "float.tif", dir / "store");
    ASSERT_TRUE(flt) << flt.error().message();
    // The picture is 8 rows high and 1.0 becomes 255, so that column gives one pure white pixel
    // per row.
    EXPECT_EQ(flt->pure_white->pure_white_px, 8u);  // the last column is 1.0
    const Shape flt_thumb = shape_of(*flt->thumb_path);
    // PNG has no floating-point samples; 16 bits is the deepest form it offers.
    EXPECT_EQ(flt_thumb.format, VIPS_FORMAT_USHORT);
    EXPECT_EQ(flt_thumb.bands, 3);

    // CMYK JPEG: converted to sRGB through libvips's CMYK profile; no ink is white.
    vips::VImage cmyk = constant(32, 32, {0, 0, 0, 0}).insert(constant(16, 32, {255, 0, 0, 0}), 0, 0);
    // Four bands alone do not say what they mean. The tag makes the saver write them as inks.
    cmyk = cmyk.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    write_file(dir / "cmyk.jpg", save(cmyk, ".jpg", vips::VImage::option()->set("Q", 100)));
    const auto jpg = import_artwork_from_path(dir / "cmyk.jpg", dir / "store");
    ASSERT_TRUE(jpg) << jpg.error().message();
    EXPECT_FALSE(jpg->has_alpha);
    EXPECT_EQ(shape_of(*jpg->thumb_path).bands, 3);
    // The half without ink has 16 × 32 = 512 pixels. Pure and near white are added together and
    // the bound is lower, so the test does not depend on the exact white that the profile and the
    // JPEG compression produce.
    EXPECT_GT(jpg->pure_white->pure_white_px + jpg->pure_white->near_white_px, 400u);  // the un-inked half

    // Animated GIF: the first frame is measured; the original keeps every frame.
    vips::VImage frames =
        constant(8, 16, {255, 255, 255}).copy(vips::VImage::option()->set("page-height", 8));
    // A strip 16 rows high with a page height of 8 is two frames, one above the other. The upper,
    // first frame stays white and the second is black.
    frames = frames.insert(constant(8, 8, {0, 0, 0}), 0, 8);
    frames.set("page-height", 8);
    const Bytes gif = save(frames, ".gif");
    write_file(dir / "anim.gif", gif);
    const auto anim = import_artwork_from_path(dir / "anim.gif", dir / "store");
    ASSERT_TRUE(anim) << anim.error().message();
    EXPECT_EQ(anim->height_px, 8u);
    // 8 × 8 pixels of the white frame. Reading both frames as one picture would have given a
    // height of 16.
    EXPECT_EQ(anim->pure_white->pure_white_px, 64u);
    EXPECT_EQ(read_file(dir / "store" / anim->id / "original.gif"), gif);
}

TEST(ImportArtworkFromMemory, StoresInsertsAndCleansUp) {
    DataDir data;
    const Bytes png = save(picture(30, 20, 4), ".png");
    const fs::path staging = data.dir / "staging";
    const auto r = import_artwork_from_memory(*data.artwork, staging, "my..design.png", png);
    ASSERT_TRUE(r) << r.error().message();
    // The bytes pass through the staging folder on their way into the store, and a successful
    // import removes it.
    EXPECT_FALSE(fs::exists(staging));
    // Two dots inside a name are harmless and stay. It is ".." as the whole name that is refused
    // in the next test.
    EXPECT_EQ(r->file_name, "my..design.png");
    // The source path names the stored original, because the staged file no longer exists.
    EXPECT_EQ(r->source_path, (data.store() / r->id / "original.png").string());
    const auto found = db::find_artwork_by_sha256(data.ctx->db, sha256_hex(png));
    // Two questions in turn: whether the query worked, and whether it found a row.
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    // The whole record is compared, so a field lost on its way through the database would show
    // here.
    EXPECT_EQ(**found, *r);
}

TEST(ImportArtworkFromMemory, RefusesNamesThatLeaveTheStagingFolder) {
    DataDir data;
    const Bytes png = save(picture(3, 3, 3), ".png");
    // Names with a folder part, the two special folder names and the empty name: none of them is a
    // plain file name inside the staging folder.
    for (const char* name : {"../escape.png", "a/b.png", "..", ".", ""}) {
        SCOPED_TRACE(name);
        const fs::path staging = data.dir / "staging";
        const auto r = import_artwork_from_memory(*data.artwork, staging, name, png);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
        // The name is checked before anything is written, so neither the staging folder nor the
        // store comes into being.
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_FALSE(fs::exists(data.dir / "escape.png"));
    }
    EXPECT_FALSE(fs::exists(data.store()));
}

TEST(ImportArtworkFromMemory, AFailedInsertRemovesTheNewFolder) {
    DataDir data;
    // Without the artwork table the insert fails after the files have already been stored, which
    // is the moment this test is about.
    ASSERT_TRUE(data.ctx->db.lock()->execute_batch("DROP TABLE jobs; DROP TABLE artwork;"));
    const auto r = import_artwork_from_memory(*data.artwork, data.dir / "staging", "a.png",
                                              save(picture(3, 3, 3), ".png"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
    // The store folder itself stays; the new artwork's folder inside it is removed, and so is the
    // staging folder.
    EXPECT_TRUE(fs::is_empty(data.store()));
    EXPECT_FALSE(fs::exists(data.dir / "staging"));
}

// An RGBA canvas with clear, partly and fully opaque areas and a near-white patch, as sheets have.
image::RgbaRaster sheet_canvas(std::uint32_t w, std::uint32_t h) {
    image::RgbaRaster r{w, h, Bytes(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = r.pixels.data() + (std::size_t{y} * w + x) * 4;
            // The first 10 of every 50 columns are near white (255, 252, 255). The others get
            // values that wrap at 256 and vary with x and y, so shifted or swapped pixels would
            // show.
            const bool white = x % 50 < 10;
            p[0] = white ? 255 : static_cast<std::uint8_t>(x * 7);
            p[1] = white ? 252 : static_cast<std::uint8_t>(y * 3);
            p[2] = white ? 255 : static_cast<std::uint8_t>(x ^ y);
            // Blocks of 13 × 9 pixels, of which one in four along a row is clear. Clear pixels
            // keep their colour values, so a path that dropped or changed hidden colours would
            // store different bytes. Elsewhere alpha rises from 40 towards 255.
            p[3] = (x / 13 + y / 9) % 4 == 0
                       ? 0
                       : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, 40 + x + y));
        }
    }
    return r;
}

// Given the pixels a PNG was encoded from, the import stores what it stores from the bytes alone:
// the same record (but for its id, paths and time) and the same original, thumbnail and preview.
// Pixels that do not match the file's layout are left aside and the file is decoded as before.
TEST(ImportEncodedPng, StoresWhatTheBytesAloneWouldStore) {
    struct Case {
        const char* name;
        Bytes png;
        image::RgbaRaster pixels;
    };
    // The small sheet fits both limits. The wide one exceeds 2048 and therefore needs a preview of
    // its own.
    const image::RgbaRaster small = sheet_canvas(120, 90), wide = sheet_canvas(2100, 24);
    // Uses EXPECT because a lambda that returns a value cannot use ASSERT. After a failure it
    // returns empty bytes, and the imports below then fail too.
    const auto sheet_png = [](const image::RgbaRaster& r) {
        auto png = image::encode_sheet_png(r, 300);
        EXPECT_TRUE(png);
        return png ? *png : Bytes{};
    };
    // The loop below relies on this order: the first two match their pixels, the others differ in
    // size, in depth or in format.
    const Case cases[] = {
        {"small sheet", sheet_png(small), small},
        {"sheet with a preview", sheet_png(wide), wide},
        {"pixels of another size", sheet_png(small), sheet_canvas(90, 120)},
        {"16-bit file", save(picture(120, 90, 4, VIPS_FORMAT_USHORT), ".png"), small},
        {"JPEG", save(picture(120, 90, 3), ".jpg"), small},
    };
    // Only the first two take the pixels; the rest decode the file.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(image::png_with_known_pixels(cases[i].png, cases[i].pixels).has_value(), i < 2)
            << cases[i].name;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store and database for each case. Both imports of a case go into the same store,
        // where their ids keep them apart.
        DataDir data;
        const auto plain = import_artwork_from_memory(*data.artwork, data.dir / "a", "sheet.png", c.png);
        ASSERT_TRUE(plain) << plain.error().message();
        const auto known = import_encoded_png(*data.artwork, data.dir / "b", "sheet.png", c.png, c.pixels);
        ASSERT_TRUE(known) << known.error().message();
        // Starts from the plain record and takes over only the fields that differ between two
        // imports by nature. Comparing whole records this way also covers fields added later.
        models::ArtworkRecord expected = *plain;
        expected.id = known->id;
        expected.imported_at = known->imported_at;
        expected.source_path = known->source_path;
        expected.thumb_path = known->thumb_path;
        expected.preview_path = known->preview_path;
        expected.original_path = known->original_path;
        EXPECT_EQ(*known, expected);
        // The folders differ by id, so the file names are compared. Without a preview path both
        // sides are empty.
        EXPECT_EQ(fs::path(known->preview_path.value_or("")).filename(),
                  fs::path(plain->preview_path.value_or("")).filename());
        for (const auto& entry : fs::directory_iterator(data.store() / plain->id)) {
            SCOPED_TRACE(entry.path().filename().string());
            // Compared inside EXPECT_TRUE, so that a difference does not print two whole files.
            EXPECT_TRUE(read_file(entry.path()) ==
                        read_file(data.store() / known->id / entry.path().filename()));
        }
        // The loop above goes through the plain import's files and would miss an extra file in the
        // other folder; equal counts rule that out.
        EXPECT_EQ(std::distance(fs::directory_iterator(data.store() / known->id), fs::directory_iterator()),
                  std::distance(fs::directory_iterator(data.store() / plain->id), fs::directory_iterator()));
    }
}

// The thumbnail and preview made from the pixels before their PNG exists are the ones the import
// makes: handed over, they are written, and the folder holds what the import from the bytes alone
// stores. Copies made for another resolution than the file's, or none at all, are left aside and
// the import makes its own.
TEST(ImportEncodedPng, CopiesMadeAheadAreTheOnesTheImportMakes) {
    // 2049 rows are one more than the preview limit, so the tall sheet checks that the height
    // alone can call for a preview.
    const image::RgbaRaster small = sheet_canvas(120, 90), wide = sheet_canvas(2100, 24),
                            tall = sheet_canvas(30, 2049);
    struct Case {
        const char* name;
        // A reference, so the large canvases are not copied. They are declared above and outlive
        // the cases.
        const image::RgbaRaster& pixels;
        // The resolution written into the file and the one the copies are made for. Copies are
        // usable only if the two agree.
        double file_dpi, copies_dpi;
        bool handed;
    };
    const Case cases[] = {
        {"small sheet", small, 72, 72, true},
        {"sheet with a preview", wide, 300, 300, true},
        {"tall sheet at an odd resolution", tall, 600.5, 600.5, true},
        {"copies for another resolution", wide, 300, 150, true},
        {"no copies to hand over", wide, 300, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataDir data;
        const auto png = image::encode_sheet_png(c.pixels, c.file_dpi);
        ASSERT_TRUE(png);
        // Made from the pixels and a resolution alone, without the encoded PNG.
        const auto copies = make_scaled_copies(c.pixels, c.copies_dpi);
        ASSERT_TRUE(copies) << copies.error().message();
        EXPECT_EQ(copies->preview.has_value(), c.pixels.width > 2048 || c.pixels.height > 2048);
        int asked = 0;
        // The import asks for the copies through this function, and a null pointer says there are
        // none. The pointer refers to copies in this scope, which outlive the call.
        const auto handover = [&]() -> const ScaledCopies* {
            ++asked;
            return c.handed ? &*copies : nullptr;
        };
        const auto plain = import_artwork_from_memory(*data.artwork, data.dir / "a", "sheet.png", *png);
        ASSERT_TRUE(plain) << plain.error().message();
        const auto known =
            import_encoded_png(*data.artwork, data.dir / "b", "sheet.png", *png, c.pixels, {}, handover);
        ASSERT_TRUE(known) << known.error().message();
        // Asked exactly once, also when the answer is null or the copies do not fit.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(known->preview_path.has_value(), plain->preview_path.has_value());
        EXPECT_EQ(fs::path(known->preview_path.value_or("")).filename(),
                  fs::path(plain->preview_path.value_or("")).filename());
        for (const auto& entry : fs::directory_iterator(data.store() / plain->id)) {
            SCOPED_TRACE(entry.path().filename().string());
            EXPECT_TRUE(read_file(entry.path()) ==
                        read_file(data.store() / known->id / entry.path().filename()));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(data.store() / known->id), fs::directory_iterator()),
                  std::distance(fs::directory_iterator(data.store() / plain->id), fs::directory_iterator()));
        // Copies made for the file's resolution are byte for byte the import's own; the others differ.
        EXPECT_EQ(read_file(data.store() / known->id / "thumb.png") == copies->thumb,
                  c.file_dpi == c.copies_dpi);
        // In the case without a handover the resolutions agree too, so equality there shows that
        // the import, working on its own, arrives at the same bytes. With 150 instead of 300 dpi
        // the bytes must differ, which shows that the copies offered were not stored.
        if (copies->preview) {
            EXPECT_EQ(read_file(data.store() / known->id / "preview.png") == *copies->preview,
                      c.file_dpi == c.copies_dpi);
        }
    }
}

// The record names the original the store wrote, as the import answers it and as the library's
// rows read back; a folder that lost its original, or holds only something else by that name, and
// a row without stored pictures name none.
TEST(ArtworkRecordOriginal, NamesTheFileTheStoreWroteAndNoneWithoutOne) {
    DataDir data;
    std::vector<models::ArtworkRecord> imported;
    for (const Accepted& c : accepted_cases()) {
        SCOPED_TRACE(c.name);
        // The stored name is used only for its extension. Cases of the same format overwrite each
        // other's source file, which does no harm because the import has finished by then.
        const fs::path source = data.dir / (std::string("source-") + c.stored);
        write_file(source, c.bytes);
        // Also inserts the row, which is why the records can be found in the list below without a
        // separate insert.
        auto r = import_artwork_file(*data.artwork, source.string());
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_TRUE(r->original_path);
        EXPECT_EQ(*r->original_path, (data.store() / r->id / c.stored).string());
        // The path is followed and the bytes read, so a well-formed path to the wrong file would
        // not pass.
        EXPECT_EQ(read_file(*r->original_path), c.bytes);
        imported.push_back(*r);
    }
    auto listed = data.artwork->list_artwork();
    ASSERT_TRUE(listed) << listed.error().message();
    for (const auto& r : imported) {
        // Looked up by id, so the test does not depend on the order of the list.
        const auto row =
            std::find_if(listed->begin(), listed->end(), [&](const auto& a) { return a.id == r.id; });
        ASSERT_NE(row, listed->end());
        EXPECT_EQ(row->original_path, r.original_path);
    }

    // The first three cases, all PNG. Their rows stay in the database while the files behind them
    // change, so the answer below must come from the folder at the time of reading.
    const auto& gone = imported.at(0);
    const auto& shadowed = imported.at(1);
    fs::remove(*gone.original_path);
    fs::remove(*shadowed.original_path);
    fs::create_directory(*shadowed.original_path);  // a folder by the original's name is no original
    // A copy of a real record with an id that has no folder in the store. Its original_path is
    // still filled in when it is inserted, and the row must read back without one all the same.
    models::ArtworkRecord bare = imported.at(2);
    bare.id = "00000000-0000-4000-8000-000000000000";
    bare.sha256 = std::string(64, 'a');
    bare.thumb_path.reset();
    bare.preview_path.reset();
    ASSERT_TRUE(db::insert_artwork_row(data.ctx->db, bare));
    for (const std::string& id : {gone.id, shadowed.id, bare.id}) {
        SCOPED_TRACE(id);
        auto row = db::get_artwork_row(data.ctx->db, id);
        ASSERT_TRUE(row) << row.error().message();
        EXPECT_EQ(row->original_path, std::nullopt);
    }
}

// Importing by path does not look for an earlier copy: the same bytes give two records with
// separate ids and one hash, which is the situation the search has to settle.
TEST(FindArtworkBySha256, NewestOfEqualHashesWinsAndUnknownIsNone) {
    DataDir data;
    const Bytes png = save(picture(3, 3, 3), ".png");
    write_file(data.dir / "a.png", png);
    auto first = import_artwork_from_path(data.dir / "a.png", data.store());
    auto second = import_artwork_from_path(data.dir / "a.png", data.store());
    ASSERT_TRUE(first && second);
    second->imported_at = first->imported_at;  // same instant: the later insert wins
    ASSERT_TRUE(db::insert_artwork_row(data.ctx->db, *first));
    ASSERT_TRUE(db::insert_artwork_row(data.ctx->db, *second));
    const auto found = db::find_artwork_by_sha256(data.ctx->db, first->sha256);
    // The query must have worked and have found something, before the id is read through both
    // layers.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->id, second->id);
    const auto none = db::find_artwork_by_sha256(data.ctx->db, std::string(64, '0'));
    // An unknown hash is a successful query with an empty result, not an error.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(ImportArtworkFromPath, FilesReachTheirFolderWholeAndNoStagingFolderStays) {
    testing::TempDir dir;
    // JPEG and wider than 2048, so that the original, a thumbnail and a scaled preview are all
    // written.
    const Bytes jpeg = save(picture(2100, 30, 3), ".jpg");
    write_file(dir / "wide.jpg", jpeg);
    const auto r = import_artwork_from_path(dir / "wide.jpg", dir / "store");
    ASSERT_TRUE(r) << r.error().message();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "store")) names.push_back(e.path().filename().string());
    // The store holds one entry, named by the id. A staging folder left beside it would make the
    // list longer.
    EXPECT_EQ(names, std::vector<std::string>{r->id});
    EXPECT_EQ(read_file(dir / "store" / r->id / "original.jpg"), jpeg);
    EXPECT_EQ(r->preview_path, (dir / "store" / r->id / "preview.png").string());
    EXPECT_EQ(shape_of(dir / "store" / r->id / "preview.png").width, 2048);
}

TEST(SweepArtworkStore, RemovesOnlyOldLeftoversThatNoRowNames) {
    DataDir data;
    write_file(data.dir / "a.png", save(picture(3, 3, 3), ".png"));
    auto kept = import_artwork_from_path(data.dir / "a.png", data.store());
    ASSERT_TRUE(kept && db::insert_artwork_row(data.ctx->db, *kept));
    // One hour back, which must be more than sweep_min_age for the entries marked old to be due.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Entry {
        std::string name;
        bool old;
        bool stays;
    };
    // Three conditions meet here: the name has a form the store itself uses, the folder is old
    // enough, and no row names it. Each entry that stays fails at least one of them.
    const std::vector<Entry> entries = {
        {kept->id, true, true},                                 // its row names it
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true, false},  // no row
        {"1f8fad5b-d9cb-469f-a165-70867728950e", false, true},  // no row yet: an import may be writing it
        {".staging-2f8fad5b-d9cb-469f-a165-70867728950e", true, false},
        {".staging-3f8fad5b-d9cb-469f-a165-70867728950e", false, true},
        {".deleting-5f8fad5b-d9cb-469f-a165-70867728950e", true, false},  // a deletion that stopped half-way
        {"notes", true, true},                                            // not the store's own
    };
    for (const auto& e : entries) {
        // A nested folder with a file in it, so that a removal has to work recursively.
        fs::create_directories(data.store() / e.name / "sub");
        write_file(data.store() / e.name / "sub" / "x", std::string_view("x"));
        // Set last, because creating something inside a folder renews that folder's own time.
        if (e.old) fs::last_write_time(data.store() / e.name, old);
    }
    // A link with an artwork's name is not followed into whatever it points at.
    fs::create_directories(data.dir / "elsewhere");
    write_file(data.dir / "elsewhere" / "keep", std::string_view("k"));
    // The target lies outside the store, so its file shows whether the sweep went through the
    // link.
    fs::create_directory_symlink(data.dir / "elsewhere",
                                 data.store() / "4f8fad5b-d9cb-469f-a165-70867728950e");

    // Three removals: the old folder without a row, the old staging folder and the old
    // half-finished deletion. The link is not counted.
    EXPECT_EQ(sweep_artwork_store(data.store(), *data.ctx->db.lock(), sweep_min_age), 3u);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(fs::exists(data.store() / e.name), e.stays);
    }
    EXPECT_TRUE(fs::exists(data.dir / "elsewhere" / "keep"));
    EXPECT_TRUE(fs::exists(data.store() / kept->id / "original.png"));
    // A store that does not exist has nothing to sweep and is no error.
    EXPECT_EQ(sweep_artwork_store(data.dir / "no-store", *data.ctx->db.lock(), sweep_min_age), 0u);
}

TEST(SweepArtworkStore, PutsBackTheFolderOfADeletionWhoseRowStayed) {
    DataDir data;
    // Import and row come first, so that the database still names the artwork when its folder is
    // found under the other name.
    write_file(data.dir / "a.png", save(picture(3, 3, 3), ".png"));
    auto art = import_artwork_from_path(data.dir / "a.png", data.store());
    ASSERT_TRUE(art && db::insert_artwork_row(data.ctx->db, *art));
    // A crash came between the folder's rename and the row's deletion, a moment ago.
    fs::rename(data.store() / art->id, data.store() / (".deleting-" + art->id));

    // Nothing is removed, so the count is 0. The folder is far younger than the minimum age, which
    // shows that putting one back does not wait for it.
    EXPECT_EQ(sweep_artwork_store(data.store(), *data.ctx->db.lock(), sweep_min_age), 0u);
    EXPECT_FALSE(fs::exists(data.store() / (".deleting-" + art->id)));
    // Resolving the original by id succeeds only if the folder has its old name again and its
    // content with it.
    auto original = db::resolve_staged_original(data.layout(), art->id);
    ASSERT_TRUE(original) << original.error().message();
    EXPECT_EQ(original->filename(), "original.png");
}

TEST(RemoveArtworkDir, ChecksTheIdAndToleratesAMissingFolder) {
    testing::TempDir dir;
    fs::create_directories(dir / "store" / "x");
    // The id becomes part of a path that is deleted, so it is checked first, and the message
    // repeats the refused text.
    const auto bad = remove_artwork_dir(dir / "store", "../x");
    EXPECT_EQ(bad.error().message(), "Invalid input: Invalid artwork id: ../x");
    EXPECT_TRUE(fs::exists(dir / "store" / "x"));
    // A folder that is already gone counts as success, so a removal can be repeated.
    EXPECT_TRUE(remove_artwork_dir(dir / "store", "0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Ids are lower case; an upper-case one never names a store folder.
    fs::create_directories(dir / "store" / "0F8FAD5B-D9CB-469F-A165-70867728950E" / "sub");
    // Refused although a folder by exactly this name exists, so it is the form of the id that
    // decides.
    EXPECT_FALSE(remove_artwork_dir(dir / "store", "0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_TRUE(fs::exists(dir / "store" / "0F8FAD5B-D9CB-469F-A165-70867728950E"));
}

}  // namespace
}  // namespace quorvex::artwork
