// The 3D model commands: the toolpath of a sliced G-code file for the 3D view.
#include "commands/models3d.gen.h"
#include "model/toolpath.h"

namespace quorvex::commands {

Result<std::vector<std::uint8_t>> load_gcode_toolpath(LoadGcodeToolpathArgs args) {
    return model::load_gcode_toolpath_buffer(args.file_path);
}

}  // namespace quorvex::commands
