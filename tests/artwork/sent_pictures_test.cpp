// The import of pictures as customers send them (tests/fixtures/pictures/sent): phone photos
// stored upright with their resolution's axes turned, the record keeping the turn so that every
// later reader of the original sees what the record and the thumbnail show; an artwork imported
// before orientations were read keeps reading its rows as stored; the stored pictures carry the
// colours decoded through the file's profile; a cut file is refused with words and leaves nothing.
#include <gtest/gtest.h>

#include "artwork/store.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "image/decode.h"
#include "pictures.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

fs::path sent(const std::string& name) {
    return testing::fixture_path("pictures/sent/" + name);
}

// The picture's pixels as 8-bit RGBA, and its size.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
    bool operator==(const Pixels&) const = default;
};

Pixels pixels_of(const image::DecodedImage& image) {
    return {image.width(), image.height(), image::to_rgba8(image)};
}

Pixels png_pixels(const fs::path& path) {
    const Bytes bytes = read_file(path);
    auto image = image::decode_image_bytes(bytes, image::ImageFormat::Png);
    EXPECT_TRUE(image) << path;
    return image ? pixels_of(*image) : Pixels{};
}

TEST(SentPictures, PhonePhotosAreStoredUprightAndEveryReaderAgrees) {
    DataDir data;
    const struct {
        const char* file;
        std::uint8_t orientation;  // as exiftool wrote it
        std::uint32_t width, height;
        double dpi_x, dpi_y;
    } cases[] = {
        {"phone-orientation-1.jpg", 1, 64, 48, 72, 72},
        {"phone-orientation-3.jpg", 3, 64, 48, 72, 72},
        {"phone-orientation-6.jpg", 6, 48, 64, 72, 72},
        {"phone-orientation-8.jpg", 8, 48, 64, 72, 72},
        {"phone-orientation-6.tif", 6, 48, 64, 200, 100},  // stated 100 across the stored rows, 200 down
        // A small PNG serves as its own preview unless it is turned: the preview is read as it is.
        {"phone-orientation-6.png", 6, 48, 64, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto record = import_artwork_from_path(sent(c.file), data.store());
        ASSERT_TRUE(record) << record.error().message();
        EXPECT_EQ(record->orientation, c.orientation);
        EXPECT_EQ(record->width_px, c.width);
        EXPECT_EQ(record->height_px, c.height);
        EXPECT_NEAR(record->dpi_x, c.dpi_x, 0.01);
        EXPECT_NEAR(record->dpi_y, c.dpi_y, 0.01);
        EXPECT_EQ(record->dpi_assumed, c.dpi_x == 300);
        ASSERT_TRUE(db::insert_artwork_row(data.ctx->db, *record));

        // The row brings the turn back, and the original decoded through it is the picture the
        // thumbnail and the preview were made from (both at full size here).
        auto row = db::get_artwork_row(data.ctx->db, record->id);
        ASSERT_TRUE(row) << row.error().message();
        EXPECT_EQ(row->orientation, c.orientation);
        auto original = read_verified_original(data.layout(), *row);
        ASSERT_TRUE(original) << original.error().message();
        auto upright = decode_stored_original(*row, original->bytes);
        ASSERT_TRUE(upright) << upright.error().message();
        const Pixels seen = pixels_of(*upright);
        EXPECT_EQ(seen.width, c.width);
        EXPECT_EQ(seen.height, c.height);
        EXPECT_EQ(png_pixels(*row->thumb_path), seen);
        EXPECT_EQ(png_pixels(*row->preview_path), seen);
    }
}

// Rows written before the store recorded orientations hold none: their pictures were measured
// and placed with the rows as stored, and are read so still.
TEST(SentPictures, AnArtworkImportedBeforeOrientationsWereReadKeepsItsRows) {
    DataDir data;
    auto record = import_artwork_from_path(sent("phone-orientation-6.jpg"), data.store());
    ASSERT_TRUE(record) << record.error().message();
    ASSERT_TRUE(db::insert_artwork_row(data.ctx->db, *record));
    {
        auto conn = data.ctx->db.lock();
        ASSERT_TRUE(conn->execute("UPDATE artwork SET orientation = NULL, width_px = 64, height_px = 48"));
    }
    auto row = db::get_artwork_row(data.ctx->db, record->id);
    ASSERT_TRUE(row) << row.error().message();
    EXPECT_EQ(row->orientation, 1);
    auto original = read_verified_original(data.layout(), *row);
    ASSERT_TRUE(original);
    auto picture = decode_stored_original(*row, original->bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), row->width_px);
    EXPECT_EQ(picture->height(), row->height_px);
    auto as_stored = image::decode_image_bytes(original->bytes, image::ImageFormat::Jpeg);
    ASSERT_TRUE(as_stored);
    EXPECT_EQ(pixels_of(*picture), pixels_of(*as_stored));
}

// The stored pictures of a CMYK or wide-gamut file are made from its colours through its own
// profile: the decoder's picture, not libvips's sRGB reading of the samples.
TEST(SentPictures, StoredPicturesCarryTheProfiledColours) {
    testing::TempDir dir;
    for (const char* file : {"cmyk.jpg", "cmyk.tif", "adobe-rgb.jpg", "prophoto.png"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = read_file(sent(file));
        const auto format = image::sniff_format(bytes);
        ASSERT_TRUE(format);
        auto decoded = image::decode_image_bytes(bytes, std::get<image::ImageFormat>(*format));
        ASSERT_TRUE(decoded);
        auto record = import_artwork_from_path(sent(file), dir / "store");
        ASSERT_TRUE(record) << record.error().message();
        EXPECT_EQ(record->width_px, 160u);
        EXPECT_EQ(record->height_px, 96u);
        EXPECT_EQ(record->orientation, 1);
        Pixels thumb = png_pixels(*record->thumb_path);
        EXPECT_EQ(thumb, pixels_of(*decoded));
    }
}

TEST(SentPictures, ACutInterlacedPngIsRefusedWithWordsAndLeavesNothing) {
    testing::TempDir dir;
    const auto r = import_artwork_from_path(sent("cut-interlaced.png"), dir / "store");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Image);
    EXPECT_EQ(r.error().message(), "Image error: the picture's data ends early");
    EXPECT_TRUE(!fs::exists(dir / "store") || fs::is_empty(dir / "store"));
}

}  // namespace
}  // namespace quorvex::artwork
