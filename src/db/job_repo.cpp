/*
 * Reads the job queue in order and changes rows that already exist. JSON work stays outside the
 * connection's lock: the list copies raw rows under it and parses them afterwards, and the updates
 * build their texts before taking it. Each write judges success by the number of rows changed, so
 * a missing id comes back as NotFound instead of passing unnoticed.
 */
#include "db/job_repo.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/job_writes.h"
#include "db/lookups.h"

namespace quorvex::db {

Result<std::vector<models::JobData>> list_jobs(Database& db) {
    // The lambda bounds the lock: it is released once the raw rows are copied out, so a long queue
    // is parsed without holding up other users of the connection.
    auto raw = [&] {
        auto conn = db.lock();
        return query_all_on(
            *conn,
            fmt::format("SELECT {} FROM jobs ORDER BY queue_position ASC, created_at ASC, rowid ASC",
                        job_columns),
            {}, job_row_to_data);
    }();
    if (!raw) return fail(raw.error());
    std::vector<models::JobData> jobs;
    jobs.reserve(raw->size());
    for (auto& row : *raw) {
        auto job = parse_job_json_columns(std::move(row));
        if (!job) return fail(job.error());
        jobs.push_back(std::move(*job));
    }
    return jobs;
}

Status update_job_row(Database& db, const models::JobData& job) {
    auto placement = placement_to_json(job.placement);
    if (!placement) return fail(placement.error());
    auto settings = job_settings_to_json(job.settings);
    if (!settings) return fail(settings.error());
    const std::string status = db::job_status_name(job.status);

    auto conn = db.lock();
    // Values are listed by parameter number, not by order of use: the id is ?1 although it appears
    // last, in WHERE. A new column needs its number and its place in the list changed together.
    auto changed = conn->execute(
        "UPDATE jobs SET name = ?2, artwork_id = ?3, platen_id = ?4, printer_profile_id = ?5, placement_json "
        "= ?6, settings_json = ?7, status = ?8, quantity = ?9, completed_quantity = ?10, error_message = "
        "?11, created_at = ?12, updated_at = ?13 WHERE id = ?1",
        {job.id, job.name, job.artwork_id, job.platen_id, job.printer_profile_id, *placement, *settings,
         status, std::int64_t{job.quantity}, std::int64_t{job.completed_quantity},
         job.error_message ? SqlValue(*job.error_message) : SqlValue(nullptr), job.created_at,
         job.updated_at});
    if (!changed) return fail(changed.error());
    if (*changed == 0) return fail(AppError::not_found(fmt::format("job '{}'", job.id)));
    return {};
}

Status update_job_design(Database& db, const models::JobData& job) {
    auto placement = placement_to_json(job.placement);
    if (!placement) return fail(placement.error());
    auto settings = job_settings_to_json(job.settings);
    if (!settings) return fail(settings.error());

    auto conn = db.lock();
    // After ?7 the numbering departs from update_job_row's, because status, completed count and
    // error are not written: quantity is ?8 and updated_at ?9. An edit made from an older read
    // therefore cannot undo progress stored meanwhile.
    auto changed = conn->execute(
        "UPDATE jobs SET name = ?2, artwork_id = ?3, platen_id = ?4, printer_profile_id = ?5, placement_json "
        "= ?6, settings_json = ?7, quantity = ?8, updated_at = ?9 WHERE id = ?1",
        {job.id, job.name, job.artwork_id, job.platen_id, job.printer_profile_id, *placement, *settings,
         std::int64_t{job.quantity}, job.updated_at});
    if (!changed) return fail(changed.error());
    if (*changed == 0) return fail(AppError::not_found(fmt::format("job '{}'", job.id)));
    return {};
}

Status delete_job_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto changed = conn->execute("DELETE FROM jobs WHERE id = ?1", {std::string(id)});
    if (!changed) return fail(changed.error());
    if (*changed == 0) return fail(AppError::not_found(fmt::format("job '{}'", id)));
    return {};
}

Status reorder_queue(Database& db, const std::vector<std::string>& ids) {
    // Lock, transaction and statement are declared in this order so that they end in reverse: an
    // early return rolls back while the lock is still held.
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn, false);
    if (!tx) return fail(tx.error());
    auto stmt = conn->prepare("UPDATE jobs SET queue_position = ?1 WHERE id = ?2");
    if (!stmt) return fail(stmt.error());
    // An id listed twice keeps its later position: for a, b, a the row a ends at 2 and b at 1.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        if (auto reset = stmt->reset(); !reset) return fail(reset.error());
        if (auto bound = stmt->bind_all({static_cast<std::int64_t>(i), ids[i]}); !bound)
            return fail(bound.error());
        if (auto stepped = stmt->step(); !stepped) return fail(stepped.error());
        // An UPDATE that matches no row is no error in SQLite, so only the count reveals an
        // unknown id. A row already at its position still counts as changed.
        if (sqlite3_changes64(conn->handle()) == 0)
            return fail(AppError::not_found(fmt::format("job '{}'", ids[i])));
    }
    return tx->commit();  // the transaction rolls back on every early return
}

}  // namespace quorvex::db
