#include "rip/service.h"

#include <fmt/format.h>

#include "rip/icc_store.h"
#include "rip/soft_proof.h"

namespace quorvex::rip {

Result<models::IccProfileRecord> RipService::import_icc_profile(const std::string& path) {
    auto record = import_icc_into_store(ctx_.db, icc_locks_, icc_dir(), path);
    if (!record) {
        state::push_activity_log(ctx_, fmt::format("ICC profile import failed for {}: {}", path, record.error().message()));
    }
    return record;
}

Status RipService::delete_icc_profile(std::string_view id) {
    auto deleted = rip::delete_icc_profile(ctx_.db, icc_locks_, id);
    if (!deleted) {
        state::push_activity_log(ctx_, fmt::format("ICC profile delete failed for {}: {}", id, deleted.error().message()));
    }
    return deleted;
}

Result<std::string> RipService::soft_proof_artwork(std::string_view artwork_id, std::string_view icc_id,
                                                   RenderingIntent intent) {
    return rip::soft_proof_artwork(ctx_, artwork_id, icc_id, intent);
}

}  // namespace quorvex::rip
