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
#include "base/log.h"
#include "db/artwork_repo.h"
#include "db/lookups.h"
#include "rip/color.h"
#include "rip/lcms.h"
#include "rip/planes.h"
#include "rip/sampler.h"
#include "rip/service.h"
#include "state/app_ctx.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

// The managed file must still be the one imported. An unreadable file is left to the profile
// loader, whose message says it cannot be loaded.
Status check_profile_checksum(const models::IccProfileRecord& icc) {
    auto bytes = read_file_bytes(icc.file_path);
    if (!bytes) return {};
    if (sha256_hex(*bytes) != icc.sha256) {
        return fail(AppError::invalid_input(
            fmt::format("ICC profile \"{}\" on disk no longer matches its imported checksum — the managed "
                        "store is corrupt; re-import the profile",
                        icc.name)));
    }
    return {};
}

// The picture through the CMYK profile and back, in place; the alpha bytes are kept. Every
// colour object is owned here (transforms, then profiles, then the context are released).
Status proof_colours(RgbaRaster& picture, const models::IccProfileRecord& icc, RenderingIntent intent) {
    lcms::Context context;
    // Failing to make the built-in sRGB profile only happens when memory is gone.
    lcms::Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb) std::abort();
    auto cmyk = open_cmyk_profile(context, icc.file_path);
    if (!cmyk) return fail(cmyk.error());
    lcms::Transform forward(cmsCreateTransformTHR(context.get(), srgb.get(), TYPE_RGBA_8, cmyk->get(),
                                                  TYPE_CMYK_8, static_cast<cmsUInt32Number>(intent),
                                                  cmsFLAGS_NOCACHE));
    lcms::Transform back;
    if (forward) {
        back.reset(cmsCreateTransformTHR(context.get(), cmyk->get(), TYPE_CMYK_8, srgb.get(), TYPE_RGBA_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    }
    if (!forward || !back) {
        // The reply keeps Little CMS's generic text; what it found wrong goes to the log.
        if (const std::string why = context.take_error(); !why.empty()) {
            log::get("quorvex::rip::soft_proof")
                ->warn("soft-proof transform for '{}': {}", icc.file_path, why);
        }
        return fail(AppError::invalid_input(fmt::format("Cannot build soft-proof transform for '{}': {}",
                                                        icc.file_path, "Could not create the object.")));
    }

    // The whole picture in one call each way; the alpha bytes are put back as they were.
    const std::size_t pixels = picture.pixels.size() / 4;
    std::vector<std::uint8_t> cmyk_pixels(picture.pixels.size(), 0);
    cmsDoTransform(forward.get(), picture.pixels.data(), cmyk_pixels.data(),
                   static_cast<cmsUInt32Number>(pixels));
    std::vector<std::uint8_t> alpha(pixels);
    for (std::size_t i = 0; i < pixels; ++i) alpha[i] = picture.pixels[i * 4 + 3];
    cmsDoTransform(back.get(), cmyk_pixels.data(), picture.pixels.data(),
                   static_cast<cmsUInt32Number>(pixels));
    for (std::size_t i = 0; i < pixels; ++i) picture.pixels[i * 4 + 3] = alpha[i];
    return {};
}

// Steps from the picture onwards; their failures are the ones noted in the activity log.
Result<std::string> proof(const fs::path& source, const models::IccProfileRecord& icc, RenderingIntent intent,
                          const fs::path& out_path) {
    auto decoded = load_artwork_rgba(source);
    if (!decoded) {
        return fail(AppError::invalid_input(
            fmt::format("Cannot read artwork preview '{}': {}", source.string(), decoded.error().payload())));
    }
    RgbaRaster picture = std::move(*decoded);

    if (auto ok = check_profile_checksum(icc); !ok) return fail(ok.error());
    // Every colour object is released before anything is written.
    if (auto converted = proof_colours(picture, icc, intent); !converted) return fail(converted.error());

    std::error_code ec;
    fs::create_directories(out_path.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
    // A failed write keeps the earlier proof, and a crash leaves no short picture under the name.
    std::string encode_error;
    auto written = write_file_atomic_with(
        out_path, OnExisting::Replace,
        [&](const fs::path& temporary) {
            auto saved = save_png(temporary, picture.pixels, picture.width, picture.height, 4);
            if (saved) return 0;
            encode_error = saved.error().payload();
            return EIO;
        },
        "png");
    if (!written) {
        const std::string why =
            encode_error.empty() || written.error().step != WriteStep::Write
                ? std::error_code(written.error().error, std::generic_category()).message()
                : encode_error;
        return fail(AppError::message(fmt::format("Cannot write soft proof: {}", why)));
    }
    return out_path.string();
}

}  // namespace

std::string_view rendering_intent_label(RenderingIntent intent) {
    switch (intent) {
        case RenderingIntent::Perceptual:
            return "Perceptual";
        case RenderingIntent::RelativeColorimetric:
            return "RelativeColorimetric";
        case RenderingIntent::Saturation:
            return "Saturation";
        case RenderingIntent::AbsoluteColorimetric:
            return "AbsoluteColorimetric";
    }
    return "Perceptual";
}

Result<std::string> RipService::soft_proof_artwork(std::string_view artwork_id, std::string_view icc_id,
                                                   RenderingIntent intent) {
    auto artwork = db::get_artwork_row(db_, artwork_id);
    if (!artwork) return fail(artwork.error());
    auto icc = db::get_icc_profile_row(db_, icc_id);
    if (!icc) return fail(icc.error());
    const std::optional<std::string>& picture =
        artwork->preview_path ? artwork->preview_path : artwork->thumb_path;
    if (!picture) {
        return fail(
            AppError::not_found(fmt::format("Artwork '{}' has no preview image to proof", artwork_id)));
    }
    const fs::path out_path = layout_.soft_proofs() / fmt::format("{}-{}-{}.png", artwork->id, icc->id,
                                                                  rendering_intent_label(intent));
    auto made = proof(*picture, *icc, intent, out_path);
    if (!made) {
        state::push_activity_log(activity_log_, fmt::format("Soft proof failed for {} / {}: {}", artwork_id,
                                                            icc_id, made.error().message()));
    }
    return made;
}

}  // namespace quorvex::rip
