#pragma once
// How the 3D commands name the files they write beside nothing that exists: the source file's stem
// and the first of 99 numbered sets whose names are all free in the chosen folder.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace quorvex::model {

inline constexpr std::size_t max_output_sets = 99;

// The file name of `path` without its last extension: ".hidden" stays whole, "archive.tar.stl"
// gives "archive.tar"; "model" when the path has no file name. Invalid UTF-8 becomes U+FFFD.
std::string output_file_stem(std::string_view path);

// Refuses with "{folder} is not a folder; nothing was written." unless `folder` is a folder,
// following links; the commands ask this before they read anything.
Status check_output_folder(const std::string& folder);

// "" for set 1, " {k}" for set k from 2 on.
std::string output_set_suffix(std::size_t set);

// The paths in `folder` of the first set k (1 to 99) none of whose names exists, following links;
// `names` gives a set's file names from its suffix. Refuses with "{folder_text} already holds 99
// sets of files with these names; choose another folder." when all are taken. The files are
// created exclusively afterwards, so a name taken in between is refused, never overwritten.
Result<std::vector<std::string>> choose_output_set(
    const std::string& folder, const std::function<std::vector<std::string>(std::string_view)>& names,
    std::string_view folder_text);

}  // namespace quorvex::model
