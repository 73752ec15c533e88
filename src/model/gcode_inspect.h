#pragma once
// Checking a sliced G-code file before printing: the file is read within fixed caps (its first
// 16 MiB, and for a larger file its last 256 KiB for comments only) and inspected;
// `ModelService` writes each report's transport entry.
#include <optional>
#include <string>

#include "base/app_error.h"
#include "protocol/gcode3d_inspect.h"

namespace quorvex::model {

// The head (and, past the head cap and the tail window together, the tail) of the file at `path`,
// decoded as UTF-8 with invalid sequences replaced. Refuses, as invalid input, a path that cannot
// be looked at or read, one that is not a regular file, an empty file, and a file that ends before
// the bytes its size promised were read.
Result<protocol::GcodeFileText> read_gcode_head_and_tail(const std::string& path);

// The report of the file at `path`; no transport entry.
Result<protocol::GcodeInspectionReport> inspect_gcode_file(const std::string& path,
                                                           const std::optional<protocol::BuildVolumeMm>& volume);

}  // namespace quorvex::model
