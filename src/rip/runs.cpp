/*
 * Runs RIPs for queued jobs and for previews, and reports a job's recorded raster. A job's run
 * claims the row by moving it to the Rip status, calls rip_with_cache without holding the job's
 * lock, then stores the raster and moves the status on. Status moves are conditional on the status
 * last seen, so a change made by another writer in the meantime is kept. A preview takes the same
 * cached path but touches neither a job row nor a lock.
 */
#include "rip/runs.h"

#include <fmt/format.h>

#include "base/log.h"
#include "db/lookups.h"
#include "db/rip_context.h"
#include "db/rip_rows.h"
#include "models/settings.h"
#include "rip/cache.h"
#include "rip/service.h"
#include "state/app_ctx.h"

namespace quorvex::rip {
namespace {

auto runs_logger() {
    return log::get("quorvex::commands::rip");
}

}  // namespace

RipResultView rip_result_view(const models::RipResult& r, bool stale) {
    // The values are matched to RipResultView's members by position, so a member added or moved
    // there must be added or moved here too.
    return RipResultView{r.settings_hash, r.width_px,      r.height_px,     r.dpi,
                         r.origin_x_mm,   r.origin_y_mm,   r.channels,      r.preview_composite,
                         r.preview_white, r.preview_color, r.preview_total, r.preview_height,
                         r.texture_file,  r.coverage,      r.ripped_at,     stale};
}

std::string serialize_rip_result(const models::RipResult& result, bool stale) {
    return json::to_text(rip_result_view(result, stale));
}

Result<RipResultView> RipService::rip_job(std::string_view job_id) {
    using models::JobStatus;
    // Each status move is made under the job's lock, as every writer of the row does; the RIP
    // itself runs without it.
    const auto move_status = [&](JobStatus expected, JobStatus next,
                                 const std::optional<std::string>& message) {
        auto guard = job_actions_.lock(std::string(job_id));
        return db::set_job_status_if(db_, job_id, expected, next, message);
    };
    // Held in an optional so that it can be released before the end of the function: it must span
    // the read and the move to Rip, but not the RIP.
    std::optional<KeyedLocks::Guard> guard(job_actions_.lock(std::string(job_id)));
    auto job = db::get_job_row(db_, job_id);
    if (!job) return fail(job.error());
    const JobStatus status = job->status;
    if (status == JobStatus::Rip || status == JobStatus::Printing || status == JobStatus::Paused) {
        return fail(AppError::invalid_input(fmt::format("Job \"{}\" cannot be RIPped while it is {}",
                                                        job->name, models::job_status_display_name(status))));
    }
    // The status to return to after success: a Held job goes Held, Rip, Held, while one in Error
    // ends as Ready.
    const JobStatus target =
        status == JobStatus::Held || status == JobStatus::Complete || status == JobStatus::Canceled
            ? status
            : JobStatus::Ready;
    // The RIP status keeps a second RIP of this job from starting while this one runs.
    auto started = db::set_job_status_if(db_, job->id, status, JobStatus::Rip, std::nullopt);
    guard.reset();
    if (!started) return fail(started.error());
    // The outer result tells whether the database call worked, the inner bool whether the row
    // still had the expected status.
    if (!*started) {
        return fail(AppError::invalid_input(
            fmt::format("Job \"{}\" changed while starting the RIP — try again", job->name)));
    }

    // The inputs are those of the row as read above; edits made to the job during the run do not
    // reach it.
    auto result = rip_with_cache(db_, layout_, job->artwork_id, job->platen_id,
                                 models::output_dpi(job->settings.quality), job->printer_profile_id,
                                 job->placement, job->settings);
    if (!result) {
        const std::string error = result.error().message();
        auto failed = move_status(JobStatus::Rip, JobStatus::Error, "RIP failed: " + error);
        // If this write fails, its error replaces the RIP's in the reply and the activity log gets
        // no entry.
        if (!failed) return fail(failed.error());
        if (!*failed)
            runs_logger()->info("job '{}' changed during failed RIP; its status was left alone", job->id);
        state::push_activity_log(activity_log_, fmt::format("rip_job('{}'): {}", job->name, error));
        return fail(result.error());
    }

    // A failure here is only logged: the status still moves on and the caller still gets the
    // result.
    if (auto stored = db::upsert_job_raster(db_, job->id, *result); !stored) {
        runs_logger()->warn("raster row for '{}' not stored (job deleted mid-RIP?): {}", job->id,
                            stored.error().message());
    }
    auto finished = move_status(JobStatus::Rip, target, std::nullopt);
    if (!finished) return fail(finished.error());
    if (!*finished)
        runs_logger()->info("job '{}' changed during RIP (canceled/deleted); its status was left alone",
                            job->id);
    return rip_result_view(*result, false);
}

Result<RipResultView> RipService::rip_preview(const RipPreviewRequest& request) {
    auto result = rip_with_cache(db_, layout_, request.artwork_id, request.platen_id, preview_dpi,
                                 request.printer_profile_id, request.placement, request.settings);
    if (!result) return fail(result.error());
    return rip_result_view(*result, false);
}

Result<std::optional<RipResultView>> RipService::get_rip_info(std::string_view job_id) {
    auto job = db::get_job_row(db_, job_id);
    if (!job) return fail(job.error());
    auto recorded = db::get_job_raster_result(db_, job_id);
    if (!recorded) return fail(recorded.error());
    // No recorded raster is a success with an empty optional, not an error.
    if (!*recorded) return std::optional<RipResultView>{};
    auto current = db::load_rip_job_context(db_, *job);
    if (!current) return fail(current.error());
    // Stale when the hash from the job's present inputs differs from the one recorded with the
    // raster.
    return std::optional<RipResultView>(rip_result_view(**recorded, *current != (*recorded)->settings_hash));
}

}  // namespace quorvex::rip
