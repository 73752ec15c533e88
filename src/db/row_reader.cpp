#include "db/row_reader.h"

namespace quorvex::db {

Result<bool> flag_column(const Row& row, int col) {
    auto v = row.checked_int64(col);
    if (!v) return fail(v.error());
    return *v != 0;
}

Result<std::optional<bool>> stored_builtin_flag(Connection& conn, std::string_view table,
                                                std::string_view id) {
    auto stmt = conn.prepare(fmt::format("SELECT builtin FROM {} WHERE id = ?1", table));
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, std::string(id)); !bound) return fail(bound.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return std::optional<bool>{};
    auto builtin = flag_column(stmt->row(), 0);
    if (!builtin) return fail(builtin.error());
    return std::optional<bool>(*builtin);
}

Result<std::optional<bool>> stored_builtin_flag(Database& db, std::string_view table, std::string_view id) {
    auto conn = db.lock();
    return stored_builtin_flag(*conn, table, id);
}

Result<std::int64_t> count_rows(Connection& conn, const std::string& sql, std::string_view id) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, std::string(id)); !bound) return fail(bound.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return std::int64_t{0};
    return stmt->row().checked_int64(0);
}

}  // namespace quorvex::db
