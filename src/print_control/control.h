#pragma once
// Starting, pausing, resuming and cancelling a print on the connected printer adapter. Each finds
// the connected adapter through the manager and holds that adapter's lock for its whole body;
// the caller must hold no adapter lock and no database lock. Without a connected adapter each
// fails with InvalidInput "No printer connected".
#include "base/app_error.h"
#include "models/job.h"
#include "printer/manager.h"

namespace quorvex::print_control {

// Asks the adapter to take the job (a refusal becomes an AppError by its kind). On the simulated
// flatbed the job then starts a timed print; a real adapter's acceptance is the whole operation.
Status start_connected_print(printer::AdapterManager& printers, const models::JobData& job);
// Only the simulated flatbed pauses and resumes; real hardware is refused with "Hardware
// verification required". Pausing a paused print, or resuming a running one, changes nothing.
// A print that is not `job`'s is left alone and refused with InvalidInput
// "SIMULATION: No simulated print of job "<name>" is in progress".
Status pause_simulated_print(printer::AdapterManager& printers, const models::JobData& job);
Status resume_simulated_print(printer::AdapterManager& printers, const models::JobData& job);
// The connected adapter's own cancel, whatever adapter it is. On the simulator, only `job`'s own
// print (running, paused or configured) is cancelled; another job's is refused as above. Gives
// the adapter that held the print, for the history entry of a part-run job.
Result<models::HistoryPrinter> cancel_connected_print(printer::AdapterManager& printers,
                                                      const models::JobData& job);

// The printer a history entry names for a print on `adapter`.
models::HistoryPrinter history_printer(const printer::AdapterInfo& adapter);

}  // namespace quorvex::print_control
