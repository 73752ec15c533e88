#pragma once
// The projects subsystem's service: sheets laid out from library artwork (and project files),
// built once by the start-up step.
#include <memory>

#include "base/app_error.h"
#include "base/guarded.h"
#include "models/job.h"
#include "platform/data_layout.h"
#include "projects/sheet_request.h"
#include "projects/tile_set.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::state {
class ActivityLog;
}
namespace quorvex::artwork {
class ArtworkService;
}

namespace quorvex::projects {

class ProjectsService {
public:
    // `db` and `activity_log` must outlive the service. New sheet artwork goes through `artwork`
    // (its per-content locks make identical sheets built at once one artwork).
    ProjectsService(Guarded<db::Connection>& db, platform::DataLayout layout, state::ActivityLog& activity_log,
                    std::shared_ptr<artwork::ArtworkService> artwork)
        : db_(db), layout_(std::move(layout)), activity_log_(activity_log), artwork_(std::move(artwork)) {}

    Guarded<db::Connection>& db() { return db_; }
    const platform::DataLayout& layout() const { return layout_; }

    // "build_gang_sheet": runs on a blocking worker; takes no lock of its own.
    Result<SheetResult> build_gang_sheet(const GangSheetRequest& request);

    // "build_tile_set": runs on a blocking worker; takes no lock of its own.
    Result<std::vector<SheetResult>> build_tile_set(const TileSetRequest& request);
    // Called after each tile artwork a set stores (the loopback shell's test hooks hold a set there).
    void set_tile_stored_hook(TileStoredHook hook) { tile_stored_hook_ = std::move(hook); }

    // "save_project" and "load_project": each failure also leaves one line in the activity log.
    Status save_project(const std::string& path, const std::string& job_id);
    Result<models::JobData> load_project(const std::string& path);

private:
    Guarded<db::Connection>& db_;
    const platform::DataLayout layout_;
    state::ActivityLog& activity_log_;  // the project files' failures
    std::shared_ptr<artwork::ArtworkService> artwork_;
    TileStoredHook tile_stored_hook_;  // set once at start-up, before any command runs
};

}  // namespace quorvex::projects
