/*
 * Answers printer commands and keeps the job rows in step with the simulated print. A status
 * request drives that work: it advances the print, writes the result to the job's row, retries
 * finished prints whose save failed earlier, and then marks as failed the rows that claim a print
 * nobody is running. The order of locks is the job's lock first, then the adapter's or
 * `pending_mutex_`, each of these held briefly. Connecting, disconnecting and simulator control
 * also leave an entry in the transport log, whether they succeed or fail.
 */
#include "print_control/service.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/time.h"
#include "db/history_repo.h"
#include "db/job_repo.h"
#include "db/lookups.h"
#include "print_control/control.h"
#include "printer/simulator.h"
#include "state/app_ctx.h"

namespace quorvex::print_control {
namespace {

using models::JobStatus;
using printer::SimulatorAdapter;

// The job of the simulated print that runs or is paused now, if the simulator is connected.
std::optional<std::string> active_print_job(printer::AdapterManager& printers) {
    // The adapter's lock is released on return, so the answer may be out of date at once. A caller
    // that acts on it must hold the job's lock or check again.
    auto handle = printers.connected_adapter();
    if (!handle) return std::nullopt;
    std::lock_guard lock(handle->mutex);
    auto* sim = handle->simulator();
    if (!sim || !sim->active_print()) return std::nullopt;
    return sim->active_print()->job_id;
}

// Strips a fixed set of ASCII blanks, whatever the locale; text made only of blanks comes back
// empty.
std::string trim_ascii(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The result column of an adapter-level transport-log entry.
template <typename T>
std::string outcome(const tl::expected<T, AppError>& result) {
    return result ? std::string("OK") : "ERROR: " + result.error().message();
}

}  // namespace

// A finished print may be saved long after it ended, when another adapter is connected, so the
// printer travels with the result for the history entry.
struct PrinterService::Tick {
    SimulatorAdapter::PrintTick print;
    models::HistoryPrinter printer;  // the adapter the print ran on
};

std::vector<printer::AdapterInfo> PrinterService::list_adapters() {
    return printers_.clone_adapter_descriptors();
}

Result<printer::PrinterStatus> PrinterService::connect_printer(std::string_view adapter_id) {
    auto status = printers_.connect(adapter_id);
    if (!status) {
        // A failed connection goes to both logs; a successful one only to the transport log below.
        state::push_activity_log(activity_log_, fmt::format("connect_printer('{}') failed: {}", adapter_id,
                                                            status.error().message()));
    }
    printer::record_adapter_transport_event(transport_log_, printers_,
                                            fmt::format("connect_printer adapter={}", adapter_id),
                                            printer::CommandClass::ReadOnly, outcome(status));
    return status;
}

Status PrinterService::disconnect_printer() {
    // Must be read before disconnecting: afterwards no adapter is left to ask, and the log entry
    // would lose its "SIMULATOR" label.
    const bool was_simulated = printers_.connected_adapter_is_simulated();
    auto done = printers_.disconnect();
    printer::record_adapter_transport_event(transport_log_, printers_, "disconnect_printer",
                                            printer::CommandClass::ReadOnly, outcome(done),
                                            was_simulated ? "SIMULATOR" : "NONE");
    return done;
}

Result<printer::PrinterStatus> PrinterService::get_printer_status() {
    // The job's lock comes before the adapter's: the print is looked at once to learn its job,
    // then advanced under that job's lock so that a queue action on the job cannot slip between
    // the adapter's change and the row's.
    std::optional<std::string> kept = active_print_job(printers_);
    if (kept) {
        auto guard = job_actions_.lock(*kept);
        std::optional<SimulatorAdapter::PrintTick> tick;
        models::HistoryPrinter ran_on;
        if (auto handle = printers_.connected_adapter()) {
            std::lock_guard lock(handle->mutex);
            auto* sim = handle->simulator();
            // The print may have ended or been replaced since the first look. Then `tick` stays
            // empty and nothing is written for this job.
            if (sim && sim->active_print() && sim->active_print()->job_id == *kept) {
                tick = sim->advance_print();
                ran_on = history_printer(handle->adapter->info());
            }
        }
        // Saving happens after the adapter's lock is released, because persist_tick may start the
        // next copy, and start_connected_print takes that lock itself.
        if (tick && tick->finished) {
            auto finished = std::make_shared<const Tick>(Tick{std::move(*tick), std::move(ran_on)});
            if (!persist_tick(*finished)) {
                std::lock_guard lock(pending_mutex_);
                // Only a finished print is kept for a retry. For an unfinished one the result of
                // the save is ignored, since a later status request looks at the print again.
                pending_[*kept] = std::move(finished);
            }
        } else if (tick) {
            persist_tick(Tick{std::move(*tick), std::move(ran_on)});
        }
    }
    // The job's guard has gone out of scope by now, as the retry takes job locks itself. Retrying
    // comes before the orphan check, so a completion saved here no longer looks like an
    // interrupted print.
    retry_pending_completions();
    reconcile_orphans(kept);
    return printers_.connected_status();
}

void PrinterService::retry_pending_completions() {
    std::map<std::string, std::shared_ptr<const Tick>> pending;
    {
        // Works from a copy so that `pending_mutex_` is not held while waiting for a job's lock.
        // get_printer_status takes the two in the opposite order, job first, and holding both the
        // other way round here could deadlock.
        std::lock_guard lock(pending_mutex_);
        pending = pending_;
    }
    for (const auto& [job_id, tick] : pending) {
        auto guard = job_actions_.lock(job_id);
        if (!persist_tick(*tick, true)) continue;
        std::lock_guard lock(pending_mutex_);
        // Compares the pointer, not just the id: if another request stored a newer completion for
        // this job after the copy was made, that one stays for the next round.
        if (auto it = pending_.find(job_id); it != pending_.end() && it->second == tick) pending_.erase(it);
    }
}

// While a completion waits, the job's row can still say Printing though no print runs;
// reconcile_orphans asks here so that it does not call such a job interrupted.
bool PrinterService::completion_pending(const std::string& job_id) {
    std::lock_guard lock(pending_mutex_);
    return pending_.contains(job_id);
}

// The caller holds the job's lock and no adapter lock. False means the result did not reach the
// row and a finished tick should be tried again; true means there is nothing left to retry, which
// includes failures that are only logged.
bool PrinterService::persist_tick(const Tick& tick, bool retry) {
    const auto& print = tick.print;
    auto persist_failed = [&](const AppError& error) {
        state::push_activity_log(
            activity_log_,
            fmt::format("Failed to persist simulated job state for '{}' (progress {:.2f}, finished {}): {}",
                        print.job_id, print.finished ? 1.0 : print.progress,
                        print.finished ? "true" : "false", error.message()));
    };
    // Read afresh under the job's lock, so the changes below start from the current status and
    // count rather than from those at the start of the print.
    auto row = db::get_job_row(db_, print.job_id);
    if (!row) {
        if (row.error().kind() == AppError::Kind::NotFound) return true;  // deleted: nothing to save
        persist_failed(row.error());
        return false;
    }
    models::JobData job = std::move(*row);
    // A queue action settled the job since the print finished (cancelled, say): it holds.
    if (retry && job.status != JobStatus::Printing && job.status != JobStatus::Paused) return true;
    job.updated_at = now_rfc3339();

    Status saved;
    if (print.finished) {
        // Added in 64 bits so the count cannot wrap, then capped at the quantity. With 2 of 5
        // done, `done` is 3 and another copy starts; with 4 of 5 it is 5 and the job is complete;
        // with 5 of 5 it is 6, but 5 is stored.
        const std::uint64_t done = std::uint64_t{job.completed_quantity} + 1;
        job.completed_quantity = static_cast<std::uint32_t>(std::min<std::uint64_t>(done, job.quantity));
        if (job.quantity <= done) {
            job.status = JobStatus::Complete;
            job.error_message.reset();
            // The row is saved before the history, so a failed save leaves no history entry behind
            // and the retry cannot add a second one.
            saved = db::update_job_row(db_, job);
            if (!saved) {
                persist_failed(saved.error());
                return false;
            }
            // A failure here is only logged at the end: the row already says Complete, and a retry
            // would stop at the status check above.
            saved = db::record_print_history(db_, job, std::nullopt, tick.printer);
        } else if (auto started = start_connected_print(printers_, job)) {
            // The next copy now stands behind the job, so a failed save here is only logged.
            job.status = JobStatus::Printing;
            saved = db::update_job_row(db_, job);
        } else {
            job.status = JobStatus::Error;
            // The count already includes the copy just finished, so one more is the copy that
            // failed: after 2 of 5 the text reads "Copy 3/5 could not start".
            job.error_message = fmt::format("Copy {}/{} could not start: {}", job.completed_quantity + 1,
                                            job.quantity, started.error().message());
            saved = db::update_job_row(db_, job);
            if (!saved) {
                // The retry begins again from the stored row, so it also tries once more to start
                // the copy.
                persist_failed(saved.error());
                return false;
            }
            if (job.completed_quantity != 0) {
                // Kept apart from `saved`, so a history failure gets this message of its own and
                // is not reported again as a failed job save.
                if (auto recorded = db::record_print_history(db_, job, std::nullopt, tick.printer);
                    !recorded) {
                    state::push_activity_log(activity_log_,
                                             fmt::format("history snapshot for partial run \"{}\" failed: {}",
                                                         job.name, recorded.error().message()));
                }
            }
        }
    } else if (print.paused) {
        // Only a row that says Printing becomes Paused. A row already Paused is not rewritten on
        // every poll, and one in any other status is left alone.
        if (job.status != JobStatus::Printing) return true;
        job.status = JobStatus::Paused;
        saved = db::update_job_row(db_, job);
    } else {
        // The reverse case: a running print lifts a Paused or Ready row to Printing, while a row
        // already Printing or settled otherwise is not touched.
        if (job.status != JobStatus::Paused && job.status != JobStatus::Ready) return true;
        job.status = JobStatus::Printing;
        saved = db::update_job_row(db_, job);
    }
    if (!saved) persist_failed(saved.error());
    return true;
}

// Stops at the first database error other than a deleted row and logs it; the status request still
// gets its answer, and the next one starts the check over.
void PrinterService::reconcile_orphans(const std::optional<std::string>& kept_job_id) {
    auto report = [&](const AppError& error) {
        state::push_activity_log(activity_log_,
                                 fmt::format("Failed to reconcile orphaned job rows: {}", error.message()));
    };
    auto jobs = db::list_jobs(db_);
    if (!jobs) return report(jobs.error());
    const auto claims_printing = [](JobStatus s) {
        return s == JobStatus::Printing || s == JobStatus::Paused;
    };
    for (const auto& listed : *jobs) {
        // A first pass over the list without job locks, to skip most rows cheaply. When
        // `kept_job_id` is empty it equals no id, so it exempts no row.
        if (!claims_printing(listed.status) || listed.id == kept_job_id || completion_pending(listed.id))
            continue;
        // Looked at again under the job's lock: a print started since the list was read is not
        // an orphan.
        auto guard = job_actions_.lock(listed.id);
        auto job = db::get_job_row(db_, listed.id);
        if (!job) {
            if (job.error().kind() == AppError::Kind::NotFound) continue;  // deleted meanwhile
            return report(job.error());
        }
        // All three reasons to leave the row alone are checked again, as each may have changed
        // while waiting for the lock. The adapter is locked inside the job's lock here, the same
        // order as in get_printer_status.
        if (!claims_printing(job->status) || active_print_job(printers_) == job->id ||
            completion_pending(job->id)) {
            continue;
        }
        job->status = JobStatus::Error;
        job->error_message =
            "Print was interrupted: the printer connection no longer reports this job. Duplicate the job to "
            "print it again.";
        job->updated_at = now_rfc3339();
        if (auto saved = db::update_job_row(db_, *job); !saved) return report(saved.error());
    }
}

Result<printer::PrinterStatus> PrinterService::simulator_control(std::string_view scenario) {
    // The work sits in a lambda so that every early refusal still reaches the logging below, and
    // so that the adapter's lock is released before it.
    Result<printer::PrinterStatus> result = [&]() -> Result<printer::PrinterStatus> {
        std::string word = trim_ascii(scenario);
        // Raises only a to z and leaves other bytes as they are, so " paper_error " is looked up
        // as "PAPER_ERROR". The refusal quotes this cleaned word, while the logs show the text as
        // it came.
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        auto chosen = printer::scenario_from_control_word(word);
        if (!chosen) {
            return fail(AppError::invalid_input(
                fmt::format("Unknown simulator scenario '{}'. Valid scenarios: READY, BUSY, OFFLINE, ERROR, "
                            "MAINTENANCE_ALERT, USB_DISCONNECT, PAPER_ERROR, HEAD_ERROR",
                            word)));
        }
        const std::string_view not_simulator =
            "Simulator control is only available while the simulator adapter is connected";
        auto handle = printers_.connected_adapter();
        if (!handle)
            return fail(AppError::invalid_input("Simulator control requires the simulator to be connected"));
        std::lock_guard lock(handle->mutex);
        auto* sim = handle->simulator();
        if (!sim) return fail(AppError::invalid_input(std::string(not_simulator)));
        sim->set_scenario(*chosen);
        // Refreshed under the same lock as the change, so the returned status belongs to the
        // scenario just set.
        return printers_.refresh_connected_state(handle);
    }();
    if (!result) {
        state::push_activity_log(activity_log_, fmt::format("simulator_control('{}') failed: {}", scenario,
                                                            result.error().message()));
    }
    printer::record_adapter_transport_event(transport_log_, printers_,
                                            fmt::format("simulator_control scenario={}", scenario),
                                            printer::CommandClass::ReadOnly, outcome(result));
    return result;
}

std::vector<printer::TransportLogEntry> PrinterService::list_transport_log() {
    return transport_log_.entries();
}

}  // namespace quorvex::print_control
