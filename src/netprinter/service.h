#pragma once
// The `netprinter` module, file by file (its tier and uses are in src/README.md): network 3D printers read by
// address: the families and records (`records`), the in-memory credential store, remembered printers,
// last-scan addresses with their resolved addresses and last-scan devices (`stores`), the read-only status
// probe through `/usr/bin/curl` with the credential on its standard input (`probe`), the typed-address check
// (`address_check`), the fixed-time `avahi-browse` runner and the readers of its and `dns-sd`'s output
// (`bonjour`), the network scan with its injected steps, IPP queue link and read rules (`scan`), and
// `NetworkPrinterService` with the read gate and the scan.
//
// What the network printer commands work on: the credential store, the remembered printers and
// the last scan's addresses (all in memory only, empty at start-up), and curl. Built once by the
// start-up step. Safe from any thread; nothing here holds a lock while curl or the resolver runs.
#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.h"
#include "netprinter/address_check.h"
#include "netprinter/probe.h"
#include "netprinter/records.h"
#include "netprinter/scan.h"
#include "netprinter/stores.h"

namespace quorvex::netprinter {

class NetworkPrinterService {
public:
    // `curl`: the program the probe runs; `avahi`: the browser the scan runs (tests put stand-ins
    // there). The scan links IPP printers to the queues of the CUPS server the environment names.
    explicit NetworkPrinterService(std::string curl = "/usr/bin/curl", AvahiTool avahi = {})
        : curl_(std::move(curl)), avahi_(std::move(avahi)) {}

    // The read gate: a remembered printer (not IPP), or one the last scan advertised whose host
    // is a plain network host; anything else is refused with the sentence that says so.
    Status require_scanned_network_printer(NetworkPrinterKind family, const std::string& host,
                                           std::uint16_t port) const;

    // The gate, then the probe. Blocks for the probe (about 4 s per request at most).
    // `on_exchange` sees each request's path and curl's output as the request ends.
    Result<NetworkStatusReading> read_status(NetworkPrinterKind family, const std::string& host,
                                             std::uint16_t port,
                                             const ExchangeCallback& on_exchange = {}) const;

    // The gate, then keeps (or with none, removes) the printer's credential. A credential with a
    // control character is refused and what was stored stays.
    Status set_credential(NetworkPrinterKind family, const std::string& host, std::uint16_t port,
                          std::optional<Credential> credential);

    // Forgets the remembered printer and its credential; succeeds whether or not either existed.
    void forget(NetworkPrinterKind family, const std::string& host, std::uint16_t port);

    // Checks a typed address, resolves a host name (every address must be on the local network;
    // the first is pinned), keeps or clears the typed API key, reads the printer once and
    // remembers it. Blocks for the resolver and the probe.
    Result<NetworkPrinterDevice> check_address(NetworkPrinterKind family, std::string_view address,
                                               std::uint32_t port, const std::optional<std::string>& api_key);

    // Browses, resolves, links and reads the announced printers, then replaces the last scan's
    // addresses and devices. Blocks for about 5 s plus the longest status read.
    NetworkScanRecord scan();
    // A copy of the last scan's devices.
    std::vector<NetworkPrinterDevice> last_scan_devices() const { return scan_devices_.copy(); }
    ScanDevices& scan_devices() { return scan_devices_; }

    const CredentialStore& credentials() const { return credentials_; }
    const RememberedPrinters& remembered() const { return remembered_; }
    RememberedPrinters& remembered() { return remembered_; }
    ScanAddresses& scan_addresses() { return scan_addresses_; }

private:
    ProbeSources probe_sources() const { return {credentials_, remembered_, curl_, &scan_addresses_, {}}; }

    std::string curl_;
    AvahiTool avahi_;
    ScanDevices scan_devices_;
    CredentialStore credentials_;
    RememberedPrinters remembered_;
    ScanAddresses scan_addresses_;
};

}  // namespace quorvex::netprinter
