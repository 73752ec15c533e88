#pragma once
// The artwork subsystem's service: what its commands work on, built once by the start-up step.
#include <filesystem>
#include <functional>
#include <string>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "models/artwork.h"
#include "state/app_ctx.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::artwork {

class ArtworkService {
public:
    explicit ArtworkService(state::AppCtx& ctx) : ctx_(ctx) {}

    // The program-wide context: the data directory, the database, the activity log.
    state::AppCtx& ctx() { return ctx_; }
    const std::filesystem::path& data_dir() const { return ctx_.data_dir; }
    Guarded<db::Connection>& db() { return ctx_.db; }
    // The folder of the managed artwork store.
    std::filesystem::path store_dir() const { return ctx_.data_dir / "artwork"; }

    // Returns the newest artwork with content `sha256`, or runs `import` (which makes the folder
    // and inserts the row) when there is none, holding that content's lock throughout:
    // concurrent imports of one picture in this process make one artwork.
    Result<models::ArtworkRecord> find_or_import(const std::string& sha256,
                                                 const std::function<Result<models::ArtworkRecord>()>& import);

private:
    state::AppCtx& ctx_;
    // Held per content hash while an artwork is looked up, imported and inserted.
    KeyedLocks imports_;
};

}  // namespace quorvex::artwork
