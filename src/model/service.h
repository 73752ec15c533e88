#pragma once
// The `model` module, file by file (its tier and uses are in src/README.md): the 3D models: the toolpath of a
// sliced G-code file as the 3D view's binary buffer (`toolpath`), a model file's triangles as the 3D view's
// raw floats (`mesh_geometry`), the report on a mesh file (`stl_inspect`), the check of a sliced file before
// printing walked in pieces within caps, with its end read for comments when the walk stops early
// (`gcode_inspect`), the naming of the files the 3D commands write in the first free of 99 output sets, from
// the source file's stem (`output_set`), counting a model's parts and writing one binary STL per part
// (`split`), cutting a placed model into two new STL files (`cut`), the models of a build plate as one STL
// replacing an earlier plate file only whole (`plate`: `PlacedMesh`, `PlateExportResult`,
// `export_plate_stl`), 3D print project files stored and read back as the front end's text
// (`print3d_project`), the preview picture of an STL file as a PNG in "stl-previews" with its reply
// (`stl_preview`: `StlPreview`, `stl_preview_png_path`), repairing a model file into a new "{stem}
// repaired.stl" with the counts of what was done (`repair`: `RepairModelResult`, `repair_model_file`), and
// `ModelService` (the transport log and the adapters, for the reports' entries, and the data layout, for the
// preview pictures) (`service`).
//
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
    Result<protocol::GcodeInspectionReport> inspect_sliced_gcode(
        const std::string& path, const std::optional<protocol::BuildVolumeMm>& volume);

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
