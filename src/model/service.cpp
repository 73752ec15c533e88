/*
 * Wraps the file reports and the preview picture, adding a transport log entry to their outcome
 * and handing the result back unchanged. The log and the adapters are held by reference, so both
 * must outlive the service. The G-code check and the preview return a failure before reaching the
 * log, while the mesh report logs its refusals too.
 */
#include "model/service.h"

#include <fmt/format.h>

#include "base/file_read.h"
#include "mesh/load.h"
#include "printer/transport_log.h"

namespace quorvex::model {

Result<protocol::GcodeInspectionReport> ModelService::inspect_sliced_gcode(
    const std::string& path, const std::optional<protocol::BuildVolumeMm>& volume) {
    auto report = inspect_gcode_file(path, volume);
    if (!report) return report;
    // The entry states completeness, the opposite of the stored flag: a truncated walk prints
    // "coverage complete=false".
    printer::record_file_transport_event(
        transport_log_, printers_, "gcode3d_inspect",
        fmt::format("OK: {} disagreement(s), fit={}, coverage complete={}",
                    report->inspection.disagreements.size(),
                    protocol::fit_verdict_log_name(report->fit.verdict),
                    report->inspection.coverage.truncated ? "false" : "true"));
    return report;
}

Result<StlInspection> ModelService::inspect_stl(const std::string& path) {
    auto bytes = read_file_bounded(path, mesh::max_mesh_file_bytes, "mesh");
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    // The bytes are moved in so that the report holds the only copy and can free it before
    // measuring.
    auto report = inspect_mesh_bytes(path, std::move(*bytes));
    // Both outcomes of the report pass through this one call; a failed read has already returned
    // above.
    printer::record_file_transport_event(
        transport_log_, printers_, "stl_inspect",
        report ? stl_inspection_log_text(*report) : "REFUSED: " + report.error().message());
    return report;
}

Result<StlPreview> ModelService::render_stl_preview(const std::string& path, std::uint32_t size_px) {
    auto reply = render_stl_preview_file(layout_, path, size_px);
    if (!reply) return reply;
    printer::record_file_transport_event(transport_log_, printers_, "stl_preview",
                                         fmt::format("OK: {}x{} px, {} triangle(s) drawn", reply->width_px,
                                                     reply->height_px, reply->triangles_drawn));
    return reply;
}

}  // namespace quorvex::model
