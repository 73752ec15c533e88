#pragma once
// Reading a whole outside file into memory under a size cap, and the name that stands for a file
// in messages and reports. Used by the loaders of 3D models, print projects and G-code.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace quorvex {

// The whole file at `path` (links followed) as bytes. Refuses, as invalid input naming `path`, a
// path that cannot be read, that is not a regular file, an empty file and one above `cap` bytes
// (before reading any of it); `noun` names the content in those texts ("mesh", "G-code").
Result<std::string> read_file_bounded(const std::string& path, std::uint64_t cap, std::string_view noun);

// The path's last component ("model.stl" for "/a/b/model.stl", "b" for "a/b/" and "a/b/."), or
// the whole path when it has none ("/", ".", "a/..", the empty path); invalid UTF-8 becomes U+FFFD.
std::string display_file_name(std::string_view path);

}  // namespace quorvex
