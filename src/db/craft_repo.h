#pragma once
// The craft workspace's shelf, machines and projects: `craft_materials`, `owned_machines`,
// `craft_projects` and `craft_project_versions` (migration "0018_craft"). The saves' checks are the craft
// module's; what SQL keeps is here: a re-save never changes a row's first creation time, a material's delete
// cleans it out of every machine's favourites in the same transaction, and a default machine is cleared
// before another becomes the default, so the partial unique index never sees two. Each function takes the
// connection's lock for its own statements and releases it before returning; the caller must not hold it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/craft.h"

namespace quorvex::db {

// Every material, by name with ASCII letters folded (SQLite's NOCASE) and then in insertion order.
// A stored row that does not read (a category outside the list, tool ids that are not a JSON array
// of strings, text in a measurement column) fails the whole list.
Result<std::vector<models::CraftMaterial>> list_craft_material_rows(Database& db);

// NotFound "craft material '<id>'" when no row has the id; an unreadable row as in the list.
Result<models::CraftMaterial> get_craft_material_row(Database& db, std::string_view id);

// One upsert of all seventeen columns; on an existing id every column but `id` and `created_at`
// is replaced.
Status insert_craft_material_row(Database& db, const models::CraftMaterial& material);

// Deletes the material (an id no row has is not a failure) and removes its id from every owned
// machine's favourites, keeping the rest in order and each machine's `updated_at` as it was, in
// one BEGIN IMMEDIATE transaction: a machine whose favourites are not a JSON array of strings
// fails the delete with a Serialization error and nothing changes.
Status delete_craft_material_row(Database& db, std::string_view id);

// The default machine first, then by nickname with ASCII letters folded, then in insertion order.
Result<std::vector<models::OwnedMachine>> list_owned_machine_rows(Database& db);

// NotFound "owned machine '<id>'" when no row has the id.
Result<models::OwnedMachine> get_owned_machine_row(Database& db, std::string_view id);

// One BEGIN IMMEDIATE transaction: a default machine first clears every other default (their
// `updated_at` becomes this machine's), then the upsert, which keeps an existing row's `created_at`.
Status save_owned_machine_row(Database& db, const models::OwnedMachine& machine);

// An id that no row has is not a failure; deleting the default leaves no default.
Status delete_owned_machine_row(Database& db, std::string_view id);

// How many snapshots of one project a save leaves.
inline constexpr std::int64_t craft_project_history_limit = 50;

// Every project without its JSON texts, newest `updated_at` first, equal times by id ascending. A
// stored kind outside the list fails the whole list with a Serialization error.
Result<std::vector<models::CraftProjectSummary>> list_craft_project_rows(Database& db);

// NotFound "craft project '<id>'" when no row has the id.
Result<models::StoredCraftProject> get_craft_project_row(Database& db, std::string_view id);

// The project's `created_at` alone, so that a re-save does not read its two JSON texts; NotFound
// "craft project '<id>'" when no row has the id.
Result<std::string> get_craft_project_created_at(Database& db, std::string_view id);

// One BEGIN IMMEDIATE transaction: the upsert of the project (an existing row keeps its
// `created_at`), a snapshot of it saved at its `updated_at`, and the prune of the project's
// snapshots beyond the newest `craft_project_history_limit` by version id. Any failure rolls all of
// it back. Returns the new snapshot's version id.
Result<std::int64_t> save_craft_project_row(Database& db, const models::StoredCraftProject& project);

// The project's snapshots, highest version id first; NotFound "craft project '<id>'" when no
// project has the id (checked under the same hold of the lock).
Result<std::vector<models::CraftProjectVersionSummary>> list_craft_project_version_rows(Database& db,
                                                                                        std::string_view id);

// The snapshot as a project: its own name, kind and texts, the project's `created_at` and the
// snapshot's time as `updated_at`; NotFound "craft project version '<n>'" when there is none.
Result<models::StoredCraftProject> get_craft_project_version_row(Database& db, std::int64_t version_id);

// The project and, through the foreign key's cascade, its snapshots; an id no row has is not a
// failure.
Status delete_craft_project_row(Database& db, std::string_view id);

}  // namespace quorvex::db
