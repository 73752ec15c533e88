/*
 * Records what was printed and reads it back. A record freezes the whole job as JSON and adds two
 * fingerprints looked up in other tables at that moment, so later changes to the job, its raster
 * or its artwork do not alter the entry. The listing and the lookup by id share one column list
 * and one row converter. The artwork fingerprint is not part of that list and has a query of its
 * own.
 */
#include "db/history_repo.h"

#include <fmt/format.h>

#include "base/time.h"

namespace quorvex::db {
namespace {

// Shared by both row queries and read by position in `read_history_row`, so the two must change
// together. `job_id` and `artwork_sha256` are written by the insert but not read here.
constexpr std::string_view history_columns =
    "id, job_json, recorded_at, settings_hash, system_print_queue, spooler_job_id, printer_adapter_id, "
    "printer_name, printer_simulated";

Result<models::HistoryRow> read_history_row(const Row& row) {
    models::HistoryRow out;
    ColumnReader r{row};
    r.int64(out.id);
    r.text(out.job_json);
    r.text(out.recorded_at);
    r.optional_text(out.settings_hash);
    r.optional_text(out.system_print_queue);
    r.optional_text(out.spooler_job_id);
    r.optional_text(out.printer_adapter_id);
    r.optional_text(out.printer_name);
    r.boolean(out.printer_simulated);
    if (r.error) return fail(*r.error);
    return out;
}

// The one text column of the first row of `sql` with ?1 bound; none without a row or for NULL.
Result<std::optional<std::string>> optional_text_of(Connection& conn, std::string_view sql,
                                                    const SqlValue& key) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, key); !bound) return fail(bound.error());
    // A step that succeeds with false means no row. That case and a NULL column both come back as
    // none, so callers cannot tell them apart; a failed step stays an error.
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return std::optional<std::string>();
    return stmt->row().checked_optional_text(0);
}

}  // namespace

Status record_print_history(Database& db, const models::JobData& job,
                            const std::optional<models::SystemPrint>& system_print,
                            const std::optional<models::HistoryPrinter>& printer) {
    // JSON has no way to write NaN or infinity, so a job holding one is refused, with the member
    // named, before anything is read or written.
    if (auto bad = json::non_finite_member(job)) {
        return fail(AppError::serialization(fmt::format("{} is not a finite number", *bad)));
    }
    const std::string job_json = json::to_text(job);

    // Held from the first lookup to the insert, so no other user of this connection can replace
    // the raster or artwork row in between.
    auto conn = db.lock();
    // The outer result is a failed query and the inner optional a missing value; only the first
    // stops the record.
    auto settings_hash =
        optional_text_of(*conn, "SELECT settings_hash FROM job_rasters WHERE job_id = ?1", job.id);
    if (!settings_hash) return fail(settings_hash.error());
    auto artwork_sha256 = optional_text_of(*conn, "SELECT sha256 FROM artwork WHERE id = ?1", job.artwork_id);
    if (!artwork_sha256) return fail(artwork_sha256.error());
    auto as_value = [](const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); };
    // Without `system_print` the queue and spooler id are NULL; with one, the spooler id may still
    // be NULL. Without `printer` the adapter and name are NULL, but `printer_simulated` is 0, as
    // it is for a real printer, so 0 alone does not show that a printer was known.
    auto inserted = conn->execute(
        "INSERT INTO print_history (job_id, job_json, recorded_at, settings_hash, artwork_sha256, "
        "system_print_queue, spooler_job_id, printer_adapter_id, printer_name, printer_simulated) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {job.id, job_json, now_rfc3339(), as_value(*settings_hash), as_value(*artwork_sha256),
         system_print ? SqlValue(system_print->queue) : SqlValue(nullptr),
         system_print ? as_value(system_print->spooler_job_id) : SqlValue(nullptr),
         printer ? SqlValue(printer->adapter_id) : SqlValue(nullptr),
         printer ? SqlValue(printer->name) : SqlValue(nullptr),
         std::int64_t{printer && printer->simulated ? 1 : 0}});
    if (!inserted) return fail(inserted.error());
    return {};
}

Result<std::vector<models::HistoryRow>> list_history_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(
        *conn,
        fmt::format("SELECT {} FROM print_history ORDER BY recorded_at DESC, id DESC", history_columns), {},
        read_history_row);
}

// `id` selects the row, while `id_text` only appears in the NotFound message, so the caller
// decides how the id is shown.
Result<models::HistoryRow> get_history_row(Database& db, std::int64_t id, std::string_view id_text) {
    auto conn = db.lock();
    auto rows =
        query_all_on(*conn, fmt::format("SELECT {} FROM print_history WHERE id = ?1", history_columns), {id},
                     read_history_row);
    if (!rows) return fail(rows.error());
    if (rows->empty()) return fail(AppError::not_found(fmt::format("history entry '{}'", id_text)));
    return std::move(rows->front());
}

Result<std::optional<std::string>> get_history_artwork_sha256(Database& db, std::int64_t id,
                                                              std::string_view id_text) {
    auto conn = db.lock();
    auto stmt = conn->prepare("SELECT artwork_sha256 FROM print_history WHERE id = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, id); !bound) return fail(bound.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    // Here a missing row is an error and a NULL column is none, the distinction that
    // `optional_text_of` does not make.
    if (!*more) return fail(AppError::not_found(fmt::format("history entry '{}'", id_text)));
    return stmt->row().checked_optional_text(0);
}

}  // namespace quorvex::db
