#pragma once
// The network scan: browses the five announced service types, resolves what answered, links IPP
// printers to the CUPS queue that prints to them, and reads the status of the printers it may read,
// saying in plain words why it did not read the others. Read-only: it changes no printer and
// stores no credential. Every step that touches the outside is injected, so the rules can be
// tested without a daemon. Blocks for a few seconds; run it on a worker thread. Every thread it
// starts is joined before it returns.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "netprinter/bonjour.h"
#include "netprinter/records.h"
#include "netprinter/stores.h"

namespace quorvex::netprinter {

struct NetworkScanRecord {
    std::vector<NetworkPrinterDevice> devices;
    std::vector<std::string> notes;
    std::string read_only_label = "Read-only: Quorvex does not control network printers yet.";
    std::string scanned_at;  // RFC 3339 UTC

    bool operator==(const NetworkScanRecord&) const = default;
};

// A CUPS queue as the IPP link reads it.
struct QueueUri {
    std::string name;
    std::string device_uri;
};

struct ScanSteps {
    std::function<Result<std::vector<BonjourInstance>>(const std::string& service_type)> browse;
    std::function<Result<std::optional<BonjourAddress>>(const std::string& name,
                                                        const std::string& service_type)>
        resolve;
    std::function<Result<std::vector<QueueUri>>()> list_queues;
    // Reads one printer at the address its resolve answered.
    std::function<NetworkStatusReading(NetworkPrinterKind family, const std::string& host, std::uint16_t port,
                                       const std::string& address)>
        probe;
};

// What the scan keeps for later: the addresses the read gate allows, and the device list.
struct ScanMemories {
    const CredentialStore& credentials;
    ScanAddresses& addresses;
    ScanDevices& devices;
};

constexpr std::size_t max_resolves = 48;

// The service types in browse and device order.
const std::vector<std::pair<std::string, NetworkPrinterKind>>& scanned_service_types();

// True when a `dnssd://` device URI names this instance of this service type.
bool queue_uri_names_instance(std::string_view device_uri, std::string_view instance_name,
                              std::string_view service_type);

NetworkScanRecord scan_network_services(const ScanSteps& steps, const ScanMemories& memories);

}  // namespace quorvex::netprinter

namespace quorvex::json {
template <>
struct RecordTraits<netprinter::NetworkScanRecord> {
    using T = netprinter::NetworkScanRecord;
    static constexpr std::string_view name = "NetworkScanRecord";
    static constexpr auto fields =
        std::make_tuple(field("devices", &T::devices), field("notes", &T::notes),
                        field("readOnlyLabel", &T::read_only_label), field("scannedAt", &T::scanned_at));
};
}  // namespace quorvex::json
