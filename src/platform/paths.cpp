#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace quorvex::platform {

Result<std::filesystem::path> data_root() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (!home || !*home) return fail(AppError::io("no home directory to keep the application data in"));
    return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> app_data_dir() {
    auto root = data_root();
    if (!root) return root;
    return *root / std::string(bundle_identifier);
}

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    return std::nullopt;
}

Result<std::filesystem::path> documents_dir() {
    auto home = home_dir();
    if (!home) return fail(AppError::message("Could not locate the Documents folder: unknown path"));
    auto folder = *home / "Documents";
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    // create_directory succeeds quietly on a folder already there; a file in the way is not one.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return fail(AppError::io(fmt::format("Could not make the Documents folder {}: {}", folder.string(),
                                             ec ? ec.message() : "it is not a folder")));
    }
    return folder;
}

}  // namespace quorvex::platform
