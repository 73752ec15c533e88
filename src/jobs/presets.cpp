// Presets and preset files on the job service.
#include <set>

#include <fmt/format.h>

#include "base/time.h"
#include "base/utf8.h"
#include "db/lookups.h"
#include "db/preset_repo.h"
#include "jobs/preset_file.h"
#include "jobs/service.h"

namespace quorvex::jobs {
namespace {

// The printer profile, then the platen, must exist on this machine.
Status check_preset_references(db::Database& db, const models::PresetData& preset, std::string_view prefix) {
    // Only NotFound is turned into advice for the user. Any other lookup error is passed on
    // unchanged, so a database failure is not reported as a missing profile.
    if (auto profile = db::get_printer_profile_row(db, preset.printer_profile_id); !profile) {
        if (profile.error().kind() != AppError::Kind::NotFound) return fail(profile.error());
        return fail(
            AppError::invalid_input(fmt::format("{} \"{}\": printer profile '{}' does not exist on this "
                                                "machine — create or import that printer profile first",
                                                prefix, preset.name, preset.printer_profile_id)));
    }
    // Same split as for the profile. Since the profile is looked up first, a preset lacking both
    // is refused for its profile alone.
    if (auto platen = db::get_platen_row(db, preset.platen_id); !platen) {
        if (platen.error().kind() != AppError::Kind::NotFound) return fail(platen.error());
        return fail(AppError::invalid_input(
            fmt::format("{} \"{}\": platen '{}' does not exist on this machine — create that platen first",
                        prefix, preset.name, preset.platen_id)));
    }
    return {};
}

}  // namespace

Result<std::vector<models::PresetData>> JobsService::list_presets() {
    return db::load_presets(db_);
}

Result<models::PresetData> JobsService::save_preset(models::PresetData preset) {
    // Trimming comes before the emptiness check, so a name of nothing but spaces is refused, and
    // the trimmed name is the one that gets saved.
    preset.name = std::string(trim_unicode_whitespace(preset.name));
    if (preset.name.empty()) return fail(AppError::invalid_input("Preset name must not be empty"));
    if (auto refs = check_preset_references(db_, preset, "Cannot save preset"); !refs)
        return fail(refs.error());
    if (auto saved = db::save_preset_row(db_, preset, now_rfc3339()); !saved) return fail(saved.error());
    // The row is read back, so the caller receives what the database holds and not the argument it
    // passed in.
    return db::get_preset_row(db_, preset.id);
}

Status JobsService::delete_preset(std::string_view id) {
    return db::delete_preset_row(db_, id);
}

Result<models::PresetData> JobsService::set_preset_locked(std::string_view id, bool locked) {
    if (auto set = db::set_preset_locked_row(db_, id, locked, now_rfc3339()); !set) return fail(set.error());
    return db::get_preset_row(db_, id);
}

Status JobsService::export_preset(std::string_view id, std::string_view path) {
    auto preset = db::get_preset_row(db_, id);
    if (!preset) return fail(preset.error());
    // The preset has been loaded by now, so an unknown id returns its error without touching the
    // file at the path.
    return write_preset_file_text(path, preset_file_text(*preset));
}

// Every check runs before the single write near the end, so a refused import leaves the stored
// presets as they were. The order of the checks decides which message a file with several problems
// gets.
Result<models::PresetData> JobsService::import_preset(std::string_view path) {
    auto read = read_preset_file(path);
    if (!read) return fail(read.error());
    models::PresetData preset = std::move(*read);

    // The reader hands the name over untrimmed. It is trimmed here so that the messages, the
    // duplicate check and the stored row all use the same form.
    preset.name = std::string(trim_unicode_whitespace(preset.name));
    if (preset.name.empty()) return fail(AppError::invalid_input("Imported preset has an empty name"));
    if (auto refs = check_preset_references(db_, preset, "Cannot import preset"); !refs) {
        return fail(refs.error());
    }
    // The print mode is held twice, on the preset and in its settings. Neither copy is preferred
    // when they differ; the file is refused with both values named.
    if (preset.print_mode != preset.settings.mode) {
        return fail(AppError::invalid_input(fmt::format(
            "Cannot import preset \"{}\": its print mode ({}) and settings mode ({}) disagree — the file is "
            "inconsistent",
            preset.name, printer_type_debug(preset.print_mode), printer_type_debug(preset.settings.mode))));
    }
    // The profile id is optional, and a preset without one skips this lookup.
    if (preset.settings.color.cmyk_icc_id) {
        if (!db::get_icc_profile_row(db_, *preset.settings.color.cmyk_icc_id)) {
            return fail(AppError::invalid_input(
                fmt::format("Cannot import preset \"{}\": it assigns an ICC profile that is not on this "
                            "machine — import that .icc file first (profiles re-link by content), or clear "
                            "the profile in the source preset",
                            preset.name)));
        }
    }

    // A new identity: the file's id, times and lock state are dropped.
    preset.id = new_uuid_v4();
    preset.created_at = now_rfc3339();
    // Copied from the line above, because a second clock reading could make a new preset look as
    // if it had been edited.
    preset.updated_at = preset.created_at;
    preset.locked = false;

    auto stored = db::load_presets(db_);
    if (!stored) return fail(stored.error());
    std::set<std::string> taken;
    // Names are compared in lower case, so "Shirt" and "SHIRT" count as the same name, while the
    // spelling from the file is what gets stored.
    for (const auto& other : *stored) taken.insert(unicode_lower(other.name));
    if (taken.contains(unicode_lower(preset.name))) {
        // Numbering starts at 2, the existing preset being the first. With "shirt" and "Shirt (2)"
        // stored, an imported "Shirt" tries "Shirt (2)", finds it taken, and becomes "Shirt (3)".
        // The set is finite, so a free number turns up.
        for (std::uint64_t n = 2;; ++n) {
            std::string candidate = fmt::format("{} ({})", preset.name, n);
            if (!taken.contains(unicode_lower(candidate))) {
                preset.name = std::move(candidate);
                break;
            }
        }
    }

    // The id was generated above, so this adds a row and does not overwrite the preset the file
    // was exported from.
    if (auto written = db::upsert_preset_row(db_, preset); !written) return fail(written.error());
    return db::get_preset_row(db_, preset.id);
}

}  // namespace quorvex::jobs
