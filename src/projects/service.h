#pragma once
// The `projects` module, file by file (its tier and uses are in src/README.md): sheets laid out from library
// artwork: the sheet request and reply records (`sheet_request`: `GangSheetRequest`, `GangSheetItem`,
// `CombineTarget`, `SheetResult`), the Catmull-Rom resampler that streams its rows over threads (`resample`),
// the compositing of the placed pictures, upright or turned a quarter clockwise, onto one transparent canvas,
// each picture resampled once per footprint and turn (`sheet_composite`), the check of a sheet against its
// printer profile or target platen, the film platen, the film and combined job settings and the storing of a
// sheet as an artwork, platen and PREPARING job (`film_job`), the gang sheet itself (`gang_sheet`: the
// hash-checked loading of each artwork once, several at once within a memory budget, the composite, its PNG
// with its resolution, stored with the canvas it came from so the import need not decode it again, the
// utilization), tile sets (`tile_set`: the request record, the spans of overlapping tiles, the plan with each
// tile's profile check, the design resampled to its placed size, each tile's canvas with its marks and label,
// every tile artwork stored before all the tile jobs enter the queue in one transaction, and the rollback
// through the guarded artwork deletion), project files (`project_file`: the document record, its indented
// writer and strict reader, the schema gate, the stored-original scan and the staging name; `project_io`:
// saving a job with its verified original through the atomic writer, opening a file of at most 1 GiB as a
// READY job with its artwork found or restored and its platen and profile reused or copied only once every
// check has passed), and `ProjectsService` (the connection, the data layout, the activity log and the
// `ArtworkService` whose per-content locks make identical sheets one artwork).
//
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
    ProjectsService(Guarded<db::Connection>& db, platform::DataLayout layout,
                    state::ActivityLog& activity_log, std::shared_ptr<artwork::ArtworkService> artwork)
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
