#pragma once
// The artwork subsystem's service: what its commands work on, built once by the start-up step.
#include <filesystem>

#include "base/guarded.h"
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

private:
    state::AppCtx& ctx_;
};

}  // namespace quorvex::artwork
