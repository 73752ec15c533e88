// The printer adapters' commands: the adapter list, connect, disconnect, status, the simulator's
// scenarios, the transport log and the maintenance commands a CUPS queue declares. The work lives in
// print_control/service.
#include "commands/printers.gen.h"

namespace quorvex::commands {

Result<printer::PrinterStatus> connect_printer(print_control::PrinterService& service,
                                               ConnectPrinterArgs args) {
    // The reply is a status, the same type get_printer_status gives, so the caller learns the
    // state from the connect call itself.
    return service.connect_printer(args.adapter_id);
}

Status disconnect_printer(print_control::PrinterService& service, DisconnectPrinterArgs) {
    // No adapter is named, so the choice of what to disconnect rests with the service. Success
    // carries no payload, unlike connect_printer.
    return service.disconnect_printer();
}

Result<printer::PrinterStatus> get_printer_status(print_control::PrinterService& service,
                                                  GetPrinterStatusArgs) {
    // Takes no adapter id either; the service decides which printer the status describes.
    return service.get_printer_status();
}

Result<std::vector<printer::AdapterInfo>> list_adapters(print_control::PrinterService& service,
                                                        ListAdaptersArgs) {
    return service.list_adapters();
}

Result<printer::PrinterStatus> simulator_control(print_control::PrinterService& service,
                                                 SimulatorControlArgs args) {
    // Answers with a printer status too, so a caller can show the outcome of a scenario without a
    // second request.
    return service.simulator_control(args.scenario);
}

Result<std::vector<printer::TransportLogEntry>> list_transport_log(print_control::PrinterService& service,
                                                                   ListTransportLogArgs) {
    return service.list_transport_log();
}

Result<system_print::PrinterCommandList> list_printer_commands(print_control::PrinterService& service,
                                                               ListPrinterCommandsArgs args) {
    // The queue is named in each call, not taken from connect_printer, so this handler does not
    // depend on an adapter having been connected first.
    return service.list_printer_commands(args.queue);
}

Result<print_control::RunPrinterCommandReply> run_printer_command(print_control::PrinterService& service,
                                                                  RunPrinterCommandArgs args) {
    // The command is not compared here with what list_printer_commands returned; the queue and
    // command go to the service exactly as sent.
    return service.run_printer_command(args.queue, args.command);
}

}  // namespace quorvex::commands
