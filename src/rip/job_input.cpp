#include "rip/job_input.h"

#include <variant>

#include "base/record.h"
#include "models/settings_hash.h"

namespace quorvex::rip {
namespace {

// Both enumerations list the roles in the same fixed order.
InkRole role_of(models::InkRole role) { return static_cast<InkRole>(role); }
models::InkRole record_role(InkRole role) { return static_cast<models::InkRole>(role); }

}  // namespace

Result<RipRunInput> prepare_run_input(const RipInputs& in) {
    const models::JobSettings& s = in.settings;
    auto hash = models::compute_settings_hash(in.artwork.sha256, in.placement, s, in.printer_profile, in.dpi, in.platen,
                                              in.icc_checksum);
    if (!hash) return fail(hash.error());

    RipRunInput out;
    out.settings_hash = std::move(*hash);
    out.mode = static_cast<PrintMode>(s.mode);
    out.quality = static_cast<PrintQuality>(s.quality);
    out.ink_output = static_cast<InkOutput>(s.ink_output);
    out.garment_color = s.garment_color;

    const models::UnderbaseSettings& u = s.underbase;
    out.underbase = UnderbaseParams{u.enabled, u.density, u.max_white, u.min_white, u.choke_mm, u.spread_mm, u.gamma,
                                    u.threshold, u.highlight_white, u.black_knockout, u.transparency_compensation,
                                    static_cast<UnderbaseSource>(u.source)};

    const models::ColorSettings& c = s.color;
    for (const auto& point : c.tone_curve) out.color.tone_curve.emplace_back(point[0], point[1]);
    out.color.icc_profile_path = in.icc_profile_path;
    out.color.rendering_intent = static_cast<RenderingIntent>(c.rendering_intent);
    out.color.ink_density = s.ink_density;
    out.color.total_ink_limit = c.total_ink_limit;
    out.color.channel_limit_c = c.channel_limit_c;
    out.color.channel_limit_m = c.channel_limit_m;
    out.color.channel_limit_y = c.channel_limit_y;
    out.color.channel_limit_k = c.channel_limit_k;
    out.color.brightness = c.brightness;
    out.color.contrast = c.contrast;

    if (s.screening) {
        const models::ScreeningSettings& sc = *s.screening;
        out.screening = ScreeningParams{static_cast<ScreeningMethod>(sc.method), sc.lpi, sc.angle_deg,
                                        static_cast<DotShape>(sc.dot_shape), sc.soft_feel_pct};
    }
    if (s.texture) {
        TextureParams t;
        t.source = std::holds_alternative<models::texture_source::ArtworkLuminance>(s.texture->source)
                       ? TextureSourceKind::ArtworkLuminance
                   : std::holds_alternative<models::texture_source::Image>(s.texture->source) ? TextureSourceKind::Image
                                                                                              : TextureSourceKind::BrushMask;
        t.levels = s.texture->levels;
        t.invert = s.texture->invert;
        t.threshold = s.texture->threshold;
        out.texture = t;
    }

    out.placement = {in.placement.x_mm, in.placement.y_mm, in.placement.width_mm, in.placement.height_mm,
                     in.placement.rotation_deg};
    out.placement_mirrored = in.placement.mirrored;
    out.platen = {in.platen.name,           in.platen.width_mm,        in.platen.height_mm,
                  in.platen.margin_left_mm, in.platen.margin_top_mm,   in.platen.margin_right_mm,
                  in.platen.margin_bottom_mm};
    out.printer_profile_name = in.printer_profile.name;
    for (const models::InkChannel& ch : in.printer_profile.channels) out.profile_roles.push_back(role_of(ch.role));
    out.dpi = in.dpi;
    out.artwork_path = in.staged_original;
    out.cache_folder = in.cache_folder;
    out.white_mask_path = in.white_mask_path;
    out.texture_image_path = in.texture_image_path;
    return out;
}

models::RipResult to_record(const RipResult& r) {
    models::RipResult out;
    out.settings_hash = r.settings_hash;
    out.width_px = r.width_px;
    out.height_px = r.height_px;
    out.dpi = r.dpi;
    out.origin_x_mm = r.origin_x_mm;
    out.origin_y_mm = r.origin_y_mm;
    for (InkRole role : r.channels) out.channels.push_back(record_role(role));
    out.payload_path = r.payload_path;
    out.preview_composite = r.preview_composite;
    out.preview_white = r.preview_white;
    out.preview_color = r.preview_color;
    out.preview_total = r.preview_total;
    out.preview_height = r.preview_height;
    out.texture_file = r.texture_file;
    for (const ChannelCoverage& c : r.coverage) out.coverage.push_back({record_role(c.channel), c.coverage, c.estimated_ml});
    out.ripped_at = r.ripped_at;
    return out;
}

Result<models::RipResult> run_rip_pipeline(RipInputs inputs) {
    // The output resolution is checked before anything else, the hash included.
    if (!(inputs.dpi > 0)) return run_rip_pipeline(RipRunInput{.dpi = inputs.dpi}).map(to_record);
    auto prepared = prepare_run_input(inputs);
    if (!prepared) return fail(prepared.error());
    return run_rip_pipeline(std::move(*prepared)).map(to_record);
}

Result<models::RipResult> run_rip_into_cache(RipInputs inputs) {
    if (!(inputs.dpi > 0)) return run_rip_pipeline(RipRunInput{.dpi = inputs.dpi}).map(to_record);
    auto prepared = prepare_run_input(inputs);
    if (!prepared) return fail(prepared.error());
    return run_rip_into_cache(std::move(*prepared)).map(to_record);
}

Result<std::string> write_rip_result_pretty(const models::RipResult& result) { return json::to_pretty_text(result); }

}  // namespace quorvex::rip
