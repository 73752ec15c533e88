/*
 * Turns rows of jobs, platens, printer profiles, ICC profiles and raster results into records, and
 * looks them up by id or as lists. Rows with JSON or enumerated names go through two stages: a row
 * function copies the cells as they are, and a second function parses them once the row is no
 * longer needed. This keeps parsing out of the time the connection is locked. Text that does not
 * parse becomes a Serialization error, distinct from a failed read or a missing row.
 */
#include "db/lookups.h"

#include <fmt/format.h>

#include "db/raster_hashes.h"
#include "models/ink.h"
#include "models/placement.h"
#include "models/settings.h"

namespace quorvex::db {

// The reads go by position and must follow the order of job_columns, which the job queries select.
// JSON and status stay unparsed here, since this runs for each row while the query is still open.
Result<RawJobRow> job_row_to_data(const Row& row) {
    RawJobRow raw;
    ColumnReader r{row};
    r.text(raw.id);
    r.text(raw.name);
    r.text(raw.artwork_id);
    r.text(raw.platen_id);
    r.text(raw.printer_profile_id);
    r.text(raw.placement_json);
    r.text(raw.settings_json);
    r.text(raw.status);
    r.int64(raw.quantity);
    r.int64(raw.completed_quantity);
    r.int64(raw.queue_position);
    r.optional_text(raw.error_message);
    r.text(raw.created_at);
    r.text(raw.updated_at);
    if (r.error) return fail(*r.error);
    return raw;
}

// Takes the raw row by value so that its strings can be moved into the job. All three parsed
// columns are checked before the job is built, so a bad one never yields a half-filled record.
Result<models::JobData> parse_job_json_columns(RawJobRow raw) {
    auto placement = json::from_text<models::Placement>(raw.placement_json);
    if (!placement) return fail(AppError::serialization(placement.error()));
    auto settings = json::from_text<models::JobSettings>(raw.settings_json);
    if (!settings) return fail(AppError::serialization(settings.error()));
    // The column holds the bare name; it is not parsed as JSON, so a quoted name does not read.
    auto status = models::job_status_from_name(raw.status);
    if (!status) return fail(AppError::serialization(status.error()));
    models::JobData job;
    job.id = std::move(raw.id);
    job.name = std::move(raw.name);
    job.artwork_id = std::move(raw.artwork_id);
    job.platen_id = std::move(raw.platen_id);
    job.printer_profile_id = std::move(raw.printer_profile_id);
    job.placement = *placement;
    job.settings = std::move(*settings);
    job.status = *status;
    // The program only writes counts that fit 32 bits.
    job.quantity = static_cast<std::uint32_t>(raw.quantity);
    job.completed_quantity = static_cast<std::uint32_t>(raw.completed_quantity);
    job.queue_position = raw.queue_position;
    job.error_message = std::move(raw.error_message);
    job.created_at = std::move(raw.created_at);
    job.updated_at = std::move(raw.updated_at);
    return job;
}

// One stage is enough here because a platen has no JSON columns. The order must match
// platen_columns; several neighbours are reals, so a swapped pair would read without an error.
Result<models::PlatenData> platen_row_to_data(const Row& row) {
    models::PlatenData p;
    ColumnReader r{row};
    r.text(p.id);
    r.text(p.name);
    r.text(p.category);
    r.real(p.width_mm);
    r.real(p.height_mm);
    r.real(p.margin_left_mm);
    r.real(p.margin_top_mm);
    r.real(p.margin_right_mm);
    r.real(p.margin_bottom_mm);
    r.real(p.origin_x_mm);
    r.real(p.origin_y_mm);
    r.text(p.notes);
    r.boolean(p.builtin);
    if (r.error) return fail(*r.error);
    return p;
}

// Columns that need no parsing go straight into `plain`; the ink system, channels and modes wait
// as text for complete_printer_profile. The read order is that of printer_profile_columns, not of
// the members.
Result<RawPrinterProfileRow> printer_profile_row_to_data(const Row& row) {
    RawPrinterProfileRow raw;
    ColumnReader r{row};
    r.text(raw.plain.id);
    r.text(raw.plain.name);
    r.text(raw.plain.printer_type);
    r.text(raw.plain.base_engine);
    r.text(raw.plain.connection);
    r.real(raw.plain.bed_width_mm);
    r.real(raw.plain.bed_height_mm);
    r.text(raw.ink_system);
    r.text(raw.channels_json);
    r.text(raw.supported_modes_json);
    r.text(raw.plain.notes);
    r.boolean(raw.plain.builtin);
    if (r.error) return fail(*r.error);
    return raw;
}

Result<models::PrinterProfileData> complete_printer_profile(RawPrinterProfileRow raw) {
    // The ink system column holds the bare name, taken as a string value, never parsed as JSON.
    auto system = models::ink_system_from_name(raw.ink_system);
    if (!system) return fail(AppError::serialization(system.error()));
    auto channels = models::ink_channels_from_json(raw.channels_json);
    if (!channels) return fail(AppError::serialization(channels.error()));
    auto modes = models::print_modes_from_json(raw.supported_modes_json);
    if (!modes) return fail(AppError::serialization(modes.error()));
    // `plain` becomes the result and only the three parsed members are added, so a new simple
    // column needs no change here.
    models::PrinterProfileData profile = std::move(raw.plain);
    profile.ink_system = *system;
    profile.channels = std::move(*channels);
    profile.supported_modes = std::move(*modes);
    return profile;
}

// The last three columns come from the optional link row, so they are read as optional: a profile
// without links has NULL there and gets absent values.
Result<models::IccProfileRecord> icc_profile_row_to_record(const Row& row) {
    models::IccProfileRecord icc;
    ColumnReader r{row};
    r.text(icc.id);
    r.text(icc.name);
    r.text(icc.file_name);
    r.text(icc.file_path);
    r.text(icc.color_space);
    r.int64(icc.size_bytes);
    r.text(icc.sha256);
    r.text(icc.imported_at);
    r.optional_text(icc.printer_profile_id);
    r.optional_text(icc.ink_set);
    r.optional_text(icc.substrate_id);
    if (r.error) return fail(*r.error);
    return icc;
}

// The row is already copied when parsing starts. The word "job" names the kind of record for
// lookup_one's error.
Result<models::JobData> get_job_row(Database& db, std::string_view id) {
    auto raw = lookup_one(db, fmt::format("SELECT {} FROM jobs WHERE id = ?1", job_columns), "job", id,
                          job_row_to_data);
    if (!raw) return fail(raw.error());
    return parse_job_json_columns(std::move(*raw));
}

Result<models::PlatenData> get_platen_row(Database& db, std::string_view id) {
    return lookup_one(db, fmt::format("SELECT {} FROM platens WHERE id = ?1", platen_columns), "platen", id,
                      platen_row_to_data);
}

Result<models::PrinterProfileData> get_printer_profile_row(Database& db, std::string_view id) {
    auto raw =
        lookup_one(db, fmt::format("SELECT {} FROM printer_profiles WHERE id = ?1", printer_profile_columns),
                   "printer profile", id, printer_profile_row_to_data);
    if (!raw) return fail(raw.error());
    return complete_printer_profile(std::move(*raw));
}

Result<models::IccProfileRecord> get_icc_profile_row(Database& db, std::string_view id) {
    // The `p.` prefix relies on icc_profile_from giving the profile table that alias; the id is
    // qualified because the query also draws on the link table.
    return lookup_one(db,
                      fmt::format("SELECT {} FROM {} WHERE p.id = ?1", icc_profile_columns, icc_profile_from),
                      "ICC profile", id, icc_profile_row_to_record);
}

// Tells three outcomes apart: an empty optional when the job has no raster row, an error when the
// query or the parsing fails, and otherwise the result.
Result<std::optional<models::RipResult>> get_job_raster_result(Database& db, std::string_view job_id) {
    std::string text;
    {
        // The inner block ends the statement and then the lock before the JSON is parsed, which is
        // why the text is moved to a variable outside it.
        auto conn = db.lock();
        auto stmt = conn->prepare("SELECT result_json FROM job_rasters WHERE job_id = ?1");
        if (!stmt) return fail(stmt.error());
        // SQLite numbers parameters from 1 but result columns from 0, hence the 0 in the read
        // below.
        if (auto bound = stmt->bind(1, std::string(job_id)); !bound) return fail(bound.error());
        auto more = stmt->step();
        if (!more) return fail(more.error());
        if (!*more) return std::optional<models::RipResult>{};
        auto column = stmt->row().checked_text(0);
        if (!column) return fail(column.error());
        text = std::move(*column);
    }
    auto result = models::rip_result_from_json(text);
    if (!result) return fail(AppError::serialization(result.error()));
    return std::optional<models::RipResult>(std::move(*result));
}

// Built-in profiles come first, then the others, each group in row order. A single profile that
// does not parse fails the whole list, so callers never get a partial one.
Result<std::vector<models::PrinterProfileData>> load_printer_profiles(Database& db) {
    std::vector<RawPrinterProfileRow> raws;
    {
        auto conn = db.lock();
        auto stmt = conn->prepare(fmt::format(
            "SELECT {} FROM printer_profiles ORDER BY builtin DESC, rowid ASC", printer_profile_columns));
        if (!stmt) return fail(stmt.error());
        // The callback only copies cells, because the lock is held until the block ends. Channels,
        // modes and ink system are parsed in the loop after it.
        auto done = stmt->for_each([&](const Row& row) -> Status {
            auto raw = printer_profile_row_to_data(row);
            if (!raw) return fail(raw.error());
            raws.push_back(std::move(*raw));
            return {};
        });
        if (!done) return fail(done.error());
    }
    std::vector<models::PrinterProfileData> profiles;
    profiles.reserve(raws.size());
    for (auto& raw : raws) {
        auto profile = complete_printer_profile(std::move(raw));
        if (!profile) return fail(profile.error());
        profiles.push_back(std::move(*profile));
    }
    return profiles;
}

// Takes the lock and hands over to the overload for a connection, which code already holding the
// lock can call directly.
Result<std::vector<std::string>> list_raster_settings_hashes(Database& db) {
    auto conn = db.lock();
    return list_raster_settings_hashes(*conn);
}

// Expects a statement that is ready to run and selects the name first and the status second; the
// caller keeps the connection locked meanwhile. The status is shown as stored, without checking
// that it is a known name: a job Poster with the status text done becomes "Poster" (done). No rows
// give an empty list.
Result<std::vector<std::string>> collect_job_labels(Statement& rows) {
    std::vector<std::string> labels;
    auto done = rows.for_each([&](const Row& row) -> Status {
        auto name = row.checked_text(0);
        if (!name) return fail(name.error());
        auto status = row.checked_text(1);
        if (!status) return fail(status.error());
        labels.push_back(fmt::format("\"{}\" ({})", *name, *status));
        return {};
    });
    if (!done) return fail(done.error());
    return labels;
}

}  // namespace quorvex::db
