#pragma once
// The `craft` module, file by file (its tier and uses are in src/README.md): the craft workspace's records:
// the field checks every craft record's save shares and the one form of id the craft commands accept
// (`checks`: `ensure_record_id`, `check_reference_id`, `check_required_text`, `check_optional_text`, the
// lower-case UUID rule), the checks of a craft material's save with its swatch colour (`materials`), of an
// owned machine's with its favourite materials (`machines`) and of a craft project's with its two JSON texts
// (`projects`), and `CraftService` (the connection; the materials, the owned machines with one default, the
// projects with their history of saved versions); their SQL is in `db/craft_repo`; the reading of a DST
// embroidery file from disk for its inspection, within the stitch-file cap (`embroidery`), the cut files for
// the cutting machine's software with their stem and time-stamped names in the cut-export folder
// (`cut_export`), and the guarded read of an SVG drawing for the canvas (`svg_import`).
//
// The craft workspace's service: the shelf of craft materials, the cutting machines the shop
// owns, and the projects with their history of saved versions. A save checks and cleans the whole record
// first (materials.h, machines.h) and then stores it through db/craft_repo, which keeps the SQL and the rules
// SQL keeps; the reply is the record read back. The times a request carries are never used. Calls run on the
// calling thread and take the connection's lock per repository call, never across a whole command.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/z85.h"
#include "models/craft.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::craft {

class CraftService {
public:
    // New record ids take their random bytes from `fill`.
    explicit CraftService(Guarded<db::Connection>& db, RandomFill fill = &os_random);

    // Materials by name (ASCII letters folded), equal names in the order first saved.
    Result<std::vector<models::CraftMaterial>> list_materials() const;
    // An empty id makes a new material; a lower-case UUID no row has creates one under that id.
    // A re-save keeps the first `createdAt`.
    Result<models::CraftMaterial> save_material(models::CraftMaterial material) const;
    // Also removes the id from every machine's favourites, in the same transaction.
    Status delete_material(std::string_view id) const;

    // The default machine first, then by nickname (ASCII letters folded), then as first saved.
    Result<std::vector<models::OwnedMachine>> list_machines() const;
    // Saving a default clears the old default in the same transaction.
    Result<models::OwnedMachine> save_machine(models::OwnedMachine machine) const;
    Status delete_machine(std::string_view id) const;

    // Newest `updatedAt` first, equal times by id; without the JSON texts.
    Result<std::vector<models::CraftProjectSummary>> list_projects() const;
    Result<models::StoredCraftProject> get_project(std::string_view id) const;
    // Stores the project as sent (name trimmed) with a snapshot of it, keeping the newest 50
    // snapshots; also when nothing changed. A re-save keeps the first `createdAt`.
    Result<models::StoredCraftProject> save_project(models::StoredCraftProject project) const;
    // Highest version id first; NotFound for an id no project has, never an empty list.
    Result<std::vector<models::CraftProjectVersionSummary>> list_project_versions(std::string_view id) const;
    // The snapshot in the form of a project, the kind it had then included.
    Result<models::StoredCraftProject> get_project_version(std::int64_t version_id) const;
    // The project with its snapshots; an id no row has is not a failure.
    Status delete_project(std::string_view id) const;

private:
    Guarded<db::Connection>& db_;
    RandomFill fill_;
};

}  // namespace quorvex::craft
