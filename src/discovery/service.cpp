/*
 * Builds the hardware report from a fresh scan and the stored probe evidence, refines it with the
 * spooler's model choices, then saves it as a setting and returns it. Trouble with the evidence or
 * the save goes to the activity log, so the caller still gets a report.
 */
#include "discovery/service.h"

#include "base/record.h"
#include "db/settings.h"
#include "discovery/hardware_report.h"
#include "discovery/probe_evidence.h"

namespace quorvex::discovery {

void refine_printer_models(HardwareReport& report, const QueueModelInspector& inspect) {
    for (auto& entry : report.printers) {
        if (!entry.queue || !entry.serial) continue;
        auto found = inspect(*entry.queue, *entry.serial);
        // The inspector's answer replaces the assembled model even when it holds none.
        entry.model = std::move(found.model);
        entry.needs_model = found.needs_model;
    }
}

Result<HardwareReport> read_stored_hardware_report(std::string_view text) {
    auto report = json::from_text<HardwareReport>(text);
    if (!report) return fail(AppError::serialization(std::move(report.error())));
    return std::move(*report);
}

HardwareReport DiscoveryService::discover_hardware() {
    std::optional<ProbeEvidenceSummary> evidence;
    if (auto loaded = load_probe_evidence(db_)) {
        evidence = std::move(*loaded);
    } else {
        state::push_activity_log(activity_log_,
                                 "stored probe evidence unreadable: " + loaded.error().message());
    }
    // A null pointer tells the assembly that no evidence could be read.
    HardwareReport report = build_hardware_report(settings_, evidence ? &*evidence : nullptr);
    refine_printer_models(report, inspect_);
    // Saving comes after the refinement so that the stored text carries the same models as the
    // returned report.
    if (auto stored = db::write_setting(db_, hardware_report_setting, json::to_text(report)); !stored) {
        state::push_activity_log(activity_log_,
                                 "failed to persist hardware report: " + stored.error().message());
    }
    return report;
}

}  // namespace quorvex::discovery
