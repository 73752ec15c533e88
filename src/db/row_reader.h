#pragma once
// What every repository file needs to read rows: the columns of a row in order into a record's
// members, one row looked up by id, and all rows of a query. Mapping runs under the caller's lock.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/digest.h"
#include "base/guarded.h"
#include "db/connection.h"

namespace quorvex::db {

using Database = Guarded<Connection>;

// A 0/1 column as a boolean; a column that holds no integer is the Database error.
Result<bool> flag_column(const Row& row, int col);

// Reads the columns in order into the members; the first failure wins and the rest are skipped.
struct ColumnReader {
    const Row& row;
    int col = 0;
    std::optional<AppError> error;

    template <typename T, typename Read>
    void into(T& out, Read read) {
        if (error) return;
        auto v = read(col++);
        if (!v) {
            error = v.error();
            return;
        }
        out = std::move(*v);
    }
    void text(std::string& out) {
        into(out, [&](int c) { return row.checked_text(c); });
    }
    void optional_text(std::optional<std::string>& out) {
        into(out, [&](int c) { return row.checked_optional_text(c); });
    }
    void real(double& out) {
        into(out, [&](int c) { return row.checked_real(c); });
    }
    void optional_real(std::optional<double>& out) {
        into(out, [&](int c) { return row.checked_optional_real(c); });
    }
    void int64(std::int64_t& out) {
        into(out, [&](int c) { return row.checked_int64(c); });
    }
    void boolean(bool& out) {
        into(out, [&](int c) { return flag_column(row, c); });
    }
};

// Prepares `sql`, binds ?1 to `id` and maps the first row on a connection the caller has locked;
// NotFound "<label> '<id>'" when there is none.
template <typename Map>
auto lookup_one_on(Connection& conn, const std::string& sql, std::string_view label, std::string_view id,
                   Map map) -> decltype(map(std::declval<const Row&>())) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, std::string(id)); !bound) return fail(bound.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return fail(AppError::not_found(fmt::format("{} '{}'", label, id)));
    return map(stmt->row());
}

// lookup_one_on under the lock, taken for the one query.
template <typename Map>
auto lookup_one(Database& db, const std::string& sql, std::string_view label, std::string_view id, Map map)
    -> decltype(map(std::declval<const Row&>())) {
    auto conn = db.lock();
    return lookup_one_on(*conn, sql, label, id, map);
}

// Every row of `sql` mapped in order on a connection the caller has locked; the first row that
// does not map fails the whole query.
template <typename Map>
auto query_all_on(Connection& conn, const std::string& sql, const std::vector<SqlValue>& params, Map map)
    -> Result<std::vector<typename decltype(map(std::declval<const Row&>()))::value_type>> {
    using T = typename decltype(map(std::declval<const Row&>()))::value_type;
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(params); !bound) return fail(bound.error());
    std::vector<T> out;
    auto done = stmt->for_each([&](const Row& row) -> Status {
        auto item = map(row);
        if (!item) return fail(item.error());
        out.push_back(std::move(*item));
        return {};
    });
    if (!done) return fail(done.error());
    return out;
}

// The stored `builtin` flag of the row with `id` in `table` (a table name of the program's own,
// never outside text); none when no row has the id.
Result<std::optional<bool>> stored_builtin_flag(Connection& conn, std::string_view table,
                                                std::string_view id);

// The same, taking the lock for its one statement; the caller must not hold it.
Result<std::optional<bool>> stored_builtin_flag(Database& db, std::string_view table, std::string_view id);

// The number of one "SELECT COUNT(*) ... = ?1" query with `id` bound, on a locked connection.
Result<std::int64_t> count_rows(Connection& conn, const std::string& sql, std::string_view id);

// SqlValue of an optional member: NULL when absent.
inline SqlValue nullable(const std::optional<std::string>& v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}
inline SqlValue nullable(const std::optional<double>& v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}
inline SqlValue sql_flag(bool v) {
    return std::int64_t{v ? 1 : 0};
}

}  // namespace quorvex::db
