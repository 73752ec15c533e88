#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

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

}  // namespace quorvex::platform
