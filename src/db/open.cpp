#include "db/open.h"

#include <sqlite3.h>

#include <cstdlib>
#include <system_error>

#include "base/log.h"
#include "db/connection.h"

namespace quorvex::db {
namespace fs = std::filesystem;

namespace {

// Any error while looking counts as the file being absent.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

constexpr int busy_timeout_ms = 5000;

}  // namespace

fs::path resolve_data_dir(const fs::path& app_dir, const std::optional<fs::path>& legacy_dir) {
    if (entry_exists(app_dir / database_file_name)) return app_dir;
    if (!legacy_dir) return app_dir;
    if (entry_exists(*legacy_dir / legacy_database_file_name)) {
        log::get("quorvex")->info(
            "Using the existing pre-Quorvex application data directory so stored artwork paths remain valid");
        return *legacy_dir;
    }
    return app_dir;
}

fs::path resolve_data_dir(const fs::path& app_dir) {
    // The earlier product kept its folder under the user's home, beside ours.
    if (std::getenv("HOME") == nullptr) return resolve_data_dir(app_dir, std::nullopt);
    return resolve_data_dir(app_dir, app_dir.parent_path() / legacy_bundle_identifier);
}

fs::path choose_database_file(const fs::path& data_dir) {
    // The current name wins when both exist, so a user with both files never silently gets
    // the old database.
    fs::path current = data_dir / database_file_name;
    if (entry_exists(current)) return current;
    fs::path legacy = data_dir / legacy_database_file_name;
    if (entry_exists(legacy)) return legacy;
    return current;
}

Result<std::unique_ptr<Connection>> open_database(const fs::path& path, const MigrationHooks& hooks) {
    if (fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(AppError::io(ec));
    }
    auto conn = Connection::open(path);
    if (!conn) return conn;
    // Closing the connection on any failure below is the unique_ptr's job.
    sqlite3* db = (*conn)->handle();
    if (sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) return fail(database_error(db));

    // Switching a rollback-journal file to WAL rewrites its header: refuse a newer database first.
    if (auto ok = refuse_newer_schema(**conn); !ok) return fail(ok.error());

    if (auto ok = (*conn)->execute_batch("PRAGMA foreign_keys = ON"); !ok) return fail(ok.error());
    {
        auto stmt = (*conn)->prepare("PRAGMA journal_mode=WAL");
        if (!stmt) return fail(stmt.error());
        auto row = stmt->step();
        if (!row) return fail(row.error());
        if (!*row) return fail(AppError::database("Query returned no rows"));
        (void)stmt->row().text(0);  // the mode SQLite reports; not examined further
    }
    if (auto ok = (*conn)->execute_batch("PRAGMA synchronous = NORMAL"); !ok) return fail(ok.error());
    if (auto ok = run_migrations(**conn, hooks); !ok) return fail(ok.error());
    return conn;
}

}  // namespace quorvex::db
