/*
 * Creates, edits, reorders and deletes queued jobs, runs queue actions on them and turns history
 * entries into new jobs. A queue action takes the job's lock, reads the row, asks
 * `queue_transition` for the target status, does the printer work and only then writes the row.
 * Printing also demands a raster whose settings hash still fits the job. New jobs, copies and
 * reprints share one builder, so they start with the same fresh state. Failures travel back as
 * `Result` errors, except in cancel clean-up, where they go to the activity log.
 */
#include "jobs/service.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/time.h"
#include "db/artwork_repo.h"
#include "db/history_repo.h"
#include "db/job_repo.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/rip_context.h"
#include "jobs/queue_actions.h"
#include "print_control/control.h"
#include "printer/transport_log.h"
#include "state/app_ctx.h"

namespace quorvex::jobs {
namespace {

using models::JobData;
using models::JobStatus;
using models::QueueAction;

// The platen is read first because the placement is judged against its row; a failed read is
// returned unchanged. `reprint_history` does these two steps itself, since it words a missing
// platen differently.
Status check_job_placement(db::Database& db, std::string_view platen_id, const models::Placement& placement) {
    auto platen = db::get_platen_row(db, platen_id);
    if (!platen) return fail(platen.error());
    return db::check_placement_on_platen(placement, *platen);
}

AppError quantity_refusal() {
    return AppError::invalid_input("Quantity must be at least 1");
}

// A new PREPARING job at the end of the queue, nothing completed, made at `now`.
Result<JobData> queued_job(db::Database& db, std::string name, std::string artwork_id, std::string platen_id,
                           std::string printer_profile_id, const models::Placement& placement,
                           const models::JobSettings& settings, std::uint32_t quantity,
                           const std::string& now) {
    auto position = db::next_queue_position(db);
    if (!position) return fail(position.error());
    // Built from a default `JobData`, so a field not set below, such as the error message, keeps
    // its default instead of being carried over from a source job.
    JobData job;
    job.id = new_uuid_v4();
    job.name = std::move(name);
    job.artwork_id = std::move(artwork_id);
    job.platen_id = std::move(platen_id);
    job.printer_profile_id = std::move(printer_profile_id);
    job.placement = placement;
    job.settings = settings;
    job.status = JobStatus::Preparing;
    job.quantity = quantity;
    job.completed_quantity = 0;
    job.queue_position = *position;
    job.created_at = job.updated_at = now;
    return job;
}

// A queued job with `source`'s design and quantity.
Result<JobData> queued_copy(db::Database& db, const JobData& source, std::string name, std::string artwork_id,
                            const std::string& now) {
    // The completed count and status are left behind on purpose of the builder: a source at 7 of
    // 10 gives a copy at 0 of 10 in PREPARING.
    return queued_job(db, std::move(name), std::move(artwork_id), source.platen_id, source.printer_profile_id,
                      source.placement, source.settings, source.quantity, now);
}

// A history entry's id as written by the front end: an optional sign, then digits only.
std::optional<std::int64_t> parse_history_id(std::string_view text) {
    // `digits` is only for validation and `number` is what gets parsed. "+42" is checked as "42"
    // and gives 42; "-7" is checked as "7" but parsed with its sign. "+-7" fails, because only one
    // sign is removed before the digit check.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a leading '-' but not '+'.
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The digit check does not bound the size: "9223372036854775808" is one above the largest
    // 64-bit value, so `from_chars` reports it out of range and the text counts as no id.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace

// ---- the queue -----------------------------------------------------------------------------------

Result<JobData> JobsService::create_job(const models::CreateJobPayload& payload) {
    if (payload.quantity == 0) return fail(quantity_refusal());
    // The row itself is not used; the lookup only proves that the artwork exists, and the profile
    // lookup does the same. Both come before the builder, so a refused payload gets neither a
    // queue position nor an id.
    if (auto artwork = db::get_artwork_row(db_, payload.artwork_id); !artwork) return fail(artwork.error());
    if (auto profile = db::get_printer_profile_row(db_, payload.printer_profile_id); !profile) {
        return fail(profile.error());
    }
    if (auto placed = check_job_placement(db_, payload.platen_id, payload.placement); !placed) {
        return fail(placed.error());
    }
    auto job =
        queued_job(db_, payload.name, payload.artwork_id, payload.platen_id, payload.printer_profile_id,
                   payload.placement, payload.settings, payload.quantity, now_rfc3339());
    if (!job) return fail(job.error());
    // The id was minted a moment ago, but from the insert on other threads can find the row.
    // Holding its lock until the return keeps the rule that a row's writer owns the job's lock.
    auto guard = job_actions_.lock(job->id);
    if (auto inserted = db::insert_job_row(db_, *job); !inserted) return fail(inserted.error());
    return job;
}

Result<std::vector<JobData>> JobsService::list_jobs() {
    return db::list_jobs(db_);
}

Result<JobData> JobsService::update_job(const JobData& edit) {
    if (edit.quantity == 0) return fail(quantity_refusal());
    // Judged by the platen and placement in the edit, not by those stored, so this needs no read
    // of the job's row and can run before the lock is taken.
    if (auto placed = check_job_placement(db_, edit.platen_id, edit.placement); !placed) {
        return fail(placed.error());
    }
    // Only the edit's own columns are written, so a status move of the RIP or a queue action,
    // or a reorder, made since the caller read the job stays as it is.
    auto guard = job_actions_.lock(edit.id);
    JobData job = edit;
    job.updated_at = now_rfc3339();
    if (auto written = db::update_job_design(db_, job); !written) return fail(written.error());
    // Read back under the same lock, because `job` still holds the caller's values for the columns
    // that were not written.
    return db::get_job_row(db_, job.id);
}

Status JobsService::delete_job(std::string_view id) {
    // Under the job's lock, a PRINT of the job either has finished (and the job is refused as
    // printing) or has not started (and finds no job).
    auto guard = job_actions_.lock(std::string(id));
    auto job = db::get_job_row(db_, id);
    if (!job) return fail(job.error());
    if (job->status == JobStatus::Printing) {
        return fail(AppError::invalid_input("Cannot delete a job while it is printing — cancel it first"));
    }
    return db::delete_job_row(db_, id);
}

Status JobsService::reorder_queue(const std::vector<std::string>& ids) {
    // Every listed job's lock, taken in one order (sorted, each once) so that two reorders
    // never wait on each other.
    std::vector<std::string> keys(ids.begin(), ids.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The guards live until the function returns, so no listed job can be changed by another lock
    // holder before the new order is stored.
    std::vector<KeyedLocks::Guard> guards;
    guards.reserve(keys.size());
    for (const auto& key : keys) guards.push_back(job_actions_.lock(key));
    // The write takes the caller's `ids`, not the sorted `keys`: the sequence is the request
    // itself, and sorting serves only the locking. For "b", "a", the locks are taken as "a", "b"
    // while the queue is given "b", "a".
    return db::reorder_queue(db_, ids);
}

// ---- queue actions -------------------------------------------------------------------------------

Result<JobData> JobsService::queue_action(std::string_view id, QueueAction action) {
    // The lambda gathers each early return into `result`, so a missing job or a refusal still
    // reaches the log step below. Its end also drops the job's lock.
    Result<JobData> result = [&]() -> Result<JobData> {
        auto guard = job_actions_.lock(std::string(id));
        auto job = db::get_job_row(db_, id);
        if (!job) return fail(job.error());
        return apply_action(std::move(*job), action, now_rfc3339());
    }();
    if (touches_printer(action)) {
        // Logged after every lock is released: the entry builder reads the printer's state.
        printer::record_adapter_transport_event(
            transport_log_, printers_, fmt::format("queue_action {} job={}", json::enum_name(action), id),
            printer::CommandClass::SafePrint,
            result ? fmt::format("OK ({})", models::job_status_display_name(result->status))
                   : fmt::format("ERROR: {}", result.error().message()));
    }
    return result;
}

// The caller must hold the job's lock and pass the row read under it. The order is rule, printer,
// row: a refusal by the rule, or by the printer on print, pause or resume, returns before the row
// is touched.
Result<JobData> JobsService::apply_action(JobData job, QueueAction action, const std::string& now) {
    if (action == QueueAction::Duplicate) {
        // Taken before the rule, which would merely answer the job's own status. The source row
        // stays unchanged, and a copy of "Shirt" is called "Shirt (copy)".
        auto copy = queued_copy(db_, job, fmt::format("{} (copy)", job.name), job.artwork_id, now);
        if (!copy) return fail(copy.error());
        if (auto inserted = db::insert_job_row(db_, *copy); !inserted) return fail(inserted.error());
        return copy;
    }

    // Kept because `job.status` is overwritten below, and cancelling still has to know whether a
    // print was under way.
    const JobStatus from = job.status;
    auto to = queue_transition(action, job);
    if (!to) return fail(to.error());
    switch (action) {
        case QueueAction::Print:
            if (auto started = start_print(job); !started) return fail(started.error());
            // Cleared only after the printer has accepted the job, so a refused start leaves the
            // earlier message in the row.
            job.error_message.reset();
            break;
        case QueueAction::Pause:
            if (auto paused = print_control::pause_simulated_print(printers_, job); !paused)
                return fail(paused.error());
            break;
        case QueueAction::Resume:
            if (auto resumed = print_control::resume_simulated_print(printers_, job); !resumed)
                return fail(resumed.error());
            break;
        // Hold and release change nothing but the row. Cancel does its printer work further down,
        // after the new status is set.
        default:
            break;
    }
    job.status = *to;
    // A job cancelled from PREPARING, RIP, READY or HELD has no print to stop, so the printer is
    // not called for it.
    if (action == QueueAction::Cancel && (from == JobStatus::Printing || from == JobStatus::Paused)) {
        stop_cancelled_print(job);
    }

    // Set after `stop_cancelled_print`, which hands the job to the history; setting it sooner
    // would put the cancel time into that snapshot.
    job.updated_at = now;
    if (auto written = db::update_job_row(db_, job); !written) {
        // A print the row does not know of would run unseen and be marked interrupted at the next
        // status poll: stop it, so that printer and queue agree that nothing is printing.
        if (action == QueueAction::Print) {
            if (auto cancelled = print_control::cancel_connected_print(printers_, job); !cancelled) {
                state::push_activity_log(activity_log_,
                                         fmt::format("cancel_job for \"{}\" after a failed queue write: {}",
                                                     job.name, cancelled.error().message()));
            }
        }
        // The caller gets the write's error even when the cancel above failed as well; that second
        // failure appears only in the activity log.
        return fail(written.error());
    }
    return job;
}

Status JobsService::start_print(const JobData& job) {
    // The raster must exist and fit the job as it is now.
    auto current = db::load_rip_job_context(db_, job);
    // Two levels of failure follow: the outer `Result` is a failed read, the inner optional is
    // empty when the job has no raster.
    if (!current) return fail(current.error());
    auto raster = db::get_job_raster_result(db_, job.id);
    if (!raster) return fail(raster.error());
    if (!*raster) {
        return fail(
            AppError::invalid_input(fmt::format("RIP required: job \"{}\" has no raster yet", job.name)));
    }
    // `current` is worked out from the job as just read, and the stored hash came with the raster.
    // Any difference refuses the print, whereas `reprint_history` only warns about one.
    if ((*raster)->settings_hash != *current) {
        return fail(
            AppError::invalid_input(fmt::format("RIP required: job \"{}\" was modified after its last RIP — "
                                                "re-RIP to rebuild the raster before printing",
                                                job.name)));
    }
    return print_control::start_connected_print(printers_, job);
}

// Returns nothing, so neither a printer that refuses nor a failed history write can keep
// `apply_action` from storing CANCELED.
void JobsService::stop_cancelled_print(const JobData& job) {
    // The row is cleared whatever the printer answers.
    std::optional<models::HistoryPrinter> ran_on;
    if (auto cancelled = print_control::cancel_connected_print(printers_, job); !cancelled) {
        state::push_activity_log(
            activity_log_, fmt::format("cancel_job for \"{}\": {} — clearing the job row anyway", job.name,
                                       cancelled.error().message()));
    } else {
        ran_on = std::move(*cancelled);
    }
    // The snapshot carries CANCELED and the job's previous update time.
    if (job.completed_quantity > 0) {
        if (auto recorded = db::record_print_history(db_, job, std::nullopt, ran_on); !recorded) {
            state::push_activity_log(activity_log_,
                                     fmt::format("history snapshot for partially-completed \"{}\" failed: {}",
                                                 job.name, recorded.error().message()));
        }
    }
}

// ---- history -------------------------------------------------------------------------------------

Result<std::vector<models::HistoryEntry>> JobsService::list_history_entries() {
    auto rows = db::list_history_rows(db_);
    if (!rows) return fail(rows.error());
    std::vector<models::HistoryEntry> entries;
    // Entries are appended in row order, so the list keeps the order the database query gave.
    entries.reserve(rows->size());
    for (const auto& row : *rows) {
        auto entry = models::decode_history_row(row);
        if (!entry) return fail(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

Result<models::ReprintResult> JobsService::reprint_history(std::string_view history_id) {
    const auto id = parse_history_id(history_id);
    // Text that is not a number can name no entry, so it is answered as not found rather than as
    // bad input.
    if (!id) return fail(AppError::not_found(fmt::format("history entry '{}'", history_id)));
    auto row = db::get_history_row(db_, *id, history_id);
    if (!row) return fail(row.error());
    auto entry = models::decode_history_row(*row);
    if (!entry) return fail(entry.error());
    // A reference into `entry`, which must therefore stay alive and unmoved until the end of the
    // function.
    const JobData& snapshot = entry->job;

    models::ReprintResult out;
    const std::string lost_artwork = fmt::format(
        "Cannot reprint \"{}\": the artwork for this print is no longer in the library. Re-import the "
        "ORIGINAL file (identical content) and try again — reprint re-links by file checksum.",
        snapshot.name);
    std::string artwork_id;
    if (auto artwork = db::get_artwork_row(db_, snapshot.artwork_id)) {
        artwork_id = artwork->id;
    } else if (artwork.error().kind() != AppError::Kind::NotFound) {
        return fail(artwork.error());
    } else {
        auto fingerprint = db::get_history_artwork_sha256(db_, *id, history_id);
        if (!fingerprint) return fail(fingerprint.error());
        // An entry without a recorded checksum gives nothing to match a re-imported file against,
        // so the reprint stops here.
        if (!*fingerprint) return fail(AppError::invalid_input(lost_artwork));
        auto match = db::find_artwork_by_sha256(db_, **fingerprint);
        if (!match || !*match) return fail(AppError::invalid_input(lost_artwork));
        artwork_id = (*match)->id;
        out.warnings.push_back(
            fmt::format("The original artwork library entry was deleted; this reprint uses \"{}\", whose "
                        "file content is byte-identical to what was printed (verified by checksum).",
                        (*match)->file_name));
    }

    auto platen = db::get_platen_row(db_, snapshot.platen_id);
    if (!platen) {
        // Not found becomes an input error that names the print and the platen; other errors keep
        // their own kind. The printer profile below is treated the same way.
        if (platen.error().kind() != AppError::Kind::NotFound) return fail(platen.error());
        return fail(AppError::invalid_input(fmt::format("Cannot reprint \"{}\": platen '{}' no longer exists",
                                                        snapshot.name, snapshot.platen_id)));
    }
    if (auto profile = db::get_printer_profile_row(db_, snapshot.printer_profile_id); !profile) {
        if (profile.error().kind() != AppError::Kind::NotFound) return fail(profile.error());
        return fail(AppError::invalid_input(
            fmt::format("Cannot reprint \"{}\": printer profile '{}' no longer exists", snapshot.name,
                        snapshot.printer_profile_id)));
    }

    auto job =
        queued_copy(db_, snapshot, fmt::format("{} (reprint)", snapshot.name), artwork_id, now_rfc3339());
    if (!job) return fail(job.error());
    // The platen row is today's, so a placement that was valid at the original print is checked
    // again.
    if (auto placed = db::check_placement_on_platen(job->placement, *platen); !placed)
        return fail(placed.error());

    // Worked out for the new job, re-linked artwork included, and compared with the hash kept in
    // the history entry.
    auto current = db::load_rip_job_context(db_, *job);
    if (!current) return fail(current.error());
    // Neither a missing nor a differing hash blocks the reprint. The new job has its own id, and
    // `start_print` looks for a raster under that id before printing.
    if (!entry->settings_hash) {
        out.warnings.push_back(
            "No raster fingerprint was recorded for the original print, so it cannot be verified that this "
            "reprint will match it. Output may differ if the platen, printer profile, artwork, or assigned "
            "colour (ICC) profile changed since then, or if the RIP algorithm was updated.");
    } else if (*entry->settings_hash != *current) {
        out.warnings.push_back(
            "This job's raster fingerprint differs from the one recorded at the original print — output may "
            "differ. Likely causes: the platen, printer profile, artwork, or assigned colour (ICC) profile "
            "changed since the original print, or the RIP algorithm was updated.");
    }

    // The insert comes last, so each refusal above leaves the queue as it was.
    if (auto inserted = db::insert_job_row(db_, *job); !inserted) return fail(inserted.error());
    out.job = std::move(*job);
    return out;
}

}  // namespace quorvex::jobs
