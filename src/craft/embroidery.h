#pragma once
// Reading an embroidery file from disk for its inspection: the file is looked at before it is
// read, held to the stitch-file cap and never changed. The inspection itself is protocol/dst.
#include <string>

#include "base/app_error.h"
#include "protocol/dst.h"

namespace quorvex::craft {

// The report on the DST file at `path` (links followed); every refusal is invalid input that
// names the path or the size. Memory: the file, read whole within the cap, and its inspection's
// (under one and a half times the file, see `inspect_dst_bytes`).
Result<protocol::StitchFileReport> inspect_dst_file(const std::string& path);

}  // namespace quorvex::craft
