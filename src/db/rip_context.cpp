#include "db/rip_context.h"

#include "db/artwork_repo.h"
#include "db/lookups.h"
#include "models/settings_hash.h"

namespace quorvex::db {

Result<std::string> load_rip_job_context(Guarded<Connection>& db, const models::JobData& job) {
    auto artwork = get_artwork_row(db, job.artwork_id);
    if (!artwork) return fail(artwork.error());
    auto platen = get_platen_row(db, job.platen_id);
    if (!platen) return fail(platen.error());
    auto profile = get_printer_profile_row(db, job.printer_profile_id);
    if (!profile) return fail(profile.error());

    std::optional<std::string> icc;
    if (const auto& icc_id = job.settings.color.cmyk_icc_id) {
        auto record = get_icc_profile_row(db, *icc_id);
        // The RIP itself refuses to run without the profile; here it only makes the hash differ.
        icc = record ? record->sha256 : "missing:" + *icc_id;
    }
    return models::compute_settings_hash(artwork->sha256, job.placement, job.settings, *profile,
                                         models::output_dpi(job.settings.quality), *platen, icc);
}

}  // namespace quorvex::db
