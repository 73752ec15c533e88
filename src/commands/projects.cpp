// The projects commands: gang sheets and project files.
#include "commands/projects.gen.h"

namespace quorvex::commands {

Result<projects::SheetResult> build_gang_sheet(projects::ProjectsService& service, BuildGangSheetArgs args) {
    // One request gives one sheet result, whereas build_tile_set answers with a list, whose length
    // callers should not assume.
    return service.build_gang_sheet(args.req);
}

Result<std::vector<projects::SheetResult>> build_tile_set(projects::ProjectsService& service,
                                                          BuildTileSetArgs args) {
    return service.build_tile_set(args.req);
}

Result<models::JobData> load_project(projects::ProjectsService& service, LoadProjectArgs args) {
    return service.load_project(args.path);
}

Status save_project(projects::ProjectsService& service, SaveProjectArgs args) {
    // The path comes first and the job id second. The job is named by id, so its data does not
    // travel with the request.
    return service.save_project(args.path, args.job_id);
}

}  // namespace quorvex::commands
