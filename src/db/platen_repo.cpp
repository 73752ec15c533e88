#include "db/platen_repo.h"

#include "db/job_writes.h"
#include "db/lookups.h"

namespace quorvex::db {

Result<std::vector<models::PlatenData>> list_platen_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(*conn, fmt::format("SELECT {} FROM platens ORDER BY builtin DESC, rowid ASC", platen_columns),
                        {}, platen_row_to_data);
}

Result<models::PlatenData> save_platen(Database& db, models::PlatenData platen) {
    // Written so that NaN fails too.
    if (!(platen.width_mm > 0.0) || !(platen.height_mm > 0.0)) {
        return fail(AppError::invalid_input("Platen dimensions must be positive"));
    }
    if (auto settled = settle_copy_of_builtin(db, "platens", platen); !settled) return fail(settled.error());
    if (auto written = insert_platen_row(db, platen); !written) return fail(written.error());
    return get_platen_row(db, platen.id);
}

Status delete_platen(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto builtin = stored_builtin_flag(*conn, "platens", id);
    if (!builtin) return fail(builtin.error());
    if (!*builtin) return fail(AppError::not_found(fmt::format("platen '{}'", id)));
    if (**builtin) return fail(AppError::invalid_input(fmt::format("built-in platen '{}' cannot be deleted", id)));
    auto jobs = count_rows(*conn, "SELECT COUNT(*) FROM jobs WHERE platen_id = ?1", id);
    if (!jobs) return fail(jobs.error());
    if (*jobs > 0) {
        return fail(AppError::invalid_input(
            fmt::format("platen '{}' is used by {} job(s); delete those jobs first", id, *jobs)));
    }
    auto presets = count_rows(*conn, "SELECT COUNT(*) FROM presets WHERE platen_id = ?1", id);
    if (!presets) return fail(presets.error());
    if (*presets > 0) {
        return fail(AppError::invalid_input(
            fmt::format("platen '{}' is used by {} preset(s); delete those presets first", id, *presets)));
    }
    auto deleted = conn->execute("DELETE FROM platens WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    return {};
}

}  // namespace quorvex::db
