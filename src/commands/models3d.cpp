// The 3D model commands: the toolpath of a sliced G-code file for the 3D view.
#include <exception>

#include <fmt/format.h>

#include "commands/models3d.gen.h"
#include "model/toolpath.h"

namespace quorvex::commands {

Result<std::vector<std::uint8_t>> load_gcode_toolpath(LoadGcodeToolpathArgs args) {
    // This command names its own failure ("G-code reader failed: {}") instead of the
    // dispatcher's "{what} worker failed: {}".
    try {
        return model::load_gcode_toolpath_buffer(args.file_path);
    } catch (const std::exception& e) {
        return fail(AppError::message(fmt::format("G-code reader failed: task panicked: {}", e.what())));
    } catch (...) {
        return fail(AppError::message("G-code reader failed: task panicked"));
    }
}

}  // namespace quorvex::commands
