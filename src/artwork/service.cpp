#include "artwork/service.h"

#include "db/artwork_repo.h"

namespace quorvex::artwork {

Result<models::ArtworkRecord> ArtworkService::find_or_import(
    const std::string& sha256, const std::function<Result<models::ArtworkRecord>()>& import) {
    const auto held = imports_.lock(sha256);
    auto existing = db::find_artwork_by_sha256(ctx_.db, sha256);
    if (!existing) return fail(existing.error());
    if (*existing) return std::move(**existing);
    return import();
}

}  // namespace quorvex::artwork
