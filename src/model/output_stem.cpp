/*
 * Takes the stem from `std::filesystem::path`, which splits names by its own rules.
 */
#include "model/output_stem.h"

#include <filesystem>

#include "base/utf8.h"

namespace quorvex::model {

std::string output_file_stem(std::string_view model_path) {
    const std::filesystem::path name = std::filesystem::path(model_path).filename();
    // "/m/" ends in a slash, so its filename is empty.
    if (name.empty() || name == "." || name == "..") return "model";
    return lossy_utf8(name.stem().native());
}

}  // namespace quorvex::model
