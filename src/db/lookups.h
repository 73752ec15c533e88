#pragma once
// The shared read side of the database: one kind of row each, returned as the record the rest of
// the program works with. Every operation takes the connection's lock itself, only for its own
// statement, and parses JSON columns after releasing it; callers must not hold the lock. A row
// whose JSON column no longer reads is never repaired or skipped: it cannot be fetched, and a
// listing that meets it fails whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "db/connection.h"
#include "db/row_reader.h"
#include "models/icc_profile.h"
#include "models/job.h"
#include "models/rip_result.h"
#include "models/shop.h"

namespace quorvex::db {

// One fixed column list per table, shared by its lookup and its listings.
inline constexpr std::string_view job_columns =
    "id, name, artwork_id, platen_id, printer_profile_id, placement_json, settings_json, status, quantity, "
    "completed_quantity, queue_position, error_message, created_at, updated_at";
inline constexpr std::string_view platen_columns =
    "id, name, category, width_mm, height_mm, margin_left_mm, margin_top_mm, margin_right_mm, "
    "margin_bottom_mm, origin_x_mm, origin_y_mm, notes, builtin";
inline constexpr std::string_view printer_profile_columns =
    "id, name, printer_type, base_engine, connection, bed_width_mm, bed_height_mm, ink_system, "
    "channels_json, supported_modes_json, notes, builtin";
inline constexpr std::string_view icc_profile_columns =
    "p.id, p.name, p.file_name, p.file_path, p.color_space, p.size_bytes, p.sha256, p.imported_at, "
    "l.printer_profile_id, l.ink_set, l.substrate_id";
inline constexpr std::string_view icc_profile_from =
    "icc_profiles p LEFT JOIN icc_profile_links l ON l.icc_profile_id = p.id";

// A `jobs` row as read under the lock; its JSON columns are completed after.
struct RawJobRow {
    std::string id, name, artwork_id, platen_id, printer_profile_id, placement_json, settings_json, status;
    std::int64_t quantity = 0, completed_quantity = 0, queue_position = 0;
    std::optional<std::string> error_message;
    std::string created_at, updated_at;
};

// A `printer_profiles` row as read under the lock; its three ink columns are completed after.
struct RawPrinterProfileRow {
    models::PrinterProfileData plain;  // every member but the ink system, channels and modes
    std::string ink_system, channels_json, supported_modes_json;
};

// ---- row mappings (called with the lock held; the first column that breaks the rules fails) ----

Result<RawJobRow> job_row_to_data(const Row& row);
Result<models::PlatenData> platen_row_to_data(const Row& row);
Result<RawPrinterProfileRow> printer_profile_row_to_data(const Row& row);
Result<models::IccProfileRecord> icc_profile_row_to_record(const Row& row);

// Placement, settings, then status; the first that does not read is the Serialization error.
Result<models::JobData> parse_job_json_columns(RawJobRow raw);
// Ink system (the bare name), channels, then supported modes; Serialization error on the first failure.
Result<models::PrinterProfileData> complete_printer_profile(RawPrinterProfileRow raw);

// ---- lookups -------------------------------------------------------------------------------------
// No row: NotFound "<label> '<id>'" (labels "job", "platen", "printer profile", "ICC profile").

Result<models::JobData> get_job_row(Database& db, std::string_view id);
Result<models::PlatenData> get_platen_row(Database& db, std::string_view id);
Result<models::PrinterProfileData> get_printer_profile_row(Database& db, std::string_view id);
Result<models::IccProfileRecord> get_icc_profile_row(Database& db, std::string_view id);
// The job's stored RIP result; none when the job has no raster row.
Result<std::optional<models::RipResult>> get_job_raster_result(Database& db, std::string_view job_id);
// Built-in profiles first, then the others, each group in insertion order. One damaged profile
// fails the whole listing.
Result<std::vector<models::PrinterProfileData>> load_printer_profiles(Database& db);
// Every stored raster's settings hash once, in the database's order.
Result<std::vector<std::string>> list_raster_settings_hashes(Database& db);

// The labels of the jobs that use an artwork, from the rows of
// "SELECT name, status FROM jobs WHERE artwork_id = ?1 ORDER BY queue_position": `"Name" (STATUS)`.
// The caller holds the lock (the deletion guard runs it inside its own check).
Result<std::vector<std::string>> collect_job_labels(Statement& rows);

}  // namespace quorvex::db
