#pragma once
// The one way to read a whole file. The file is opened without blocking and checked before a
// byte is read: a folder is refused with the system's "Is a directory" error, and a FIFO, socket
// or device (which could block or never end) with "… is not a regular file". A limit refuses a
// file past it from its size, before reading it whole, and again if it grows while being read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/unique_fd.h"

namespace quorvex {

struct ReadLimit {
    std::uint64_t bytes;
    AppError refusal;  // the reply for a larger file
};

// An open regular file and its size when opened.
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens `path` for reading only if it is a regular file (links followed).
Result<OpenedFile> open_regular_file(const std::filesystem::path& path);

Result<std::string> read_file_text(const std::filesystem::path& path, const std::optional<ReadLimit>& limit = {});
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  const std::optional<ReadLimit>& limit = {});

}  // namespace quorvex
