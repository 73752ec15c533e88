#pragma once
// The `discovery` module, file by file (its tier and uses are in src/README.md): device discovery and
// diagnostics: the hardware records with the hardware report and its strict reader (`hardware`), CUPS queue
// discovery through the CUPS tools, telling no queue from a scheduler that did not answer, and the USB
// printers `lpinfo` lists (`cups`), the USB devices on the bus with their class, interfaces and likely role
// (`usb`, from sysfs under the sysfs root, `QUORVEX_SYSFS_ROOT` or `/sys`), the readers of the macOS USB
// profile and registry texts (`usb_profile`), the report's assembly from the three scans and the stored
// evidence (`hardware_report`), the wording of stored probe evidence shared with the compatibility report
// (`evidence_text`), `DiscoveryService` (the connection, the activity log, the CUPS settings and the
// spooler's model lookup, handed in by the start-up step: discover, refine the models, store
// `last_hardware_report`), the read-only hardware inspection (`inspector`: the host facts, the USB devices
// with their interfaces, the USB serial ports, the direct devices and queues CUPS lists with their options
// and PPD files, weighed against six candidate control architectures with their evidence, conclusion and
// notes; nothing opened, claimed or sent) and its plain-text evidence report (`inspection_text`), the support
// package (`diagnostics`: `DiagnosticsBundle` with the versions, the stored report, the adapters and the
// masked activity lines, `DiagnosticsService` for `get_diagnostics` and `export_diagnostics`, which writes
// through the atomic writer), the host facts (`host_facts`: `read_host_fact` from a tool, the OS version from
// `os-release`, one-value files, and the `SerialPortInfo` listing of `class/tty` entries bound to a USB
// serial driver with the driver's chip hint, plus the macOS call-out name rule), the USB serial ports
// (`serial_ports`: the ttys of `/sys/class/tty` whose device sits under a USB device, a usb-serial `ttyUSB*`
// or a CDC `ttyACM*`, named by their `/dev/serial/by-id` link when one leads to the node, else `/dev/<node>`,
// with the USB device's `idVendor`, `idProduct`, `manufacturer` and `product`; no port opened, no program
// run), and the readers of stored probe runs: the probe-run record with its row form, writer and the evidence
// summary over the newest 200 rows (`probe_evidence`) and the ink-level series per cartridge slot
// (`ink_history`).
//
// The hardware discovery command's work: scan, assemble with the stored probe evidence, fill in
// each queued USB printer's chosen model, store the report as the setting
// "last_hardware_report" and return it. Blocks on the CUPS tools: run it on a blocking worker.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "discovery/cups.h"
#include "discovery/hardware.h"
#include "state/app_ctx.h"

namespace quorvex::discovery {

inline constexpr std::string_view hardware_report_setting = "last_hardware_report";

// The model chosen for the printer with `serial` behind `queue`, as the spooler remembers it:
// its text and whether one still has to be chosen.
struct QueueModel {
    std::optional<std::string> model;
    bool needs_model = false;
};
using QueueModelInspector = std::function<QueueModel(const std::string& queue, const std::string& serial)>;

// Each entry with both a queue and a serial takes the inspector's model and flag; the others keep
// what the assembly gave them.
void refine_printer_models(HardwareReport& report, const QueueModelInspector& inspect);

// A stored report read strictly: one JSON value and nothing after it; any unreadable element
// makes the whole report unreadable (the Serialization error with the reader's message).
Result<HardwareReport> read_stored_hardware_report(std::string_view text);

class DiscoveryService {
public:
    // `settings.usb_devices_root` names the USB bus the scan reads.
    DiscoveryService(db::Database& db, state::ActivityLog& activity_log, CupsSettings settings,
                     QueueModelInspector inspect)
        : db_(db),
          activity_log_(activity_log),
          settings_(std::move(settings)),
          inspect_(std::move(inspect)) {}

    // Never fails: unreadable evidence and a failed store each leave one activity-log line
    // ("stored probe evidence unreadable: …", "failed to persist hardware report: …").
    HardwareReport discover_hardware();

private:
    db::Database& db_;
    state::ActivityLog& activity_log_;
    CupsSettings settings_;
    QueueModelInspector inspect_;
};

}  // namespace quorvex::discovery
