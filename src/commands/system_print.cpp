// The spooler commands: queue listing and status, the printer settings page, the GT-3 queue
// set-up, the printer-model answer, the queue printer switch and the printer setup check. The
// work and its rules are in system_print/.
#include "commands/system_print.gen.h"

namespace quorvex::commands {

Result<std::string> add_gt3_queue(system_print::SystemPrintService& service, AddGt3QueueArgs) {
    return service.add_gt3_queue();
}

Result<system_print::PrinterSetupCheck> check_printer_setup(system_print::SystemPrintService& service,
                                                            CheckPrinterSetupArgs args) {
    return service.check_printer_setup(args.queue, args.ask_again.value_or(false));
}

Result<std::vector<discovery::CupsQueueInfo>> list_system_print_queues(
    system_print::SystemPrintService& service, ListSystemPrintQueuesArgs) {
    return service.list_queues();
}

Status open_printer_settings(system_print::SystemPrintService& service, OpenPrinterSettingsArgs) {
    return service.open_printer_settings();
}

Result<std::string> remember_printer_model(system_print::SystemPrintService& service,
                                           RememberPrinterModelArgs args) {
    return service.remember_printer_model(args.queue, args.serial, args.mode);
}

Result<std::vector<system_print::QueueSnapshot>> spooler_status(system_print::SystemPrintService& service,
                                                                SpoolerStatusArgs args) {
    return service.spooler_status(args.queries);
}

Result<std::string> switch_queue_printer(system_print::SystemPrintService& service,
                                         SwitchQueuePrinterArgs args) {
    return service.switch_queue_printer(args.queue, args.serial, args.clear);
}

}  // namespace quorvex::commands
