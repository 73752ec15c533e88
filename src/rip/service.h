#pragma once
// The `rip` module, file by file (its tier and uses are in src/README.md): the raster image processor: the
// engine (`pipeline` with its stages, `pack` for the payload), input preparation with the cache (`cache`),
// the reply form of a RIP and the runs of a job's RIP, the preview and the raster info (`runs`), the ICC
// profile store (`icc_store`: the import of a file, or of bytes a caller read itself, through the same stages
// under the per-profile locks), the soft proof, and `RipService`, which owns those runs (the connection, the
// per-job locks, the data layout, the activity log).
//
// The RIP subsystem's service: what the RIP, ICC-profile and soft-proof commands work on, built
// once by the start-up step. A job's RIP, the preview and the raster info are defined in
// rip/runs.cpp, the soft proof in rip/soft_proof.cpp; the ICC store's work is rip/icc_store.h.
// Log target "quorvex::commands::rip". The two RIPs block (meant for the blocking pool) and may
// run at once, for different jobs or the same one; the database lock is held only for single
// statements, never across a run.
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "models/icc_profile.h"
#include "platform/data_layout.h"
#include "rip/common.h"
#include "rip/icc_store.h"
#include "rip/runs.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::rip {

class RipService {
public:
    // `job_actions` are the per-job locks every writer of a job row holds. Everything passed by
    // reference must outlive the service.
    RipService(Guarded<db::Connection>& db, KeyedLocks& job_actions, platform::DataLayout layout,
               state::ActivityLog& activity_log)
        : db_(db), job_actions_(job_actions), layout_(std::move(layout)), activity_log_(activity_log) {}

    // RIPs the job at the resolution of its quality. Refuses a job that is RIP, PRINTING or PAUSED;
    // moves it to RIP (compare-and-set), then to its target status (HELD, COMPLETE and CANCELED
    // stay, the others become READY) with its raster row stored, or to ERROR "RIP failed: …",
    // which is also noted in the activity log ("rip_job('<name>'): <error>").
    Result<RipResultView> rip_job(std::string_view job_id);
    // RIPs the request at preview resolution; writes nothing to the database.
    Result<RipResultView> rip_preview(const RipPreviewRequest& request);
    // The job's recorded raster (none when it has none) with `stale` set when the job's current
    // inputs give another settings hash.
    Result<std::optional<RipResultView>> get_rip_info(std::string_view job_id);

    // A failure is also noted: "ICC profile import failed for <path>: <error>".
    Result<models::IccProfileRecord> import_icc_profile(const std::string& path);
    // The store's import of a profile's bytes read by the caller from `source`, under the store's
    // locks; the caller words its own log line.
    Result<models::IccProfileRecord> import_icc_source(const std::filesystem::path& source, IccSource read);
    // A failure is also noted: "ICC profile delete failed for <id>: <error>".
    Status delete_icc_profile(std::string_view id);

    // The soft proof's path as text. Failures from reading the picture onwards are also noted in
    // the activity log ("Soft proof failed for <artwork> / <profile>: <error>"). A failed proof
    // leaves an earlier proof of the same name as it was.
    Result<std::string> soft_proof_artwork(std::string_view artwork_id, std::string_view icc_id,
                                           RenderingIntent intent);

private:
    Guarded<db::Connection>& db_;
    KeyedLocks& job_actions_;
    const platform::DataLayout layout_;
    state::ActivityLog& activity_log_;
    // Per ICC profile: its import and its deletion never interleave.
    KeyedLocks icc_locks_;
};

}  // namespace quorvex::rip
