#include "inspection/service.h"

#include <system_error>

#include "base/atomic_write.h"
#include "base/record.h"
#include "base/utf8.h"
#include "db/settings.h"
#include "discovery/inspection_text.h"
#include "printer/transport_log.h"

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

}  // namespace

Result<discovery::HardwareInspection> InspectionService::run_hardware_inspection() {
    auto inspection = discovery::collect_hardware_inspection(sources_);
    if (auto stored = db::write_setting(db_, hardware_inspection_setting, json::to_text(inspection)); !stored) {
        return fail(stored.error());
    }
    printer::record_file_transport_event(transport_log_, printers_, "hardware_inspection", "OK");
    return inspection;
}

Result<std::vector<std::string>> InspectionService::export_hardware_inspection(const fs::path& dir) {
    auto stored = db::read_setting(db_, hardware_inspection_setting);
    if (!stored) return fail(stored.error());
    if (!*stored) return fail(AppError::not_found("no hardware inspection has been saved — run the inspection first"));
    auto inspection = json::from_text<discovery::HardwareInspection>(**stored);
    if (!inspection) return fail(AppError::serialization(inspection.error()));

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::io(ec));
    const fs::path json_path = dir / hardware_report_json_name;
    const fs::path text_path = dir / hardware_report_text_name;
    if (auto ok = write_export_file(json_path, json::to_pretty_text(*inspection)); !ok) return fail(ok.error());
    if (auto ok = write_export_file(text_path, discovery::render_hardware_inspection_text(*inspection)); !ok) {
        return fail(ok.error());
    }
    return std::vector<std::string>{lossy_utf8(json_path.string()), lossy_utf8(text_path.string())};
}

}  // namespace quorvex::inspection
