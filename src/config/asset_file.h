#pragma once
// Reading a data-folder file for the page (the desktop shell's "asset:" scheme and the loopback
// shell's GET /asset/): one check for both shells, so that a path the page names cannot reach
// beyond the asset scope by "..", by a symbolic link or by naming something that is not a file.
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.h"

namespace quorvex::config {

// The bytes of the regular file at `path` (absolute, as the page named it). Refused with
// InvalidInput when the path is relative, has a ".." part, lies outside `scope`, or resolves
// (through links, after opening) to a file outside the scope's real folders; NotFound when
// nothing is there or it is not a regular file.
Result<std::string> read_scoped_asset(const std::vector<std::string>& scope,
                                      const std::filesystem::path& path);

}  // namespace quorvex::config
