// The projects commands: gang sheets.
#include "commands/projects.gen.h"

namespace quorvex::commands {

Result<projects::SheetResult> build_gang_sheet(projects::ProjectsService& service, BuildGangSheetArgs args) {
    return service.build_gang_sheet(args.req);
}

}  // namespace quorvex::commands
