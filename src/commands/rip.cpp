// The RIP's commands: the job RIP, the preview and a job's raster info, the ICC profile store
// and the soft proof. Each asks the RIP service, which does the work and notes failures.
#include "commands/rip.gen.h"

namespace quorvex::commands {

Result<rip::RipResultView> rip_job(rip::RipService& rip, RipJobArgs args) {
    return rip.rip_job(args.id);
}

Result<rip::RipResultView> rip_preview(rip::RipService& rip, RipPreviewArgs args) {
    return rip.rip_preview(args.req);
}

Result<std::optional<rip::RipResultView>> get_rip_info(rip::RipService& rip, GetRipInfoArgs args) {
    return rip.get_rip_info(args.id);
}

Result<models::IccProfileRecord> import_icc_profile(rip::RipService& rip, ImportIccProfileArgs args) {
    return rip.import_icc_profile(args.path);
}

Status delete_icc_profile(rip::RipService& rip, DeleteIccProfileArgs args) {
    return rip.delete_icc_profile(args.id);
}

Result<std::string> soft_proof_artwork(rip::RipService& rip, SoftProofArtworkArgs args) {
    return rip.soft_proof_artwork(args.artwork_id, args.icc_id, args.intent);
}

}  // namespace quorvex::commands
