#pragma once
// Brings any database the program finds up to the current schema. Two ledgers record what ran:
// `schema_migrations` (required; a database naming an unknown one is refused) and
// `schema_additive_migrations` (ones an older release may safely ignore). Each migration runs
// in its own transaction together with its ledger row, and an existing database is copied with
// "VACUUM INTO" beside itself before the first pending migration of a ledger.
// Runs once per start, on the main thread, before the connection is shared.
#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace quorvex::db {

class Connection;

struct Migration {
    std::string_view version;
    std::string_view sql;  // one batch; may hold several statements and comments
};

// The 20 required migrations, in the order they run.
std::span<const Migration> core_migrations();
// The 4 additive migrations, in the order they run.
std::span<const Migration> additive_migrations();

inline constexpr std::string_view core_ledger = "schema_migrations";
inline constexpr std::string_view additive_ledger = "schema_additive_migrations";
// The core migration of release 0.1.29 whose columns now live in `icc_profile_links`.
inline constexpr std::string_view retired_0021 = "0021_icc_profile_links";
inline constexpr std::size_t backups_kept = 3;

// A seam for the crash and failure tests: called inside a migration's transaction after its
// batch ran and before its ledger row is written. A failure rolls the migration back.
struct MigrationHooks {
    std::function<Status(std::string_view version)> after_batch;
};

// Everything below, in order: the newer-schema check, the core ledger, the undo of the retired
// 0021, both ledgers' pending migrations, then the built-in rows.
Status run_migrations(Connection& conn, const MigrationHooks& hooks = {});

// Read-only: refuses a database whose core ledger names a version after the last one this
// release knows (the retired 0021, which the undo handles, excepted). Writes nothing, so a
// refused database stays byte-identical.
Status refuse_newer_schema(Connection& conn);

Status ensure_ledger(Connection& conn, std::string_view ledger);
Status apply_migrations(Connection& conn, std::span<const Migration> migrations, std::string_view ledger,
                        bool refuse_newer, const MigrationHooks& hooks = {});
// Copies the database to "<file name>.pre-v<tag>.bak" beside it and keeps the newest three.
Status backup_database_before_migration(Connection& conn, const std::filesystem::path& db_path,
                                        std::string_view label);
// Moves the three link columns of the retired 0021 out of `icc_profiles` into
// `icc_profile_links` and drops its ledger row.
Status undo_core_0021(Connection& conn);

// "<file name>.pre-v<tag>.bak": the tag is the label up to its first underscore.
std::string backup_file_name(const std::filesystem::path& db_path, std::string_view label);

// The SQL of the additive migration that creates `icc_profile_links` (the undo runs it too).
extern const std::string_view a0001_icc_profile_links_sql;

}  // namespace quorvex::db
