#pragma once
// A print job as the front end sees it and print history freezes it, its states, a saved preset,
// and the history entry decoded from one `print_history` row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "models/placement.h"
#include "models/settings.h"

namespace quorvex::models {

enum class JobStatus : std::uint8_t {
    Preparing,
    Rip,
    Ready,
    Printing,
    Paused,
    Held,
    Complete,
    Error,
    Canceled
};

// What the queue does with a job at the user's request (the status each allows from, and moves
// to, is the queue's rule in jobs/queue_actions.h).
enum class QueueAction : std::uint8_t { Hold, Release, Print, Pause, Resume, Cancel, Duplicate };

struct JobData {
    std::string id;
    std::string name;
    std::string artwork_id;
    std::string platen_id;
    std::string printer_profile_id;
    Placement placement;
    JobSettings settings;
    JobStatus status = JobStatus::Preparing;
    std::uint32_t quantity = 1;
    std::uint32_t completed_quantity = 0;
    std::int64_t queue_position = 0;  // ascending in the queue
    std::optional<std::string> error_message;
    std::string created_at;
    std::string updated_at;

    bool operator==(const JobData&) const = default;
};

// What the front end gives to create a job; the rest of the job is settled at creation.
struct CreateJobPayload {
    std::string name;
    std::string artwork_id;
    std::string platen_id;
    std::string printer_profile_id;
    Placement placement;
    JobSettings settings;
    std::uint32_t quantity = 0;

    bool operator==(const CreateJobPayload&) const = default;
};

struct PresetData {
    std::string id;
    std::string name;
    PrintMode print_mode = PrintMode::Dtg;
    std::string printer_profile_id;
    std::string platen_id;
    Placement placement;
    JobSettings settings;
    std::optional<std::string> artwork_id;  // the design the preset puts back
    bool locked = false;                    // refuses overwrite and deletion
    std::string created_at;
    std::string updated_at;

    bool operator==(const PresetData&) const = default;
};

// The bare name stored in `jobs.status` ("PREPARING").
std::string job_status_name(JobStatus status);
// The mixed-case name shown in messages ("Printing").
std::string_view job_status_display_name(JobStatus status);
json::ReadResult<JobStatus> job_status_from_name(std::string_view name);

// Reads a preset file's `preset` member.
json::ReadResult<PresetData> preset_data_from_value(const json::Value& value);

// The columns of one `print_history` row that make a history entry.
struct HistoryRow {
    std::int64_t id = 0;
    std::string job_json;
    std::string recorded_at;
    std::optional<std::string> settings_hash;
    std::optional<std::string> system_print_queue;
    std::optional<std::string> spooler_job_id;
    std::optional<std::string> printer_adapter_id;
    std::optional<std::string> printer_name;
    bool printer_simulated = false;
};

struct SystemPrint {
    std::string queue;
    std::optional<std::string> spooler_job_id;

    bool operator==(const SystemPrint&) const = default;
};

// The printer adapter a watched print ran on, as it was when the print was recorded. A simulated
// one marks the entry as a practice run, never a completion verified on a machine.
struct HistoryPrinter {
    std::string adapter_id;
    std::string name;
    bool simulated = false;

    bool operator==(const HistoryPrinter&) const = default;
};

struct HistoryEntry {
    std::string id;  // the row id in decimal
    JobData job;
    std::string completed_at;
    std::optional<std::string> settings_hash;
    std::optional<SystemPrint> system_print;  // only when the row names a queue
    std::optional<HistoryPrinter> printer;  // none for a hand-off and for entries recorded before it was kept

    bool operator==(const HistoryEntry&) const = default;
};

// A job made again from a history entry, with what may make it print differently.
struct ReprintResult {
    JobData job;
    std::vector<std::string> warnings;

    bool operator==(const ReprintResult&) const = default;
};

// Fails with the bare message "Print history record N is corrupt ..." when `job_json` does not read:
// history is a production record and is never returned in part.
Result<HistoryEntry> decode_history_row(const HistoryRow& row);

}  // namespace quorvex::models

namespace quorvex::json {

template <>
struct EnumTraits<models::JobStatus> {
    static constexpr std::array<std::string_view, 9> names{
        "PREPARING", "RIP", "READY", "PRINTING", "PAUSED", "HELD", "COMPLETE", "ERROR", "CANCELED"};
};

template <>
struct EnumTraits<models::QueueAction> {
    static constexpr std::array<std::string_view, 7> names{"HOLD",   "RELEASE", "PRINT",    "PAUSE",
                                                           "RESUME", "CANCEL",  "DUPLICATE"};
};

template <>
struct RecordTraits<models::JobData> {
    using J = models::JobData;
    static constexpr std::string_view name = "JobData";
    static constexpr auto fields = std::make_tuple(
        field("id", &J::id), field("name", &J::name), field("artworkId", &J::artwork_id),
        field("platenId", &J::platen_id), field("printerProfileId", &J::printer_profile_id),
        field("placement", &J::placement), field("settings", &J::settings), field("status", &J::status),
        field("quantity", &J::quantity), field("completedQuantity", &J::completed_quantity),
        field("queuePosition", &J::queue_position), field("errorMessage", &J::error_message),
        field("createdAt", &J::created_at), field("updatedAt", &J::updated_at));
};

template <>
struct RecordTraits<models::CreateJobPayload> {
    using C = models::CreateJobPayload;
    static constexpr std::string_view name = "CreateJobPayload";
    static constexpr auto fields = std::make_tuple(
        field("name", &C::name), field("artworkId", &C::artwork_id), field("platenId", &C::platen_id),
        field("printerProfileId", &C::printer_profile_id), field("placement", &C::placement),
        field("settings", &C::settings), field("quantity", &C::quantity));
};

template <>
struct RecordTraits<models::PresetData> {
    using P = models::PresetData;
    static constexpr std::string_view name = "PresetData";
    static constexpr auto fields =
        std::make_tuple(field("id", &P::id), field("name", &P::name), field("printMode", &P::print_mode),
                        field("printerProfileId", &P::printer_profile_id), field("platenId", &P::platen_id),
                        field("placement", &P::placement), field("settings", &P::settings),
                        field("artworkId", &P::artwork_id), field("locked", &P::locked),
                        field("createdAt", &P::created_at), field("updatedAt", &P::updated_at));
};

template <>
struct RecordTraits<models::SystemPrint> {
    using S = models::SystemPrint;
    static constexpr std::string_view name = "SystemPrint";
    static constexpr auto fields =
        std::make_tuple(field("queue", &S::queue), field("spoolerJobId", &S::spooler_job_id));
};

template <>
struct RecordTraits<models::HistoryPrinter> {
    using P = models::HistoryPrinter;
    static constexpr std::string_view name = "HistoryPrinter";
    static constexpr auto fields = std::make_tuple(
        field("adapterId", &P::adapter_id), field("name", &P::name), field("simulated", &P::simulated));
};

template <>
struct RecordTraits<models::HistoryEntry> {
    using H = models::HistoryEntry;
    static constexpr std::string_view name = "HistoryEntry";
    static constexpr auto fields =
        std::make_tuple(field("id", &H::id), field("job", &H::job), field("completedAt", &H::completed_at),
                        field("settingsHash", &H::settings_hash), field("systemPrint", &H::system_print),
                        field("printer", &H::printer));
};

template <>
struct RecordTraits<models::ReprintResult> {
    using R = models::ReprintResult;
    static constexpr std::string_view name = "ReprintResult";
    static constexpr auto fields = std::make_tuple(field("job", &R::job), field("warnings", &R::warnings));
};

}  // namespace quorvex::json

// Their readers and writers are compiled once, in job.cpp.
extern template struct quorvex::json::RecordCodec<quorvex::models::JobData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::CreateJobPayload>;
extern template struct quorvex::json::RecordCodec<quorvex::models::PresetData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::SystemPrint>;
extern template struct quorvex::json::RecordCodec<quorvex::models::HistoryPrinter>;
extern template struct quorvex::json::RecordCodec<quorvex::models::HistoryEntry>;
extern template struct quorvex::json::RecordCodec<quorvex::models::ReprintResult>;
