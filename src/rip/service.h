#pragma once
// The RIP subsystem's service: what the RIP, ICC-profile and soft-proof commands work on, built
// once by the start-up step. The work itself lives in rip/jobs.h, rip/icc_store.h and
// rip/soft_proof.h; the service adds what the commands note in the activity log.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"
#include "models/icc_profile.h"
#include "rip/common.h"
#include "rip/jobs.h"
#include "state/app_ctx.h"

namespace quorvex::rip {

class RipService {
public:
    explicit RipService(state::AppCtx& ctx) : ctx_(ctx) {}

    state::AppCtx& ctx() { return ctx_; }
    // The ICC profile store's folder.
    std::filesystem::path icc_dir() const { return ctx_.data_dir / "icc"; }

    Result<RipResultView> rip_job(std::string_view job_id) { return rip::rip_job(ctx_, job_id); }
    Result<RipResultView> rip_preview(const RipPreviewRequest& request) { return rip::rip_preview(ctx_, request); }
    Result<std::optional<RipResultView>> get_rip_info(std::string_view job_id) { return rip::get_rip_info(ctx_, job_id); }

    // A failure is also noted: "ICC profile import failed for <path>: <error>".
    Result<models::IccProfileRecord> import_icc_profile(const std::string& path);
    // A failure is also noted: "ICC profile delete failed for <id>: <error>".
    Status delete_icc_profile(std::string_view id);
    Result<std::string> soft_proof_artwork(std::string_view artwork_id, std::string_view icc_id, RenderingIntent intent);

private:
    state::AppCtx& ctx_;
    // Per ICC profile: its import and its deletion never interleave.
    KeyedLocks icc_locks_;
};

}  // namespace quorvex::rip
