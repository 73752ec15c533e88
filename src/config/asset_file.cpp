#include "config/asset_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/file_read.h"
#include "base/unique_fd.h"
#include "config/app_config.h"

namespace quorvex::config {
namespace {

AppError outside(const std::filesystem::path& path) {
    return AppError::invalid_input("asset protocol not configured to allow the path: " + path.string());
}

// The scope with each folder resolved through its links, so that it compares with the real path
// of an opened file.
std::vector<std::string> real_scope(const std::vector<std::string>& scope) {
    std::vector<std::string> out;
    for (const auto& pattern : scope) {
        std::filesystem::path root(pattern);
        if (root.filename() != "**") continue;
        std::error_code ec;
        auto real = std::filesystem::weakly_canonical(root.parent_path(), ec);
        if (ec) continue;
        out.push_back((real / "**").string());
    }
    return out;
}

}  // namespace

Result<std::string> read_scoped_asset(const std::vector<std::string>& scope,
                                      const std::filesystem::path& path) {
    if (!path.is_absolute()) return fail(outside(path));
    for (const auto& part : path) {
        if (part == "..") return fail(outside(path));
    }
    if (!asset_scope_allows(scope, path)) return fail(outside(path));

    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return fail(AppError::not_found("file not found: " + path.string()));
        return fail(AppError::io_errno(errno));
    }
    // Where the opened file really is, links resolved: a link inside the scope may point out of it,
    // and the check must hold for the file actually read, not for a name that could change after.
    char real[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    const ssize_t n = ::readlink(self.c_str(), real, sizeof real - 1);
    if (n <= 0) return fail(AppError::io_errno(errno));
    real[n] = '\0';
    if (!asset_scope_allows(real_scope(scope), std::filesystem::path(real))) return fail(outside(path));

    auto body = read_opened_file(std::move(fd));
    if (body) return std::move(*body);
    switch (body.error().kind) {
        case FileReadError::Kind::Folder:
        case FileReadError::Kind::NotRegular:
            return fail(AppError::not_found("not a file: " + path.string()));
        default:
            return fail(AppError::io_errno(body.error().error));
    }
}

}  // namespace quorvex::config
