#pragma once
// Stream and probe files are replaced whole through the program's atomic writer: a stream file
// left half-written could later be sent to a printer as it is.
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/app_error.h"

namespace quorvex::native_print {

// Replaces `target` (created when absent) with `bytes`. An I/O error carries the system's
// message; on failure the target is untouched and no temporary file is left.
Status write_file_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace quorvex::native_print
