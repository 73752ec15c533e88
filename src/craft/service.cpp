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

}  // namespace

CraftService::CraftService(Guarded<db::Connection>& db, RandomFill fill) : db_(db), fill_(fill) {}

Result<std::vector<models::CraftMaterial>> CraftService::list_materials() const {
    return db::list_craft_material_rows(db_);
}

Result<models::CraftMaterial> CraftService::save_material(models::CraftMaterial material) const {
    auto created = validate_craft_material(material, fill_);
    if (!created) return fail(created.error());
    // One time for every timestamp this save writes.
    const std::string now = now_rfc3339();
    auto created_at = creation_time(*created, material.id, now,
                                    [&](std::string_view id) { return db::get_craft_material_row(db_, id); });
    if (!created_at) return fail(created_at.error());
    material.created_at = std::move(*created_at);
    material.updated_at = now;
    if (auto saved = db::insert_craft_material_row(db_, material); !saved) return fail(saved.error());
    return db::get_craft_material_row(db_, material.id);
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
    const std::string now = now_rfc3339();
    auto created_at = creation_time(*created, machine.id, now,
                                    [&](std::string_view id) { return db::get_owned_machine_row(db_, id); });
    if (!created_at) return fail(created_at.error());
    machine.created_at = std::move(*created_at);
    machine.updated_at = now;
    if (auto saved = db::save_owned_machine_row(db_, machine); !saved) return fail(saved.error());
    return db::get_owned_machine_row(db_, machine.id);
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
    const std::string now = now_rfc3339();
    // Only the stored creation time is read: the row's texts may run to 20 MiB each.
    auto created_at = creation_time(*created, project.id, now, [&](std::string_view id) {
        return db::get_craft_project_created_at(db_, id);
    });
    if (!created_at) return fail(created_at.error());
    project.created_at = std::move(*created_at);
    project.updated_at = now;
    if (auto saved = db::save_craft_project_row(db_, project); !saved) return fail(saved.error());
    return db::get_craft_project_row(db_, project.id);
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
