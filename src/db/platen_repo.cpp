#include "db/platen_repo.h"

#include "db/lookups.h"

namespace quorvex::db {

Result<std::vector<models::PlatenData>> list_platen_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(
        *conn, fmt::format("SELECT {} FROM platens ORDER BY builtin DESC, rowid ASC", platen_columns), {},
        platen_row_to_data);
}

Result<std::optional<bool>> platen_builtin_flag(Database& db, std::string_view id) {
    return stored_builtin_flag(db, "platens", id);
}

Result<PlatenInUse> delete_platen_row_unless_used(Database& db, std::string_view id) {
    PlatenInUse use;
    auto conn = db.lock();
    auto builtin = stored_builtin_flag(*conn, "platens", id);
    if (!builtin) return fail(builtin.error());
    if (!*builtin) return fail(AppError::not_found(fmt::format("platen '{}'", id)));
    use.builtin = **builtin;
    if (use.builtin) return use;
    auto jobs = count_rows(*conn, "SELECT COUNT(*) FROM jobs WHERE platen_id = ?1", id);
    if (!jobs) return fail(jobs.error());
    use.jobs = *jobs;
    if (use.jobs > 0) return use;
    auto presets = count_rows(*conn, "SELECT COUNT(*) FROM presets WHERE platen_id = ?1", id);
    if (!presets) return fail(presets.error());
    use.presets = *presets;
    if (use.presets > 0) return use;
    auto deleted = conn->execute("DELETE FROM platens WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    return use;
}

}  // namespace quorvex::db
