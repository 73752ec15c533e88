/*
 * Appends laser job rows and reads the newest ones back. Flags are stored as 0 or 1, and the
 * fabric and layer JSON pass through as plain text, so neither direction parses them.
 */
#include "db/laser_job_repo.h"

namespace quorvex::db {

Status insert_laser_job(Database& db, const models::LaserJobRecord& r) {
    auto conn = db.lock();
    // The id is left out so that SQLite assigns it. An absent fabric is written as NULL, which the
    // read turns back into an absent value.
    auto done = conn->execute(
        "INSERT INTO laser_jobs (machine_id, started_at, line_count, is_simulation, on_garment, "
        "garment_fabric_json, layers_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {r.machine_id, r.started_at, r.line_count, std::int64_t{r.is_simulation ? 1 : 0},
         std::int64_t{r.on_garment ? 1 : 0},
         r.garment_fabric_json ? SqlValue(*r.garment_fabric_json) : SqlValue(nullptr), r.layers_json});
    if (!done) return fail(done.error());
    return {};
}

Result<std::vector<models::LaserJobRecord>> recent_laser_jobs(Database& db, std::int64_t limit) {
    auto conn = db.lock();
    // With ids 1 to 5 and a limit of 2 this returns 5, then 4. A limit of 0 gives an empty list,
    // and SQLite treats a negative one as no limit.
    return query_all_on(*conn,
                        "SELECT id, machine_id, started_at, line_count, is_simulation, on_garment, "
                        "garment_fabric_json, layers_json FROM laser_jobs ORDER BY id DESC LIMIT ?1",
                        {limit}, [](const Row& row) -> Result<models::LaserJobRecord> {
                            models::LaserJobRecord r;
                            // Columns are read by position, so these calls must keep the order of
                            // the SELECT list. The error is checked once, after the last column.
                            ColumnReader c{row};
                            c.int64(r.id);
                            c.text(r.machine_id);
                            c.text(r.started_at);
                            c.int64(r.line_count);
                            c.boolean(r.is_simulation);
                            c.boolean(r.on_garment);
                            c.optional_text(r.garment_fabric_json);
                            c.text(r.layers_json);
                            if (c.error) return fail(*c.error);
                            return r;
                        });
}

}  // namespace quorvex::db
