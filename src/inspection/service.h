#pragma once
// What the inspection commands work on: the read-only hardware inspection, kept as the setting
// "last_hardware_inspection" and exported as JSON and a text report into a folder the user
// chose. Every call blocks (child processes, the database, files): run it on a blocking worker.
// Calls may overlap: the later stored inspection wins, and an export reads one whole record.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "discovery/hardware.h"
#include "discovery/inspector.h"

namespace quorvex::printer {
class AdapterManager;
class TransportLog;
}  // namespace quorvex::printer

namespace quorvex::inspection {

inline constexpr std::string_view hardware_inspection_setting = "last_hardware_inspection";
inline constexpr std::string_view hardware_report_json_name = "ZUZUR-Hardware-Report.json";
inline constexpr std::string_view hardware_report_text_name = "ZUZUR-Hardware-Report.txt";

class InspectionService {
public:
    // The connection, the transport log and the adapters (which name the printer state of its
    // entries) must outlive the service; `sources` say where the inspection looks.
    InspectionService(db::Database& db, printer::TransportLog& transport_log, printer::AdapterManager& printers,
                      discovery::InspectionSources sources)
        : db_(db), transport_log_(transport_log), printers_(printers), sources_(std::move(sources)) {}

    // Inspects, stores the compact record and logs "hardware_inspection"/"OK". A refused store is
    // the database's error: the earlier record stays and nothing is logged.
    Result<discovery::HardwareInspection> run_hardware_inspection();

    // Writes the stored record into `dir` (created with its parents) as indented JSON, then as the
    // text report, each replacing an earlier file in one step. Returns the two paths, JSON first.
    // Nothing is written when no record is stored ("Not found: …") or it does not read
    // ("Serialization error: …"); a failed text file leaves the JSON file written.
    Result<std::vector<std::string>> export_hardware_inspection(const std::filesystem::path& dir);

private:
    db::Database& db_;
    printer::TransportLog& transport_log_;
    printer::AdapterManager& printers_;
    discovery::InspectionSources sources_;
};

}  // namespace quorvex::inspection
