// The 3D model commands: a model's triangles and the report on a mesh file for the 3D plate, the
// toolpath of a sliced G-code file for the 3D view, the check of a sliced file before printing,
// counting a model's parts and splitting it into one file per part, repairing a model into a closed solid,
// cutting a placed model in two, exporting a build plate as one STL, storing and reading 3D print project
// files, and drawing the preview picture of an STL file.
#include "commands/models3d.gen.h"
#include "model/cut.h"
#include "model/mesh_geometry.h"
#include "model/plate.h"
#include "model/print3d_project.h"
#include "model/repair.h"
#include "model/split.h"
#include "model/toolpath.h"

namespace quorvex::commands {

Result<model::CutModelResult> cut_model(CutModelArgs args) {
    return model::cut_model(args.file_path, args.matrix, args.height_mm, args.out_dir);
}

Result<model::PlateExportResult> export_plate_stl(ExportPlateStlArgs args) {
    return model::export_plate_stl(args.objects, args.out_path);
}

Status save_print3d_project(SavePrint3dProjectArgs args) {
    return model::save_print3d_project(args.path, args.json);
}

Result<std::string> load_print3d_project(LoadPrint3dProjectArgs args) {
    return model::load_print3d_project(args.path);
}

Result<model::StlPreview> render_stl_preview(model::ModelService& service, RenderStlPreviewArgs args) {
    return service.render_stl_preview(args.file_path, args.size_px);
}

Result<model::StlInspection> inspect_stl(model::ModelService& service, InspectStlArgs args) {
    return service.inspect_stl(args.file_path);
}

Result<std::vector<std::uint8_t>> load_gcode_toolpath(LoadGcodeToolpathArgs args) {
    return model::load_gcode_toolpath_buffer(args.file_path);
}

Result<std::vector<std::uint8_t>> load_mesh_geometry(LoadMeshGeometryArgs args) {
    return model::load_mesh_geometry_buffer(args.file_path);
}

Result<protocol::GcodeInspectionReport> inspect_sliced_gcode(model::ModelService& service,
                                                             InspectSlicedGcodeArgs args) {
    return service.inspect_sliced_gcode(args.file_path, args.build_volume);
}

Result<std::uint64_t> model_part_count(ModelPartCountArgs args) {
    return model::count_model_parts(args.file_path);
}

Result<model::RepairModelResult> repair_model(RepairModelArgs args) {
    return model::repair_model_file(args.file_path, args.out_dir);
}

Result<std::vector<std::string>> split_model(SplitModelArgs args) {
    return model::split_model_file(args.file_path, args.out_dir);
}

}  // namespace quorvex::commands
