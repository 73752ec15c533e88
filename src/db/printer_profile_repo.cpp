#include "db/printer_profile_repo.h"

#include <cmath>

#include "db/lookups.h"

namespace quorvex::db {

namespace {

constexpr const char* upsert_sql =
    "INSERT INTO printer_profiles (id, name, printer_type, base_engine, connection, bed_width_mm, bed_height_mm, "
    "ink_system, channels_json, supported_modes_json, notes, builtin) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, printer_type = excluded.printer_type, "
    "base_engine = excluded.base_engine, connection = excluded.connection, bed_width_mm = excluded.bed_width_mm, "
    "bed_height_mm = excluded.bed_height_mm, ink_system = excluded.ink_system, "
    "channels_json = excluded.channels_json, supported_modes_json = excluded.supported_modes_json, "
    "notes = excluded.notes, builtin = excluded.builtin WHERE printer_profiles.builtin = 0";

bool valid_bed_size(double mm) { return std::isfinite(mm) && mm >= 0.0; }

}  // namespace

Status upsert_printer_profile_row(Database& db, const models::PrinterProfileData& p) {
    auto channels = models::channels_to_json(p.channels);
    if (!channels) return fail(channels.error());
    std::string modes;
    models::supported_modes_to_json(p.supported_modes, modes);
    auto conn = db.lock();
    auto done = conn->execute(upsert_sql, {p.id, p.name, p.printer_type, p.base_engine, p.connection, p.bed_width_mm,
                                           p.bed_height_mm, models::ink_system_text(p.ink_system), *channels, modes,
                                           p.notes, sql_flag(false)});
    if (!done) return fail(done.error());
    return {};
}

Result<models::PrinterProfileData> save_printer_profile(Database& db, models::PrinterProfileData profile) {
    if (!valid_bed_size(profile.bed_width_mm) || !valid_bed_size(profile.bed_height_mm)) {
        return fail(AppError::invalid_input("Bed dimensions must be 0 (not measured) or positive"));
    }
    if (auto settled = settle_copy_of_builtin(db, "printer_profiles", profile); !settled) {
        return fail(settled.error());
    }
    if (auto written = upsert_printer_profile_row(db, profile); !written) return fail(written.error());
    return get_printer_profile_row(db, profile.id);
}

}  // namespace quorvex::db
