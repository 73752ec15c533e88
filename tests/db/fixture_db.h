#pragma once
// Databases as earlier releases left them: the first `core` core and `additive` additive
// migrations applied, with their ledger rows, in WAL mode as every release opened them.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"

namespace quorvex::db::fixture {

inline constexpr const char* old_time = "2025-01-01T00:00:00+00:00";

// Builds the database and returns its still-open connection for further rows; closing it
// checkpoints, so the file on disk is complete afterwards.
std::unique_ptr<Connection> build(const std::filesystem::path& path, std::size_t core, std::size_t additive = 0);

// Everything of sqlite_master (type, name, table, SQL) of a database, for schema comparison.
std::set<std::string> schema_of(Connection& conn);
std::vector<std::string> ledger(Connection& conn, const std::string& table);
std::vector<std::string> column_names(Connection& conn, const std::string& table);
std::string read_bytes(const std::filesystem::path& path);
// Names of the files in `dir` ending ".bak".
std::set<std::string> backups_in(const std::filesystem::path& dir);
// A single text or integer value (as text) of the first row; "<none>" without a row.
std::string query_text(Connection& conn, const std::string& sql);

}  // namespace quorvex::db::fixture
