// The printer adapters' commands: the adapter list, connect, disconnect, status, the simulator's
// scenarios and the transport log. The work lives in jobs/printer_service.
#include "commands/printers.gen.h"

namespace quorvex::commands {

Result<printer::PrinterStatus> connect_printer(jobs::PrinterService& service, ConnectPrinterArgs args) {
    return service.connect_printer(args.adapter_id);
}

Status disconnect_printer(jobs::PrinterService& service, DisconnectPrinterArgs) {
    return service.disconnect_printer();
}

Result<printer::PrinterStatus> get_printer_status(jobs::PrinterService& service, GetPrinterStatusArgs) {
    return service.get_printer_status();
}

Result<std::vector<printer::AdapterInfo>> list_adapters(jobs::PrinterService& service, ListAdaptersArgs) {
    return service.list_adapters();
}

Result<printer::PrinterStatus> simulator_control(jobs::PrinterService& service, SimulatorControlArgs args) {
    return service.simulator_control(args.scenario);
}

Result<std::vector<printer::TransportLogEntry>> list_transport_log(jobs::PrinterService& service,
                                                                   ListTransportLogArgs) {
    return service.list_transport_log();
}

}  // namespace quorvex::commands
