/*
 * Builds the hardware report in two stages: the scans gather USB devices, CUPS queues and lpinfo
 * devices, and the assembly turns them into a report without touching the hardware. The assembly
 * picks a likely device and queue, fills the capability table from them, and then lets stored
 * probe evidence raise some rows to verified. Failed scans do not stop it; they become notes after
 * the fixed guidance. The printer list comes last, with the queues first and then the lpinfo
 * devices that no queue covers.
 */
#include "discovery/hardware_report.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "discovery/evidence_text.h"
#include "discovery/usb.h"

namespace quorvex::discovery {
namespace {

// Used as a runtime format with one argument, so it must keep a single placeholder: a second one
// would compile and then throw when the report is built.
constexpr std::string_view evidence_needed = "Unverified. Evidence needed: {}";

constexpr std::string_view flatbed_evidence =
    "photo and model number of the flatbed controller board, and a USB descriptor capture of the ZUZUR "
    "controller while powered on. Strong indication on hand (2026-08-23): the panel jogged the platen with "
    "the USB cable disconnected, and Windows sees a single Epson printer-class USB function — that proves an "
    "ONBOARD path exists, not that a host path is absent, so this stays UNVERIFIED.";
// Ends without a full stop, which the capability table adds.
constexpr std::string_view white_ink_evidence =
    "the channel-mapping test bars (one channel at a time) that establish which physical ink answers which "
    "colour byte — the firmware's LightCyan/LightMagenta slots are expected to carry WHITE on this "
    "conversion, and that is unconfirmed";
constexpr std::string_view lamp_evidence =
    "controller documentation showing the lamp control interface, or a capture of lamp on/off traffic from "
    "the vendor's own utility. Strong indication on hand (2026-08-23) that the lamp is run by the machine's "
    "ONBOARD controller — that is not proof a host path is absent, so this stays UNVERIFIED and nothing is "
    "sent.";
constexpr std::string_view motion_evidence =
    "documentation or a capture of the vendor controller's bed-motion command set; no motion will be "
    "commanded until this is verified. Strong indication on hand (2026-08-23): the panel jogged the platen "
    "with the USB cable disconnected, which shows an ONBOARD path exists rather than proving a host path is "
    "absent.";
constexpr std::string_view status_evidence =
    "a documented status protocol, or a capture of status traffic between the vendor RIP software and the "
    "printer.";
constexpr std::string_view ink_evidence =
    "a documented ink-level query protocol; ink levels are never shown from guesses, only from verified real "
    "telemetry.";

// The operator's guidance, in this order, before any failure note.
constexpr std::array<std::string_view, 7> fixed_notes{
    "Record the exact model and serial from the label plate on the printer chassis (retail listing claims "
    "model \"ZUZUR A3 UV19-L1800\" — confirm on the plate).",
    "Photograph the flatbed controller board, including chip markings and board silkscreen.",
    "Copy the complete contents of the vendor USB stick (RIP software, profiles, manuals) for analysis — the "
    "UV19 ships with AcroRIP White 9.03; its profile/curve files document the channel order and raster "
    "format the printer expects.",
    "Measure the physical bed and printable area: the vendor lists both \"267 x 420 mm platform\" and a "
    "\"330 x 150 mm object zone\" — these conflict and must be measured.",
    "ANSWERED 2026-08-23: the touch screen / platform controller is fully onboard — the platen moves from "
    "the panel with USB disconnected, and the host sees a single USB printer-class function. Bed motion is "
    "never host-commanded.",
    // The descriptor tool of this system.
    "With the printer connected and powered on, capture its USB descriptor (lsusb -v) and re-run discovery.",
    "Do not run cleaning or motion utilities from unknown sources; use only the vendor's documented tools.",
};

constexpr std::array<std::string_view, 7> network_schemes{
    "dnssd:", "ipp:", "ipps:", "lpd:", "socket:", "http:", "https:"};

std::string unverified(std::string_view evidence) {
    return fmt::format(fmt::runtime(evidence_needed), evidence);
}

// Devices that report no serial never match. ASCII case is ignored, so "ab12" matches "AB12".
bool any_serial_matches(const std::vector<UsbDeviceInfo>& devices, std::string_view serial) {
    return std::any_of(devices.begin(), devices.end(), [&](const UsbDeviceInfo& d) {
        return d.serial_number && ascii_case_equal(*d.serial_number, serial);
    });
}

// Network schemes are settled first and need no USB data. "not-plugged-in" is claimed only after a
// USB scan that worked: if the scan failed, an empty device list proves nothing, and the answer is
// "unknown". A USB URI without a serial also ends as "unknown", since there is nothing to compare.
std::string queue_connection(const CupsQueueInfo& queue, bool usb_scanned,
                             const std::vector<UsbDeviceInfo>& devices) {
    for (auto scheme : network_schemes) {
        if (queue.device_uri.starts_with(scheme)) return "network";
    }
    if (const auto usb = usb_uri_serial(queue.device_uri); usb && usb_scanned) {
        return any_serial_matches(devices, usb->serial) ? "plugged-in" : "not-plugged-in";
    }
    return "unknown";
}

// Decides whether a device already has a queue, so that it is not listed twice. Equal URIs are
// enough; otherwise both must be USB URIs with the same serial, whatever their model parts say.
// Unlike the match against scanned devices, this serial comparison is case-sensitive. A device
// without a serial is covered only by an identical URI.
bool queue_covers(const CupsQueueInfo& queue, const std::string& device_uri) {
    if (queue.device_uri == device_uri) return true;
    const auto device = usb_uri_serial(device_uri);
    if (!device) return false;
    const auto own = usb_uri_serial(queue.device_uri);
    return own && own->serial == device->serial;
}

// Describes a device that has no queue, so the queue field stays empty. "MFG:A;MDL:B;" gives the
// make and model "A B", "MDL:B;" alone gives "B", and with neither key the URI serves as the name.
PrinterEntry lpinfo_entry(const std::string& uri, const std::string& device_id) {
    PrinterEntry e;
    const auto mfg = device_id_key_value(device_id, "MFG");
    const auto mdl = device_id_key_value(device_id, "MDL");
    if (mfg && mdl) {
        e.make_model = *mfg + " " + *mdl;
    } else if (mfg || mdl) {
        e.make_model = mfg ? *mfg : *mdl;
    }
    e.name = e.make_model ? *e.make_model : uri;
    if (const auto usb = usb_uri_serial(uri)) e.serial = std::string(usb->serial);
    // No check against the USB scan is made here: being listed by lpinfo is taken as proof of
    // connection.
    e.connection = "plugged-in";
    // A case-sensitive prefix test, so longer model names that continue this text qualify too.
    // Entries made from queues keep the default of false.
    e.can_add_queue = uri.starts_with("usb://Brother/GT-3");
    return e;
}

}  // namespace

// Walks the ";"-separated pieces and returns the value of the first one whose trimmed key equals
// the wanted key, case included. For "MFG:A; MDL:B" and "MDL", the first piece is passed over and
// the second, trimmed, gives "B". A key with nothing after its colon yields an empty string, not
// an absent value.
std::optional<std::string> device_id_key_value(std::string_view device_id, std::string_view key) {
    for (;;) {
        const auto semi = device_id.find(';');
        // With no ";" left, the piece is the whole remainder, so a last field without a terminator
        // is still read.
        const std::string_view piece = device_id.substr(0, semi);
        if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
            if (trim_unicode_whitespace(piece.substr(0, colon)) == key) {
                // The split is at the first colon, so a value may contain further colons.
                return std::string(trim_unicode_whitespace(piece.substr(colon + 1)));
            }
        }
        if (semi == std::string_view::npos) return std::nullopt;
        device_id.remove_prefix(semi + 1);
    }
}

// Runs the three scans one after another. Each keeps its own failure in its result, so one that
// fails does not prevent the next.
HardwareScans scan_hardware(const CupsSettings& settings) {
    HardwareScans scans{list_usb_devices(settings.usb_devices_root), {}, {}};
    scans.cups = read_cups_queues(settings);
    scans.lpinfo = scan_lpinfo_usb_devices(settings);
    return scans;
}

// Takes the scans and the time as arguments, so a report can be assembled from prepared data. The
// evidence pointer may be null; the capability rows then rest on the scans alone.
HardwareReport assemble_hardware_report(const HardwareScans& scans, const ProbeEvidenceSummary* evidence,
                                        std::string generated_at) {
    const auto logger = log::get("quorvex::discovery::report");
    HardwareReport report;
    report.generated_at = std::move(generated_at);
    // Held back until the fixed notes are in place, so that failures follow the guidance.
    std::vector<std::string> failure_notes;
    if (scans.usb) {
        report.usb_devices = *scans.usb;
    } else {
        logger->warn("USB scan failed: {}", scans.usb.error().message());
        // The device list stays empty, just as when nothing is attached; this note is what tells
        // the two apart.
        failure_notes.push_back("USB scan unavailable: " + scans.usb.error().message());
    }
    if (scans.cups) {
        report.cups_queues = *scans.cups;
    } else {
        logger->warn("CUPS scan failed: {}", scans.cups.error().message());
        failure_notes.push_back("CUPS scan unavailable: " + scans.cups.error().message());
    }
    // The note does not discard the scan: devices that were read are still listed further down.
    if (scans.lpinfo.note) failure_notes.push_back(*scans.lpinfo.note);
    const auto& devices = report.usb_devices;
    const auto& queues = report.cups_queues;

    // The likely print engine and its queue.
    for (const auto& d : devices) {
        // The first match in scan order wins when several devices carry the vendor flag.
        if (d.epson_vendor) {
            report.candidate_device = d;
            break;
        }
    }
    // First pass: a queue must both name the printer and carry the serial of a device on the bus.
    // If two queues name it, with serials 11 and 22, and only 22 is attached, the second is chosen
    // although it is listed later. Without devices no serial can match, so the pass is skipped.
    if (!devices.empty()) {
        for (const auto& q : queues) {
            const auto usb = usb_uri_serial(q.device_uri);
            if (mentions_epson_l1800(q) && usb && any_serial_matches(devices, usb->serial)) {
                report.candidate_queue = q;
                break;
            }
        }
    }
    // Second pass: no queue could be tied to an attached device, so the first one that names the
    // printer is taken.
    if (!report.candidate_queue) {
        for (const auto& q : queues) {
            if (mentions_epson_l1800(q)) {
                report.candidate_queue = q;
                break;
            }
        }
    }
    const auto& device = report.candidate_device;
    const auto& queue = report.candidate_queue;

    HardwareCapabilityEntry print{"Print Interface", CapabilityState::Detected, {}};
    // A clause, not a full sentence: it is inserted after a colon in the evidence text, hence no
    // full stop in any of the branches.
    std::string scan_sentence;
    if (device && queue) {
        print.detail = fmt::format(
            "Epson-family USB device observed (VID {} PID {}) and print queue '{}' ({}); the command path is "
            "not validated.",
            device->vendor_id, device->product_id, queue->name, queue->device_uri);
        scan_sentence =
            fmt::format("the device IS on the bus (VID {} PID {}) and print queue '{}' is present",
                        device->vendor_id, device->product_id, queue->name);
    } else if (device) {
        print.detail = fmt::format(
            "Epson-family USB device observed (VID {} PID {}); no matching print queue; the command path is "
            "not validated.",
            device->vendor_id, device->product_id);
        scan_sentence = fmt::format("the device IS on the bus (VID {} PID {}), with no matching print queue",
                                    device->vendor_id, device->product_id);
    } else if (queue) {
        print.detail = fmt::format(
            "Print queue '{}' ({}) observed; no Epson-family USB device; the command path is not validated.",
            queue->name, queue->device_uri);
        scan_sentence = fmt::format(
            "print queue '{}' is present, but NO Epson-family USB device is on the bus", queue->name);
    } else {
        // Replaces the whole entry, because the state it started with claims a detection.
        print = {"Print Interface", CapabilityState::Unverified,
                 "No Epson-family USB device or print queue observed"};
        scan_sentence =
            "NO Epson-family USB device and no matching print queue are observed (the printer is not "
            "connected right now)";
    }
    // The row names double as keys for the evidence overrides below. Renaming a row here without
    // renaming it there would silently leave it unverified.
    report.capabilities = {
        std::move(print),
        {"Flatbed Controller", CapabilityState::Unverified, unverified(flatbed_evidence)},
        {"White Ink Control", CapabilityState::Unverified, unverified(std::string(white_ink_evidence) + ".")},
        {"UV Lamp Control", CapabilityState::Unverified, unverified(lamp_evidence)},
        {"Bed Motion", CapabilityState::Unverified, unverified(motion_evidence)},
        {"Status Interface", CapabilityState::Unverified, unverified(status_evidence)},
        {"Ink Telemetry", CapabilityState::Unverified, unverified(ink_evidence)},
    };

    if (evidence) {
        // Added to each overridden row so that a proof recorded earlier is not mistaken for the
        // printer's present state.
        const std::string this_scan = fmt::format(
            "THIS SCAN, JUST NOW: {} — the state above is what the board proved on the recorded date, not a "
            "live reading.",
            scan_sentence);
        // The names are views of string literals, so they stay valid until the overrides are
        // applied.
        std::vector<std::pair<std::string_view, std::string>> overrides;
        if (const auto identity = recorded_l800_identity(*evidence)) {
            overrides.emplace_back("Print Interface", describe_device_id_evidence(*identity));
        }
        if (const auto& run = evidence->latest_st2; run && run->status) {
            // Other kinds of status reply add no override, so the status and ink rows keep their
            // unverified text.
            if (const auto* st2 = std::get_if<protocol::ProbeStatusSt2>(&*run->status)) {
                const std::string date = evidence_date(run->ran_at);
                const std::size_t slots = st2->status.ink_slots.size();
                std::optional<std::string_view> state;
                // The enumerator's value indexes the table of names, so both must keep the same
                // order. Without a state, the sentence leaves that part out.
                if (run->printer_state)
                    state = json::EnumTraits<protocol::St2PrinterState>::names[static_cast<std::size_t>(
                        *run->printer_state)];
                overrides.emplace_back("Status Interface", describe_st2_evidence(date, slots, state));
                // A reply without ink records still proves that status can be read, but says
                // nothing about ink, so the ink row is left alone.
                if (slots > 0) {
                    overrides.emplace_back(
                        "Ink Telemetry",
                        fmt::format("Stored read-only probe evidence: on {} the printer's @BDC ST2 reply "
                                    "carried {} per-slot ink record(s), each with the firmware colour code "
                                    "and its raw level/status byte. These are the BOARD'S OWN CARTRIDGE "
                                    "COUNTERS, not a measurement of fluid — on a bulk-tank/CISS conversion "
                                    "they track what the firmware thinks it dispensed. The firmware slot "
                                    "names are the firmware's, not the physical inks.",
                                    date, slots));
                }
            }
        }
        // An override replaces both the state and the detail, so the scan's own wording for the
        // print interface is lost and survives only through the appended sentence. No override
        // exists for the flatbed, white ink, lamp or motion rows: they stay unverified whatever
        // evidence is stored.
        for (auto& [name, text] : overrides) {
            for (auto& row : report.capabilities) {
                if (row.name != name) continue;
                row.state = CapabilityState::Verified;
                row.detail = fmt::format("{} {}", text, this_scan);
            }
        }
    }

    for (auto note : fixed_notes) report.notes.emplace_back(note);
    for (auto& note : failure_notes) report.notes.push_back(std::move(note));

    for (const auto& q : queues) {
        PrinterEntry e;
        e.name = q.name;
        e.queue = q.name;
        e.make_model = q.driver;
        if (const auto usb = usb_uri_serial(q.device_uri)) e.serial = std::string(usb->serial);
        // Passes on whether the scan worked, as the device list alone cannot show it.
        e.connection = queue_connection(q, scans.usb.has_value(), devices);
        report.printers.push_back(std::move(e));
    }
    for (const auto& [uri, device_id] : scans.lpinfo.devices) {
        // The init-capture gives the lambda a name of its own for the URI, since C++17 does not
        // allow a structured binding to be captured directly. After a failed CUPS scan there are
        // no queues, so every lpinfo device gets an entry.
        const bool covered = std::any_of(queues.begin(), queues.end(), [&uri = uri](const CupsQueueInfo& q) {
            return queue_covers(q, uri);
        });
        if (!covered) report.printers.push_back(lpinfo_entry(uri, device_id));
    }
    return report;
}

HardwareReport build_hardware_report(const CupsSettings& settings, const ProbeEvidenceSummary* evidence) {
    const HardwareScans scans = scan_hardware(settings);
    // The time is taken after the scans, so it marks their end, not their start.
    return assemble_hardware_report(scans, evidence, now_rfc3339());
}

}  // namespace quorvex::discovery
