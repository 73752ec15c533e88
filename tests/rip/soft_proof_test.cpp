// Soft proofs of an imported artwork through real Debian CMYK profiles.
#include "rip/soft_proof.h"

#include <gtest/gtest.h>

#include "library.h"
#include "support.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

// Saturated colours, and a fully transparent left half whose colour is bright green.
RgbaRaster picture() {
    // Alpha is 0 here, so this bright green must not show in a proof. The loop below overwrites
    // only columns 32 to 63, which leaves the left half as filled.
    RgbaRaster art = testing::solid(64, 32, 0, 255, 0, 0);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 32; x < 64; ++x) {
            std::uint8_t* p = art.pixels.data() + (static_cast<std::size_t>(y) * 64 + x) * 4;
            p[0] = 0;
            // Green climbs by 8 a row, from 0 at the top to 248 at row 31, so the value stays
            // within a byte while blue remains at full strength.
            p[1] = static_cast<std::uint8_t>(y * 8);
            p[2] = 255;
            p[3] = 255;
        }
    }
    return art;
}

struct Proofs : testing::Library {
    Proofs() : Library(picture()) {}
};

// Two intents are proofed from one artwork and profile. The intent is part of the file name, so
// the two results must land in different files, and repeating the first must give back its own
// path.
TEST(SoftProof, ConvertsThePreviewThereAndBackKeepingAlpha) {
    Proofs p;
    ASSERT_TRUE(p.artwork.preview_path) << "a small PNG is its own preview";
    auto perceptual = p.rip->soft_proof_artwork(p.artwork.id, p.icc.id, RenderingIntent::Perceptual);
    ASSERT_TRUE(perceptual) << perceptual.error().message();
    EXPECT_EQ(*perceptual,
              (p.dir / "softproof" / (p.artwork.id + "-" + p.icc.id + "-Perceptual.png")).string());
    auto saturation = p.rip->soft_proof_artwork(p.artwork.id, p.icc.id, RenderingIntent::Saturation);
    ASSERT_TRUE(saturation);
    EXPECT_NE(*saturation, *perceptual);
    // The last 14 characters of the name are compared, which is exactly the length of
    // "Saturation.png".
    EXPECT_EQ(fs::path(*saturation)
                  .filename()
                  .string()
                  .substr(fs::path(*saturation).filename().string().size() - 14),
              "Saturation.png");

    const RgbaRaster source = *load_artwork_rgba(*p.artwork.preview_path);
    const RgbaRaster proof = *load_artwork_rgba(*perceptual);
    ASSERT_EQ(proof.width, source.width);
    ASSERT_EQ(proof.height, source.height);
    bool changed = false;
    // Pixels are four bytes in RGBA order: offset 3 is checked at each pixel, while offset 2,
    // blue, needs to differ in at least one of them.
    for (std::size_t i = 0; i < proof.pixels.size(); i += 4) {
        EXPECT_EQ(proof.pixels[i + 3], source.pixels[i + 3]) << "alpha is the source's exactly";
        changed |= proof.pixels[i + 2] != source.pixels[i + 2];
    }
    EXPECT_TRUE(changed) << "pure sRGB blue is out of a press gamut";

    // Repeating overwrites the same file.
    const auto before = fs::last_write_time(*perceptual);
    auto repeat = p.rip->soft_proof_artwork(p.artwork.id, p.icc.id, RenderingIntent::Perceptual);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(*repeat, *perceptual);
    // Equality is allowed because two writes close together can carry the same timestamp on a file
    // system with coarse times.
    EXPECT_GE(fs::last_write_time(*perceptual), before);
}

// The good proof has to come first: its bytes are the reference that shows a refused run leaves
// the existing file alone.
TEST(SoftProof, RefusesAMissingOrChangedProfileAndNotesIt) {
    Proofs p;
    auto good = p.rip->soft_proof_artwork(p.artwork.id, p.icc.id, RenderingIntent::Perceptual);
    ASSERT_TRUE(good);
    const auto proof_bytes = testing::read_file(*good);

    // Another valid CMYK profile under the managed name: the checksum refuses it.
    fs::copy_file("/usr/share/color/icc/ghostscript/ps_cmyk.icc", p.icc.file_path,
                  fs::copy_options::overwrite_existing);
    auto changed = p.rip->soft_proof_artwork(p.artwork.id, p.icc.id, RenderingIntent::Perceptual);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Invalid input: ICC profile \"" + p.icc.name +
                                             "\" on disk no longer matches its imported checksum — the "
                                             "managed store is corrupt; re-import the profile");
    EXPECT_EQ(testing::read_file(*good), proof_bytes) << "the earlier proof stays as it was";

    // With the file gone the failure comes from loading it, not from comparing checksums, so the
    // message differs from the one above.
    fs::remove(p.icc.file_path);
    auto missing = p.rip->soft_proof_artwork(p.artwork.id, p.icc.id, RenderingIntent::Perceptual);
    ASSERT_FALSE(missing);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after the colon open.
    EXPECT_EQ(missing.error().message().rfind(
                  "Invalid input: Cannot load CMYK ICC profile '" + p.icc.file_path + "': ", 0),
              0u)
        << missing.error().message();
    const auto lines = p.ctx->activity_log.lines();
    // One line for each of the two refusals, in the order they happened. The successful proof
    // before them added none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Soft proof failed for " + p.artwork.id + " / " + p.icc.id + ": " +
                            changed.error().message()),
              std::string::npos);
    EXPECT_NE(lines[1].find(missing.error().message()), std::string::npos);

    // Lookup failures are not noted.
    EXPECT_EQ(
        p.rip->soft_proof_artwork(p.artwork.id, "icc-none", RenderingIntent::Perceptual).error().message(),
        "Not found: ICC profile 'icc-none'");
    EXPECT_EQ(p.ctx->activity_log.lines().size(), 2u);
}

}  // namespace
}  // namespace quorvex::rip
