#pragma once
// Databases as earlier releases left them: the first `core` core and `additive` additive
// migrations applied, with their ledger rows, in WAL mode as every release opened them.
#include <array>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace quorvex::db::fixture {

inline constexpr const char* old_time = "2025-01-01T00:00:00+00:00";

// The migration names releases have written into their ledgers, in the order they ran. They are
// written out here, not taken from the program's list: a renamed migration would be run again on
// every real database, and the tests must see that.
inline constexpr std::array<std::string_view, 20> released_core = {
    "0001_initial",
    "0002_zuzur_uv19_vendor_specs",
    "0003_job_rasters",
    "0004_presets",
    "0005_history_hash",
    "0006_icc_profiles",
    "0007_history_artwork_sha",
    "0008_device_reported_engine",
    "0009_usb_identity_note",
    "0010_substrates",
    "0011_orders",
    "0012_probe_evidence",
    "0013_channel_observations",
    "0014_handoff",
    "0015_artwork_pure_white",
    "0016_history_system_print",
    "0017_designs",
    "0018_craft",
    "0019_channel_observation_printer",
    "0020_preset_artwork",
};
inline constexpr std::array<std::string_view, 4> released_additive = {
    "a0001_icc_profile_links", "a0002_laser_jobs", "a0003_history_printer", "a0004_artwork_orientation"};

// Builds the database from the released names above, each with the schema change the program
// holds under that name (a name the program lacks fails the build), and returns its still-open connection for
// further rows; closing it checkpoints, so the file on disk is complete afterwards.
std::unique_ptr<Connection> build(const std::filesystem::path& path, std::size_t core,
                                  std::size_t additive = 0);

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
