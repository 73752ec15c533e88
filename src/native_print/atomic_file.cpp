#include "native_print/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/unique_fd.h"

namespace quorvex::native_print {

namespace {

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Status write_file_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int raw = ::mkstemp(temp.data());
    if (raw < 0) return fail(AppError::io_errno(errno));
    int fd = raw;
    // Removes the temporary file (closing it first while still open) and reports `err`.
    auto discard = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fail(AppError::io_errno(err));
    };
    // mkstemp makes the file private; give it the mode a replaced file had, or an ordinary one.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return discard(errno);
    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        ::unlink(temp.c_str());
        return written;
    }
    if (::fsync(fd) != 0) return discard(errno);
    const int closing = std::exchange(fd, -1);
    if (::close(closing) != 0) return discard(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename is done; a folder that cannot be synced leaves the new file in place.
    if (dir.get() >= 0 && ::fsync(dir.get()) != 0) return fail(AppError::io_errno(errno));
    return {};
}

}  // namespace quorvex::native_print
