#pragma once
// Checking a sliced G-code file before printing: the file is walked in pieces within the walk's
// caps (memory stays bounded by the pieces and the walk state's own caps, whatever the file's
// length), and when the walk stops before the end its last 256 KiB are read for comments only;
// `ModelService` writes each report's transport entry.
#include <optional>
#include <string>

#include "base/app_error.h"
#include "protocol/gcode3d_inspect.h"

namespace quorvex::model {

// The bytes read from the file at a time.
inline constexpr std::uint64_t gcode_inspect_read_block = 1'048'576;

// The report of the file at `path`; no transport entry. The text is decoded as UTF-8 with
// invalid sequences replaced. Refuses, as invalid input, a path that cannot be looked at or read,
// one that is not a regular file, an empty file, and a file that ends before the bytes its size
// promised were read.
Result<protocol::GcodeInspectionReport> inspect_gcode_file(
    const std::string& path, const std::optional<protocol::BuildVolumeMm>& volume);

}  // namespace quorvex::model
