#pragma once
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
