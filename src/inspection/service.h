#pragma once
// The `inspection` module, file by file (its tier and uses are in src/README.md): the inspection commands'
// service and the vendor package inspector: `InspectionService` (the connection, the transport log, the
// adapters, the activity log, the RIP service for its ICC store, and where the hardware inspection looks):
// the read-only hardware inspection of `discovery` run, stored as the setting `last_hardware_inspection` and
// logged; the vendor package inspection (`vendor`: the walk that follows no link, each file read through one
// descriptor checked to be the file the walk saw, hashing within its caps and budget, the ICC check through
// Little CMS, the findings; `vendor_text`: the word rule, categories, quoted lines, keyword, INI and INF
// readers; `vendor_report`: `VendorPackageReport` and its text report) stored as `last_vendor_report` with
// `last_vendor_root`; the import of a listed profile (`resolve_vendor_file`, then the bytes read through one
// descriptor within the ICC read cap and handed to the ICC store); each report exported as indented JSON and
// text, each file put in place through the atomic writer; and the transport log exported as JSON Lines
// (`transport_export`: `collect_host_identifiers` from `hostname`, the DMI serial and the USB devices' serial
// numbers, `redact_transport_text` and `redact_word`), put in place the same way.
//
// What the inspection commands work on: the read-only hardware inspection, kept as the setting
// "last_hardware_inspection", and the vendor package inspection, kept as "last_vendor_report"
// with its root in "last_vendor_root"; each exported as JSON and a text report into a folder
// the user chose; and the transport log exported for a support request. Every call blocks (child processes,
// the database, files): run it on a blocking worker. Calls may overlap: the later stored report wins, and an
// export reads one whole record.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "discovery/hardware.h"
#include "discovery/inspector.h"
#include "inspection/vendor_report.h"
#include "models/icc_profile.h"

namespace quorvex::printer {
class AdapterManager;
class TransportLog;
}  // namespace quorvex::printer

namespace quorvex::rip {
class RipService;
}  // namespace quorvex::rip

namespace quorvex::state {
class ActivityLog;
}  // namespace quorvex::state

namespace quorvex::inspection {

inline constexpr std::string_view hardware_inspection_setting = "last_hardware_inspection";
inline constexpr std::string_view hardware_report_json_name = "ZUZUR-Hardware-Report.json";
inline constexpr std::string_view hardware_report_text_name = "ZUZUR-Hardware-Report.txt";
inline constexpr std::string_view vendor_report_setting = "last_vendor_report";
inline constexpr std::string_view vendor_root_setting = "last_vendor_root";
inline constexpr std::string_view vendor_report_json_name = "ZUZUR-Vendor-Report.json";
inline constexpr std::string_view vendor_report_text_name = "ZUZUR-Vendor-Report.txt";

class InspectionService {
public:
    // The connection, the transport log, the adapters (which name the printer state of its
    // entries) and the activity log must outlive the service; `sources` say where the hardware
    // inspection looks.
    InspectionService(db::Database& db, printer::TransportLog& transport_log,
                      printer::AdapterManager& printers, state::ActivityLog& activity_log,
                      std::shared_ptr<rip::RipService> rip, discovery::InspectionSources sources)
        : db_(db),
          transport_log_(transport_log),
          printers_(printers),
          activity_log_(activity_log),
          rip_(std::move(rip)),
          sources_(std::move(sources)) {}

    // Inspects, stores the compact record and logs "hardware_inspection"/"OK". A refused store is
    // the database's error: the earlier record stays and nothing is logged.
    Result<discovery::HardwareInspection> run_hardware_inspection();

    // Writes the stored record into `dir` (created with its parents) as indented JSON, then as the
    // text report, each replacing an earlier file in one step. Returns the two paths, JSON first.
    // Nothing is written when no record is stored ("Not found: …") or it does not read
    // ("Serialization error: …"); a failed text file leaves the JSON file written.
    Result<std::vector<std::string>> export_hardware_inspection(const std::filesystem::path& dir);

    // Inspects the package folder `root_path`, stores the report and its root and logs
    // "vendor_package_scan"/"OK". A root that is not a folder is "Invalid input: Vendor package path
    // is not a directory: {root}"; a failed inspection is logged as "ERROR: {error}" in the
    // transport log and in the activity log; neither changes the stored report.
    Result<VendorPackageReport> inspect_vendor_package(const std::string& root_path);

    // The stored vendor report written into `dir` as the hardware inspection's export is.
    Result<std::vector<std::string>> export_vendor_package_report(const std::filesystem::path& dir);

    // Imports the profile `rel_path` of the package `root_path` into the ICC store (the RIP
    // service's, under its locks). The file is found by `resolve_vendor_file`, opened once without
    // following a link and read through that descriptor, at most the ICC read cap; the store then
    // checks, names and deduplicates the bytes as for any import. A refusal of the store, or of
    // the read, adds "import_vendor_icc('{rel}'): {error}" to the activity log.
    Result<models::IccProfileRecord> import_vendor_icc(const std::string& root_path,
                                                       const std::string& rel_path);

    // Writes the transport log to `path` as JSON Lines, replacing an earlier file in one step; with
    // `redact`, what identifies this machine is removed first (inspection/transport_export). The
    // log's lock is held only for the copy. No folder is created: a missing one is the I/O error.
    Status export_transport_log(const std::filesystem::path& path, bool redact);

private:
    db::Database& db_;
    printer::TransportLog& transport_log_;
    printer::AdapterManager& printers_;
    state::ActivityLog& activity_log_;
    std::shared_ptr<rip::RipService> rip_;
    discovery::InspectionSources sources_;
};

}  // namespace quorvex::inspection
