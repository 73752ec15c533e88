/*
 * Collects a support bundle from the settings database, the activity log, the OS release file and
 * the adapter manager, and writes it out as JSON text. An export builds the bundle first and then
 * hands it to the file writer, so a failed write is returned as an error, while an unreadable
 * stored report only leaves that field empty. The report is loaded before the log is copied;
 * swapping the two would drop a load failure from the bundle it affected.
 */
#include "discovery/diagnostics.h"

#include "base/atomic_write.h"
#include "base/redact.h"
#include "base/time.h"
#include "config/app_config.h"
#include "db/settings.h"
#include "discovery/host_facts.h"
#include "discovery/service.h"

namespace quorvex::discovery {

// Fixed by the compile target, not the running kernel: a 32-bit x86 build says "i386" on a 64-bit
// system too.
std::string_view build_architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#else
    return "unknown";
#endif
}

Status write_diagnostics_file(const std::filesystem::path& path, const DiagnosticsBundle& bundle) {
    const std::string text = json::to_pretty_text(bundle);
    if (auto written = write_file_atomic(path, std::string_view(text), OnExisting::Replace); !written) {
        return fail(AppError::io(written.error().text()));
    }
    return {};
}

DiagnosticsBundle DiagnosticsService::build_diagnostics_bundle() {
    DiagnosticsBundle bundle;
    // A setting that was never stored takes neither branch: the report stays empty and nothing is
    // logged.
    if (auto stored = db::read_setting(db_, hardware_report_setting); !stored) {
        state::push_activity_log(activity_log_,
                                 "failed to load stored hardware report: " + stored.error().message());
    } else if (*stored) {
        if (auto report = read_stored_hardware_report(**stored)) {
            bundle.hardware_report = std::move(*report);
        } else {
            state::push_activity_log(activity_log_,
                                     "stored hardware report unreadable: " + report.error().payload());
        }
    }
    for (const auto& line : activity_log_.lines())
        bundle.recent_errors.push_back(redact_diagnostic_text(line));

    const HostFact os = read_os_release_fact(os_release_, "OS version");
    // A note on the fact means there is no usable version, so its text is not shown.
    bundle.os_version = os.note ? "unknown" : os.fact;
    bundle.app_version = std::string(config::version);
    bundle.architecture = std::string(build_architecture());
    bundle.generated_at = now_rfc3339();
    bundle.includes_artwork = false;
    bundle.adapters = printers_.clone_adapter_descriptors();
    return bundle;
}

Status DiagnosticsService::export_diagnostics(const std::filesystem::path& path) {
    return write_diagnostics_file(path, build_diagnostics_bundle());
}

}  // namespace quorvex::discovery
