/*
 * Gathers host facts, USB devices, serial ports and CUPS data into one record, then weighs that
 * record against a fixed table of candidate architectures. Collection carries on past a failed
 * scan: the failure becomes a note, the matching list stays empty and the next scan still runs.
 * The weighing works on the record alone, so it has to come after the scans have filled it. The
 * two steps also share the notes list, where the weighing recognises a failed USB or CUPS scan by
 * the opening words of its note, moves such notes to the front and adds the closing ones.
 */
#include "discovery/inspector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "discovery/diagnostics.h"
#include "discovery/host_facts.h"
#include "discovery/usb.h"

namespace quorvex::discovery {
namespace {

namespace fs = std::filesystem;

// Bounds how much of one queue's option listing is kept in the record.
constexpr std::size_t max_capability_lines = 200;

constexpr std::string_view read_only_note =
    "This inspection is READ-ONLY. It collects only what this computer exposes (sysfs, os-release, uname, "
    "/dev, CUPS). No bytes were sent to any device and no protocol was guessed.";
constexpr std::string_view endpoints_note =
    "USB endpoint descriptors (addresses, transfer types, packet sizes) are not read from the kernel's USB "
    "device list by this scan. Endpoint lists are left empty rather than fabricated; they are read when the "
    "device is opened.";
constexpr std::string_view no_interfaces_note =
    "The kernel's USB device list exposed no interface descriptors for the enumerated devices in this scan; "
    "interface-level detail is read when the device is opened.";
// Stands for a clean lpinfo run with an empty list. A run that failed must not produce it, because
// a failure says nothing about the printer being connected.
constexpr std::string_view no_direct_device_note =
    "CUPS device discovery (lpinfo -l -v) reported no direct-print devices — the printer was not connected "
    "(or not powered) during this scan.";
constexpr std::string_view not_observed_note =
    "The ZUZUR/L1800 printer was not observed (no Epson-vendor USB device, no USB-serial control adapter, no "
    "Epson-compatible print queue). Connect the printer, power it on, and re-run this inspection.";
// This prefix and the next are both written and searched for: the collecting step starts its
// failure notes with them, and the weighing step finds failed scans by the same words. Build such
// notes from these constants, or the failure will no longer be recognised.
constexpr std::string_view usb_scan_failed = "USB device scan unavailable: ";
constexpr std::string_view cups_scan_failed = "CUPS scan unavailable: ";
// Replaces the "not observed" advice when a scan failed. It points to "the first notes", which
// holds because the failure notes are moved to the front before this one is appended.
constexpr std::string_view scan_failed_note =
    "The ZUZUR/L1800 printer was not observed, but this inspection's own USB or CUPS scan failed (see the "
    "first notes), so that says nothing about the printer. Fix the scan's cause, then re-run this "
    "inspection.";
constexpr std::string_view labels_note =
    "'likely role' and 'likely chip' are labels derived from observed descriptors and device names only — "
    "they are never claims that any function works.";

// The fixed part of a candidate. Both views point at string literals, so they stay valid for the
// whole run.
struct CandidateText {
    std::string_view id;
    std::string_view description;
};
// The order is significant: an entry's position selects its pair of evidence lists in
// weigh_hardware_evidence. Adding, removing or moving an entry means renumbering those lists and
// resizing their array.
constexpr CandidateText candidate_texts[] = {
    {"A",
     "Stock Epson L1800 print engine driven directly over the USB printer class; the ZUZUR conversion leaves "
     "the print data path unchanged."},
    {"B", "Printing through an Epson-compatible CUPS print queue (driver path) rather than raw USB."},
    {"C",
     "A vendor-specific USB interface (class 0xFF) on the printer carries ZUZUR control (bed / UV lamp / "
     "white) separate from print data."},
    {"D",
     "A single composite USB device: a printer-class interface for raster data plus an additional interface "
     "(HID or vendor-specific) for flatbed control."},
    {"E",
     "A separate USB-serial control board (CH340 / FTDI / CP210x) drives bed motion / UV lamp as a second "
     "device."},
    {"F",
     "No Linux-native control path: the printer is usable only through the vendor's Windows RIP (AcroRIP), "
     "which would require a Windows bridge."},
};

std::shared_ptr<spdlog::logger> logger() {
    return log::get("quorvex::discovery::inspector");
}

// A device without a product string is still named in the evidence, by its vendor and product ids.
std::string display_name(const UsbDeviceDetail& d) {
    if (d.info.product) return *d.info.product;
    return fmt::format("VID {} PID {}", d.info.vendor_id, d.info.product_id);
}

// True when at least one interface has the class; a device with no listed interfaces has none, so
// the answer is false for every code.
bool has_class(const UsbDeviceDetail& d, unsigned code) {
    return std::any_of(d.interfaces.begin(), d.interfaces.end(),
                       [&](const UsbInterfaceInfo& i) { return interface_class(i.class_code) == code; });
}

// The devices a cursor step yields, in order.
template <typename Next>
std::vector<const UsbDeviceDetail*> all_of(const std::vector<UsbDeviceDetail>& devices, Next next) {
    // The pointers refer into the caller's vector, so it must not grow, shrink or be moved from
    // elements while they are in use.
    std::vector<const UsbDeviceDetail*> found;
    // The cursor starts at index 0 and is kept across calls, so each step resumes after the last
    // match; a null result ends the walk.
    UsbDeviceCursor cursor{&devices, 0};
    while (const UsbDeviceDetail* d = next(cursor)) found.push_back(d);
    return found;
}

// The queue's option lines, trimmed, empty ones left out, at most 200; none when the listing
// could not run or failed.
std::vector<std::string> queue_capabilities(const CupsSettings& settings, const std::string& queue) {
    const auto outcome = platform::run_process(cups_tool_request(settings, "lpoptions", {"-p", queue, "-l"}));
    // A missing tool and a non-zero exit give the same empty list, without a note: options are
    // extra detail and their absence does not fail the inspection.
    if (!outcome || !outcome->success()) return {};
    std::vector<std::string> lines;
    // Kept in a named string because the lines below are views into it; each accepted line is
    // copied into the result before this string goes away.
    const std::string out = lossy_utf8(outcome->out);
    for (std::string_view line : split_lines(out)) {
        line = trim_unicode_whitespace(line);
        if (line.empty()) continue;
        lines.emplace_back(line);
        // Tested after the append, so the 200th non-empty line is kept and reading stops there.
        // Blank lines do not count towards the limit.
        if (lines.size() == max_capability_lines) break;
    }
    return lines;
}

// "<ppd_dir>/<queue>.ppd" when an entry is there (links followed: a broken one is absent). A name
// that would leave the folder is never looked up.
std::optional<std::string> queue_ppd_path(const CupsSettings& settings, const std::string& queue) {
    // The name becomes one path component, so a slash could lead to another folder and a NUL would
    // cut the path short at the system call. A name such as ".." needs no case of its own, since
    // the added suffix turns it into the ordinary file name "...ppd".
    if (queue.empty() || queue.find('/') != std::string::npos || queue.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const fs::path path = settings.ppd_dir / (queue + ".ppd");
    // The error code overload keeps an unreadable folder from throwing; an error then counts as no
    // entry.
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    return path.string();
}

// Three outcomes are told apart: the tool did not start (one note with the cause), it ran cleanly
// (the notes of direct_device_notes, even for an empty list), or it exited with a failure (a note
// with the status and its error output, followed by whatever devices it still printed).
std::vector<std::string> lpinfo_notes(const CupsSettings& settings) {
    const auto outcome = platform::run_process(cups_tool_request(settings, "lpinfo", {"-l", "-v"}));
    if (!outcome) {
        return {fmt::format("CUPS device discovery unavailable: lpinfo failed to start: {}",
                            outcome.error().message())};
    }
    const auto devices = parse_lpinfo_devices(lossy_utf8(outcome->out));
    if (outcome->success()) return direct_device_notes(devices);
    // A scheduler that is down or refuses the request lists nothing: that is not an observation
    // that the printer is absent. What it did print is still read.
    std::vector<std::string> notes{fmt::format("CUPS device discovery unavailable: lpinfo exited with {}: {}",
                                               outcome->status_text(),
                                               trim_unicode_whitespace(lossy_utf8(outcome->err)))};
    // The check matters because direct_device_notes turns an empty list into "reported no
    // direct-print devices", which would contradict the failure note just written.
    if (!devices.empty()) {
        for (auto& note : direct_device_notes(devices)) notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace

// The values follow the member order of InspectionSources. The os-release path is fixed here,
// while the other two sources can be steered by the environment.
InspectionSources inspection_sources_from_environment() {
    return {sysfs_root_from_environment(), "/etc/os-release", cups_settings_from_environment()};
}

// The identity notes come first, in device order, and the notes on what the scan leaves out follow
// once for the whole list. An empty list gives no notes.
std::vector<std::string> usb_inspection_notes(const std::vector<UsbDeviceDetail>& devices) {
    std::vector<std::string> notes;
    for (const auto& d : devices) {
        // The product id is compared without regard to ASCII case, so "0x002a" matches as well as
        // "0x002A". The vendor is taken from the flag here, and from the id text in the second
        // match below.
        if (d.info.epson_vendor && ascii_case_equal(d.info.product_id, "0x002A")) {
            notes.push_back(
                fmt::format("Device {} PID {} matches the RECORDED identity of this project's ZUZUR unit "
                            "(product string \"EPSON L800\", REV 0100, standard USB printer-class binding — "
                            "evidence: recorded in Windows Device Manager on 2026-08-23). Identity match "
                            "only; no command path is verified by this.",
                            d.info.vendor_id, d.info.product_id));
        }
        if (ascii_case_equal(d.info.vendor_id, "0x04F9") && ascii_case_equal(d.info.product_id, "0x5002")) {
            notes.push_back(fmt::format(
                "Device {} PID {} matches the RECORDED identity of this project's Brother garment printer "
                "(product string \"Garment Printer\", USB printer class, bidirectional — evidence: recorded "
                "at its first contact over USB on 2026-08-29). Identity match only; no command path is "
                "verified by this. The device reports the GENERIC family string MDL:GT-3xx, which does not "
                "distinguish GT-341 / GT-361 / GT-381, and advertises exactly one command set, CMD:MAT, "
                "which this project has not decoded — so this match names neither a model nor a capability.",
                d.info.vendor_id, d.info.product_id));
        }
    }
    if (!devices.empty()) {
        notes.emplace_back(endpoints_note);
        // One device with interfaces is enough to drop the second note. With two devices, one
        // listing interfaces and one listing none, only the endpoint note is added.
        const bool any_interface = std::any_of(
            devices.begin(), devices.end(), [](const UsbDeviceDetail& d) { return !d.interfaces.empty(); });
        if (!any_interface) notes.emplace_back(no_interfaces_note);
    }
    return notes;
}

std::vector<std::string> direct_device_notes(
    const std::vector<std::pair<std::string, std::string>>& devices) {
    // An empty list is read as a successful run that found nothing, so callers must not pass the
    // empty list of a failed run.
    if (devices.empty()) return {std::string(no_direct_device_note)};
    std::vector<std::string> notes;
    for (const auto& [uri, device_id] : devices) {
        // Only this copy is upper-cased for matching; the note shows the id as CUPS reported it.
        std::string upper(device_id);
        // Changes only a to z, so the result does not depend on the locale and the bytes of
        // multi-byte characters stay as they are.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        // Both spellings of the model key are accepted. "mdl:l800;" matches after upper-casing,
        // while "MDL:L1800;" does not, because the text after the colon differs.
        const bool zuzur =
            upper.find("MDL:L800") != std::string::npos || upper.find("MODEL:L800") != std::string::npos;
        notes.push_back(fmt::format(
            "Direct-print device observed by CUPS: uri={}; IEEE 1284 device-id: {}{}", uri, device_id,
            zuzur ? " — model matches this project's recorded ZUZUR unit (EPSON L800 board)." : ""));
    }
    return notes;
}

// Sorts the record's devices, ports and queues into groups, turns the groups into sentences for
// and against each candidate, then derives the conclusion and arranges the notes. The groups hold
// pointers into the record, so its device, port and queue lists must stay unchanged until the end.
// Candidates are rebuilt on each call, but closing notes are appended, so call it once per record.
void weigh_hardware_evidence(HardwareInspection& r) {
    const auto& devices = r.usb_devices;
    std::vector<const UsbDeviceDetail*> epson, printer_class, serial_adapters;
    for (const auto& d : devices) {
        if (d.info.epson_vendor) epson.push_back(&d);
        if (has_class(d, 0x07)) printer_class.push_back(&d);
        // Depends on the role labels given during the USB scan: a serial adapter is any device
        // whose label starts with this prefix.
        if (d.likely_role.starts_with("SERIAL_")) serial_adapters.push_back(&d);
    }
    const auto vendor_specific = all_of(devices, next_vendor_specific_usb_device);
    const auto composite = all_of(devices, next_printer_class_usb_device);
    std::vector<const SerialPortInfo*> chip_ports;
    for (const auto& p : r.serial_ports) {
        if (p.likely_chip) chip_ports.push_back(&p);
    }
    std::vector<const CupsQueueInfo*> epson_queues;
    for (const auto& q : r.printer_queues) {
        if (mentions_epson_l1800(q.queue)) epson_queues.push_back(&q.queue);
    }
    r.epson_queue_detected = !epson_queues.empty();

    // Candidate number i, counted from 0, has its supporting sentences in e[2i+1] and its
    // contradicting ones in e[2i+2]; e[0] stays empty. Candidate A therefore uses 1 and 2, and F
    // uses 11 and 12.
    std::vector<std::string> e[13];
    for (const auto* d : epson) {
        e[1].push_back(fmt::format("An Epson-vendor USB device is present: '{}' (VID {} PID {}).",
                                   display_name(*d), d->info.vendor_id, d->info.product_id));
    }
    for (const auto* d : epson) {
        if (has_class(*d, 0x07)) {
            e[1].push_back(
                fmt::format("A USB printer-class interface (0x07) was observed on '{}'.", display_name(*d)));
        }
    }
    for (const auto* d : epson) {
        // A device that lists no interfaces is left out, since an empty list means they were not
        // exposed and not that the printer class is missing. Such a device still counts as support
        // through its vendor id.
        if (!d->interfaces.empty() && !has_class(*d, 0x07)) {
            e[2].push_back(fmt::format("'{}' enumerates interfaces but none is printer-class (0x07).",
                                       display_name(*d)));
        }
    }
    // Candidate A can gather sentences on both sides when several devices are present. For B to E
    // exactly one side is filled, because the contradicting sentence is written only when the
    // supporting group is empty.
    if (epson.empty()) e[2].emplace_back("No Epson-vendor (VID 0x04B8) USB device was observed.");
    for (const auto* q : epson_queues) {
        e[3].push_back(
            fmt::format("An Epson-compatible print queue exists: '{}' ({}).", q->name, q->device_uri));
    }
    if (epson_queues.empty()) e[4].emplace_back("No Epson-compatible print queue is configured in CUPS.");
    for (const auto* d : vendor_specific) {
        e[5].push_back(
            fmt::format("A vendor-specific USB interface (0xFF) was observed on '{}'.", display_name(*d)));
    }
    if (vendor_specific.empty()) {
        e[6].emplace_back(
            "No vendor-specific USB interface was observed on the printer or on any unrecognized control "
            "device.");
    }
    for (const auto* d : composite) {
        const auto others =
            std::count_if(d->interfaces.begin(), d->interfaces.end(),
                          [](const UsbInterfaceInfo& i) { return interface_class(i.class_code) != 0x07u; });
        e[7].push_back(fmt::format(
            "'{}' is a composite device: a printer-class interface plus {} additional interface(s).",
            display_name(*d), others));
    }
    if (composite.empty()) {
        // The wording depends on whether a printer-class device of any vendor was seen: none at
        // all, or some without a further interface.
        e[8].emplace_back(printer_class.empty() ? "No printer-class USB device was observed."
                                                : "The observed printer-class device(s) expose only the "
                                                  "printer interface — no additional control interface.");
    }
    for (const auto* d : serial_adapters) {
        e[9].push_back(fmt::format("A USB-serial adapter device is present: '{}' ({}).", display_name(*d),
                                   d->likely_role));
    }
    // Ports with a recognised chip count beside the USB adapters, so candidate E is supported even
    // when only one of the two scans saw something.
    for (const auto* p : chip_ports) {
        e[9].push_back(fmt::format("Serial port {} is present (likely chip: {}).", p->path, *p->likely_chip));
    }
    if (serial_adapters.empty() && chip_ports.empty())
        e[10].emplace_back("No USB-serial adapter is present.");
    // Support for F needs the vendor's device and the absence of each other path. A single
    // recognised serial port is enough to withhold it, and with neither a device nor a queue F has
    // no evidence on either side.
    if (!epson.empty() && epson_queues.empty() && serial_adapters.empty() && vendor_specific.empty() &&
        chip_ports.empty()) {
        e[11].emplace_back(
            "An Epson-vendor device is present, but no CUPS print queue, vendor-specific interface, or "
            "serial control path was observed for it.");
    }
    if (!epson_queues.empty()) {
        e[12].emplace_back(
            "An Epson-compatible CUPS print queue is configured — a native print path exists.");
    }

    auto& evidence = r.architecture_evidence;
    // Cleared first so that candidates already in the record are replaced and not doubled.
    evidence.candidates.clear();
    // Pairs the table with the lists by position: i = 2 is candidate C and takes e[5] and e[6].
    // The lists are moved out, so nothing after this loop may read them.
    for (std::size_t i = 0; i < std::size(candidate_texts); ++i) {
        evidence.candidates.push_back(
            make_architecture_candidate(candidate_texts[i].id, candidate_texts[i].description,
                                        std::move(e[2 * i + 1]), std::move(e[2 * i + 2])));
    }

    // Printer-class or vendor-specific interfaces alone do not count as seeing the printer, since
    // they may belong to unrelated devices.
    const bool observed =
        !epson.empty() || !serial_adapters.empty() || !chip_ports.empty() || !epson_queues.empty();
    // The pointers are taken only once the candidate list is complete; growing it afterwards could
    // leave them dangling.
    std::vector<const ArchitectureCandidate*> plausible;
    for (const auto& c : evidence.candidates) {
        if (c.plausible) plausible.push_back(&c);
    }
    // Tested before the number of plausible candidates, so no architecture is named when the
    // printer was not seen, even if a vendor-specific interface on another device supports one.
    if (!observed) {
        evidence.conclusion =
            "The printer was not observed in this scan: no Epson-vendor USB device, no USB-serial control "
            "adapter, and no Epson-compatible print queue. No control architecture can be concluded from "
            "this evidence — re-run the inspection with the printer connected and powered on.";
    } else if (plausible.size() == 1) {
        evidence.conclusion = fmt::format(
            "Exactly one architecture candidate is consistent with the observed evidence: {} — {} This "
            "remains a hypothesis, not verification: the actual command path must be validated against the "
            "hardware before any capability is marked VERIFIED.",
            plausible[0]->id, plausible[0]->description);
    } else if (plausible.size() > 1) {
        std::string ids;
        // The separator goes before each id except the first, so A, B and E become "A, B, E".
        for (const auto* c : plausible) ids += (ids.empty() ? "" : ", ") + c->id;
        evidence.conclusion = fmt::format(
            "Multiple architecture candidates remain consistent with the observed evidence: {}. Evidence "
            "needed to narrow further: a full interface and endpoint enumeration with the device opened, the "
            "vendor USB-stick software package, and/or a capture of the vendor RIP's traffic to the printer.",
            ids);
    } else {
        evidence.conclusion =
            "The observations do not support any architecture candidate without contradiction; no "
            "architecture can be named. Collect a full USB descriptor capture with the printer powered on, "
            "plus the vendor USB-stick software package, and re-run the inspection.";
    }

    // When the inspection's own USB or CUPS scan failed, not seeing the printer says nothing about
    // the printer: the failure leads the notes and the printer is not blamed.
    std::vector<std::string> failures;
    // Only the USB scan and the queue scan count here. A failed serial port scan or a failed
    // lpinfo run has a different opening and keeps its place in the notes.
    for (const auto& n : r.notes) {
        if (n.starts_with(usb_scan_failed) || n.starts_with(cups_scan_failed)) failures.push_back(n);
    }
    if (!failures.empty()) {
        // The failure notes were copied above, so they can be removed here and inserted at the
        // front in their old order. Notes reading "read-only, USB failed, lpinfo, CUPS failed"
        // become "USB failed, CUPS failed, read-only, lpinfo".
        std::erase_if(r.notes, [](const std::string& n) {
            return n.starts_with(usb_scan_failed) || n.starts_with(cups_scan_failed);
        });
        r.notes.insert(r.notes.begin(), failures.begin(), failures.end());
        if (!observed) r.notes.emplace_back(scan_failed_note);
    } else if (!observed) {
        r.notes.emplace_back(not_observed_note);
    }
    // Appended in every case, which makes it the last note of the report.
    r.notes.emplace_back(labels_note);
}

// Runs the scans one after another on the calling thread. Their order sets the order of the notes,
// and the weighing comes last because it reads all the lists.
HardwareInspection collect_hardware_inspection(const InspectionSources& sources) {
    HardwareInspection r;
    r.notes.emplace_back(read_only_note);

    const HostFact version = read_os_release_fact(sources.os_release, "OS version");
    const HostFact build = read_host_fact("uname", {"-r"}, "kernel release");
    const HostFact model = read_file_fact(sources.sysfs_root / "class" / "dmi" / "id" / "product_name",
                                          "hardware model identifier");
    r.os_version = version.fact;
    r.os_build = build.fact;
    r.model_identifier = model.fact;
    // Each fact is stored whether or not it could be read; a note is added only where the reader
    // supplied one.
    for (const HostFact* f : {&version, &build, &model}) {
        if (f->note) r.notes.push_back(*f->note);
    }
    r.architecture = std::string(build_architecture());

    if (auto devices = list_usb_device_details(sources.cups.usb_devices_root)) {
        r.usb_devices = std::move(*devices);
        // The notes are built from the record's own list, because the scan result has just been
        // moved into it.
        for (auto& note : usb_inspection_notes(r.usb_devices)) r.notes.push_back(std::move(note));
    } else {
        logger()->warn("USB device scan failed: {}", devices.error().message());
        r.notes.push_back(std::string(usb_scan_failed) + devices.error().message());
    }

    if (auto ports = read_serial_port_infos(sources.sysfs_root)) {
        r.serial_ports = std::move(*ports);
    } else {
        r.notes.push_back("Serial port scan unavailable: " + ports.error().message());
    }

    // Asks for the devices CUPS can reach, separately from the configured queues read next, so
    // either can fail without stopping the other.
    for (auto& note : lpinfo_notes(sources.cups)) r.notes.push_back(std::move(note));

    if (auto queues = read_cups_queues(sources.cups)) {
        for (auto& q : *queues) {
            PrinterQueueDetail detail;
            detail.capabilities = queue_capabilities(sources.cups, q.name);
            detail.ppd_path = queue_ppd_path(sources.cups, q.name);
            // Moved last because the two lookups above still need the queue's name.
            detail.queue = std::move(q);
            r.printer_queues.push_back(std::move(detail));
        }
    } else {
        logger()->warn("CUPS scan failed: {}", queues.error().message());
        r.notes.push_back(std::string(cups_scan_failed) + queues.error().message());
    }

    weigh_hardware_evidence(r);
    // Stamped after all the scans and the weighing, so it marks the end of the inspection and not
    // its start.
    r.generated_at = now_rfc3339();
    return r;
}

}  // namespace quorvex::discovery
