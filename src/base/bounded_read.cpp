#include "base/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "base/utf8.h"

namespace quorvex {
namespace {

AppError cannot_read(const std::string& path, int err) {
    return AppError::invalid_input(fmt::format("Cannot read {}: {}", path, std::generic_category().message(err)));
}

AppError too_large(const std::string& path, std::uint64_t size, std::uint64_t cap, std::string_view noun) {
    return AppError::invalid_input(
        fmt::format("{} is {} bytes, past the {}-byte limit this app will read into memory for a {}. The limit is a "
                    "responsiveness policy of this app, not a property of the format; nothing was read.",
                    path, size, cap, noun));
}

}  // namespace

Result<std::string> read_file_bounded(const std::string& path, std::uint64_t cap, std::string_view noun) {
    // Every check runs on the metadata before the file is opened, so a folder, a FIFO or an
    // oversized file is refused without a byte being read (or a reader blocking on a FIFO).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(st.st_mode)) {
        return fail(AppError::invalid_input(fmt::format("{} is not a file, so there is no {} to read.", path, noun)));
    }
    if (st.st_size == 0) {
        return fail(AppError::invalid_input(fmt::format("{} is empty — there is no {} in it.", path, noun)));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > cap) return fail(too_large(path, size, cap, noun));

    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(cannot_read(path, errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(opened.st_mode)) {
        // Swapped for something else between the two looks.
        return fail(AppError::invalid_input(fmt::format("{} is not a file, so there is no {} to read.", path, noun)));
    }
    // Read to the end, never holding more than the cap: a file that grows while it is read is
    // refused like one that was too large from the start.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(opened.st_size), cap)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > cap) return fail(too_large(path, bytes.size(), cap, noun));
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap + 1, bytes.size() + 65536)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(cannot_read(path, errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > cap) return fail(too_large(path, filled, cap, noun));
    bytes.resize(filled);
    return bytes;
}

std::string display_file_name(std::string_view path) {
    // The last component, with repeated separators and "." components (other than a leading
    // one) dropped; a path ending in ".." or made only of the root or "." has no file name.
    std::string_view last;
    std::size_t i = 0;
    bool first = true;
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view component = path.substr(i, end - i);
        if (!component.empty() && (component != "." || (first && i == 0))) last = component;
        first = false;
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    if (last.empty() || last == "." || last == "..") return lossy_utf8(path);
    return lossy_utf8(last);
}

}  // namespace quorvex
