#include "db/preset_repo.h"

#include <fmt/format.h>

#include "base/digest.h"
#include "base/json.h"
#include "base/utf8.h"
#include "db/job_writes.h"

namespace quorvex::db {
namespace {

AppError preset_not_found(std::string_view id) {
    return AppError::not_found(fmt::format("preset '{}'", id));
}

// Every stored row, in listing order, on a connection the caller has locked.
Result<std::vector<PresetRow>> preset_rows_on(Connection& conn) {
    return query_all_on(
        conn,
        fmt::format("SELECT {} FROM presets ORDER BY name COLLATE NOCASE ASC, rowid ASC", preset_columns), {},
        read_preset_row);
}

Result<std::vector<models::PresetData>> complete_rows(std::vector<PresetRow> rows) {
    std::vector<models::PresetData> presets;
    presets.reserve(rows.size());
    for (auto& row : rows) {
        auto preset = preset_from_row(std::move(row));
        if (!preset) return fail(preset.error());
        presets.push_back(std::move(*preset));
    }
    return presets;
}

Status upsert_on(Connection& conn, const models::PresetData& preset, const std::string& mode,
                 const std::string& placement, const std::string& settings) {
    auto done = conn.execute(
        fmt::format("INSERT INTO presets ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) ON "
                    "CONFLICT(id) DO UPDATE SET name = excluded.name, print_mode = excluded.print_mode, "
                    "printer_profile_id = excluded.printer_profile_id, platen_id = excluded.platen_id, "
                    "placement_json = excluded.placement_json, settings_json = excluded.settings_json, "
                    "locked = excluded.locked, created_at = excluded.created_at, updated_at = "
                    "excluded.updated_at, artwork_id = excluded.artwork_id",
                    preset_columns),
        {preset.id, preset.name, mode, preset.printer_profile_id, preset.platen_id, placement, settings,
         sql_flag(preset.locked), preset.created_at, preset.updated_at, nullable(preset.artwork_id)});
    if (!done) return fail(done.error());
    return {};
}

struct PresetTexts {
    std::string mode, placement, settings;
};

Result<PresetTexts> preset_texts(const models::PresetData& preset) {
    auto mode = models::print_mode_text(preset.print_mode);
    if (!mode) return fail(mode.error());
    auto placement = placement_to_json(preset.placement);
    if (!placement) return fail(placement.error());
    auto settings = job_settings_to_json(preset.settings);
    if (!settings) return fail(settings.error());
    return PresetTexts{std::move(*mode), std::move(*placement), std::move(*settings)};
}

}  // namespace

Result<PresetRow> read_preset_row(const Row& row) {
    PresetRow p;
    ColumnReader r{row};
    r.text(p.id);
    r.text(p.name);
    r.text(p.print_mode);
    r.text(p.printer_profile_id);
    r.text(p.platen_id);
    r.text(p.placement_json);
    r.text(p.settings_json);
    r.boolean(p.locked);
    r.text(p.created_at);
    r.text(p.updated_at);
    r.optional_text(p.artwork_id);
    if (r.error) return fail(*r.error);
    return p;
}

Result<models::PresetData> preset_from_row(PresetRow row) {
    // The column holds the bare name, never JSON text.
    auto mode = models::print_mode_from_value(json::Node::of_string(row.print_mode));
    if (!mode) return fail(AppError::serialization(mode.error()));
    auto placement = json::from_text<models::Placement>(row.placement_json);
    if (!placement) return fail(AppError::serialization(placement.error()));
    auto settings = json::from_text<models::JobSettings>(row.settings_json);
    if (!settings) return fail(AppError::serialization(settings.error()));
    models::PresetData p;
    p.id = std::move(row.id);
    p.name = std::move(row.name);
    p.print_mode = *mode;
    p.printer_profile_id = std::move(row.printer_profile_id);
    p.platen_id = std::move(row.platen_id);
    p.placement = *placement;
    p.settings = std::move(*settings);
    p.artwork_id = std::move(row.artwork_id);
    p.locked = row.locked;
    p.created_at = std::move(row.created_at);
    p.updated_at = std::move(row.updated_at);
    return p;
}

Result<std::vector<models::PresetData>> load_presets(Database& db) {
    auto rows = [&] {
        auto conn = db.lock();
        return preset_rows_on(*conn);
    }();
    if (!rows) return fail(rows.error());
    return complete_rows(std::move(*rows));
}

Result<models::PresetData> get_preset_row(Database& db, std::string_view id) {
    auto row = lookup_one(db, fmt::format("SELECT {} FROM presets WHERE id = ?1", preset_columns), "preset",
                          id, read_preset_row);
    if (!row) return fail(row.error());
    return preset_from_row(std::move(*row));
}

Status upsert_preset_row(Database& db, const models::PresetData& preset) {
    auto texts = preset_texts(preset);
    if (!texts) return fail(texts.error());
    auto conn = db.lock();
    return upsert_on(*conn, preset, texts->mode, texts->placement, texts->settings);
}

Status save_preset_row(Database& db, models::PresetData& preset, const std::string& now) {
    auto texts = preset_texts(preset);
    if (!texts) return fail(texts.error());

    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    if (!preset.id.empty()) {
        auto stored = lookup_one_on(*conn, "SELECT name, locked, created_at FROM presets WHERE id = ?1",
                                    "preset", preset.id, [](const Row& row) -> Result<PresetRow> {
                                        PresetRow p;
                                        ColumnReader r{row};
                                        r.text(p.name);
                                        r.boolean(p.locked);
                                        r.text(p.created_at);
                                        if (r.error) return fail(*r.error);
                                        return p;
                                    });
        if (stored) {
            if (stored->locked) {
                return fail(AppError::invalid_input(
                    fmt::format("Preset \"{}\" is locked — unlock it before overwriting", stored->name)));
            }
            preset.created_at = std::move(stored->created_at);
        } else if (stored.error().kind() == AppError::Kind::NotFound) {
            preset.created_at = now;
        } else {
            return fail(stored.error());
        }
    } else {
        // Every row is read whole, so a stored preset that no longer reads fails the save as it
        // fails the listing.
        auto rows = preset_rows_on(*conn);
        if (!rows) return fail(rows.error());
        auto existing = complete_rows(std::move(*rows));
        if (!existing) return fail(existing.error());
        for (const auto& other : *existing) {
            if (ascii_case_equal(other.name, preset.name)) {
                return fail(AppError::invalid_input(fmt::format(
                    "A preset named \"{}\" already exists — delete it first or choose another name",
                    other.name)));
            }
        }
        preset.id = new_uuid_v4();
        preset.created_at = now;
    }
    preset.updated_at = now;
    if (auto written = upsert_on(*conn, preset, texts->mode, texts->placement, texts->settings); !written) {
        return written;
    }
    return tx->commit();  // every early return rolls back
}

Status delete_preset_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    auto stored = lookup_one_on(*conn, "SELECT name, locked FROM presets WHERE id = ?1", "preset", id,
                                [](const Row& row) -> Result<PresetRow> {
                                    PresetRow p;
                                    ColumnReader r{row};
                                    r.text(p.name);
                                    r.boolean(p.locked);
                                    if (r.error) return fail(*r.error);
                                    return p;
                                });
    if (!stored) return fail(stored.error());
    if (stored->locked) {
        return fail(AppError::invalid_input(
            fmt::format("Preset \"{}\" is locked — unlock it before deleting", stored->name)));
    }
    auto deleted = conn->execute("DELETE FROM presets WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    return tx->commit();
}

Status set_preset_locked_row(Database& db, std::string_view id, bool locked, const std::string& now) {
    auto conn = db.lock();
    auto changed = conn->execute("UPDATE presets SET locked = ?2, updated_at = ?3 WHERE id = ?1",
                                 {std::string(id), sql_flag(locked), now});
    if (!changed) return fail(changed.error());
    if (*changed == 0) return fail(preset_not_found(id));
    return {};
}

}  // namespace quorvex::db
