/*
 * Turns a device the user picked into a stored fingerprint and a verdict on what it is. One of
 * three probes, for a CUPS queue, a network printer or a serial port, checks that the device may
 * be read, collects the exchanges and describes the transport. Each ends in build_fingerprint,
 * which derives the device key from that transport. The resulting ProbedDevice, with any notes
 * gathered on the way, then goes to finish_identification, which saves it before matching. The
 * probes themselves store nothing in the history, so a failed probe leaves it unchanged.
 */
#include "catalog/identify.h"

#include <fmt/format.h>

#include "base/time.h"
#include "base/utf8.h"
#include "catalog/probes.h"
#include "catalog/serial_probes.h"
#include "config/app_config.h"
#include "discovery/usb.h"
#include "machine/service.h"
#include "netprinter/service.h"
#include "printer/usb_printer.h"
#include "printer3d/service.h"

namespace quorvex::catalog {
namespace {

using profile_catalog::Exchange;
using profile_catalog::Fingerprint;
using profile_catalog::ProfileFamily;
using profile_catalog::Transport;
namespace transport = profile_catalog::transport;

// Plain ranges keep this independent of the locale. The bytes of a multi-byte UTF-8 character fall
// outside all three, so normalize_device_key treats them as separators.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "/dev/ttyUSB0" gives "ttyUSB0", and a name without a slash is returned whole. The view points
// into the caller's string and must not outlive it.
std::string_view port_name(const std::optional<std::string>& path) {
    if (!path) return "simulator";
    const std::string_view p = *path;
    const auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The scan's record of the printer, else the remembered one, matched by family, host (byte for
// byte) and port.
std::optional<netprinter::NetworkPrinterDevice> find_service_record(
    const netprinter::NetworkPrinterService& network, const device_ref::Network& d) {
    for (auto& device : network.last_scan_devices()) {
        if (device.family == d.family && device.host == d.host && device.port == d.port)
            return std::move(device);
    }
    if (auto remembered = network.remembered().find(d.family, d.host, d.port))
        return std::move(remembered->device);
    return std::nullopt;
}

}  // namespace

std::string normalize_device_key(std::string_view raw) {
    // The filter below lets capitals through, so lower-casing has to come first. "cups-Office
    // Printer (2)" becomes "cups-office-printer-2": the space and bracket between "printer" and
    // "2" share one "-", and the one left by the closing bracket is trimmed at the end.
    const std::string lower = unicode_lower(raw);
    std::string key;
    for (const char c : lower) {
        if (is_ascii_alnum(c)) {
            key.push_back(c);
        } else if (!key.empty() && key.back() != '-') {
            key.push_back('-');  // a leading "-" is never added
        }
    }
    // The cut comes before the trim because it can itself leave a "-" at the end. Only ASCII is
    // left by now, so it cannot split a character. Input without any ASCII letter or digit ends as
    // an empty key.
    if (key.size() > profile_catalog::max_device_key_length)
        key.resize(profile_catalog::max_device_key_length);
    while (!key.empty() && key.back() == '-') key.pop_back();
    return key;
}

// The constant prefix keeps the key from ever being empty and keeps the kinds of transport apart.
// A port at "/dev/ttyUSB0" without USB ids gives "serial-ttyusb0"; a simulated one without ids or
// a path gives "sim-serial-simulator".
std::string device_key_for(const Transport& t, bool simulated) {
    const std::string raw = std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, transport::Serial>) {
                std::string out = simulated ? "sim-serial-" : "serial-";
                // The ids go in as a pair or not at all, so a device that reports just one of them
                // is keyed by its port name alone.
                if (v.usb_vid && v.usb_pid) out += fmt::format("{}-{}-", *v.usb_vid, *v.usb_pid);
                return out + std::string(port_name(v.port_path));
            } else if constexpr (std::is_same_v<T, transport::Bonjour>) {
                // Service "_http._tcp", host "lab" and port 80 normalise to "net-http-tcp-lab-80".
                // The instance name and TXT entries stay out, so changing them on the printer does
                // not start a new history.
                return fmt::format("net-{}-{}-{}", v.service, v.host, v.port);
            } else {
                // Every other alternative must have a `queue` member; a new transport without one
                // fails to compile here until it gets its own branch.
                return "cups-" + v.queue;
            }
        },
        t);
    return normalize_device_key(raw);
}

Fingerprint build_fingerprint(ProfileFamily family, Transport transport, std::vector<Exchange> exchanges,
                              bool simulated) {
    Fingerprint f;
    // Must run before the transport is moved into the fingerprint below.
    f.device_key = device_key_for(transport, simulated);
    f.family = family;
    f.transport = std::move(transport);
    f.exchanges = std::move(exchanges);
    f.simulated = simulated;
    f.captured_at = now_rfc3339();
    f.app_version = std::string(config::version);
    return f;
}

Result<ProbedDevice> probe_cups_queue(const discovery::CupsSettings& settings, const std::string& name) {
    // The listing that tells a stopped scheduler from one without queues: a CUPS that did not
    // answer is the failure it is, not "no such queue".
    auto queues = discovery::read_cups_queues(settings);
    if (!queues) return fail(AppError::message("CUPS scan unavailable: " + queues.error().message()));
    const auto queue = std::ranges::find_if(*queues, [&](const auto& q) { return q.name == name; });
    if (queue == queues->end()) {
        return fail(AppError::not_found(fmt::format("CUPS has no print queue named \"{}\".", name)));
    }

    ProbedDevice probed;
    std::optional<discovery::UsbDeviceInfo> device;
    // Queues with any other kind of address skip the USB lookup and get no note about it.
    if (queue->device_uri.starts_with("usb://")) {
        auto listed = discovery::list_usb_devices(settings.usb_devices_root);
        if (!listed) {
            probed.notes.push_back(
                fmt::format("The attached USB devices could not be listed ({}), so the queue is matched "
                            "without its USB id.",
                            listed.error().message()));
        } else if (const auto* found = find_usb_device_by_uri_serial(queue->device_uri, *listed)) {
            // Copied because `found` points into `listed`, which ends with this block, while the
            // device is still needed for the transport below.
            device = *found;
            probed.notes.push_back(
                fmt::format("USB id {}:{} is read from the attached USB device whose serial number is the "
                            "one in this queue's device URI.",
                            found->vendor_id, found->product_id));
        } else {
            probed.notes.emplace_back(
                "No attached USB device has the serial number in this queue's device URI, so the queue is "
                "matched without a USB id.");
        }
    }
    probed.fingerprint =
        build_fingerprint(ProfileFamily::CupsIpp, build_cups_transport(*queue, device ? &*device : nullptr),
                          {build_cups_attributes_exchange(*queue)}, false);
    return probed;
}

Result<ProbedDevice> probe_network_printer(const netprinter::NetworkPrinterService& network,
                                           const device_ref::Network& device) {
    // Refused before the address gate, so an IPP printer gets this hint whether or not it was
    // scanned.
    if (device.family == netprinter::NetworkPrinterKind::Ipp) {
        return fail(AppError::invalid_input("IPP printers are identified through their CUPS print queue."));
    }
    // The gate has to pass before read_status, which sends the requests, so no printer is
    // contacted at an address it refuses.
    if (auto allowed = network.require_scanned_network_printer(device.family, device.host, device.port);
        !allowed) {
        return fail(allowed.error());
    }
    // Supplies the service type, name and TXT entries that the caller's reference lacks. Passing
    // the gate does not replace this lookup: without a record there is nothing to describe the
    // transport with.
    const auto record = find_service_record(network, device);
    if (!record) {
        return fail(AppError::message(
            fmt::format("{}:{} is not in the last network scan; scan again.", device.host, device.port)));
    }

    // Only what was asked and answered is kept; the probe's own reading is not the evidence.
    HttpExchangeRecorder recorder;
    // The callback holds the recorder by reference and fills it during the call; take() below then
    // hands over what was collected.
    auto reading = network.read_status(
        device.family, device.host, device.port,
        [&](std::string_view path, std::string_view output) { recorder.record_http_exchange(path, output); });
    // A failed reading discards whatever was already recorded, so no partial fingerprint comes out
    // of a network probe.
    if (!reading) return fail(reading.error());

    transport::Bonjour t;
    // Trailing dots are stripped so that "_http._tcp." and "_http._tcp" describe the same service.
    t.service = record->service_type;
    while (!t.service.empty() && t.service.back() == '.') t.service.pop_back();
    t.instance = record->name;
    t.host = device.host;
    t.port = device.port;
    // When a TXT key occurs twice, the later entry wins.
    for (const auto& entry : record->txt) t.txt.insert_or_assign(entry.key, entry.value);

    ProbedDevice probed;
    probed.fingerprint = build_fingerprint(ProfileFamily::NetworkFdm, std::move(t), recorder.take(), false);
    return probed;
}

namespace {

std::string_view family_debug_name(ProfileFamily family) {
    switch (family) {
        case ProfileFamily::MarlinSerial:
            return "MarlinSerial";
        case ProfileFamily::NetworkFdm:
            return "NetworkFdm";
        case ProfileFamily::Grbl:
            return "Grbl";
        case ProfileFamily::CupsIpp:
            return "CupsIpp";
        case ProfileFamily::FileBased:
            return "FileBased";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new family is not listed.
    return "";
}

// True when a machine of the registry (simulated ones included) is connected on the port.
bool laser_connection_holds_port(machine::MachineService& machines,
                                 const std::vector<machine::SerialDeviceInfo>& ports,
                                 const std::string& path) {
    for (const auto& info : machines.registry().infos()) {
        const auto snap = machine::machine_snapshot_by_id(machines.registry(), info.id);
        // A machine that is not connected does not count, even if it still names a port. The
        // listing lets same_serial_port recognise one port under two names.
        if (snap && snap->conn_state == machine::ConnState::Connected && snap->port_path &&
            same_serial_port(ports, *snap->port_path, path)) {
            return true;
        }
    }
    return false;
}

// Marks each event as ReadOnly, so it must not be used to log a command that changes something on
// the device.
void log_serial_event(printer::TransportLog& log, const std::string& operation, std::string_view direction,
                      std::string result) {
    machine::record_machine_transport_event(log, std::nullopt, operation, printer::CommandClass::ReadOnly,
                                            direction, 0, std::move(result));
}

}  // namespace

Result<ProbedDevice> probe_serial_port(const SerialSources& sources, const device_ref::Serial& device) {
    const std::string& path = device.path;
    // This one listing serves the whole probe: it proves that the path exists, resolves aliases in
    // the port comparisons and describes the transport at the end.
    auto ports = machine::list_serial_devices(sources.machines.roots());
    if (!ports) return fail(ports.error());
    const auto listed = machine::find_serial_device(*ports, path);
    if (!listed)
        return fail(AppError::not_found(fmt::format("{} is not a listed serial port; scan again.", path)));

    // Shared by the status link and the control session, which report the same kind of snapshot. A
    // link without a port path holds nothing.
    const auto holds = [&](const printer3d::Printer3dLinkSnapshot& s) {
        return s.state == printer3d::Printer3dLinkState::CONNECTED && s.port_path &&
               same_serial_port(*ports, *s.port_path, path);
    };
    if (holds(sources.printers3d.snapshot())) {
        return fail(AppError::invalid_input(
            "The 3D printer status link has this port open. Disconnect it, then identify."));
    }
    // Tested apart from the status link because the control session has its own snapshot, which
    // may be absent, and needs another instruction to the user.
    if (const auto control = sources.printers3d.control().snapshot(); control && holds(control->status)) {
        return fail(
            AppError::invalid_input("The 3D print control session has this port open (a print may be "
                                    "running). Disconnect it in the 3D Print workspace, then identify."));
    }
    // Stands ahead of both family branches, so the switch stops the probe before either can open
    // or query a port.
    if (printer::hardware_disabled_by_env()) {
        const AppError refused = AppError::unsupported(fmt::format(
            "serial access to the controller is disabled by the {} environment variable (or its pre-Quorvex "
            "compatibility alias). Nothing was opened and nothing was sent. Unset it to allow this app to "
            "talk to the machine; the Virtual ACMER remains available either way.",
            "QUORVEX_NO_HARDWARE"));
        log_serial_event(sources.log, fmt::format("identify_device port={}", path), "NONE",
                         "REFUSED: " + refused.message());
        return fail(refused);
    }

    ProbedDevice probed;
    std::vector<Exchange> exchanges;
    bool simulated = false;
    if (device.family == ProfileFamily::Grbl) {
        auto locked = sources.machines.lock_real_machines();
        std::vector<std::pair<std::string, machine::MachineEntry*>> entries;
        entries.reserve(locked.size());
        // The raw pointers are borrowed from `locked`, which must stay alive until
        // probe_grbl_machine returns.
        for (auto& [id, entry] : locked) entries.emplace_back(id, entry.get());
        auto probe = probe_grbl_machine(std::move(entries), *ports, path, sources.log);
        if (!probe) return fail(probe.error());
        // The banner arrives on connecting, before any request, so it is put ahead of the
        // exchanges to keep them in order.
        exchanges = prepend_connect_banner(probe->identity.banner, std::move(probe->identity.exchanges));
        // Only this branch can set the flag; a Marlin fingerprint is never marked as simulated.
        simulated = probe->simulated;
    } else if (device.family == ProfileFamily::MarlinSerial) {
        // Checked just before opening, since a second opener would disturb the running connection.
        // The GRBL branch has no such test and passes the machine entries to its probe instead.
        if (laser_connection_holds_port(sources.machines, *ports, path)) {
            return fail(AppError::invalid_input(
                "A laser connection has this port open. Disconnect it, then identify."));
        }
        auto link = machine::open_serial_port(path, 115200);
        // Logged before the result is tested, so a port that failed to open leaves an event too.
        log_serial_event(sources.log, fmt::format("identify_device open port={} family=marlin", path), "NONE",
                         link ? "OK" : "ERROR: " + link.error().message());
        if (!link) return fail(link.error());
        auto probe = probe_marlin_port(std::move(*link), path, sources.clock);
        // Also logged ahead of the test: a failed probe is recorded with its error and an empty
        // "sent=" list.
        log_serial_event(sources.log,
                         fmt::format("identify_device close port={} family=marlin sent={}", path,
                                     probe ? join_sent_requests(probe->exchanges) : std::string()),
                         "OUT", probe ? "OK" : "ERROR: " + probe.error().message());
        if (!probe) return fail(probe.error());
        // A link lost part way is not a failure: the exchanges gathered so far are kept and the
        // note tells the user that the reading stopped early.
        if (probe->lost_reason) probed.notes.push_back(stopped_early_note(*probe->lost_reason));
        exchanges = std::move(probe->exchanges);
    } else {
        return fail(AppError::invalid_input(fmt::format(
            "A serial port is identified as Marlin or GRBL, not {}.", family_debug_name(device.family))));
    }
    probed.fingerprint =
        build_fingerprint(device.family, build_serial_transport(*listed), std::move(exchanges), simulated);
    return probed;
}

profile_catalog::DeviceIdentification finish_identification(FingerprintStore& store, const DraftStore& drafts,
                                                            const profile_catalog::Catalog& catalog,
                                                            ProbedDevice probed) {
    // Saved first because the catalog match below moves the fingerprint away. The result is only
    // looked at once there is a verdict, so a full disk, for example, does not cost the user the
    // answer.
    auto stored = store.write_device_fingerprint(probed.fingerprint);
    // The listing's problems are the drafts command's to show, not identification's.
    auto from_draft = match_drafts(drafts.list_drafts().drafts, probed.fingerprint, probed.notes);
    // Only one arm is evaluated, so the fingerprint and notes are moved out only when no draft
    // matched. match_drafts is given them unmoved for that reason.
    auto verdict = from_draft ? std::move(*from_draft)
                              : profile_catalog::match_catalog_profiles(
                                    catalog, std::move(probed.fingerprint), std::move(probed.notes));
    if (!stored) {
        verdict.save_problem = std::move(stored.error());
    } else if (*stored) {
        // `stored` holds an optional: the outer level says whether the write succeeded, the inner
        // one whether an old history was set aside.
        verdict.notes.push_back(std::move(**stored));
    }
    return verdict;
}

}  // namespace quorvex::catalog
