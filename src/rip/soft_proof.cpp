#include "rip/soft_proof.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <lcms2.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "db/lookups.h"
#include "rip/color.h"
#include "rip/planes.h"
#include "rip/sampler.h"
#include "rip/service.h"
#include "state/app_ctx.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

// Every colour object of one proof; released in the order Little CMS wants (transforms, then
// profiles, then the context) before anything is written.
struct ProofColour {
    cmsContext context = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHPROFILE cmyk = nullptr;
    cmsHTRANSFORM forward = nullptr;
    cmsHTRANSFORM back = nullptr;

    ProofColour() = default;
    ProofColour(const ProofColour&) = delete;
    ProofColour& operator=(const ProofColour&) = delete;
    ~ProofColour() { release(); }
    void release() {
        if (back) cmsDeleteTransform(back);
        if (forward) cmsDeleteTransform(forward);
        if (cmyk) cmsCloseProfile(cmyk);
        if (srgb) cmsCloseProfile(srgb);
        if (context) cmsDeleteContext(context);
        back = forward = nullptr;
        cmyk = srgb = nullptr;
        context = nullptr;
    }
};

// The managed file must still be the one imported. An unreadable file is left to the profile
// loader, whose message says it cannot be loaded.
Status check_profile_checksum(const models::IccProfileRecord& icc) {
    auto bytes = read_file_bytes(icc.file_path);
    if (!bytes) return {};
    if (sha256_hex(*bytes) != icc.sha256) {
        return fail(AppError::invalid_input(fmt::format(
            "ICC profile \"{}\" on disk no longer matches its imported checksum — the managed store is corrupt; "
            "re-import the profile",
            icc.name)));
    }
    return {};
}

// Steps from the picture onwards; their failures are the ones noted in the activity log.
Result<std::string> proof(const fs::path& source, const models::IccProfileRecord& icc,
                          RenderingIntent intent, const fs::path& out_path) {
    auto decoded = load_artwork_rgba(source);
    if (!decoded) {
        return fail(AppError::invalid_input(
            fmt::format("Cannot read artwork preview '{}': {}", source.string(), decoded.error().payload())));
    }
    RgbaRaster picture = std::move(*decoded);

    if (auto ok = check_profile_checksum(icc); !ok) return fail(ok.error());
    ProofColour colour;
    colour.context = cmsCreateContext(nullptr, nullptr);
    // Failing to make a context or the built-in sRGB profile only happens when memory is gone.
    if (!colour.context) std::abort();
    colour.srgb = cmsCreate_sRGBProfileTHR(colour.context);
    if (!colour.srgb) std::abort();
    auto opened = open_cmyk_profile(colour.context, icc.file_path);
    if (!opened) return fail(opened.error());
    colour.cmyk = static_cast<cmsHPROFILE>(*opened);
    colour.forward = cmsCreateTransformTHR(colour.context, colour.srgb, TYPE_RGBA_8, colour.cmyk, TYPE_CMYK_8,
                                           static_cast<cmsUInt32Number>(intent), cmsFLAGS_NOCACHE);
    if (colour.forward) {
        colour.back = cmsCreateTransformTHR(colour.context, colour.cmyk, TYPE_CMYK_8, colour.srgb, TYPE_RGBA_8,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    }
    if (!colour.forward || !colour.back) {
        return fail(AppError::invalid_input(
            fmt::format("Cannot build soft-proof transform for '{}': {}", icc.file_path, "Could not create the object.")));
    }

    // The whole picture in one call each way; the alpha bytes are put back as they were.
    const std::size_t pixels = picture.pixels.size() / 4;
    std::vector<std::uint8_t> cmyk(picture.pixels.size(), 0);
    cmsDoTransform(colour.forward, picture.pixels.data(), cmyk.data(), static_cast<cmsUInt32Number>(pixels));
    std::vector<std::uint8_t> alpha(pixels);
    for (std::size_t i = 0; i < pixels; ++i) alpha[i] = picture.pixels[i * 4 + 3];
    cmsDoTransform(colour.back, cmyk.data(), picture.pixels.data(), static_cast<cmsUInt32Number>(pixels));
    for (std::size_t i = 0; i < pixels; ++i) picture.pixels[i * 4 + 3] = alpha[i];
    colour.release();

    std::error_code ec;
    fs::create_directories(out_path.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
    // A failed write keeps the earlier proof, and a crash leaves no short picture under the name.
    std::string encode_error;
    auto written = write_file_atomic_with(out_path, OnExisting::Replace, [&](const fs::path& temporary) {
        auto saved = save_png(temporary, picture.pixels, picture.width, picture.height, 4);
        if (saved) return 0;
        encode_error = saved.error().payload();
        return EIO;
    }, "png");
    if (!written) {
        const std::string why = encode_error.empty() || written.error().step != WriteStep::Write
                                    ? std::error_code(written.error().error, std::generic_category()).message()
                                    : encode_error;
        return fail(AppError::message(fmt::format("Cannot write soft proof: {}", why)));
    }
    return out_path.string();
}

}  // namespace

std::string_view rendering_intent_label(RenderingIntent intent) {
    switch (intent) {
    case RenderingIntent::Perceptual: return "Perceptual";
    case RenderingIntent::RelativeColorimetric: return "RelativeColorimetric";
    case RenderingIntent::Saturation: return "Saturation";
    case RenderingIntent::AbsoluteColorimetric: return "AbsoluteColorimetric";
    }
    return "Perceptual";
}

Result<std::string> RipService::soft_proof_artwork(std::string_view artwork_id, std::string_view icc_id,
                                                   RenderingIntent intent) {
    auto artwork = db::get_artwork_row(db_, artwork_id);
    if (!artwork) return fail(artwork.error());
    auto icc = db::get_icc_profile_row(db_, icc_id);
    if (!icc) return fail(icc.error());
    const std::optional<std::string>& picture = artwork->preview_path ? artwork->preview_path : artwork->thumb_path;
    if (!picture) {
        return fail(AppError::not_found(fmt::format("Artwork '{}' has no preview image to proof", artwork_id)));
    }
    const fs::path out_path = layout_.soft_proofs() /
                              fmt::format("{}-{}-{}.png", artwork->id, icc->id, rendering_intent_label(intent));
    auto made = proof(*picture, *icc, intent, out_path);
    if (!made) {
        state::push_activity_log(
            activity_log_, fmt::format("Soft proof failed for {} / {}: {}", artwork_id, icc_id, made.error().message()));
    }
    return made;
}

}  // namespace quorvex::rip
