#pragma once
// The `artwork` module, file by file (its tier and uses are in src/README.md): the managed artwork store:
// import (also of a PNG given with the pixels it was just encoded from, which are measured and scaled instead
// of the file decoded again: `import_encoded_png`), resolution, stored pictures, deletion; deep preflight and
// its cache (`preflight`), the pure-white census, the clean-up engine (`edit`) and its command worker
// (`process`), upscaling; laid-out sheets and tiles stored as artworks or matched to identical earlier ones
// (`sheet_store`); `ArtworkService` (the connection, the data layout, the activity log, the per-content
// import locks, and the white-mask save with its artwork lookup). The picture codecs it works with are the
// `image` module's.
//
// The artwork subsystem's service: what its commands work on, built once by the start-up step.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "models/artwork.h"
#include "models/settings.h"
#include "platform/data_layout.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::artwork {

class ArtworkService {
public:
    // `db` and `activity_log` must outlive the service.
    ArtworkService(Guarded<db::Connection>& db, platform::DataLayout layout, state::ActivityLog& activity_log)
        : db_(db), layout_(std::move(layout)), activity_log_(activity_log) {}

    Guarded<db::Connection>& db() { return db_; }
    const platform::DataLayout& layout() const { return layout_; }
    // Writes `text` to the process log at error level and to the activity log.
    void note(const std::string& text);

    // Returns the newest artwork with content `sha256`, or runs `import` (which makes the folder
    // and inserts the row) when there is none, holding that content's lock throughout:
    // concurrent imports of one picture in this process make one artwork.
    Result<models::ArtworkRecord> find_or_import(
        const std::string& sha256, const std::function<Result<models::ArtworkRecord>()>& import);

    // Every artwork of the store, as its rows say.
    Result<std::vector<models::ArtworkRecord>> list_artwork();

    // Checks a white mask painted on artwork `artwork_id` against that artwork and stores it.
    Result<models::BrushMaskRef> save_brush_mask(std::string_view artwork_id,
                                                 std::span<const std::uint8_t> png);

private:
    Guarded<db::Connection>& db_;
    const platform::DataLayout layout_;
    state::ActivityLog& activity_log_;
    // Held per content hash while an artwork is looked up, imported and inserted.
    KeyedLocks imports_;
};

}  // namespace quorvex::artwork
