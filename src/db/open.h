#pragma once
// Which data directory and database file the program uses, and the one connection of the
// process: opened, configured and migrated. Called once by the start-up step, on the main thread.
#include <filesystem>
#include <memory>
#include <optional>

#include "base/app_error.h"
#include "db/connection.h"
#include "db/migrations.h"

namespace quorvex::db {

inline constexpr std::string_view database_file_name = "quorvex.db";
inline constexpr std::string_view legacy_database_file_name = "drovanelle.db";
inline constexpr std::string_view legacy_bundle_identifier = "com.drovanelle.studio";

// The data directory to use: `app_dir` (the shell's) when it holds "quorvex.db"; otherwise the
// earlier product's folder when that holds "drovanelle.db" (stored artwork paths point there);
// otherwise `app_dir`. Never fails: an unreadable entry counts as absent.
std::filesystem::path resolve_data_dir(const std::filesystem::path& app_dir,
                                       const std::optional<std::filesystem::path>& legacy_dir);
// Same, with the earlier product's folder beside `app_dir`, considered only when HOME is set.
std::filesystem::path resolve_data_dir(const std::filesystem::path& app_dir);

// The database file in `data_dir`: "quorvex.db" when it exists, else "drovanelle.db" when that
// exists, else "quorvex.db" (to be created).
std::filesystem::path choose_database_file(const std::filesystem::path& data_dir);

// Creates the missing parent folders, opens the file, sets the busy timeout (5000 ms),
// foreign_keys ON, journal_mode WAL and synchronous NORMAL, then runs the migrations.
// A database written by a newer release is refused before anything is written to it.
Result<std::unique_ptr<Connection>> open_database(const std::filesystem::path& path,
                                                  const MigrationHooks& hooks = {});

}  // namespace quorvex::db
