#include "craft/service.h"

#include <fmt/format.h>

#include "base/time.h"
#include "craft/checks.h"
#include "craft/machines.h"
#include "craft/materials.h"
#include "craft/projects.h"
#include "db/craft_repo.h"

namespace quorvex::craft {

namespace {

// The stored creation time of a record: the record's own member, or the time itself.
inline std::string created_at_of(std::string time) {
    return time;
}
template <typename Record>
std::string created_at_of(Record record) {
    return std::move(record.created_at);
}

// The creation time a save writes: now for a new record and for an id no row has yet, else the
// stored one. `lookup` reads the stored record or its creation time.
template <typename Lookup>
Result<std::string> creation_time(bool created, std::string_view id, const std::string& now, Lookup lookup) {
    if (created) return now;
    auto stored = lookup(id);
    if (stored) return created_at_of(std::move(*stored));
    if (stored.error().kind() == AppError::Kind::NotFound) return now;
    return fail(stored.error());
}

// The steps every craft save shares, after the record's own checks said whether it is new: one
// time for every timestamp the save writes, the creation time kept from the stored row, the row
// written, and the stored record read back.
template <typename Record, typename Lookup, typename Save, typename Get>
Result<Record> save_checked(bool created, Record record, Lookup lookup, Save save, Get get) {
    const std::string now = now_rfc3339();
    auto created_at = creation_time(created, record.id, now, lookup);
    if (!created_at) return fail(created_at.error());
    record.created_at = std::move(*created_at);
    record.updated_at = now;
    if (auto saved = save(record); !saved) return fail(saved.error());
    return get(record.id);
}

}  // namespace

CraftService::CraftService(Guarded<db::Connection>& db, RandomFill fill) : db_(db), fill_(fill) {}

Result<std::vector<models::CraftMaterial>> CraftService::list_materials() const {
    return db::list_craft_material_rows(db_);
}

Result<models::CraftMaterial> CraftService::save_material(models::CraftMaterial material) const {
    auto created = validate_craft_material(material, fill_);
    if (!created) return fail(created.error());
    return save_checked(
        *created, std::move(material),
        [&](std::string_view id) { return db::get_craft_material_row(db_, id); },
        [&](const models::CraftMaterial& row) { return db::insert_craft_material_row(db_, row); },
        [&](std::string_view id) { return db::get_craft_material_row(db_, id); });
}

Status CraftService::delete_material(std::string_view id) const {
    if (auto valid = check_lowercase_uuid("craft material", id); !valid) return fail(valid.error());
    return db::delete_craft_material_row(db_, id);
}

Result<std::vector<models::OwnedMachine>> CraftService::list_machines() const {
    return db::list_owned_machine_rows(db_);
}

Result<models::OwnedMachine> CraftService::save_machine(models::OwnedMachine machine) const {
    auto created = validate_owned_machine(db_, machine, fill_);
    if (!created) return fail(created.error());
    return save_checked(
        *created, std::move(machine), [&](std::string_view id) { return db::get_owned_machine_row(db_, id); },
        [&](const models::OwnedMachine& row) { return db::save_owned_machine_row(db_, row); },
        [&](std::string_view id) { return db::get_owned_machine_row(db_, id); });
}

Status CraftService::delete_machine(std::string_view id) const {
    if (auto valid = check_lowercase_uuid("owned machine", id); !valid) return fail(valid.error());
    return db::delete_owned_machine_row(db_, id);
}

Result<std::vector<models::CraftProjectSummary>> CraftService::list_projects() const {
    return db::list_craft_project_rows(db_);
}

Result<models::StoredCraftProject> CraftService::get_project(std::string_view id) const {
    if (auto valid = check_lowercase_uuid("craft project", id); !valid) return fail(valid.error());
    return db::get_craft_project_row(db_, id);
}

Result<models::StoredCraftProject> CraftService::save_project(models::StoredCraftProject project) const {
    auto created = validate_craft_project(project, fill_);
    if (!created) return fail(created.error());
    // Only the stored creation time is read: the row's texts may run to 20 MiB each.
    return save_checked(
        *created, std::move(project),
        [&](std::string_view id) { return db::get_craft_project_created_at(db_, id); },
        [&](const models::StoredCraftProject& row) { return db::save_craft_project_row(db_, row); },
        [&](std::string_view id) { return db::get_craft_project_row(db_, id); });
}

Result<std::vector<models::CraftProjectVersionSummary>> CraftService::list_project_versions(
    std::string_view id) const {
    if (auto valid = check_lowercase_uuid("craft project", id); !valid) return fail(valid.error());
    return db::list_craft_project_version_rows(db_, id);
}

Result<models::StoredCraftProject> CraftService::get_project_version(std::int64_t version_id) const {
    if (version_id <= 0) {
        return fail(AppError::invalid_input(
            fmt::format("Invalid project version id {} — version ids start at 1.", version_id)));
    }
    return db::get_craft_project_version_row(db_, version_id);
}

Status CraftService::delete_project(std::string_view id) const {
    if (auto valid = check_lowercase_uuid("craft project", id); !valid) return fail(valid.error());
    return db::delete_craft_project_row(db_, id);
}

}  // namespace quorvex::craft
