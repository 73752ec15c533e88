#pragma once
// The 3D model commands' service: what they share of the program, the transport log and the
// adapters (for its entries' printer state), and the data folder's layout (for the preview
// pictures). The reports on files leave their entries here.
#include <optional>
#include <string>

#include "base/app_error.h"
#include "model/gcode_inspect.h"
#include "model/stl_inspect.h"
#include "model/stl_preview.h"
#include "platform/data_layout.h"

namespace quorvex::printer {
class TransportLog;
class AdapterManager;
}  // namespace quorvex::printer

namespace quorvex::model {

class ModelService {
public:
    ModelService(printer::TransportLog& transport_log, const printer::AdapterManager& printers,
                 platform::DataLayout layout)
        : transport_log_(transport_log), printers_(printers), layout_(std::move(layout)) {}

    // The report, with the transport entry "OK: {n} disagreement(s), fit={verdict}, coverage
    // complete={bool}"; a refused file writes none.
    Result<protocol::GcodeInspectionReport> inspect_sliced_gcode(const std::string& path,
                                                                 const std::optional<protocol::BuildVolumeMm>& volume);

    // The report on the mesh file at `path` (at most 128 MiB). Once the file has been read, the
    // outcome leaves the "stl_inspect" entry: "OK: …" or "REFUSED: " and the refusal's text; a
    // file that could not be read leaves none.
    Result<StlInspection> inspect_stl(const std::string& path);

    // The preview picture of the STL file at `path` in the previews folder, with the transport
    // entry "OK: {w}x{h} px, {n} triangle(s) drawn" on success only.
    Result<StlPreview> render_stl_preview(const std::string& path, std::uint32_t size_px);

private:
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
    platform::DataLayout layout_;
};

}  // namespace quorvex::model
