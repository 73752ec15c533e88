/*
 * Hands each request to the namespace functions that do the work, lending them the connection,
 * layout and artwork service held here; results return unchanged, and only project-file failures
 * are also logged.
 */
#include "projects/service.h"

#include <fmt/format.h>

#include "artwork/service.h"
#include "projects/gang_sheet.h"
#include "projects/project_io.h"
#include "state/app_ctx.h"

namespace quorvex::projects {

Result<SheetResult> ProjectsService::build_gang_sheet(const GangSheetRequest& request) {
    // The qualifier is needed: inside this method the bare name would find the member itself,
    // hiding the namespace function.
    return projects::build_gang_sheet(*artwork_, request);
}

Result<std::vector<SheetResult>> ProjectsService::build_tile_set(const TileSetRequest& request) {
    return projects::build_tile_set(*artwork_, request, tile_stored_hook_);
}

Status ProjectsService::save_project(const std::string& path, const std::string& job_id) {
    auto saved = save_project_file(db_, layout_, path, job_id);
    if (!saved) {
        // Logging doesn't consume the error: the caller still receives it below.
        state::push_activity_log(activity_log_, fmt::format("save_project({}, job {}): {}", path, job_id,
                                                            saved.error().message()));
    }
    return saved;
}

Result<models::JobData> ProjectsService::load_project(const std::string& path) {
    auto job = load_project_file(db_, *artwork_, path);
    // No job exists on failure, so the path alone identifies the attempt.
    if (!job)
        state::push_activity_log(activity_log_,
                                 fmt::format("load_project({}): {}", path, job.error().message()));
    return job;
}

}  // namespace quorvex::projects
