#include "model/gcode_inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/unique_fd.h"
#include "model/toolpath.h"

namespace quorvex::model {

namespace {

AppError cannot_read(const std::string& path, int error) {
    return AppError::invalid_input(fmt::format("Cannot read {}: {}", path, std::strerror(error)));
}

// Exactly `length` bytes at `offset`; a short read is the file shrinking under us.
Result<std::string> read_exactly(int fd, const std::string& path, std::uint64_t offset, std::uint64_t length) {
    std::string bytes(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(cannot_read(path, errno));
        }
        if (n == 0) {
            return fail(AppError::invalid_input(
                fmt::format("Cannot read {}: the file ended after {} of {} bytes", path, offset + done, offset + length)));
        }
        done += static_cast<std::uint64_t>(n);
    }
    return bytes;
}

}  // namespace

Result<protocol::GcodeFileText> read_gcode_head_and_tail(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(st.st_mode)) {
        return fail(AppError::invalid_input(fmt::format("{} is not a file, so there is no G-code to read.", path)));
    }
    if (st.st_size == 0) {
        return fail(AppError::invalid_input(fmt::format("{} is empty — there is no G-code in it.", path)));
    }
    // Non-blocking, so that a FIFO put in the file's place after the look cannot hold the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail(cannot_read(path, errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(opened.st_mode)) {
        return fail(AppError::invalid_input(fmt::format("{} is not a file, so there is no G-code to read.", path)));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    protocol::GcodeFileText text;
    text.file_bytes = size;
    auto head = read_exactly(fd.get(), path, 0, std::min(size, protocol::gcode_head_cap));
    if (!head) return fail(std::move(head.error()));
    if (size > protocol::gcode_head_cap + protocol::gcode_tail_window) {
        auto tail = read_exactly(fd.get(), path, size - protocol::gcode_tail_window, protocol::gcode_tail_window);
        if (!tail) return fail(std::move(tail.error()));
        text.tail = gcode_text_from_bytes(std::move(*tail));
    }
    text.head = gcode_text_from_bytes(std::move(*head));
    return text;
}

Result<protocol::GcodeInspectionReport> inspect_gcode_file(const std::string& path,
                                                           const std::optional<protocol::BuildVolumeMm>& volume) {
    auto text = read_gcode_head_and_tail(path);
    if (!text) return fail(std::move(text.error()));
    return protocol::inspect_gcode_text(path, display_file_name(path), *text, volume);
}

}  // namespace quorvex::model
