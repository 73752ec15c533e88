/*
 * Passes artwork requests on to the database, the activity log and the image store, with a lock
 * per content hash around looking up and importing.
 */
#include "artwork/service.h"

#include "artwork/image_store.h"
#include "db/artwork_repo.h"
#include "state/app_ctx.h"

namespace quorvex::artwork {

Result<std::vector<models::ArtworkRecord>> ArtworkService::list_artwork() {
    return db::list_artwork_rows(db_);
}

void ArtworkService::note(const std::string& text) {
    state::push_activity_log(activity_log_, text);
}

Result<models::ArtworkRecord> ArtworkService::find_or_import(
    const std::string& sha256, const std::function<Result<models::ArtworkRecord>()>& import) {
    // Taken before the lookup: otherwise two callers could both find nothing and both import.
    const auto held = imports_.lock(sha256);
    auto existing = db::find_artwork_by_sha256(db_, sha256);
    // A failed lookup must not count as "not found", or it could lead to a duplicate.
    if (!existing) return fail(existing.error());
    if (*existing) return std::move(**existing);
    return import();
}

Result<models::BrushMaskRef> ArtworkService::save_brush_mask(std::string_view artwork_id,
                                                             std::span<const std::uint8_t> png) {
    auto artwork = db::get_artwork_row(db_, artwork_id);
    if (!artwork) return fail(artwork.error());
    return artwork::save_brush_mask(layout_, *artwork, png);
}

}  // namespace quorvex::artwork
