/*
 * Names and reads job states, reads presets, and turns a print history row into the entry shown to
 * the user. Decoding a row is all or nothing: the frozen job is parsed first, and the optional
 * parts are filled in only once that has succeeded.
 */
#include "models/job.h"

#include <fmt/format.h>

namespace quorvex::models {

std::string job_status_name(JobStatus status) {
    return std::string(json::enum_name(status));
}

// A value outside the enumeration matches no case and comes out as "Preparing", so a newly added
// status needs its own case here.
std::string_view job_status_display_name(JobStatus status) {
    switch (status) {
        case JobStatus::Preparing:
            return "Preparing";
        case JobStatus::Rip:
            return "Rip";
        case JobStatus::Ready:
            return "Ready";
        case JobStatus::Printing:
            return "Printing";
        case JobStatus::Paused:
            return "Paused";
        case JobStatus::Held:
            return "Held";
        case JobStatus::Complete:
            return "Complete";
        case JobStatus::Error:
            return "Error";
        case JobStatus::Canceled:
            return "Canceled";
    }
    return "Preparing";
}

json::ReadResult<JobStatus> job_status_from_name(std::string_view name) {
    return json::enum_from_name<JobStatus>(name);
}

json::ReadResult<PresetData> preset_data_from_value(const json::Value& value) {
    return json::from_value<PresetData>(value);
}

Result<HistoryEntry> decode_history_row(const HistoryRow& row) {
    auto job = json::from_text<JobData>(row.job_json);
    if (!job) {
        return fail(AppError::message(
            fmt::format("Print history record {} is corrupt and cannot be decoded ({}). History is a "
                        "production record — refusing to return partial results.",
                        row.id, job.error())));
    }
    HistoryEntry entry;
    entry.id = std::to_string(row.id);
    entry.job = std::move(*job);
    entry.completed_at = row.recorded_at;
    entry.settings_hash = row.settings_hash;
    // The queue decides whether this part exists: a spooler job id in a row without a queue is
    // dropped.
    if (row.system_print_queue) entry.system_print = SystemPrint{*row.system_print_queue, row.spooler_job_id};
    if (row.printer_adapter_id) {
        // A row without a printer name falls back to the adapter id, so id "a1" alone gives both
        // adapter_id and name "a1". An empty but present name is kept as it is.
        entry.printer =
            HistoryPrinter{*row.printer_adapter_id, row.printer_name.value_or(*row.printer_adapter_id),
                           row.printer_simulated};
    }
    return entry;
}

}  // namespace quorvex::models

// One line for each extern template declaration in job.h; a record added there needs its line here
// too.
template struct quorvex::json::RecordCodec<quorvex::models::JobData>;
template struct quorvex::json::RecordCodec<quorvex::models::CreateJobPayload>;
template struct quorvex::json::RecordCodec<quorvex::models::PresetData>;
template struct quorvex::json::RecordCodec<quorvex::models::SystemPrint>;
template struct quorvex::json::RecordCodec<quorvex::models::HistoryPrinter>;
template struct quorvex::json::RecordCodec<quorvex::models::HistoryEntry>;
template struct quorvex::json::RecordCodec<quorvex::models::ReprintResult>;
