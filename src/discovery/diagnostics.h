#pragma once
// The support package: the versions, the stored hardware report, the registered printer adapters
// and the activity log's lines with quoted texts and paths masked. Built from what is already
// known (no scan is started) and never holds customer artwork. Reads the database, runs nothing
// slow but the file write: run the commands on a blocking worker.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "db/row_reader.h"
#include "discovery/hardware.h"
#include "printer/adapter.h"
#include "printer/manager.h"
#include "state/app_ctx.h"

namespace quorvex::discovery {

struct DiagnosticsBundle {
    std::string app_version;
    std::string os_version;
    std::string architecture;
    std::string generated_at;
    std::optional<HardwareReport> hardware_report;
    std::vector<printer::AdapterInfo> adapters;
    std::vector<std::string> recent_errors;
    bool includes_artwork = false;

    bool operator==(const DiagnosticsBundle&) const = default;
};

// The architecture this program was built for ("x86_64", "aarch64").
std::string_view build_architecture();

// Writes the bundle's pretty form (two-space indent, no final line break) to `path` through a
// synced temporary file in the same folder renamed over it: a failure leaves an earlier file
// whole. "I/O error: {}" with the system's text when the folder is missing or a step fails.
Status write_diagnostics_file(const std::filesystem::path& path, const DiagnosticsBundle& bundle);

class DiagnosticsService {
public:
    // `os_release` is read for the OS version ("/etc/os-release").
    DiagnosticsService(db::Database& db, state::ActivityLog& activity_log, printer::AdapterManager& printers,
                       std::filesystem::path os_release = "/etc/os-release")
        : db_(db), activity_log_(activity_log), printers_(printers), os_release_(std::move(os_release)) {}

    // Never fails: a stored report that cannot be loaded or read is null and leaves one activity
    // line ("failed to load stored hardware report: …", "stored hardware report unreadable: …"),
    // which is already the last of this bundle's `recentErrors`.
    DiagnosticsBundle build_diagnostics_bundle();
    // The bundle written to `path`, see write_diagnostics_file.
    Status export_diagnostics(const std::filesystem::path& path);

private:
    db::Database& db_;
    state::ActivityLog& activity_log_;
    printer::AdapterManager& printers_;
    std::filesystem::path os_release_;
};

}  // namespace quorvex::discovery

template <>
struct quorvex::json::RecordTraits<quorvex::discovery::DiagnosticsBundle> {
    using R = quorvex::discovery::DiagnosticsBundle;
    static constexpr std::string_view name = "DiagnosticsBundle";
    static constexpr auto fields = std::make_tuple(
        field("appVersion", &R::app_version), field("osVersion", &R::os_version),
        field("architecture", &R::architecture), field("generatedAt", &R::generated_at),
        field("hardwareReport", &R::hardware_report), field("adapters", &R::adapters),
        field("recentErrors", &R::recent_errors), field("includesArtwork", &R::includes_artwork));
};
