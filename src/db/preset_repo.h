#pragma once
// The `presets` table: reads, the whole-row upsert, and the saves and deletions that must see
// the lock flag they act on. Each operation takes the connection's lock itself (the caller must
// not hold it); reads parse the JSON columns after releasing it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/job.h"

namespace quorvex::db {

inline constexpr std::string_view preset_columns =
    "id, name, print_mode, printer_profile_id, platen_id, placement_json, settings_json, locked, created_at, "
    "updated_at, artwork_id";

// A `presets` row as it stands; completed into a PresetData outside the lock.
struct PresetRow {
    std::string id, name, print_mode, printer_profile_id, platen_id, placement_json, settings_json;
    bool locked = false;
    std::string created_at, updated_at;
    std::optional<std::string> artwork_id;
};

Result<PresetRow> read_preset_row(const Row& row);
// An unknown print mode or placement/settings JSON that does not read is a Serialization error.
Result<models::PresetData> preset_from_row(PresetRow row);

// Every preset by name (ASCII letters without regard to case), then in the order first stored.
// The first row that does not read fails the whole list.
Result<std::vector<models::PresetData>> load_presets(Database& db);
// NotFound "preset '<id>'" when there is no such row.
Result<models::PresetData> get_preset_row(Database& db, std::string_view id);
// Inserts the row, or overwrites every column of the row with the same id.
Status upsert_preset_row(Database& db, const models::PresetData& preset);

// Stores a save of `preset` (its name already trimmed) at time `now`, settling its identity in the
// same transaction as the write, so a preset locked meanwhile is never overwritten:
// - with an id: refused while that row is locked; an unlocked row keeps its creation time; an id
//   without a row starts a new one created now;
// - without an id: refused when a stored preset has the same name up to ASCII letter case;
//   otherwise a new id, created now.
// `preset` comes back with its id and times as written.
Status save_preset_row(Database& db, models::PresetData& preset, const std::string& now);

// Deletes an unlocked preset; the lock check and the deletion are one transaction.
Status delete_preset_row(Database& db, std::string_view id);

// Sets the lock flag and the update time; NotFound when there is no such row.
Status set_preset_locked_row(Database& db, std::string_view id, bool locked, const std::string& now);

}  // namespace quorvex::db
