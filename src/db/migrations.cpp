/*
 * Compares the versions a database has recorded with the lists this program carries, runs what is
 * missing and records it. run_migrations fixes the order: a read-only refusal, the core ledger,
 * the undo of 0021, the core list, the additive list, then the seed rows. The ledger tables are
 * the state the steps share, since a version absent from them counts as pending. Backups go
 * through the same connection before a transaction opens, and older copies are pruned after each
 * new one. Errors travel up as Status or Result and end the run, except that an old backup that
 * cannot be removed is just logged.
 */
#include "db/migrations.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/time.h"
#include "db/builtin_rows.h"
#include "db/connection.h"

namespace quorvex::db {
namespace fs = std::filesystem;

namespace {

auto migration_logger() {
    return log::get("quorvex::db::migrations");
}

AppError newer_schema_error(std::string_view version) {
    return AppError::message(
        fmt::format("This database was last used by a newer version of Quorvex (schema {}). Install that "
                    "newer version again to open it; this version will not change it.",
                    version));
}

// The lead byte gives the sequence length, and each following byte must look like 10xxxxxx. For C3
// A9, C3 >> 5 is 6, so the length is 2, and A9 & C0 is 80, so it passes. A lone 80 matches no lead
// pattern and a sequence cut off by the end of the string fails too.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// The file of the connection's "main" database; none for an in-memory database or a name
// that is empty or not UTF-8 (then migrating goes on without a backup).
std::optional<fs::path> database_file(Connection& conn) {
    const char* name = sqlite3_db_filename(conn.handle(), "main");
    if (!name || !*name || !valid_utf8(name)) return std::nullopt;
    return fs::path(name);
}

Result<bool> table_exists(Connection& conn, std::string_view table) {
    auto stmt = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto ok = stmt->bind(1, std::string(table)); !ok) return fail(ok.error());
    return stmt->step();
}

Result<std::vector<std::string>> applied_versions(Connection& conn, std::string_view ledger) {
    // A table name cannot be a bound parameter, so it is formatted into the SQL text;
    // run_migrations passes the two ledger constants.
    auto stmt = conn.prepare(fmt::format("SELECT version FROM {}", ledger));
    if (!stmt) return fail(stmt.error());
    std::vector<std::string> versions;
    auto ok = stmt->for_each([&](const Row& row) -> Status {
        // An unreadable version fails the whole read. Skipping it would make an applied migration
        // look pending and run it again.
        auto v = row.checked_text(0);
        if (!v) return fail(v.error());
        versions.push_back(std::move(*v));
        return {};
    });
    if (!ok) return fail(ok.error());
    return versions;
}

// The greatest applied version after `last_known` in byte order, skipping `ignored`.
std::optional<std::string> newest_unknown(const std::vector<std::string>& applied,
                                          std::string_view last_known, std::string_view ignored = {}) {
    std::optional<std::string> newest;
    for (const auto& v : applied) {
        if (!ignored.empty() && v == ignored) continue;
        // Versions compare as text, so their numbers need equal zero padding: "0009" sorts before
        // "0010", but "9" would sort after it.
        if (std::string_view(v) > last_known && (!newest || v > *newest)) newest = v;
    }
    return newest;
}

std::string_view last_version(std::span<const Migration> migrations) {
    // With an empty list the result is the empty string, which sorts before every non-empty
    // version, so any recorded one then counts as unknown.
    return migrations.empty() ? std::string_view{} : migrations.back().version;
}

Result<std::int64_t> query_int(Connection& conn, std::string_view sql,
                               const std::vector<SqlValue>& params = {}) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto ok = stmt->bind_all(params); !ok) return fail(ok.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return fail(AppError::database("Query returned no rows"));
    return stmt->row().checked_int64(0);
}

void prune_backups(const fs::path& dir, const std::string& prefix);

}  // namespace

std::string backup_file_name(const fs::path& db_path, std::string_view label) {
    // Without an underscore, find gives npos and the whole label becomes the tag. For
    // "quorvex.db", the label "undo0021_icc_profile_links" gives "quorvex.db.pre-vundo0021.bak".
    std::string_view tag = label.substr(0, label.find('_'));
    return fmt::format("{}.pre-v{}.bak", db_path.filename().string(), tag);
}

Status ensure_ledger(Connection& conn, std::string_view ledger) {
    return conn.execute_batch(fmt::format(
        "CREATE TABLE IF NOT EXISTS {} (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL)", ledger));
}

Status refuse_newer_schema(Connection& conn) {
    // Only reads: a refused database must be left exactly as it was found.
    auto exists = table_exists(conn, core_ledger);
    if (!exists) return fail(exists.error());
    // No core ledger means there is no version to compare, as in a new file, so the database is
    // accepted.
    if (!*exists) return {};
    auto applied = applied_versions(conn, core_ledger);
    if (!applied) return fail(applied.error());
    if (auto newer = newest_unknown(*applied, last_version(core_migrations()), retired_0021)) {
        return fail(newer_schema_error(*newer));
    }
    return {};
}

Status backup_database_before_migration(Connection& conn, const fs::path& db_path, std::string_view label) {
    // This prefix leaves out the tag, so pruning counts the backups of all labels for this
    // database file together.
    const std::string prefix = db_path.filename().string() + ".pre-v";
    fs::path backup = db_path;
    backup.replace_filename(backup_file_name(db_path, label));

    // A retry after a failed start finds its earlier backup: VACUUM INTO refuses to overwrite.
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link under this name is found as well,
    // and remove deletes the link, not its target. A false result from remove without an error
    // code means the entry was already gone.
    if (fs::exists(fs::symlink_status(backup, ec))) {
        if (!fs::remove(backup, ec) && ec) return fail(AppError::io(ec));
    }

    auto copy = [&]() -> Status {
        // SQLite refuses VACUUM inside an open transaction, so callers must take the backup before
        // Transaction::begin.
        auto stmt = conn.prepare("VACUUM INTO ?1");
        if (!stmt) return fail(stmt.error());
        if (auto ok = stmt->bind(1, backup.string()); !ok) return fail(ok.error());
        if (auto done = stmt->step(); !done) return fail(done.error());
        return {};
    };
    if (auto ok = copy(); !ok) {
        return fail(AppError::message(
            fmt::format("Could not back up the database before updating it, so it was left unchanged: {}",
                        ok.error().payload())));
    }
    migration_logger()->info("database backed up before migration {}", label);

    fs::path dir = db_path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code list_ec;
    // Opening the directory here turns a listing failure into a returned error; prune_backups
    // itself returns nothing and would just find no files.
    fs::directory_iterator probe(dir, list_ec);
    if (list_ec) return fail(AppError::io(list_ec));
    prune_backups(dir, prefix);
    return {};
}

namespace {

// Sorts the matching files oldest first and deletes from the front until backups_kept remain.
// Files whose time cannot be read sort first, so they are the first to go.
void prune_backups(const fs::path& dir, const std::string& prefix) {
    struct Entry {
        std::optional<fs::file_time_type> modified;  // none sorts first
        std::string name;
        fs::path path;
    };
    std::vector<Entry> backups;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".bak")) continue;
        std::error_code time_ec;
        auto modified = it->last_write_time(time_ec);
        backups.push_back({time_ec ? std::nullopt : std::optional(modified), std::move(name), it->path()});
    }
    std::sort(backups.begin(), backups.end(), [](const Entry& a, const Entry& b) {
        if (a.modified != b.modified) return a.modified < b.modified;  // nullopt < any time
        return a.name < b.name;
    });
    if (backups.size() <= backups_kept) return;
    // With 5 backups and 3 kept, i takes 0 and 1, so the two oldest are removed. One failed
    // removal does not stop the others.
    for (std::size_t i = 0; i + backups_kept < backups.size(); ++i) {
        std::error_code rm_ec;
        if (!fs::remove(backups[i].path, rm_ec) && rm_ec) {
            migration_logger()->warn("could not remove old database backup {}: {}", backups[i].name,
                                     rm_ec.message());
        }
    }
}

}  // namespace

// Works from two facts, the ledger row and the number of link columns present. Neither means
// nothing to do, and 3 columns means the data is moved whether or not the row exists. A row with
// no columns just has the table script run and the row deleted. The core ledger must exist
// already, or the first query fails.
Status undo_core_0021(Connection& conn) {
    auto recorded = query_int(conn, "SELECT EXISTS (SELECT 1 FROM schema_migrations WHERE version = ?1)",
                              {std::string(retired_0021)});
    if (!recorded) return fail(recorded.error());
    auto columns = query_int(conn,
                             "SELECT COUNT(*) FROM pragma_table_info('icc_profiles') WHERE name IN "
                             "('printer_profile_id', 'ink_set', 'substrate_id')");
    if (!columns) return fail(columns.error());

    if (*columns == 0 && *recorded == 0) return {};
    // With one or two columns the INSERT below would name a missing column, so this stops before
    // any backup or write.
    if (*columns == 1 || *columns == 2) {
        return fail(
            AppError::message(fmt::format("The ICC profile table has {} of the 3 link columns Quorvex 0.1.29 "
                                          "adds, so it was left unchanged. Contact Quorvex support.",
                                          *columns)));
    }

    if (auto file = database_file(conn)) {
        if (auto ok = backup_database_before_migration(conn, *file, "undo0021_icc_profile_links"); !ok)
            return ok;
    }

    auto tx = Transaction::begin(conn, false);
    if (!tx) return fail(tx.error());
    // This run is not recorded in the additive ledger, so apply_migrations can run the same script
    // again later. The script therefore has to tolerate a table that is already there and keep its
    // rows.
    if (auto ok = conn.execute_batch(a0001_icc_profile_links_sql); !ok) return ok;
    if (*columns == 3) {
        // The copy must come before the DROP COLUMN statements, which discard the values. Profiles
        // with all three links NULL get no row, while one with just ink_set set is copied with two
        // NULLs. The WHERE clause also lets SQLite read ON CONFLICT as an upsert and not as a join
        // condition.
        constexpr std::string_view move_links = R"sql(
INSERT INTO icc_profile_links (icc_profile_id, printer_profile_id, ink_set, substrate_id)
SELECT id, printer_profile_id, ink_set, substrate_id FROM icc_profiles
WHERE printer_profile_id IS NOT NULL OR ink_set IS NOT NULL
OR substrate_id IS NOT NULL
ON CONFLICT (icc_profile_id) DO UPDATE SET
printer_profile_id = excluded.printer_profile_id,
ink_set = excluded.ink_set,
substrate_id = excluded.substrate_id;
ALTER TABLE icc_profiles DROP COLUMN printer_profile_id;
ALTER TABLE icc_profiles DROP COLUMN ink_set;
ALTER TABLE icc_profiles DROP COLUMN substrate_id;
)sql";
        if (auto ok = conn.execute_batch(move_links); !ok) return ok;
    }
    // Deleting the row in the same transaction as the move means a crash leaves either the old
    // layout with its row or the new one without it.
    if (auto ok =
            conn.execute("DELETE FROM schema_migrations WHERE version = ?1", {std::string(retired_0021)});
        !ok) {
        return fail(ok.error());
    }
    if (auto ok = tx->commit(); !ok) return ok;
    migration_logger()->info("moved 0.1.29 ICC profile links out of the core schema ledger");
    return {};
}

Status apply_migrations(Connection& conn, std::span<const Migration> migrations, std::string_view ledger,
                        bool refuse_newer, const MigrationHooks& hooks) {
    if (auto ok = ensure_ledger(conn, ledger); !ok) return ok;
    auto applied = applied_versions(conn, ledger);
    if (!applied) return fail(applied.error());

    // No version is exempted here, unlike in refuse_newer_schema, so a 0021 row that sorts after
    // the last core version would be refused. The undo has to remove it first.
    if (refuse_newer && !applied->empty()) {
        if (auto newer = newest_unknown(*applied, last_version(migrations)))
            return fail(newer_schema_error(*newer));
    }

    std::vector<const Migration*> pending;
    // Membership decides, not position: if the ledger holds the first and third of three
    // migrations, the second is still run. Pending ones keep the order of the list.
    for (const auto& m : migrations) {
        if (std::find(applied->begin(), applied->end(), m.version) == applied->end()) pending.push_back(&m);
    }
    if (pending.empty()) return {};

    // A new database, or a ledger that was empty until now, has nothing worth copying.
    if (!applied->empty()) {
        if (auto file = database_file(conn)) {
            if (auto ok = backup_database_before_migration(conn, *file, pending.front()->version); !ok)
                return ok;
        }
    }

    const std::string insert = fmt::format("INSERT INTO {} (version, applied_at) VALUES (?1, ?2)", ledger);
    for (const Migration* m : pending) {
        // The batch and its ledger row commit together or not at all; the transaction rolls
        // back on every early return.
        auto tx = Transaction::begin(conn, false);
        if (!tx) return fail(tx.error());
        // A failure ends the loop but leaves earlier migrations committed. If the second of three
        // fails, the next start finds two pending and resumes with the second.
        if (auto ok = conn.execute_batch(m->sql); !ok) return ok;
        if (hooks.after_batch) {
            if (auto ok = hooks.after_batch(m->version); !ok) return ok;
        }
        if (auto ok = conn.execute(insert, {std::string(m->version), now_rfc3339()}); !ok)
            return fail(ok.error());
        if (auto ok = tx->commit(); !ok) return ok;
        migration_logger()->info("applied database migration {}", m->version);
    }
    return {};
}

Status run_migrations(Connection& conn, const MigrationHooks& hooks) {
    // Before anything writes: the undo below would otherwise change a database that is then
    // refused as newer.
    if (auto ok = refuse_newer_schema(conn); !ok) return ok;
    if (auto ok = ensure_ledger(conn, core_ledger); !ok) return ok;
    if (auto ok = undo_core_0021(conn); !ok) return ok;
    if (auto ok = apply_migrations(conn, core_migrations(), core_ledger, true, hooks); !ok) return ok;
    // Passing false lets additive versions unknown to this release stay in their ledger without
    // blocking the start.
    if (auto ok = apply_migrations(conn, additive_migrations(), additive_ledger, false, hooks); !ok)
        return ok;
    // Seeding comes last, when both lists have been applied and the schema is complete.
    return seed_builtin_rows(conn);
}

}  // namespace quorvex::db
