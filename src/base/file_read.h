#pragma once
// The one way to read a whole file. The path is looked at before it is opened and the opened
// file again before a byte is read: a folder, a FIFO, a socket or a device (which could block,
// never end, or act on being opened) is refused. A cap refuses a file past it from its size,
// before reading it whole, and again if it grows while being read. Callers that word their own
// refusals take the `FileReadError`; the others take one of the `AppError` forms below.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "base/unique_fd.h"

namespace quorvex {

// Why a whole-file read failed.
struct FileReadError {
    enum class Kind {
        Open,        // the path cannot be looked at or opened (`error` is the errno)
        Folder,      // it is a folder
        NotRegular,  // a FIFO, socket or device
        TooLarge,    // past the cap (`size`: its size, or the bytes read when it grew past it)
        Read,        // a read failed (`error` is the errno)
    };
    Kind kind = Kind::Open;
    int error = 0;
    std::uint64_t size = 0;
};

template <typename T>
using FileRead = tl::expected<T, FileReadError>;

// The whole regular file at `path` (links followed), at most `cap` bytes when a cap is given.
FileRead<std::string> read_whole_file(const std::filesystem::path& path,
                                      std::optional<std::uint64_t> cap = {});
FileRead<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path,
                                                          std::optional<std::uint64_t> cap = {});
// The same, handing each stretch read to `on_read` as it arrives, while it is still in the cache
// (a check of the text then costs no second pass over memory).
FileRead<std::string> read_whole_file(const std::filesystem::path& path, std::optional<std::uint64_t> cap,
                                      const std::function<void(std::string_view)>& on_read);
// The same for a file the caller has opened itself (and checked, for example, where it leads).
FileRead<std::string> read_opened_file(UniqueFd fd, std::optional<std::uint64_t> cap = {});

// An open regular file and its size when opened.
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens `path` for reading only if it is a regular file (links followed); refuses as
// `file_read_error` words it.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path);

// The plain texts of a failed read: the system's error ("Is a directory" for a folder) as an
// I/O error, "<path> is not a regular file" for the rest; `too_large` for a file past the cap.
AppError file_read_error(const std::filesystem::path& path, const FileReadError& error,
                         const AppError& too_large);

struct ReadLimit {
    std::uint64_t bytes;
    AppError refusal;  // the reply for a larger file
};

// The whole file with `file_read_error`'s texts.
Result<std::string> read_file_text(const std::filesystem::path& path,
                                   const std::optional<ReadLimit>& limit = {});
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  const std::optional<ReadLimit>& limit = {});

// The whole outside file at `path` as bytes, for the loaders of 3D models, print projects and
// G-code. Refuses, as invalid input naming `path`, a path that cannot be read, that is not a
// regular file, an empty file and one above `cap` bytes (before reading any of it); `noun` names
// the content in those texts ("mesh", "G-code").
Result<std::string> read_file_bounded(const std::string& path, std::uint64_t cap, std::string_view noun);

// The name that stands for a file in messages and reports: the path's last component
// ("model.stl" for "/a/b/model.stl", "b" for "a/b/" and "a/b/."), or the whole path when it has
// none ("/", ".", "a/..", the empty path); invalid UTF-8 becomes U+FFFD.
std::string display_file_name(std::string_view path);

}  // namespace quorvex
