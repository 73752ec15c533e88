#pragma once
// The `print_control` module, file by file (its tier and uses are in src/README.md): the connected printer:
// starting, pausing, resuming and cancelling a print on the connected adapter (`control`) and
// `PrinterService` (connect, disconnect, the status poll that completes simulated prints in the job table and
// keeps a finished copy whose row could not be saved until it is, simulator scenarios, the transport log, and
// the queue maintenance commands run through `lp` with their maintenance-log entry: `utility_commands`).
//
// The connected printer as the front end sees it: the adapter list, connect and disconnect, the
// status poll that also moves simulated prints forward in the job table, the simulator's fault
// scenarios and the transport log. Built once by the start-up step; safe from any thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "discovery/cups.h"
#include "platform/data_layout.h"
#include "print_control/utility_commands.h"
#include "printer/adapter.h"
#include "printer/manager.h"
#include "printer/transport_log.h"
#include "system_print/printer_commands.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::print_control {

class PrinterService {
public:
    // `job_actions` are the per-job locks every writer of a job row holds, taken before an
    // adapter's lock. Everything passed in must outlive the service.
    // `cups` names the spooler's PPD folder and its tools' time limit; command files go into the
    // layout's "printer-commands" folder.
    PrinterService(Guarded<db::Connection>& db, KeyedLocks& job_actions, printer::AdapterManager& printers,
                   printer::TransportLog& transport_log, state::ActivityLog& activity_log,
                   discovery::CupsSettings cups, platform::DataLayout layout)
        : db_(db),
          job_actions_(job_actions),
          printers_(printers),
          transport_log_(transport_log),
          activity_log_(activity_log),
          cups_(std::move(cups)),
          layout_(std::move(layout)) {}

    std::vector<printer::AdapterInfo> list_adapters();
    // The new adapter's first status. A failure is noted in the activity log; both outcomes
    // leave a transport-log entry.
    Result<printer::PrinterStatus> connect_printer(std::string_view adapter_id);
    Status disconnect_printer();
    // The connected adapter's status, after ending a simulated print whose time is up (the job
    // completes, or its next copy starts) and after marking ERROR every PRINTING or PAUSED job
    // that no print stands behind. Job-table failures only reach the activity log.
    Result<printer::PrinterStatus> get_printer_status();
    // Forces one of the simulator's fault scenarios ("paper_error" reads as PAPER_ERROR) while
    // the simulator is the connected adapter; replies with its status after the change.
    Result<printer::PrinterStatus> simulator_control(std::string_view scenario);
    std::vector<printer::TransportLogEntry> list_transport_log();

    // The maintenance commands the queue's PPD declares, each with its command file. A failure
    // is noted in the activity log.
    Result<system_print::PrinterCommandList> list_printer_commands(std::string_view queue);
    // Hands a declared command to the queue as a CUPS command file through `lp`, logs the
    // exchange and records a maintenance event that claims no more than the spooler said.
    Result<RunPrinterCommandReply> run_printer_command(std::string_view queue, std::string_view command);

private:
    struct Tick;
    // False when a finished print's outcome could not be saved to its row and must be tried again
    // (`retry`: this is such a try, dropped when the job no longer claims to print).
    bool persist_tick(const Tick& tick, bool retry = false);
    void retry_pending_completions();
    bool completion_pending(const std::string& job_id);
    void reconcile_orphans(const std::optional<std::string>& kept_job_id);

    Guarded<db::Connection>& db_;
    KeyedLocks& job_actions_;
    printer::AdapterManager& printers_;
    printer::TransportLog& transport_log_;
    state::ActivityLog& activity_log_;
    discovery::CupsSettings cups_;
    platform::DataLayout layout_;
    // Finished prints, by job, whose rows have not been saved yet: the simulator no longer holds
    // them, so without this their jobs would read as interrupted.
    std::mutex pending_mutex_;
    std::map<std::string, std::shared_ptr<const Tick>> pending_;
};

}  // namespace quorvex::print_control
