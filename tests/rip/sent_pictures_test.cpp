// The RIP's artwork reader on pictures as customers send them (tests/fixtures/pictures/sent): a
// file with its own profile, or one turned upright, reads exactly as the import decoded it, in
// one go and streamed; the rows of an artwork recorded without a turn read as stored; a cut file
// is refused with words.
#include <gtest/gtest.h>

#include "artwork/store.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "image/decode.h"
#include "library.h"
#include "rip/runs.h"
#include "rip/sampler.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

std::filesystem::path sent(const std::string& name) {
    return quorvex::testing::fixture_path("pictures/sent/" + name);
}

// The import's picture of the file: decoded, turned by `orientation`, as 8-bit RGBA.
RgbaRaster imported(const std::string& name, std::uint8_t orientation) {
    auto bytes = read_file_bytes(sent(name));
    EXPECT_TRUE(bytes);
    const auto format = image::sniff_format(*bytes);
    EXPECT_TRUE(format);
    auto decoded = image::decode_image_bytes(*bytes, std::get<image::ImageFormat>(*format));
    EXPECT_TRUE(decoded) << name;
    auto upright = image::turn_upright(std::move(*decoded), orientation);
    EXPECT_TRUE(upright);
    return {upright->width(), upright->height(), image::to_rgba8(*upright)};
}

void expect_same(const RgbaRaster& got, const RgbaRaster& want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels);
}

TEST(SentPictures, TheRipReadsThePictureTheImportDecoded) {
    const struct {
        const char* file;
        std::uint8_t orientation;  // what the artwork's record holds
    } cases[] = {{"cmyk.jpg", 1},
                 {"cmyk.tif", 1},
                 {"adobe-rgb.jpg", 1},
                 {"prophoto.png", 1},
                 {"grey-tagged.png", 1},
                 {"phone-orientation-3.jpg", 3},
                 {"phone-orientation-6.jpg", 6},
                 {"phone-orientation-8.jpg", 8},
                 {"phone-orientation-6.tif", 6},
                 {"phone-orientation-6.png", 6},
                 // Recorded without a turn (imported before orientations were read): as stored.
                 {"phone-orientation-6.jpg", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << " turned " << int(c.orientation));
        const RgbaRaster want = imported(c.file, c.orientation);
        auto whole = load_artwork_rgba(sent(c.file), c.orientation);
        ASSERT_TRUE(whole) << whole.error().message();
        expect_same(*whole, want);
        auto stream = open_artwork_stream(sent(c.file), c.orientation);
        ASSERT_TRUE(stream) << stream.error().message();
        ASSERT_TRUE((*stream)->wait_rows((*stream)->raster().height));
        expect_same((*stream)->raster(), want);
    }
}

// From the artwork's row to the printed raster: a phone photo RIPs as the upright picture does
// when it is sent already turned (an untagged PNG of the same pixels).
TEST(SentPictures, APhonePhotoRipsUpright) {
    testing::Library shop(testing::solid(4, 4, 255, 255, 255, 255));
    const platform::DataLayout layout(shop.dir.path());
    const RgbaRaster upright = imported("phone-orientation-6.jpg", 6);
    testing::write_rgba_png(shop.dir / "in" / "upright.png", upright);
    std::string previews[2];
    const std::filesystem::path files[2] = {sent("phone-orientation-6.jpg"), shop.dir / "in" / "upright.png"};
    for (int k = 0; k < 2; ++k) {
        auto art = artwork::import_artwork_from_path(files[k], layout.artwork_store());
        ASSERT_TRUE(art) << art.error().message();
        ASSERT_TRUE(db::insert_artwork_row(shop.ctx->db, *art));
        models::JobSettings settings;
        settings.quality = models::PrintQuality::Draft;
        settings.color.cmyk_icc_id = shop.icc.id;
        // 48 × 64 px: 24 × 32 mm.
        const RipPreviewRequest req{
            art->id, "platen-a4", "zuzur-a3-l1800", {20, 30, 24, 32, 0, false}, settings};
        auto view = shop.rip->rip_preview(req);
        ASSERT_TRUE(view) << view.error().message();
        auto bytes = read_file_bytes(view->preview_composite);
        ASSERT_TRUE(bytes);
        previews[k] = std::string(bytes->begin(), bytes->end());
    }
    EXPECT_TRUE(previews[0] == previews[1]);
}

TEST(SentPictures, ACutInterlacedPngIsRefusedWithWords) {
    const std::filesystem::path path = sent("cut-interlaced.png");
    auto whole = load_artwork_rgba(path);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message(),
              "Image error: cannot decode " + path.string() + ": the picture's data ends early");
}

}  // namespace
}  // namespace quorvex::rip
