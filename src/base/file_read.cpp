#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex {
namespace {

using Kind = FileReadError::Kind;

tl::unexpected<FileReadError> failed(Kind kind, int error = 0, std::uint64_t size = 0) {
    return tl::unexpected(FileReadError{kind, error, size});
}

// What `st` says of a file that is to be read, if it is not a regular file.
std::optional<Kind> not_a_file(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (!S_ISREG(st.st_mode)) return Kind::NotRegular;
    return std::nullopt;
}

// Checks an open descriptor and makes its reads blocking again.
FileRead<std::uint64_t> check_opened(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(Kind::Open, errno);
    if (auto kind = not_a_file(st)) return failed(*kind);
    // Reads from here on may block as usual (a file on a slow disk is still a file).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return static_cast<std::uint64_t>(st.st_size);
}

// Looks at the path, then opens it: a device or FIFO is refused without being opened (opening
// some devices acts on them). The opened file is checked again, since the path may have been
// swapped between the two looks.
FileRead<OpenedFile> open_checked(const std::filesystem::path& path, std::optional<std::uint64_t> cap) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed(Kind::Open, errno);
    if (auto kind = not_a_file(st)) return failed(*kind);
    if (cap && static_cast<std::uint64_t>(st.st_size) > *cap) {
        return failed(Kind::TooLarge, 0, static_cast<std::uint64_t>(st.st_size));
    }
    // O_NONBLOCK: should a FIFO have taken the file's place, opening it must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return failed(Kind::Open, errno);
    auto size = check_opened(fd.get());
    if (!size) return tl::unexpected(size.error());
    return OpenedFile{std::move(fd), *size};
}

// With `on_read`, each read is at most this long and handed over at once, while in the cache.
constexpr std::size_t watched_read_bytes = std::size_t{256} * 1024;

// Reads to the end, never holding more than one byte past the cap: a file that grows while it is
// read is refused like one that was too large from the start.
template <typename Buffer>
FileRead<Buffer> read_to_end(int fd, std::uint64_t size, std::optional<std::uint64_t> cap,
                             const std::function<void(std::string_view)>* on_read = nullptr) {
    if (cap && size > *cap) return failed(Kind::TooLarge, 0, size);
    Buffer out;
    out.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    const auto hand_over = [&](std::size_t n) {
        if (on_read) (*on_read)(std::string_view(reinterpret_cast<const char*>(out.data()) + got, n));
        got += n;
    };
    for (;;) {
        if (got == out.size()) {
            if (cap && got > *cap) return failed(Kind::TooLarge, 0, got);
            // Full at the size the file had: look for more through a small read first, so that a
            // file that did not grow is never copied into a larger buffer (twice its size at peak).
            char probe[4096];
            ssize_t more = 0;
            do {
                more = ::read(fd, probe, sizeof probe);
            } while (more < 0 && errno == EINTR);
            if (more < 0) return failed(Kind::Read, errno);
            if (more == 0) break;
            out.insert(out.end(), probe, probe + more);
            hand_over(static_cast<std::size_t>(more));
            if (cap && got > *cap) return failed(Kind::TooLarge, 0, got);
            std::uint64_t next = got + 65536;
            if (cap) next = std::min<std::uint64_t>(next, *cap + 1);
            out.resize(static_cast<std::size_t>(next));
        }
        std::size_t want = out.size() - got;
        if (on_read) want = std::min(want, watched_read_bytes);
        const ssize_t n = ::read(fd, out.data() + got, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(Kind::Read, errno);
        }
        if (n == 0) break;
        hand_over(static_cast<std::size_t>(n));
    }
    if (cap && got > *cap) return failed(Kind::TooLarge, 0, got);
    out.resize(got);
    return out;
}

template <typename Buffer>
FileRead<Buffer> read_path(const std::filesystem::path& path, std::optional<std::uint64_t> cap) {
    auto file = open_checked(path, cap);
    if (!file) return tl::unexpected(file.error());
    return read_to_end<Buffer>(file->fd.get(), file->size, cap);
}

template <typename Buffer>
Result<Buffer> read_with_limit(const std::filesystem::path& path, const std::optional<ReadLimit>& limit) {
    const std::optional<std::uint64_t> cap = limit ? std::optional(limit->bytes) : std::nullopt;
    auto read = read_path<Buffer>(path, cap);
    if (!read) return fail(file_read_error(path, read.error(), limit ? limit->refusal : AppError::io("")));
    return std::move(*read);
}

}  // namespace

FileRead<std::string> read_whole_file(const std::filesystem::path& path, std::optional<std::uint64_t> cap) {
    return read_path<std::string>(path, cap);
}

FileRead<std::string> read_whole_file(const std::filesystem::path& path, std::optional<std::uint64_t> cap,
                                      const std::function<void(std::string_view)>& on_read) {
    auto file = open_checked(path, cap);
    if (!file) return tl::unexpected(file.error());
    return read_to_end<std::string>(file->fd.get(), file->size, cap, &on_read);
}

FileRead<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path,
                                                          std::optional<std::uint64_t> cap) {
    return read_path<std::vector<std::uint8_t>>(path, cap);
}

FileRead<std::string> read_opened_file(UniqueFd fd, std::optional<std::uint64_t> cap) {
    auto size = check_opened(fd.get());
    if (!size) return tl::unexpected(size.error());
    return read_to_end<std::string>(fd.get(), *size, cap);
}

Result<OpenedFile> open_regular_file(const std::filesystem::path& path) {
    auto file = open_checked(path, std::nullopt);
    if (!file) return fail(file_read_error(path, file.error(), AppError::io("")));
    return std::move(*file);
}

AppError file_read_error(const std::filesystem::path& path, const FileReadError& error,
                         const AppError& too_large) {
    switch (error.kind) {
        case Kind::Open:
        case Kind::Read:
            return AppError::io_errno(error.error);
        case Kind::Folder:
            return AppError::io_errno(EISDIR);
        case Kind::NotRegular:
            return AppError::io(fmt::format("{} is not a regular file", path.string()));
        case Kind::TooLarge:
            return too_large;
    }
    return AppError::io_errno(EIO);
}

Result<std::string> read_file_text(const std::filesystem::path& path, const std::optional<ReadLimit>& limit) {
    return read_with_limit<std::string>(path, limit);
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  const std::optional<ReadLimit>& limit) {
    return read_with_limit<std::vector<std::uint8_t>>(path, limit);
}

Result<std::string> read_file_bounded(const std::string& path, std::uint64_t cap, std::string_view noun) {
    auto bytes = read_whole_file(path, cap);
    if (!bytes) {
        const FileReadError& e = bytes.error();
        switch (e.kind) {
            case Kind::Open:
            case Kind::Read:
                return fail(AppError::invalid_input(
                    fmt::format("Cannot read {}: {}", path, std::generic_category().message(e.error))));
            case Kind::Folder:
            case Kind::NotRegular:
                return fail(AppError::invalid_input(
                    fmt::format("{} is not a file, so there is no {} to read.", path, noun)));
            case Kind::TooLarge:
                return fail(AppError::invalid_input(
                    fmt::format("{} is {} bytes, past the {}-byte limit this app will read into memory for a "
                                "{}. The limit is a responsiveness policy of this app, not a property of the "
                                "format; nothing was read.",
                                path, e.size, cap, noun)));
        }
    }
    if (bytes->empty()) {
        return fail(AppError::invalid_input(fmt::format("{} is empty — there is no {} in it.", path, noun)));
    }
    return std::move(*bytes);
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
