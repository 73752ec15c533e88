/*
 * Runs the hardware inspection and the vendor package scan, keeps the latest result of each as
 * JSON in the settings database, and writes reports, ICC imports and the transport log on request.
 * The two report exports work from the stored record and not from a new scan, so a run must have
 * been saved first or they fail as not found. Importing a vendor profile and exporting the
 * transport log need no stored report. Failures come back as Result errors, and some are also
 * noted in the transport log or the activity log.
 */
#include "inspection/service.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <system_error>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/record.h"
#include "base/utf8.h"
#include "db/settings.h"
#include "discovery/inspection_text.h"
#include "inspection/transport_export.h"
#include "inspection/vendor.h"
#include "printer/transport_log.h"
#include "rip/service.h"
#include "state/app_ctx.h"

namespace quorvex::inspection {
namespace fs = std::filesystem;

namespace {

// Each file goes under its final name in one step, so a failed write keeps an earlier export.
Status write_export_file(const fs::path& path, std::string_view text) {
    if (auto written = write_file_atomic(path, text, OnExisting::Replace); !written) {
        return fail(AppError::io(written.error().text()));
    }
    return {};
}

// The stored record under `setting`, read back; `missing` when none was stored.
template <typename R>
Result<R> read_stored(db::Database& db, std::string_view setting, std::string_view missing) {
    // Three outcomes are kept apart: the database read can fail, the read can succeed with an
    // empty optional (nothing saved yet), or the saved text can fail to parse as R. Hence the
    // double dereference below: the first opens the Result, the second the optional.
    auto stored = db::read_setting(db, setting);
    if (!stored) return fail(stored.error());
    if (!*stored) return fail(AppError::not_found(std::string(missing)));
    auto record = json::from_text<R>(**stored);
    if (!record) return fail(AppError::serialization(record.error()));
    return std::move(*record);
}

// Writes a report into `dir` (made with its parents): the indented JSON first, then the text.
// Returns both paths, JSON first; a failed text file leaves the JSON file written.
Result<std::vector<std::string>> export_report(const fs::path& dir, std::string_view json_name,
                                               const std::string& json_text, std::string_view text_name,
                                               const std::string& text) {
    std::error_code ec;
    // A directory that already exists is no error here, so repeated exports to the same place
    // work.
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::io(ec));
    const fs::path json_path = dir / json_name;
    const fs::path text_path = dir / text_name;
    if (auto ok = write_export_file(json_path, json_text); !ok) return fail(ok.error());
    if (auto ok = write_export_file(text_path, text); !ok) return fail(ok.error());
    // File names on Linux may hold bytes that are not UTF-8, so the returned paths are text for
    // showing and may differ from the real names.
    return std::vector<std::string>{lossy_utf8(json_path.string()), lossy_utf8(text_path.string())};
}

}  // namespace

Result<discovery::HardwareInspection> InspectionService::run_hardware_inspection() {
    auto inspection = discovery::collect_hardware_inspection(sources_);
    // Storing comes before the log entry, so "OK" is recorded only for an inspection that a later
    // export can read back.
    if (auto stored = db::write_setting(db_, hardware_inspection_setting, json::to_text(inspection));
        !stored) {
        return fail(stored.error());
    }
    printer::record_file_transport_event(transport_log_, printers_, "hardware_inspection", "OK");
    return inspection;
}

Result<std::vector<std::string>> InspectionService::export_hardware_inspection(const fs::path& dir) {
    auto inspection = read_stored<discovery::HardwareInspection>(
        db_, hardware_inspection_setting, "no hardware inspection has been saved — run the inspection first");
    if (!inspection) return fail(inspection.error());
    return export_report(dir, hardware_report_json_name, json::to_pretty_text(*inspection),
                         hardware_report_text_name, discovery::render_hardware_inspection_text(*inspection));
}

Result<VendorPackageReport> InspectionService::inspect_vendor_package(const std::string& root_path) {
    struct stat st {};
    // The NUL test must come first: c_str() ends at the first NUL, so "/a", NUL, "b" would be
    // checked as "/a". stat follows links, so a link to a directory is accepted, and st is read
    // only once stat has succeeded.
    if (root_path.find('\0') != std::string::npos || ::stat(root_path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        const std::string message = "Vendor package path is not a directory: " + lossy_utf8(root_path);
        printer::record_file_transport_event(transport_log_, printers_, "vendor_package_scan",
                                             "ERROR: " + message);
        return fail(AppError::invalid_input(message));
    }
    auto report = inspect_vendor_tree(root_path);
    if (!report) {
        const std::string error = report.error().message();
        printer::record_file_transport_event(transport_log_, printers_, "vendor_package_scan",
                                             "ERROR: " + error);
        state::push_activity_log(
            activity_log_, fmt::format("inspect_vendor_package('{}'): {}", lossy_utf8(root_path), error));
        return fail(report.error());
    }
    if (auto stored = db::write_setting(db_, vendor_report_setting, json::to_text(*report)); !stored) {
        return fail(stored.error());
    }
    // The root is saved as the report gives it, not as the caller passed it.
    if (auto stored = db::write_setting(db_, vendor_root_setting, report->root_path); !stored) {
        return fail(stored.error());
    }
    printer::record_file_transport_event(transport_log_, printers_, "vendor_package_scan", "OK");
    return report;
}

Result<std::vector<std::string>> InspectionService::export_vendor_package_report(const fs::path& dir) {
    auto report = read_stored<VendorPackageReport>(
        db_, vendor_report_setting,
        "no vendor package report has been saved — run the Vendor Package Inspector first");
    if (!report) return fail(report.error());
    return export_report(dir, vendor_report_json_name, json::to_pretty_text(*report), vendor_report_text_name,
                         render_vendor_package_report_text(*report));
}

namespace {

// The profile at `file` (a canonical path), read through one descriptor that follows no link and
// waits on no FIFO, refused before reading when it is larger than the ICC read cap.
Result<rip::IccSource> read_vendor_profile(const fs::path& file) {
    const std::string name = display_file_name(file.string());
    // O_NOFOLLOW refuses a link only in the last path component. Without O_NONBLOCK, opening a
    // FIFO that has no writer would hang here, before the file type could be checked.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // fstat asks about the open descriptor, not the path, so the type and size belong to the very
    // file read below even if the name is replaced meanwhile.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail(AppError::not_found("ICC profile file not found: " + lossy_utf8(file.string())));
    }
    // Built ahead because both the size check and the read's error mapping use it.
    const AppError too_large = AppError::invalid_input(
        fmt::format("'{}' is not a readable ICC profile: the file is larger than the {}-byte ICC read cap",
                    name, vendor_icc_read_cap));
    // A file of exactly the cap passes. The cap is given to the read as well, since the file can
    // grow after fstat.
    if (static_cast<std::uint64_t>(st.st_size) > vendor_icc_read_cap) return fail(too_large);
    auto bytes = read_opened_file(std::move(fd), vendor_icc_read_cap);
    if (!bytes) return fail(file_read_error(file, bytes.error(), too_large));
    rip::IccSource read;
    read.file_name = name;
    read.bytes.assign(bytes->begin(), bytes->end());
    // The digest is taken from the bytes in memory, so it matches what is imported whatever later
    // happens to the file.
    read.sha256 = sha256_hex(read.bytes);
    return read;
}

}  // namespace

Result<models::IccProfileRecord> InspectionService::import_vendor_icc(const std::string& root_path,
                                                                      const std::string& rel_path) {
    auto file = resolve_vendor_file(root_path, rel_path);
    if (!file) return fail(file.error());
    // The lambda joins reading and importing into one result, so a failure of either reaches the
    // single activity log entry below. A path that does not resolve has already returned without
    // an entry from here.
    auto record = [&]() -> Result<models::IccProfileRecord> {
        auto read = read_vendor_profile(*file);
        if (!read) return fail(read.error());
        return rip_->import_icc_source(*file, std::move(*read));
    }();
    if (!record) {
        state::push_activity_log(activity_log_, fmt::format("import_vendor_icc('{}'): {}",
                                                            lossy_utf8(rel_path), record.error().message()));
    }
    return record;
}

Status InspectionService::export_transport_log(const fs::path& path, bool redact) {
    const std::vector<printer::TransportLogEntry> entries = transport_log_.entries();
    std::vector<std::string> identifiers;
    // Host identifiers are gathered only for a redacted export; otherwise the list stays empty.
    // They come from the same source roots the hardware inspection is given.
    if (redact) {
        identifiers = collect_host_identifiers(HostIdentifierSources{
            .sysfs_root = sources_.sysfs_root, .usb_devices_root = sources_.cups.usb_devices_root});
    }
    return write_export_file(path, transport_log_lines(entries, redact, identifiers));
}

}  // namespace quorvex::inspection
