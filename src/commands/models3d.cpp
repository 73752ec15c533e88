// The 3D model commands: cutting a placed model in two, a model's triangles and the report on a mesh file for
// the 3D plate, the toolpath of a sliced G-code file for the 3D view, and the check of a sliced file before
// printing.
#include "commands/models3d.gen.h"
#include "model/cut.h"
#include "model/mesh_geometry.h"
#include "model/toolpath.h"

namespace quorvex::commands {

Result<model::CutModelResult> cut_model(CutModelArgs args) {
    return model::cut_model(args.file_path, args.matrix, args.height_mm, args.out_dir);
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

}  // namespace quorvex::commands
