// The GT-3 job-file commands: inspection, coverage preview and the registration target. The work
// is in gt3/.
#include "commands/gt3.gen.h"

namespace quorvex::commands {

Result<gt3::RegistrationTargetFile> compose_registration_target(gt3::Gt3Service& service,
                                                                ComposeRegistrationTargetArgs args) {
    return service.compose_registration_target(args.platen, args.dpi, args.machine, args.dir);
}

Result<protocol::MatJobReport> inspect_mat_job(gt3::Gt3Service& service, InspectMatJobArgs args) {
    return service.inspect_mat_job(args.file_path);
}

Result<gt3::MatPreview> render_mat_preview(gt3::Gt3Service& service, RenderMatPreviewArgs args) {
    return service.render_mat_preview(args.file_path);
}

}  // namespace quorvex::commands
