#include "db/printer_profile_repo.h"

#include "db/lookups.h"

namespace quorvex::db {

namespace {

constexpr const char* upsert_sql =
    "INSERT INTO printer_profiles (id, name, printer_type, base_engine, connection, bed_width_mm, "
    "bed_height_mm, ink_system, channels_json, supported_modes_json, notes, builtin) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO UPDATE SET name = excluded.name, printer_type = "
    "excluded.printer_type, base_engine = excluded.base_engine, connection = excluded.connection, "
    "bed_width_mm = excluded.bed_width_mm, bed_height_mm = excluded.bed_height_mm, ink_system = "
    "excluded.ink_system, channels_json = excluded.channels_json, supported_modes_json = "
    "excluded.supported_modes_json, notes = excluded.notes, builtin = excluded.builtin WHERE "
    "printer_profiles.builtin = 0";

}  // namespace

Status upsert_printer_profile_row(Database& db, const models::PrinterProfileData& p) {
    auto channels = models::channels_to_json(p.channels);
    if (!channels) return fail(channels.error());
    std::string modes;
    models::supported_modes_to_json(p.supported_modes, modes);
    auto conn = db.lock();
    auto done =
        conn->execute(upsert_sql, {p.id, p.name, p.printer_type, p.base_engine, p.connection, p.bed_width_mm,
                                   p.bed_height_mm, models::ink_system_text(p.ink_system), *channels, modes,
                                   p.notes, sql_flag(false)});
    if (!done) return fail(done.error());
    return {};
}

Result<std::optional<bool>> printer_profile_builtin_flag(Database& db, std::string_view id) {
    return stored_builtin_flag(db, "printer_profiles", id);
}

}  // namespace quorvex::db
