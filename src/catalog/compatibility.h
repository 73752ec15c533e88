#pragma once
// The compatibility report of the ZUZUR flatbed: for each of fourteen capabilities, what this
// installation has proven, what works only against the simulator and what remains unproven, with
// the evidence still needed. Built anew on each request from what is stored; nothing is sent to a
// device and nothing is written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "db/row_reader.h"
#include "discovery/hardware.h"
#include "discovery/probe_evidence.h"
#include "inspection/vendor_report.h"
#include "native_print/observations.h"

namespace quorvex::printer {
class AdapterManager;
}  // namespace quorvex::printer

namespace quorvex::state {
class ActivityLog;
}  // namespace quorvex::state

namespace quorvex::catalog {

// One capability row. `status` is one of the report's status names; the text form knows seven
// (VERIFIED … UNSUPPORTED) and leaves out any other, so it is kept as text.
struct CompatibilityEntry {
    std::string function;
    std::string status;
    std::string detail;
    bool operator==(const CompatibilityEntry&) const = default;
};

struct CompatibilityReport {
    std::string generated_at;
    std::string printer_profile;
    std::vector<CompatibilityEntry> entries;
    std::vector<std::string> evidence_needed;
    bool operator==(const CompatibilityReport&) const = default;
};

// What the matrix is built from, each as it was read; an unreadable record is absent.
struct CompatibilityInputs {
    std::string printer_profile;
    std::optional<discovery::HardwareInspection> inspection;
    std::optional<inspection::VendorPackageReport> vendor_report;
    bool simulator_registered = false;
    bool rasters_exist = false;
    std::optional<discovery::ProbeEvidenceSummary> probe_evidence;
    std::vector<native_print::ChannelMapEntry> channel_rows;
};

// Where the inputs are read: the connection, the registered adapters, and the activity log that
// takes a line for unreadable probe runs or channel observations.
struct CompatibilitySources {
    db::Database& db;
    const printer::AdapterManager& printers;
    state::ActivityLog& activity_log;
};

// The profile the report speaks of when no profile is stored at all.
inline constexpr std::string_view no_printer_profile = "(no printer profile)";

// The fourteen rows and the evidence list; `generated_at` is the report's time. Never fails.
CompatibilityReport build_compatibility_matrix(const CompatibilityInputs& inputs, std::string generated_at);

// Reads every input and builds the report at the current time. A database failure of the two
// settings, the profile list or the raster hashes ends it with that error; a stored inspection or
// vendor report that does not read counts as absent; unreadable probe runs or channel
// observations leave one activity-log line each and count as absent.
Result<CompatibilityReport> gather_compatibility_inputs(const CompatibilitySources& sources);

// The report as plain text, every line ending in a line feed. Never fails.
std::string render_compatibility_report_text(const CompatibilityReport& report);

// The Brother garment printer's ids, 0x04f9/0x5002, each exactly six characters, case ignored.
bool is_brother_gt3_usb_id(const discovery::UsbDeviceDetail& device);

// Appends to `ids` each USB hardware id "USB\VID_xxxx&PID_xxxx" that `text` names (in capitals,
// once each, in the order found).
void collect_usb_hardware_ids(std::vector<std::string>& ids, std::string_view text);

}  // namespace quorvex::catalog

template <>
struct quorvex::json::RecordTraits<quorvex::catalog::CompatibilityEntry> {
    using T = quorvex::catalog::CompatibilityEntry;
    static constexpr std::string_view name = "CompatibilityEntry";
    static constexpr auto fields = std::make_tuple(field("function", &T::function),
                                                   field("status", &T::status), field("detail", &T::detail));
};

template <>
struct quorvex::json::RecordTraits<quorvex::catalog::CompatibilityReport> {
    using T = quorvex::catalog::CompatibilityReport;
    static constexpr std::string_view name = "CompatibilityReport";
    static constexpr auto fields =
        std::make_tuple(field("generatedAt", &T::generated_at), field("printerProfile", &T::printer_profile),
                        field("entries", &T::entries), field("evidenceNeeded", &T::evidence_needed));
};
