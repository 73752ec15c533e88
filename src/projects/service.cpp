#include "projects/service.h"

#include "artwork/service.h"
#include "projects/gang_sheet.h"

namespace quorvex::projects {

Result<SheetResult> ProjectsService::build_gang_sheet(const GangSheetRequest& request) {
    return projects::build_gang_sheet(*artwork_, request);
}

}  // namespace quorvex::projects
