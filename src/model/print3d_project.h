#pragma once
// 3D print project files (".quorvex3d"): the front end's plate document stored as the text it
// passed, byte for byte, and read back as text. Only the name, the size and (on saving) that the
// text is one JSON value are checked; no field of the document is read here. Holds no lock.
// The check builds no tree: saving holds the text and one node per level of nesting beside it.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace quorvex::model {

// Both ways, a project is at most this many bytes.
inline constexpr std::uint64_t max_print3d_project_bytes = 4'194'304;
// Arrays and objects nested deeper than this are refused on saving.
inline constexpr int max_print3d_project_depth = 127;

// The path when its name ends in ".quorvex3d" (ASCII letters in any case); otherwise invalid input.
Result<std::string> check_print3d_project_path(const std::string& path);

// Stores `json` at `path` through the atomic writer, replacing a project there (through a
// symbolic link, the file it names) only by a complete new one. Refuses a wrong name, a text over
// the limit and one that is not one JSON value within the nesting limit before writing anything;
// a failed write answers "Could not save {path}: {error}" and leaves the earlier file whole.
Status save_print3d_project(const std::string& path, std::string_view json);

// The project's text, which must be UTF-8; it is not parsed.
Result<std::string> load_print3d_project(const std::string& path);

}  // namespace quorvex::model
