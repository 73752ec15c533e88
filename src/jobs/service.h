#pragma once
// The job queue, the queue actions that move a job through its life on the connected printer,
// and the print history with reprint. Built once by the start-up step; safe from any thread.
//
// Every writer of a job row holds that job's lock (the per-job locks `job_actions`) from its read of the
// row to its write: create, edit, delete, reorder (every listed job, in sorted order), the queue
// actions, the RIP's status moves, the status poll and start-up recovery. An edit writes only
// the columns it owns; the queue position is written only by reordering. The database lock is
// taken per statement and never held while an adapter lock is.
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "models/job.h"
#include "printer/manager.h"
#include "printer/transport_log.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::jobs {

class JobsService {
public:
    // `job_actions` are the per-job locks every writer of a job row holds, taken before an
    // adapter's lock. Everything passed in must outlive the service.
    JobsService(Guarded<db::Connection>& db, KeyedLocks& job_actions, printer::AdapterManager& printers,
                printer::TransportLog& transport_log, state::ActivityLog& activity_log)
        : db_(db),
          job_actions_(job_actions),
          printers_(printers),
          transport_log_(transport_log),
          activity_log_(activity_log) {}

    // A new PREPARING job at the end of the queue, once its artwork, printer profile and platen
    // exist and its placement lies on the platen. Quantity 0 is refused before anything is read.
    Result<models::JobData> create_job(const models::CreateJobPayload& payload);
    Result<std::vector<models::JobData>> list_jobs();
    // Stores the caller's edit of a job. What the RIP, the queue actions and reordering own —
    // status, completed count, error message, creation time and queue position — is not
    // written, since the caller's copy may be stale. Replies with the row as stored.
    Result<models::JobData> update_job(const models::JobData& job);
    // Refused while the job is PRINTING; its raster row goes with it, history stays.
    Status delete_job(std::string_view id);
    Status reorder_queue(const std::vector<std::string>& ids);

    // Moves the job as the queue's rule allows (jobs/queue_actions.h). Replies with the job after
    // the action (the new job for DUPLICATE). PRINT, PAUSE, RESUME and CANCEL leave one SAFE_PRINT
    // entry in the transport log whatever their outcome. Blocks: meant for the blocking pool.
    Result<models::JobData> queue_action(std::string_view id, models::QueueAction action);

    // Newest first; one undecodable row fails the whole list.
    Result<std::vector<models::HistoryEntry>> list_history_entries();
    // A new PREPARING job from the history entry `history_id` (decimal row id), its artwork
    // re-linked by checksum when its library entry was deleted, with warnings when the output may
    // differ from the recorded print. The history row is never changed.
    Result<models::ReprintResult> reprint_history(std::string_view history_id);

    // Presets: put a whole print set-up back with one click. A locked preset refuses to be
    // overwritten or deleted until it is unlocked.
    Result<std::vector<models::PresetData>> list_presets();
    // Stores the preset under its trimmed name and replies with the row as stored. An empty id
    // makes a new preset, refused when its name is taken (ASCII letters without regard to case).
    Result<models::PresetData> save_preset(models::PresetData preset);
    Status delete_preset(std::string_view id);
    Result<models::PresetData> set_preset_locked(std::string_view id, bool locked);
    // Writes the preset file of a stored preset to `path`, replacing a file already there.
    Status export_preset(std::string_view id, std::string_view path);
    // Stores a preset file's preset as a new, unlocked preset with a fresh id and times, its name
    // numbered ("Shirt (2)") when a stored name equals it after full Unicode lower-casing. Its
    // printer profile, platen and ICC profile must exist here.
    Result<models::PresetData> import_preset(std::string_view path);

private:
    Result<models::JobData> apply_action(models::JobData job, models::QueueAction action,
                                         const std::string& now);
    // PRINT's work on the printer once the raster is found current.
    Status start_print(const models::JobData& job);
    // CANCEL of a running or paused print: the printer's cancel and the history of what was done.
    void stop_cancelled_print(const models::JobData& job);

    Guarded<db::Connection>& db_;
    KeyedLocks& job_actions_;
    printer::AdapterManager& printers_;
    printer::TransportLog& transport_log_;
    state::ActivityLog& activity_log_;
};

}  // namespace quorvex::jobs
