// The job queue's commands: jobs, queue actions, print history and reprint, presets and preset
// files. The rules live in jobs/service.
#include "commands/jobs.gen.h"

namespace quorvex::commands {

Result<models::JobData> create_job(jobs::JobsService& service, CreateJobArgs args) {
    return service.create_job(args.payload);
}

Status delete_job(jobs::JobsService& service, DeleteJobArgs args) {
    return service.delete_job(args.id);
}

Result<std::vector<models::HistoryEntry>> list_history_entries(jobs::JobsService& service,
                                                               ListHistoryEntriesArgs) {
    return service.list_history_entries();
}

Result<std::vector<models::JobData>> list_jobs(jobs::JobsService& service, ListJobsArgs) {
    return service.list_jobs();
}

// One command serves every queue action: the action travels as data and is told apart in the
// service, so a new action needs no new function here.
Result<models::JobData> queue_action(jobs::JobsService& service, QueueActionArgs args) {
    return service.queue_action(args.id, args.action);
}

// Takes a list of ids rather than one job and its new position. The list is passed on as it came,
// so duplicates, gaps and an empty list are for the service to settle.
Status reorder_queue(jobs::JobsService& service, ReorderQueueArgs args) {
    return service.reorder_queue(args.ids);
}

// Keyed by the history entry's id, not by a job id.
Result<models::ReprintResult> reprint_history(jobs::JobsService& service, ReprintHistoryArgs args) {
    return service.reprint_history(args.history_id);
}

// The job is passed whole, with no separate id argument, so the record to change has to be
// identified from args.job itself.
Result<models::JobData> update_job(jobs::JobsService& service, UpdateJobArgs args) {
    return service.update_job(args.job);
}

Result<std::vector<models::PresetData>> list_presets(jobs::JobsService& service, ListPresetsArgs) {
    return service.list_presets();
}

// The preset is moved out of args, which this function owns by value; don't read args.preset after
// this call.
Result<models::PresetData> save_preset(jobs::JobsService& service, SavePresetArgs args) {
    return service.save_preset(std::move(args.preset));
}

Status delete_preset(jobs::JobsService& service, DeletePresetArgs args) {
    return service.delete_preset(args.id);
}

Result<models::PresetData> set_preset_locked(jobs::JobsService& service, SetPresetLockedArgs args) {
    return service.set_preset_locked(args.id, args.locked);
}

Status export_preset(jobs::JobsService& service, ExportPresetArgs args) {
    return service.export_preset(args.id, args.path);
}

Result<models::PresetData> import_preset(jobs::JobsService& service, ImportPresetArgs args) {
    return service.import_preset(args.path);
}

}  // namespace quorvex::commands
