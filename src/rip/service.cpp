/*
 * Forwards ICC profile imports and deletions to the store functions, handing each the service's
 * database and the same lock set, so both kinds of work on a profile contend for the same locks.
 * Results return unchanged; import by path and deletion also log a failure first.
 */
#include "rip/service.h"

#include <fmt/format.h>

#include "rip/icc_store.h"
#include "state/app_ctx.h"

namespace quorvex::rip {

Result<models::IccProfileRecord> RipService::import_icc_profile(const std::string& path) {
    auto record = import_icc_into_store(db_, icc_locks_, layout_.icc_store(), path);
    if (!record) {
        state::push_activity_log(activity_log_, fmt::format("ICC profile import failed for {}: {}", path,
                                                            record.error().message()));
    }
    return record;
}

Result<models::IccProfileRecord> RipService::import_icc_source(const std::filesystem::path& source,
                                                               IccSource read) {
    return import_icc_source_into_store(db_, icc_locks_, layout_.icc_store(), source, std::move(read));
}

Status RipService::delete_icc_profile(std::string_view id) {
    // The qualifier is needed: unqualified, the name would find this member function, which hides
    // the namespace one.
    auto deleted = rip::delete_icc_profile(db_, icc_locks_, id);
    if (!deleted) {
        state::push_activity_log(activity_log_, fmt::format("ICC profile delete failed for {}: {}", id,
                                                            deleted.error().message()));
    }
    return deleted;
}

}  // namespace quorvex::rip
