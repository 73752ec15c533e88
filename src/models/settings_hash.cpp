/*
 * Builds one JSON text from the inputs of a print job and hashes it. The text builder writes into
 * a single json::Writer from begin_object to take, and compute_settings_hash passes that text
 * straight to sha256_hex, so both take the same arguments. Key names, their order and number types
 * all shape the digest.
 */
#include "models/settings_hash.h"

#include "base/digest.h"
#include "base/record.h"

namespace quorvex::models {

std::string settings_hash_text(std::string_view artwork_sha256, const Placement& placement,
                               const JobSettings& settings, const PrinterProfileData& profile, double dpi,
                               const PlatenData& platen, const std::optional<std::string>& icc_sha256) {
    // The clearing is done on a copy, since the caller's settings come in by const reference and
    // must keep their media and substrate.
    JobSettings hashed = settings;
    hashed.media.reset();
    hashed.substrate_id.reset();

    json::Writer w;
    w.begin_object();
    w.key("artwork_sha256");
    w.string(artwork_sha256);
    w.key("placement");
    json::write_to(w, placement);
    w.key("settings");
    json::write_to(w, hashed);
    w.key("channels");
    json::write_to(w, profile.channels);
    w.key("ink_system");
    json::write_to(w, profile.ink_system);
    w.key("platen_id");
    w.string(platen.id);
    w.key("platen_geom");
    w.begin_array();
    // The array has no labels, so position alone tells a left margin from a right one; keep this
    // order.
    for (double v : {platen.width_mm, platen.height_mm, platen.margin_left_mm, platen.margin_top_mm,
                     platen.margin_right_mm, platen.margin_bottom_mm}) {
        w.number(v);
    }
    w.end_array();
    w.key("dpi");
    w.number(dpi);
    w.key("format_version");
    w.number(static_cast<std::int64_t>(settings_hash_format_version));
    w.key("algorithm_version");
    w.number(static_cast<std::int64_t>(settings_hash_algorithm_version));
    w.key("icc_sha256");
    if (icc_sha256) {
        w.string(*icc_sha256);
    } else {
        // With no ICC digest the key stays and holds null, so that case has a fixed text too.
        w.null();
    }
    w.end_object();
    return w.take();
}

Result<std::string> compute_settings_hash(std::string_view artwork_sha256, const Placement& placement,
                                          const JobSettings& settings, const PrinterProfileData& profile,
                                          double dpi, const PlatenData& platen,
                                          const std::optional<std::string>& icc_sha256) {
    return sha256_hex(
        settings_hash_text(artwork_sha256, placement, settings, profile, dpi, platen, icc_sha256));
}

}  // namespace quorvex::models
