#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace quorvex {
namespace {

template <typename Buffer>
Result<Buffer> read_whole(const std::filesystem::path& path, const std::optional<ReadLimit>& limit) {
    auto file = open_regular_file(path);
    if (!file) return fail(file.error());
    if (limit && file->size > limit->bytes) return fail(limit->refusal);
    Buffer out;
    out.resize(static_cast<std::size_t>(file->size));
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file may have grown since it was opened; read on in steps, within the limit.
            if (limit && got >= limit->bytes) {
                char probe = 0;
                ssize_t more = 0;
                do {
                    more = ::read(file->fd.get(), &probe, 1);
                } while (more < 0 && errno == EINTR);
                if (more < 0) return fail(AppError::io_errno(errno));
                if (more == 0) break;
                return fail(limit->refusal);
            }
            out.resize(got + 65536);
        }
        const ssize_t n = ::read(file->fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io_errno(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (limit && got > limit->bytes) return fail(limit->refusal);
    }
    out.resize(got);
    return out;
}

}  // namespace

Result<OpenedFile> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one; regular files ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return fail(AppError::io_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
    if (S_ISDIR(st.st_mode)) return fail(AppError::io_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(AppError::io(fmt::format("{} is not a regular file", path.string())));
    // Reads from here on may block as usual (a file on a slow disk is still a file).
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

Result<std::string> read_file_text(const std::filesystem::path& path, const std::optional<ReadLimit>& limit) {
    return read_whole<std::string>(path, limit);
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  const std::optional<ReadLimit>& limit) {
    return read_whole<std::vector<std::uint8_t>>(path, limit);
}

}  // namespace quorvex
