// The network printer commands: the scan, the address check, the status read behind the read gate, and
// the in-memory credentials and remembered printers. The rules live in the netprinter module.
#include "commands/network.gen.h"

namespace quorvex::commands {

Result<netprinter::NetworkPrinterDevice> check_network_printer_address(
    netprinter::NetworkPrinterService& service, CheckNetworkPrinterAddressArgs args) {
    return service.check_address(args.family, args.address, args.port, args.api_key);
}

Status forget_network_printer_address(netprinter::NetworkPrinterService& service,
                                      ForgetNetworkPrinterAddressArgs args) {
    service.forget(args.family, args.host, args.port);
    return {};
}

Result<netprinter::NetworkStatusReading> read_network_printer_status(
    netprinter::NetworkPrinterService& service, ReadNetworkPrinterStatusArgs args) {
    return service.read_status(args.family, args.host, args.port);
}

Result<netprinter::NetworkScanRecord> scan_network_printers(netprinter::NetworkPrinterService& service,
                                                            ScanNetworkPrintersArgs) {
    return service.scan();
}

Status set_network_printer_credential(netprinter::NetworkPrinterService& service,
                                      SetNetworkPrinterCredentialArgs args) {
    return service.set_credential(args.family, args.host, args.port, std::move(args.credential));
}

}  // namespace quorvex::commands
