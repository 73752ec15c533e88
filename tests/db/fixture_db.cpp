/*
 * Builds SQLite databases that stand at a chosen earlier migration level, and reads schema,
 * ledgers, columns and backup names back as plain values that tests can compare. build() replays
 * the first entries of the released lists, using the SQL of the current migration programs, and
 * hands the open connection to the caller. The query helpers then work on any such connection.
 * Database errors are thrown as std::runtime_error, so a broken fixture stops the test instead of
 * giving a misleading result.
 */
#include "fixture_db.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "db/migrations.h"
#include "testing/temp_dir.h"

namespace quorvex::db::fixture {
namespace fs = std::filesystem;

namespace {

void check(const Status& ok) {
    if (!ok) throw std::runtime_error(ok.error().message());
}

}  // namespace

// `core` and `additive` say how many released migrations to apply from the start of each list, and
// must not exceed its length, as the index is not checked.
std::unique_ptr<Connection> build(const fs::path& path, std::size_t core, std::size_t additive) {
    auto conn = Connection::open(path);
    if (!conn) throw std::runtime_error(conn.error().message());
    // Must run before BEGIN: SQLite cannot switch to WAL inside a transaction and ignores the
    // foreign_keys setting there.
    check((*conn)->execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"));
    auto apply = [&](std::span<const std::string_view> released, std::span<const Migration> program,
                     std::size_t count, const char* ledger) {
        // A table name cannot be a bound parameter, so it is formatted into the SQL.
        check((*conn)->execute_batch(fmt::format(
            "CREATE TABLE IF NOT EXISTS {} (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL)", ledger)));
        for (std::size_t i = 0; i < count; ++i) {
            // Looked up by name, not position, so the released list sets the order and a renamed
            // or removed migration is reported.
            const auto m = std::find_if(program.begin(), program.end(),
                                        [&](const Migration& p) { return p.version == released[i]; });
            if (m == program.end())
                throw std::runtime_error(fmt::format("no migration named {}", released[i]));
            check((*conn)->execute_batch(m->sql));
            auto ok =
                (*conn)->execute(fmt::format("INSERT INTO {} (version, applied_at) VALUES (?1, ?2)", ledger),
                                 {std::string(released[i]), std::string(old_time)});
            if (!ok) throw std::runtime_error(ok.error().message());
        }
    };
    // One transaction: the builder's own durability is of no interest and fsyncs are slow.
    check((*conn)->execute_batch("BEGIN"));
    apply(released_core, core_migrations(), core, "schema_migrations");
    // With 0 the additive ledger table is not even created, as in a database that has not met that
    // program.
    if (additive > 0) apply(released_additive, additive_migrations(), additive, "schema_additive_migrations");
    check((*conn)->execute_batch("COMMIT"));
    return std::move(*conn);
}

std::string query_text(Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error().message());
    auto row = stmt->step();
    if (!row) throw std::runtime_error(row.error().message());
    // Keeps "no row" distinct from a row holding empty text.
    if (!*row) return "<none>";
    return stmt->row().text(0);
}

namespace {

std::vector<std::string> column_of(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = conn.prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error().message());
    check(stmt->for_each([&](const Row& row) -> Status {
        out.push_back(row.text(0));
        return {};
    }));
    return out;
}

}  // namespace

std::set<std::string> schema_of(Connection& conn) {
    // SQLite stores no SQL for its automatic indexes, and joining a NULL would make the whole line
    // NULL.
    auto rows = column_of(
        conn, "SELECT type || '|' || name || '|' || tbl_name || '|' || COALESCE(sql, '') FROM sqlite_master");
    return {rows.begin(), rows.end()};
}

std::vector<std::string> ledger(Connection& conn, const std::string& table) {
    return column_of(conn, fmt::format("SELECT version FROM {} ORDER BY version", table));
}

std::vector<std::string> column_names(Connection& conn, const std::string& table) {
    // An unknown table gives an empty list, not an error.
    return column_of(conn, fmt::format("SELECT name FROM pragma_table_info('{}')", table));
}

std::string read_bytes(const fs::path& path) {
    return quorvex::testing::read_file(path);
}

std::set<std::string> backups_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".bak") names.insert(e.path().filename().string());
    }
    return names;
}

}  // namespace quorvex::db::fixture
