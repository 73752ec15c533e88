#include "db/rip_rows.h"

#include "base/record.h"
#include "base/time.h"

namespace quorvex::db {

Result<bool> set_job_status_if(Guarded<Connection>& db, std::string_view job_id, models::JobStatus expected,
                               models::JobStatus next, const std::optional<std::string>& message) {
    const SqlValue text = message ? SqlValue(*message) : SqlValue(nullptr);
    const std::string now = now_rfc3339();
    auto conn = db.lock();
    auto changed = conn->execute(
        "UPDATE jobs SET status = ?1, error_message = ?2, updated_at = ?3\n             WHERE id = ?4 AND "
        "status = ?5",
        {models::job_status_name(next), text, now, std::string(job_id), models::job_status_name(expected)});
    if (!changed) return fail(changed.error());
    return *changed > 0;
}

Status upsert_job_raster(Guarded<Connection>& db, std::string_view job_id, const models::RipResult& result) {
    const std::string json = json::to_text(result);
    auto conn = db.lock();
    auto written = conn->execute(
        "INSERT INTO job_rasters (job_id, settings_hash, result_json, ripped_at)\n             VALUES (?1, "
        "?2, ?3, ?4)\n             ON CONFLICT(job_id) DO UPDATE SET\n                 settings_hash = "
        "excluded.settings_hash,\n                 result_json   = excluded.result_json,\n                 "
        "ripped_at     = excluded.ripped_at",
        {std::string(job_id), result.settings_hash, json, result.ripped_at});
    if (!written) return fail(written.error());
    return {};
}

}  // namespace quorvex::db
