/*
 * Lays out a finished HardwareInspection as plain text, without reading anything from the computer
 * itself. One string is appended to from top to bottom, in a fixed order of sections from the
 * system facts to the notes. The small helpers own the column widths, while the renderer decides
 * which rows appear: some missing values drop their row, others are spelled out as missing. Text
 * from the inspection is inserted as it is, without wrapping or escaping.
 */
#include "discovery/inspection_text.h"

#include <fmt/format.h>

#include "config/app_config.h"

namespace quorvex::discovery {
namespace {

// The 58 in section() is this width less the four characters of "-- " and the space after the
// title, so the two must change together.
constexpr std::size_t report_width = 62;

// An empty line, then "-- TITLE " filled with "-" to the report's width.
void section(std::string& out, std::string_view title) {
    out += "\n-- ";
    out += title;
    out += ' ';
    // "SYSTEM" has 6 characters and gets 52 dashes: 3 + 6 + 1 + 52 = 62. A title of 58 or more
    // gets none; without the check the unsigned subtraction would wrap to a huge count.
    if (title.size() < 58) out.append(58 - title.size(), '-');
    out += '\n';
}

// Pads the label to `width` but never cuts it, so a longer label pushes its colon to the right.
// Values start at column indent + width + 2, counted from 0: 22 for both system and detail rows.
void row(std::string& out, std::size_t indent, std::size_t width, std::string_view label,
         std::string_view value) {
    out.append(indent, ' ');
    out += label;
    if (label.size() < width) out.append(width - label.size(), ' ');
    out += ": ";
    out += value;
    out += '\n';
}
void system_row(std::string& out, std::string_view label, std::string_view value) {
    row(out, 2, 18, label, value);
}
void detail_row(std::string& out, std::string_view label, std::string_view value) {
    row(out, 6, 14, label, value);
}

// "      for     : - first" and each further item under it.
void evidence_rows(std::string& out, std::string_view label, const std::vector<std::string>& items,
                   std::string_view none) {
    if (items.empty()) {
        row(out, 6, 8, label, none);
        return;
    }
    row(out, 6, 8, label, "- " + items.front());
    // The 16 spaces are the indent of 6, the label width of 8 and the ": " of the first row, which
    // puts the dashes under each other. They must follow any change to the widths above.
    for (std::size_t i = 1; i < items.size(); ++i) out += std::string(16, ' ') + "- " + items[i] + '\n';
}

}  // namespace

std::string render_hardware_inspection_text(const HardwareInspection& r) {
    std::string out;
    const std::string rule(report_width, '=');
    out += rule + '\n';
    out += fmt::format(" {} — ZUZUR Hardware Evidence Report\n", config::product_name);
    out += rule + '\n';
    out += "Generated: " + r.generated_at + '\n';
    out += '\n';
    out += "This report contains ONLY what this computer exposed at scan time.\n";
    out += "Unknown items name the evidence still needed. Nothing was\n";
    out += "probed, guessed, or fabricated.\n";

    section(out, "SYSTEM");
    system_row(out, "OS version", r.os_version);
    system_row(out, "Kernel release", r.os_build);
    system_row(out, "CPU architecture", r.architecture);
    system_row(out, "Model identifier", r.model_identifier);

    section(out, fmt::format("USB DEVICES ({})", r.usb_devices.size()));
    if (r.usb_devices.empty()) out += "  (none observed)\n";
    for (std::size_t i = 0; i < r.usb_devices.size(); ++i) {
        const auto& d = r.usb_devices[i];
        // Numbering starts at 1 and is just the position in this report, not an id of the device.
        out += fmt::format("  [{}] {}\n", i + 1, d.info.product ? *d.info.product : "(unnamed device)");
        detail_row(out, "vendor id", d.info.vendor_id);
        detail_row(out, "product id", d.info.product_id);
        // From here to the device class, a value that was not observed drops its row, while the
        // two ids above are always printed.
        if (d.info.manufacturer) detail_row(out, "manufacturer", *d.info.manufacturer);
        if (d.info.serial_number) detail_row(out, "serial", *d.info.serial_number);
        if (d.info.location_id) detail_row(out, "location", *d.info.location_id);
        if (d.device_class) detail_row(out, "device class", *d.device_class);
        detail_row(out, "epson vendor", d.info.epson_vendor ? "yes (VID 0x04B8)" : "no");
        // The suffix tells the reader that the role rests on descriptors and proves nothing about
        // what the device can do.
        detail_row(out, "likely role", d.likely_role + " (descriptor label, not a verified capability)");
        if (d.interfaces.empty()) {
            detail_row(out, "interfaces", "none exposed by the kernel's USB device list");
            // Skips the rest of this device, so a row meant for every device has to go above the
            // interface check.
            continue;
        }
        out += "      interfaces:\n";
        for (const auto& itf : d.interfaces) {
            out += fmt::format("        #{} class {}  subclass {}  protocol {}\n", itf.interface_number,
                               itf.class_code, itf.subclass, itf.protocol);
            // An interface without endpoints is still listed, with the reason in place of the
            // endpoint lines; the loop below then has nothing to add.
            if (itf.endpoints.empty()) {
                out +=
                    "           endpoints: not exposed by the OS registry — read when the device is opened\n";
            }
            for (const auto& ep : itf.endpoints) {
                out += fmt::format("           endpoint {} {} {} maxPacket {}\n", ep.address, ep.direction,
                                   ep.transfer_type, ep.max_packet_size);
            }
        }
    }

    section(out, fmt::format("SERIAL PORTS ({})", r.serial_ports.size()));
    if (r.serial_ports.empty()) out += "  (none observed)\n";
    for (const auto& p : r.serial_ports) {
        out += p.likely_chip ? fmt::format("  {}  likely chip: {}\n", p.path, *p.likely_chip)
                             : fmt::format("  {}\n", p.path);
    }

    section(out, fmt::format("PRINTER QUEUES ({})", r.printer_queues.size()));
    // Printed before the list and even when there are no queues, so the reader always gets a yes
    // or no.
    system_row(out, "Epson-compatible",
               r.epson_queue_detected ? "yes — at least one queue matches the Epson/L1800 heuristic"
                                      : "no matching queue detected");
    if (r.printer_queues.empty()) out += "  (none configured)\n";
    for (std::size_t i = 0; i < r.printer_queues.size(); ++i) {
        const auto& q = r.printer_queues[i];
        out += fmt::format("  [{}] {}\n", i + 1, q.queue.name);
        detail_row(out, "device uri", q.queue.device_uri);
        if (q.queue.state) detail_row(out, "state", *q.queue.state);
        if (q.queue.driver) detail_row(out, "driver", *q.queue.driver);
        if (q.queue.description) detail_row(out, "description", *q.queue.description);
        // A missing PPD or capability list is spelled out instead of dropped, unlike the optional
        // rows above.
        detail_row(out, "PPD file", q.ppd_path ? *q.ppd_path : "not found on disk");
        if (q.capabilities.empty()) {
            detail_row(out, "capabilities", "none reported by lpoptions -l");
            // As with the devices, nothing after this point is reached for a queue without
            // capabilities.
            continue;
        }
        out += fmt::format("      capabilities  ({} lines):\n", q.capabilities.size());
        for (const auto& line : q.capabilities) out += "        " + line + '\n';
    }

    section(out, "ARCHITECTURE EVIDENCE");
    for (const auto& c : r.architecture_evidence.candidates) {
        // "not plausible" is 13 characters long, so "PLAUSIBLE" is padded by 4 and the
        // descriptions line up as long as the ids are equally long.
        out += fmt::format("  [{}] {:<13}  {}\n", c.id, c.plausible ? "PLAUSIBLE" : "not plausible",
                           c.description);
        // Both sides are shown for each candidate, plausible or not, and an empty side says so, so
        // the verdict can be checked against its grounds.
        evidence_rows(out, "for", c.evidence_for, "(no supporting observation)");
        evidence_rows(out, "against", c.evidence_against, "(no contradicting observation)");
    }
    out += "\n  Conclusion:\n";
    out += "    " + r.architecture_evidence.conclusion + '\n';

    section(out, "NOTES");
    // With no notes the heading stands alone, as there is no placeholder line here.
    for (const auto& note : r.notes) out += "  - " + note + '\n';
    return out;
}

}  // namespace quorvex::discovery
