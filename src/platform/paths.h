#pragma once
// The path resolver standing in for the desktop's per-user application data folder:
// $XDG_DATA_HOME, else ~/.local/share.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/app_error.h"

namespace quorvex::platform {

inline constexpr std::string_view bundle_identifier = "com.quorvex.redozuvizera";

// The folder that holds every application's data folder.
Result<std::filesystem::path> data_root();
// data_root()/<bundle identifier>.
Result<std::filesystem::path> app_data_dir();

// The user's home folder: $HOME, when set and not empty.
std::optional<std::filesystem::path> home_dir();

// The user's Documents folder, "Documents" in the home folder, made when it is missing so that
// a file offered there can be written. Fails with the plain message "Could not locate the
// Documents folder: unknown path" without a home folder, and says why when it cannot be made.
Result<std::filesystem::path> documents_dir();

}  // namespace quorvex::platform
