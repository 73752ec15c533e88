#pragma once
// Device identification: reads one device read-only, keeps what was asked and answered as a
// fingerprint in the device's history, and answers what the device is and how much the program
// may do with it. A print queue is described from the CUPS listing (with the USB ids of the
// device behind a `usb://` address); a network printer gets the status probe's read-only HTTP
// requests. Blocks on the CUPS tools and curl: run it on a worker thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "catalog/drafts.h"
#include "catalog/fingerprint_store.h"
#include "discovery/cups.h"
#include "netprinter/records.h"
#include "profile_catalog/identification.h"

namespace quorvex::netprinter {
class NetworkPrinterService;
}  // namespace quorvex::netprinter
namespace quorvex::machine {
class MachineService;
}  // namespace quorvex::machine
namespace quorvex::printer3d {
class Printer3dService;
class Printer3dClock;
}  // namespace quorvex::printer3d
namespace quorvex::printer {
class TransportLog;
}  // namespace quorvex::printer

namespace quorvex::catalog {

namespace device_ref {
struct CupsQueue {
    std::string name;
};
struct Network {
    netprinter::NetworkPrinterKind family = netprinter::NetworkPrinterKind::Moonraker;
    std::string host;
    std::uint16_t port = 0;
};
struct Serial {
    std::string path;
    profile_catalog::ProfileFamily family = profile_catalog::ProfileFamily::MarlinSerial;
};
}  // namespace device_ref

// The device the user picked, tagged by "kind": "cupsQueue", "network" or "serial".
using DeviceRef = std::variant<device_ref::CupsQueue, device_ref::Network, device_ref::Serial>;

// A raw key in the form of a device key: lower-cased by Unicode rules, every run of characters
// other than ASCII letters and digits one "-", no "-" at either end, at most 120 characters.
std::string normalize_device_key(std::string_view raw);

// The key of a device reached through `transport`: "cups-{queue}", "net-{service}-{host}-{port}",
// or "[sim-]serial-[{vid}-{pid}-]{port name}", normalised.
std::string device_key_for(const profile_catalog::Transport& transport, bool simulated);

// A fingerprint captured now by this build.
profile_catalog::Fingerprint build_fingerprint(profile_catalog::ProfileFamily family,
                                               profile_catalog::Transport transport,
                                               std::vector<profile_catalog::Exchange> exchanges,
                                               bool simulated);

// A device read, before its fingerprint is stored and matched.
struct ProbedDevice {
    profile_catalog::Fingerprint fingerprint;
    std::vector<std::string> notes;
};

// A CUPS queue by its exact name. Fails when CUPS does not answer ("CUPS scan unavailable: …")
// or has no such queue; a USB listing that fails is a note.
Result<ProbedDevice> probe_cups_queue(const discovery::CupsSettings& settings, const std::string& name);

// A network printer the last scan found or the user added by address. IPP printers are refused
// (their queue is identified instead), then the scanned-address gate applies.
Result<ProbedDevice> probe_network_printer(const netprinter::NetworkPrinterService& network,
                                           const device_ref::Network& device);

// What the serial path reads and whom it must not disturb: the port listing and the laser
// machines, the 3D printer's status link and control session, the transport log its events go to,
// and the clock the Marlin probe sleeps on.
struct SerialSources {
    machine::MachineService& machines;
    printer3d::Printer3dService& printers3d;
    printer::TransportLog& log;
    printer3d::Printer3dClock& clock;
};

// A Marlin printer or a GRBL controller on a listed serial port, read-only, and only while no
// other part of the program holds the port (named either way: a by-id link and its node are one
// port). Refused with the hardware switch on (and logged), and for any other family.
Result<ProbedDevice> probe_serial_port(const SerialSources& sources, const device_ref::Serial& device);

// The common ending: stores the fingerprint, names the device from the owner's drafts when one
// of them alone matches (`match_drafts`), else matches it against `catalog`, and reports a store
// that could not be written in "saveProblem" and a history set aside in the notes.
profile_catalog::DeviceIdentification finish_identification(FingerprintStore& store, const DraftStore& drafts,
                                                            const profile_catalog::Catalog& catalog,
                                                            ProbedDevice probed);

}  // namespace quorvex::catalog

namespace quorvex::json {

template <>
struct RecordTraits<catalog::device_ref::CupsQueue> {
    static constexpr std::string_view name = "variant DeviceRef::CupsQueue";
    static constexpr auto fields = std::make_tuple(field("name", &catalog::device_ref::CupsQueue::name));
};
template <>
struct RecordTraits<catalog::device_ref::Network> {
    using T = catalog::device_ref::Network;
    static constexpr std::string_view name = "variant DeviceRef::Network";
    static constexpr auto fields =
        std::make_tuple(field("family", &T::family), field("host", &T::host), field("port", &T::port));
};
template <>
struct RecordTraits<catalog::device_ref::Serial> {
    using T = catalog::device_ref::Serial;
    static constexpr std::string_view name = "variant DeviceRef::Serial";
    static constexpr auto fields = std::make_tuple(field("path", &T::path), field("family", &T::family));
};
template <>
struct TaggedTraits<catalog::DeviceRef> {
    static constexpr std::string_view name = "DeviceRef";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 3> names{"cupsQueue", "network", "serial"};
};

}  // namespace quorvex::json
