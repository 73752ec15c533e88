/*
 * Turns a job's inputs into the flat record one RIP run works from. The resolution is checked
 * first, then the settings hash is computed, and either failure is returned before any field is
 * filled. The rest is copying, with no pixel work.
 */
#include "rip/job_input.h"

#include <variant>

#include "models/settings_hash.h"

namespace quorvex::rip {

Result<RipRunInput> prepare_run_input(const RipInputs& in) {
    if (auto ok = check_output_dpi(in.dpi); !ok) return fail(ok.error());
    const models::JobSettings& s = in.settings;
    // Artwork and ICC profile enter the hash by checksum; their paths are not passed, so moving a
    // file with unchanged bytes alters none of these arguments.
    auto hash = models::compute_settings_hash(in.artwork.sha256, in.placement, s, in.printer_profile, in.dpi,
                                              in.platen, in.icc_checksum);
    if (!hash) return fail(hash.error());

    RipRunInput out;
    out.settings_hash = std::move(*hash);
    out.mode = s.mode;
    out.quality = s.quality;
    out.ink_output = s.ink_output;
    out.garment_color = s.garment_color;
    out.underbase = s.underbase;

    out.color.settings = s.color;
    out.color.icc_profile_path = in.icc_profile_path;
    out.color.ink_density = s.ink_density;

    out.screening = s.screening;
    if (s.texture) {
        TextureParams t;
        // The last branch takes every remaining alternative, so a source type added to the variant
        // would become BrushMask unless tested here.
        t.source = std::holds_alternative<models::texture_source::ArtworkLuminance>(s.texture->source)
                       ? TextureSourceKind::ArtworkLuminance
                   : std::holds_alternative<models::texture_source::Image>(s.texture->source)
                       ? TextureSourceKind::Image
                       : TextureSourceKind::BrushMask;
        t.levels = s.texture->levels;
        t.invert = s.texture->invert;
        t.threshold = s.texture->threshold;
        out.texture = t;
    }

    out.placement = in.placement;
    out.platen = in.platen;
    out.printer_profile_name = in.printer_profile.name;
    // Keeps the profile's channel order and any repeated role; nothing is filtered here.
    for (const models::InkChannel& ch : in.printer_profile.channels) out.profile_roles.push_back(ch.role);
    out.dpi = in.dpi;
    out.artwork_path = in.staged_original;
    out.artwork_orientation = in.artwork.orientation;
    out.cache_folder = in.cache_folder;
    out.white_mask_path = in.white_mask_path;
    out.texture_image_path = in.texture_image_path;
    return out;
}

}  // namespace quorvex::rip
