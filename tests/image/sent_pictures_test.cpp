// Decoding the pictures customers send, as the programs they use write them (the files of
// tests/fixtures/pictures/sent, made by its regenerate.sh): colours through the profile the file
// carries, compared with Little CMS's own transform of the same samples through the same profile;
// untagged and sRGB files exactly as the file holds them; orientations as the file states them;
// and a refusal that says what failed when the codec says nothing.
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "base/file_read.h"
#include "image/decode.h"
#include "image/input_profile.h"
#include "testing/temp_dir.h"

namespace quorvex::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path sent(const std::string& name) {
    return testing::fixture_path("pictures/sent/" + name);
}

Bytes bytes_of(const std::string& name) {
    auto bytes = read_file_bytes(sent(name));
    EXPECT_TRUE(bytes) << name;
    return bytes ? std::move(*bytes) : Bytes{};
}

// The file's samples and profile as libvips's own loader gives them, converted by nothing.
struct RawPicture {
    int width = 0, height = 0, bands = 0;
    Bytes samples;
    Bytes profile;
    int orientation = 1;
};

RawPicture raw_picture(const std::string& name) {
    ensure_vips();
    vips::VImage img = vips::VImage::new_from_file(sent(name).c_str());
    RawPicture raw{img.width(), img.height(), img.bands(), {}, {}, 1};
    std::size_t size = 0;
    void* data = img.write_to_memory(&size);
    raw.samples.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    g_free(data);
    if (img.get_typeof("icc-profile-data") != 0) {
        std::size_t n = 0;
        const void* blob = img.get_blob("icc-profile-data", &n);
        raw.profile.assign(static_cast<const std::uint8_t*>(blob),
                           static_cast<const std::uint8_t*>(blob) + n);
    }
    if (img.get_typeof("orientation") != 0) raw.orientation = img.get_int("orientation");
    return raw;
}

// Little CMS's transform of the raw samples through their embedded profile to its own sRGB,
// under the intent decoding promises (relative colorimetric, black-point compensation): RGB
// triples, one per pixel.
Bytes lcms_srgb(const RawPicture& raw) {
    cmsHPROFILE in = cmsOpenProfileFromMem(raw.profile.data(), cmsUInt32Number(raw.profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    const cmsUInt32Number format = raw.bands == 4 ? TYPE_CMYK_8 : raw.bands == 3 ? TYPE_RGB_8 : TYPE_GRAY_8;
    cmsHTRANSFORM t = cmsCreateTransform(in, format, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    EXPECT_NE(t, nullptr);
    Bytes rgb(std::size_t(raw.width) * raw.height * 3);
    if (t) cmsDoTransform(t, raw.samples.data(), rgb.data(), cmsUInt32Number(raw.width * raw.height));
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return rgb;
}

Bytes decoded_rgba(const std::string& name, ImageFormat format) {
    const Bytes bytes = bytes_of(name);
    auto image = decode_image_bytes(bytes, format);
    EXPECT_TRUE(image) << name << ": " << (image ? "" : image.error().message());
    return image ? to_rgba8(*image) : Bytes{};
}

// The largest difference of one channel between our RGBA and the reference RGB.
int worst_difference(const Bytes& rgba, const Bytes& rgb) {
    int worst = 0;
    for (std::size_t p = 0; p * 3 < rgb.size() && p * 4 < rgba.size(); ++p)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(rgba[p * 4 + c]) - int(rgb[p * 3 + c])));
    return worst;
}

struct ColourCase {
    const char* file;
    ImageFormat format;
};

class ProfiledColours : public ::testing::TestWithParam<ColourCase> {};

// CMYK through the profile the layout program embedded (libvips alone would use its own), and
// wide-gamut RGB and tagged grey converted, every pixel within 2 levels of Little CMS.
TEST_P(ProfiledColours, EveryPixelWithinTwoLevelsOfLittleCms) {
    const RawPicture raw = raw_picture(GetParam().file);
    ASSERT_FALSE(raw.profile.empty()) << "the fixture carries its profile";
    const Bytes ours = decoded_rgba(GetParam().file, GetParam().format);
    ASSERT_EQ(ours.size(), std::size_t(raw.width) * raw.height * 4);
    EXPECT_LE(worst_difference(ours, lcms_srgb(raw)), 2);
}

INSTANTIATE_TEST_SUITE_P(Sent, ProfiledColours,
                         ::testing::Values(ColourCase{"cmyk.jpg", ImageFormat::Jpeg},
                                           ColourCase{"cmyk.tif", ImageFormat::Tiff},
                                           ColourCase{"adobe-rgb.jpg", ImageFormat::Jpeg},
                                           ColourCase{"prophoto.png", ImageFormat::Png},
                                           ColourCase{"grey-tagged.png", ImageFormat::Png}));

// The patches of the picture the files were made from, in its own sRGB, at their centres: after
// the way out (the producer's conversion into the file's space) and back (ours) they are near
// what the designer painted. This holds the samples' own sense (CMYK as ink, not inverted)
// without relying on the loader both sides above share.
struct Patch {
    int x, y;
    std::uint8_t r, g, b;
    bool printable;  // inside a press's CMYK gamut, so that the way out keeps it
};
constexpr Patch patches[] = {
    {112, 12, 0, 160, 60, false},   {144, 12, 30, 60, 200, false},  {112, 36, 128, 128, 128, true},
    {144, 36, 240, 200, 48, true},  {112, 60, 0, 170, 220, false},  {144, 60, 200, 30, 40, false},
    {112, 84, 230, 180, 150, true}, {144, 84, 245, 245, 240, true},
};

struct PatchCase {
    const char* file;
    ImageFormat format;
    bool cmyk;  // only the printable patches survive the way out
    int tolerance;
};

class DesignedPatches : public ::testing::TestWithParam<PatchCase> {};

TEST_P(DesignedPatches, ComeBackNearTheirDesign) {
    const Bytes ours = decoded_rgba(GetParam().file, GetParam().format);
    ASSERT_EQ(ours.size(), std::size_t(160) * 96 * 4);
    for (const Patch& p : patches) {
        if (GetParam().cmyk && !p.printable) continue;
        const std::uint8_t* px = &ours[(std::size_t(p.y) * 160 + p.x) * 4];
        const std::uint8_t want[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], want[c], GetParam().tolerance)
                << GetParam().file << " patch at " << p.x << "," << p.y << " channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Sent, DesignedPatches,
                         ::testing::Values(PatchCase{"adobe-rgb.jpg", ImageFormat::Jpeg, false, 16},
                                           PatchCase{"prophoto.png", ImageFormat::Png, false, 16},
                                           PatchCase{"cmyk.jpg", ImageFormat::Jpeg, true, 20},
                                           PatchCase{"cmyk.tif", ImageFormat::Tiff, true, 20}));

// Untagged and sRGB-tagged files (the Artifex and the ICC's own sRGB profiles among them) give
// exactly the samples the file holds: what every stored artwork and the RIP's references were
// made from.
TEST(UntouchedColours, UntaggedAndSrgbFilesKeepTheirSamples) {
    const struct {
        const char* file;
        ImageFormat format;
    } cases[] = {{"untagged.png", ImageFormat::Png},
                 {"srgb-tagged.png", ImageFormat::Png},
                 {"srgb-tagged.jpg", ImageFormat::Jpeg},
                 {"phone-orientation-1.jpg", ImageFormat::Jpeg}};
    for (const auto& c : cases) {
        const RawPicture raw = raw_picture(c.file);
        ASSERT_EQ(raw.bands, 3) << c.file;
        const Bytes ours = decoded_rgba(c.file, c.format);
        ASSERT_EQ(ours.size(), std::size_t(raw.width) * raw.height * 4) << c.file;
        bool same = true;
        for (std::size_t p = 0; same && p * 3 < raw.samples.size(); ++p)
            for (int k = 0; k < 3; ++k) same = same && ours[p * 4 + k] == raw.samples[p * 3 + k];
        EXPECT_TRUE(same) << c.file;
    }
}

// A profile that is not one, or is cut short, leaves the picture as the file holds it: the
// conversion is refused, never half-made.
TEST(UntouchedColours, AProfileThatCannotServeIsNotUsed) {
    const Bytes prophoto = bytes_of("prophoto.png");
    const RawPicture raw = raw_picture("prophoto.png");
    ASSERT_FALSE(raw.profile.empty());
    const SampleLayout rgb{SampleModel::Rgb, 0, false};
    // The header and the tag table without the tags' data.
    const Bytes cut(raw.profile.begin(), raw.profile.begin() + 300);
    const Bytes junk(4096, 0x5A);
    EXPECT_FALSE(SrgbConversion::for_profile(cut, rgb));
    EXPECT_FALSE(SrgbConversion::for_profile(junk, rgb));
    EXPECT_FALSE(SrgbConversion::for_profile(raw.profile, {SampleModel::Cmyk, 0, false}))
        << "an RGB profile does not describe CMYK samples";
    EXPECT_TRUE(SrgbConversion::for_profile(raw.profile, rgb));
}

// The orientation is the one the file states, as exiftool wrote it; turning stands the picture
// upright (a quarter turn clockwise for 6, the common portrait phone photo) and never changes a
// pixel's value.
TEST(Orientation, TurnsTheStoredRowsUpright) {
    const struct {
        const char* file;
        ImageFormat format;
        std::uint8_t orientation;
    } cases[] = {{"phone-orientation-1.jpg", ImageFormat::Jpeg, 1},
                 {"phone-orientation-3.jpg", ImageFormat::Jpeg, 3},
                 {"phone-orientation-6.jpg", ImageFormat::Jpeg, 6},
                 {"phone-orientation-8.jpg", ImageFormat::Jpeg, 8},
                 {"phone-orientation-6.tif", ImageFormat::Tiff, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RawPicture raw = raw_picture(c.file);
        ASSERT_EQ(raw.orientation, c.orientation);
        const Bytes bytes = bytes_of(c.file);
        auto image = decode_image_bytes(bytes, c.format);
        ASSERT_TRUE(image);
        // Read before the move: the order in which a call's arguments are evaluated is the
        // compiler's choice, and clang moves the picture out first.
        const std::uint8_t orientation = exif_orientation(*image);
        EXPECT_EQ(orientation, c.orientation);
        auto upright = turn_upright(std::move(*image), orientation);
        ASSERT_TRUE(upright);
        const bool swaps = c.orientation == 6 || c.orientation == 8;
        const int w = swaps ? raw.height : raw.width, h = swaps ? raw.width : raw.height;
        ASSERT_EQ(int(upright->width()), w);
        ASSERT_EQ(int(upright->height()), h);
        const Bytes px = to_rgba8(*upright);
        // Upright pixel (x, y) is the stored pixel the orientation names.
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sx = x, sy = y;
                if (c.orientation == 3) sx = raw.width - 1 - x, sy = raw.height - 1 - y;
                if (c.orientation == 6) sx = y, sy = raw.height - 1 - x;
                if (c.orientation == 8) sx = raw.width - 1 - y, sy = x;
                for (int k = 0; k < 3; ++k) {
                    mismatches += px[(std::size_t(y) * w + x) * 4 + k] !=
                                  raw.samples[(std::size_t(sy) * raw.width + sx) * 3 + k];
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// A cut file is refused with words: the codec's own when it has some, otherwise what failed.
TEST(Refusals, ACutPictureSaysWhatFailed) {
    const struct {
        const char* file;
        const char* words;  // what the message must hold; empty: anything but nothing
    } cases[] = {{"cut-interlaced.png", "the picture's data ends early"}, {"cut-plain.png", ""}};
    for (const auto& c : cases) {
        const Bytes bytes = bytes_of(c.file);
        for (const bool fast : {true, false}) {
            auto decoded = fast ? decode_image_bytes(bytes, ImageFormat::Png)
                                : decode_image_bytes_with_libvips(bytes, ImageFormat::Png);
            ASSERT_FALSE(decoded) << c.file;
            EXPECT_FALSE(decoded.error().payload().empty()) << c.file;
            EXPECT_NE(decoded.error().payload().find(c.words), std::string::npos)
                << c.file << ": " << decoded.error().payload();
        }
    }
}

TEST(Refusals, TheFailureTextTellsACutFileFromADamagedOne) {
    const Bytes whole = bytes_of("untagged.png");
    const Bytes cut(whole.begin(), whole.end() - 20);  // IEND and the data's end gone
    EXPECT_EQ(decode_failure_text(whole, ImageFormat::Png), "the picture could not be decoded");
    EXPECT_EQ(decode_failure_text(cut, ImageFormat::Png), "the picture's data ends early");
    const Bytes jpeg = bytes_of("adobe-rgb.jpg");
    EXPECT_EQ(decode_failure_text(jpeg, ImageFormat::Jpeg), "the picture could not be decoded");
    EXPECT_EQ(decode_failure_text(Bytes(jpeg.begin(), jpeg.end() - 2), ImageFormat::Jpeg),
              "the picture's data ends early");
}

}  // namespace
}  // namespace quorvex::image
