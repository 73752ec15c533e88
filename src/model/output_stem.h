#pragma once
// The stem every file a 3D tool writes next to a model is named from.
#include <string>
#include <string_view>

namespace quorvex::model {

// The model file's name without its last extension ("boat.final" for "/m/boat.final.stl",
// "part" for "/m/part.", ".hidden" for "/m/.hidden"), as text with invalid UTF-8 replaced;
// "model" when the path has no file name ("/", "a/..").
std::string output_file_stem(std::string_view model_path);

}  // namespace quorvex::model
