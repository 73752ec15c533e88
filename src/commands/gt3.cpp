// The GT-3 job-file commands: inspection and coverage preview. The work is in gt3/.
#include "commands/gt3.gen.h"

namespace quorvex::commands {

Result<protocol::MatJobReport> inspect_mat_job(gt3::Gt3Service& service, InspectMatJobArgs args) {
    return service.inspect_mat_job(args.file_path);
}

Result<gt3::MatPreview> render_mat_preview(gt3::Gt3Service& service, RenderMatPreviewArgs args) {
    return service.render_mat_preview(args.file_path);
}

}  // namespace quorvex::commands
