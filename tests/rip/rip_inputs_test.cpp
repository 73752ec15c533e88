// Input preparation's checks of the files a RIP reads, on a real library: every refusal says
// what to do, and each runs before the cache is probed.
#include <fstream>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "library.h"
#include "rip/runs.h"
#include "support.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

struct Inputs : testing::Library {
    Inputs() : Library(testing::solid(40, 30, 200, 40, 90, 255)) {}

    // A picture stored in `folder` under its own hash; returns the hash.
    std::string store(const std::string& folder, const RgbaRaster& picture) {
        const fs::path tmp = dir / "in" / "stored.png";
        testing::write_rgba_png(tmp, picture);
        const std::string hash = sha256_hex(testing::read_file(tmp));
        fs::create_directories(dir / folder);
        fs::rename(tmp, dir / folder / (hash + ".png"));
        return hash;
    }

    RipPreviewRequest request() const {
        RipPreviewRequest r{artwork.id, "platen-a4", "zuzur-a3-l1800", {5, 5, 40, 30, 0, false}, {}};
        r.settings.mode = models::PrintMode::UvFlatbed;
        r.settings.color.cmyk_icc_id = icc.id;
        return r;
    }
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(RipInputs, MasksAndTextureImagesAreCheckedAgainstTheirHashes) {
    Inputs in;
    const std::string mask = in.store("brush-masks", testing::solid(40, 30, 0, 0, 255, 255));
    const std::string texture = in.store("texture-images", testing::solid(40, 30, 128, 128, 128, 255));
    const std::string absent(64, 'e');
    fs::create_directories(in.dir / "brush-masks");
    fs::copy_file(in.dir / "brush-masks" / (mask + ".png"),
                  in.dir / "brush-masks" / (std::string(64, 'd') + ".png"));
    fs::create_directories(in.dir / "texture-images");
    fs::copy_file(in.dir / "texture-images" / (texture + ".png"),
                  in.dir / "texture-images" / (std::string(64, 'd') + ".png"));

    using models::BrushMaskRef;
    using models::TextureSettings;
    namespace ts = models::texture_source;
    struct Case {
        const char* name;
        std::optional<BrushMaskRef> mask;
        std::optional<TextureSettings> texture;
        std::string refusal;  // empty: the RIP runs
    };
    const std::string other_art(64, 'a');
    const Case cases[] = {
        {"mask", BrushMaskRef{mask, in.artwork.sha256}, std::nullopt, ""},
        {"mask in upper case", BrushMaskRef{upper(mask), in.artwork.sha256}, std::nullopt, ""},
        {"mask of another artwork", BrushMaskRef{absent, other_art}, std::nullopt,
         "Invalid input: The white mask was painted on a different artwork. Remove it in White Ink "
         "Underbase, or paint a new one."},
        {"mask reference", BrushMaskRef{"../x", in.artwork.sha256}, std::nullopt,
         "Invalid input: That white mask reference is not valid."},
        {"mask missing", BrushMaskRef{absent, in.artwork.sha256}, std::nullopt,
         "Invalid input: The white mask file for this job is missing (masks are not carried in project "
         "files). Remove it in White Ink Underbase, or paint a new one."},
        {"mask damaged", BrushMaskRef{std::string(64, 'd'), in.artwork.sha256}, std::nullopt,
         "Invalid input: The white mask file on disk is damaged. Remove it in White Ink Underbase, or paint "
         "a new one."},
        {"luminance texture", std::nullopt, TextureSettings{ts::ArtworkLuminance{}, 2}, ""},
        {"image texture", std::nullopt, TextureSettings{ts::Image{texture}, 2}, ""},
        {"image texture missing", std::nullopt, TextureSettings{ts::Image{absent}, 2},
         "Invalid input: The raised-texture image for this job is missing (texture images are not carried in "
         "project files). Choose another source, or turn Raised texture off."},
        {"brush texture damaged", std::nullopt, TextureSettings{ts::BrushMask{std::string(64, 'd')}, 2},
         "Invalid input: The raised-texture image on disk is damaged. Choose it again, or turn Raised "
         "texture off."},
        {"texture reference", std::nullopt, TextureSettings{ts::Image{"zz"}, 2},
         "Invalid input: That texture image reference is not valid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RipPreviewRequest req = in.request();
        req.settings.brush_mask = c.mask;
        req.settings.texture = c.texture;
        auto r = in.rip->rip_preview(req);
        if (c.refusal.empty()) {
            ASSERT_TRUE(r) << r.error().message();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.refusal);
        }
    }
}

TEST(RipInputs, FilesAreCheckedEvenWhenAFinishedResultExistsAndTheArtworkOnlyOnAMiss) {
    Inputs in;
    const std::string mask = in.store("brush-masks", testing::solid(40, 30, 0, 0, 255, 255));
    RipPreviewRequest req = in.request();
    req.settings.brush_mask = models::BrushMaskRef{mask, in.artwork.sha256};
    ASSERT_TRUE(in.rip->rip_preview(req));

    // The mask is damaged after the run: the cached result is not handed out.
    std::ofstream(in.dir / "brush-masks" / (mask + ".png"), std::ios::app) << "x";
    auto damaged = in.rip->rip_preview(req);
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().message().find("damaged"), std::string::npos);

    // A changed stored artwork is found only when a run is needed.
    RipPreviewRequest plain = in.request();
    ASSERT_TRUE(in.rip->rip_preview(plain));
    fs::path original;
    for (const auto& e : fs::directory_iterator(in.dir / "artwork" / in.artwork.id)) {
        if (e.path().stem() == "original") original = e.path();
    }
    testing::write_rgba_png(original, testing::solid(40, 30, 1, 2, 3, 255));
    EXPECT_TRUE(in.rip->rip_preview(plain)) << "a hit reads no artwork";
    plain.placement.x_mm = 6;
    auto corrupt = in.rip->rip_preview(plain);
    ASSERT_FALSE(corrupt);
    const std::string now = sha256_hex(testing::read_file(original));
    EXPECT_EQ(
        corrupt.error().message(),
        "Invalid input: The managed artwork store is corrupt for \"picture.png\": staged file hashes to " +
            now + " but the library record says " + in.artwork.sha256 + ". Re-import the artwork.");
}

}  // namespace
}  // namespace quorvex::rip
