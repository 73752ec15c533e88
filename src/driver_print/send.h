#pragma once
// The stages of sending a stored job through a CUPS queue, around the layered page job: the
// queue's upkeep, the refusals made before anything is sent, the page job's spec, and the
// reports of what went out. Each stage is a function of what it is given; the service runs them
// in order.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "discovery/cups.h"
#include "driver_print/page_job.h"
#include "models/job.h"
#include "models/shop.h"
#include "platform/data_layout.h"

namespace quorvex::printer {
class TransportLog;
class AdapterManager;
}  // namespace quorvex::printer

namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::driver_print {

struct SystemPrintRequest;

// Where a send is reported: the transport log, whose entries carry the printers' state, and the
// activity log, which is told what failed.
struct SendReports {
    printer::TransportLog& transport_log;
    const printer::AdapterManager& printers;
    state::ActivityLog& activity_log;
};

// The stored rows a send or a plan works from.
struct JobRows {
    models::JobData job;
    models::PlatenData platen;
    models::PrinterProfileData profile;
};

// The queue a send goes to, with what the job must be told about it.
struct SendQueue {
    std::string name;
    std::vector<std::string> warnings;
    // The queue's default machine mode when its driver forbids white ink in it.
    std::optional<std::string> no_white_mode;
};

// Upkeep of a queue CUPS lists, before anything is sent: re-pointed to the connected printer it
// was set up for, and switched to the machine mode the remembered printer model needs (the
// printer-model memory is where `layout` says). The notes to show; InvalidInput "Nothing was sent: …"
// when that printer is not connected or its model must be asked first.
Result<std::vector<std::string>> settle_queue_setup(const discovery::CupsSettings& settings,
                                                    const platform::DataLayout& layout,
                                                    discovery::CupsQueueInfo& queue);

// Refuses a white-only job: the driver would print the page in colour.
Status check_job_sendable(const models::JobSettings& settings);

// The queue asked for among those listed (choose_os_queue's notes become warnings), refused while
// CUPS has stopped it; a queue in a machine mode without white ink adds a warning when the job has
// an underbase.
Result<SendQueue> choose_send_queue(const discovery::CupsSettings& settings,
                                    const std::vector<discovery::CupsQueueInfo>& queues,
                                    const std::string& name, const models::JobSettings& job_settings);

// The copies asked for, else those still to print (at least one).
std::uint32_t copies_to_send(const SystemPrintRequest& request, const models::JobData& job);

// The refusals of stacked white and the yellow layer that need no spooler: the ink order, the
// number of layers, a white channel in the profile, one copy. Nothing to check without layers.
Status check_layers(const SystemPrintRequest& request, const models::JobSettings& settings,
                    const models::PrinterProfileData& profile, std::uint32_t copies);

// The PPD line "*ArInk WhiteOnly" on its own or followed by a separator.
bool declares_white_only(std::string_view ppd);
// The queue's driver must declare a white-only ink option and allow it in its default machine
// mode; Unsupported when its PPD cannot be read.
Status check_queue_white_only_option(const discovery::CupsSettings& settings, const std::string& queue);

// The page job of a send: the colour pass's options (natural scaling, one-sided, then the ink
// mode with the driver's white amounts, or colour only), pages named "job-<id>-<stamp>" in
// `page_folder`, and the layers asked for.
PageJobSpec page_job_spec(const JobRows& rows, const std::filesystem::path& artwork, const SendQueue& queue,
                          const SystemPrintRequest& request, std::uint32_t copies,
                          const std::filesystem::path& page_folder, const std::string& stamp);

// "Some(1)" or "None", then the trimmed output: how a pass reads in the transport log.
std::string pass_result_text(const CommandRunResult& result);

// One transport-log entry per pass sent, then, when the colour pass was withheld, one saying which
// layer was refused and how many white layers went out before it.
void log_send_outcome(const SendReports& reports, const std::string& job, const std::string& queue,
                      unsigned white_requested, const SystemPrintOutcome& outcome);
// A send that reached no spooler: "NOT SUBMITTED" in the transport log, the error in the activity
// log. Returns the error.
AppError log_failed_send(const SendReports& reports, const std::string& job, const std::string& queue,
                         AppError error);

}  // namespace quorvex::driver_print
