#pragma once
// Reading an SVG drawing the user picked for the cutting canvas: only an absolute path to a
// regular ".svg" file of at most 20 MiB of UTF-8 text is read, and its text is handed back as it
// is. Parsing the drawing is the front end's work.
#include <cstdint>
#include <string>

#include "base/app_error.h"

namespace quorvex::craft {

inline constexpr std::uint64_t svg_import_limit = 20971520;

// The whole text of the file at `path` (links followed); every refusal names the path as given.
// Memory: the text alone, at most the 20 MiB limit; it is checked as UTF-8 while it is read.
Result<std::string> read_svg_import(const std::string& path);

}  // namespace quorvex::craft
