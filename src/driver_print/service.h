#pragma once
// The `driver_print` module, file by file (its tier and uses are in src/README.md): printing a job through a
// CUPS queue with the vendor's driver: the page render (`page`), `lp` submission and the layered page job in
// its stages (`page_job`: the colour page written, the white layers, the yellow layer, the colour pass), the
// stages of a send around it (`send`: the queue's upkeep, the refusals before anything is sent, the page
// job's spec, the transport and activity log reports), the job settings the driver ignores (`not_applied`),
// and `DriverPrintService`, which takes the connection, the data layout and its logs.
//
// What the system print commands work on: printing a job through a CUPS queue, the plan shown
// before sending, and the page saved for printing by hand. Every call blocks (CUPS tools, page
// rendering) and belongs on a blocking worker.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/record.h"
#include "discovery/cups.h"
#include "driver_print/not_applied.h"
#include "driver_print/page_job.h"
#include "driver_print/send.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::driver_print {

struct SystemPrintRequest {
    std::string job_id;
    std::string queue;
    std::optional<double> dpi;
    std::optional<std::uint32_t> copies;
    std::optional<std::uint8_t> white_only_passes;
    std::optional<bool> yellow_layer;

    bool operator==(const SystemPrintRequest&) const = default;
};

struct SystemPrintJobReply {
    std::string job_id;
    std::string queue;
    std::vector<std::string> queue_warnings;
    SystemPrintOutcome outcome;
    std::vector<NotAppliedSetting> not_applied;
    std::string job_status_note;

    bool operator==(const SystemPrintJobReply&) const = default;
};

struct PlanDisclosure {
    std::string headline;
    std::string detail;

    bool operator==(const PlanDisclosure&) const = default;
};

struct QueueWarnings {
    std::string queue;
    std::vector<std::string> warnings;

    bool operator==(const QueueWarnings&) const = default;
};

struct SystemPrintPlan {
    std::string job_id;
    std::string job_name;
    std::string path_label;
    std::string evidence_doc;
    std::vector<PlanDisclosure> disclosures;
    std::vector<NotAppliedSetting> not_applied;
    std::vector<discovery::CupsQueueInfo> queues;
    std::vector<QueueWarnings> queue_warnings;
    std::optional<std::string> queue_error;
    std::string verified_queue_in_evidence;
    double page_width_mm = 0;
    double page_height_mm = 0;
    double default_dpi = 300;
    std::optional<double> max_dpi_for_page;
    double min_dpi = 72;
    double max_dpi = 720;
    bool mirrored = false;
    std::string mechanism;

    bool operator==(const SystemPrintPlan&) const = default;
};

struct DriverSetting {
    std::string setting;
    std::string value;
    std::string why;

    bool operator==(const DriverSetting&) const = default;
};

struct PrintPageExport {
    std::string path;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double width_mm = 0;
    double height_mm = 0;
    double dpi = 0;
    bool mirrored = false;
    std::uint64_t bytes = 0;
    std::vector<DriverSetting> driver_settings;

    bool operator==(const PrintPageExport&) const = default;
};

inline constexpr std::string_view job_status_note =
    "This job's queue status is unchanged. The print was handed to the operating system's spooler, which "
    "this app cannot observe — it will not report progress or a completion it did not see. Check the OS "
    "print queue for what happened next.";

// The seven fixed disclosures of the plan, in order.
std::vector<PlanDisclosure> plan_disclosures();
// What to set in the driver's own dialog to print an exported page as the app would send it.
std::vector<DriverSetting> print_page_driver_settings(const models::JobSettings& settings,
                                                      const models::PlatenData& platen);
class DriverPrintService {
public:
    // Jobs and their rows are read from `db`; a send is reported to `reports`. The artwork store,
    // the page folder and the printer-model memory are where `layout` says. Pages reach the
    // spooler through `submitter`; none: lp under `settings`.
    DriverPrintService(Guarded<db::Connection>& db, platform::DataLayout layout, SendReports reports,
                       discovery::CupsSettings settings,
                       std::shared_ptr<const SpoolerSubmitter> submitter = nullptr);

    // Sends the job: the queue's upkeep, the refusals, the layered page job, its reports and, once
    // the spooler accepted the colour pass, a history row. The job's queue status is left as it is.
    Result<SystemPrintJobReply> system_print_job(const SystemPrintRequest& request) const;
    Result<SystemPrintPlan> plan_system_print(const std::string& job_id) const;
    Result<PrintPageExport> write_print_page(const std::string& job_id, const std::string& dest) const;

private:
    Result<JobRows> load_job_rows(const std::string& job_id) const;
    // The name of the job's CMYK ICC profile, when it has one that can be read.
    std::optional<std::string> icc_profile_name(const models::JobSettings& settings) const;
    // Logs the passes and, when the colour pass was accepted, records the hand-over in the history.
    void report_send(const models::JobData& job, const std::string& queue, unsigned white_requested,
                     const SystemPrintOutcome& outcome) const;

    Guarded<db::Connection>& db_;
    platform::DataLayout layout_;
    SendReports reports_;
    discovery::CupsSettings settings_;
    std::shared_ptr<const SpoolerSubmitter> submitter_;
};

}  // namespace quorvex::driver_print

namespace quorvex::json {

template <>
struct RecordTraits<driver_print::SystemPrintRequest> {
    using R = driver_print::SystemPrintRequest;
    static constexpr std::string_view name = "SystemPrintRequest";
    static constexpr auto fields =
        std::make_tuple(field("jobId", &R::job_id), field("queue", &R::queue), field("dpi", &R::dpi),
                        field("copies", &R::copies), field("whiteOnlyPasses", &R::white_only_passes),
                        field("yellowLayer", &R::yellow_layer));
};

template <>
struct RecordTraits<driver_print::SystemPrintJobReply> {
    using R = driver_print::SystemPrintJobReply;
    static constexpr std::string_view name = "SystemPrintJobReply";
    static constexpr auto fields =
        std::make_tuple(field("jobId", &R::job_id), field("queue", &R::queue),
                        field("queueWarnings", &R::queue_warnings), field("outcome", &R::outcome),
                        field("notApplied", &R::not_applied), field("jobStatusNote", &R::job_status_note));
};

template <>
struct RecordTraits<driver_print::PlanDisclosure> {
    using R = driver_print::PlanDisclosure;
    static constexpr std::string_view name = "PlanDisclosure";
    static constexpr auto fields =
        std::make_tuple(field("headline", &R::headline), field("detail", &R::detail));
};

template <>
struct RecordTraits<driver_print::QueueWarnings> {
    using R = driver_print::QueueWarnings;
    static constexpr std::string_view name = "QueueWarnings";
    static constexpr auto fields =
        std::make_tuple(field("queue", &R::queue), field("warnings", &R::warnings));
};

template <>
struct RecordTraits<driver_print::SystemPrintPlan> {
    using R = driver_print::SystemPrintPlan;
    static constexpr std::string_view name = "SystemPrintPlan";
    static constexpr auto fields = std::make_tuple(
        field("jobId", &R::job_id), field("jobName", &R::job_name), field("pathLabel", &R::path_label),
        field("evidenceDoc", &R::evidence_doc), field("disclosures", &R::disclosures),
        field("notApplied", &R::not_applied), field("queues", &R::queues),
        field("queueWarnings", &R::queue_warnings), field("queueError", &R::queue_error),
        field("verifiedQueueInEvidence", &R::verified_queue_in_evidence),
        field("pageWidthMm", &R::page_width_mm), field("pageHeightMm", &R::page_height_mm),
        field("defaultDpi", &R::default_dpi), field("maxDpiForPage", &R::max_dpi_for_page),
        field("minDpi", &R::min_dpi), field("maxDpi", &R::max_dpi), field("mirrored", &R::mirrored),
        field("mechanism", &R::mechanism));
};

template <>
struct RecordTraits<driver_print::DriverSetting> {
    using R = driver_print::DriverSetting;
    static constexpr std::string_view name = "DriverSetting";
    static constexpr auto fields =
        std::make_tuple(field("setting", &R::setting), field("value", &R::value), field("why", &R::why));
};

template <>
struct RecordTraits<driver_print::PrintPageExport> {
    using R = driver_print::PrintPageExport;
    static constexpr std::string_view name = "PrintPageExport";
    static constexpr auto fields = std::make_tuple(
        field("path", &R::path), field("widthPx", &R::width_px), field("heightPx", &R::height_px),
        field("widthMm", &R::width_mm), field("heightMm", &R::height_mm), field("dpi", &R::dpi),
        field("mirrored", &R::mirrored), field("bytes", &R::bytes),
        field("driverSettings", &R::driver_settings));
};

}  // namespace quorvex::json
