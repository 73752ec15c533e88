#pragma once
// The `system_print` module, file by file (its tier and uses are in src/README.md): printing through the CUPS
// spooler: spooler command jobs and `lp` helpers (`command_job`, `command_run_result`), the maintenance
// commands a queue's PPD declares with their command files (`printer_commands`), queue administration
// (`queue_admin`), GT-3 driver options and the printer-model memory (`printer_models`), machine-mode advice
// and re-pointing (`queue_mode`), and the work of the spooler commands (`queue_setup`).
//
// What the spooler commands work on: the CUPS settings of this machine and the data folder's
// layout, which names the printer-model memory. Every call but open_printer_settings blocks on
// CUPS tools and belongs on a blocking worker.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "discovery/cups.h"
#include "platform/data_layout.h"
#include "system_print/printer_models.h"
#include "system_print/queue_setup.h"

namespace quorvex::system_print {

class SystemPrintService {
public:
    SystemPrintService(discovery::CupsSettings settings, platform::DataLayout layout)
        : settings_(std::move(settings)), layout_(std::move(layout)) {}

    const discovery::CupsSettings& settings() const { return settings_; }

    std::vector<CupsQueueInfo> list_queues() const { return discovery::list_cups_queues(settings_); }
    Result<std::vector<QueueSnapshot>> spooler_status(const std::vector<SpoolerQuery>& queries) const {
        return system_print::spooler_status(settings_, queries);
    }
    Status open_printer_settings() const { return system_print::open_printer_settings(); }
    Result<std::string> remember_printer_model(const std::string& queue, const std::string& serial,
                                               const std::string& mode) const {
        return system_print::remember_printer_model(settings_, layout_, queue, serial, mode);
    }
    Result<std::string> add_gt3_queue() const { return system_print::add_gt3_queue(settings_); }
    Result<std::string> switch_queue_printer(const std::string& queue, const std::string& serial,
                                             const std::vector<std::string>& clear) const {
        return system_print::switch_queue_printer(settings_, queue, serial, clear);
    }
    Result<PrinterSetupCheck> check_printer_setup(const std::string& queue, bool ask_again) const {
        return system_print::check_printer_setup(settings_, layout_, queue, ask_again);
    }

private:
    discovery::CupsSettings settings_;
    platform::DataLayout layout_;
};

}  // namespace quorvex::system_print
