// The DST embroidery reader over any bytes: it must never crash, its counts must hold together
// (no more records decoded than the file holds, one block per colour change plus the first, the
// block counts summing to the stitches), the preview must stay bounded and its JSON read back.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <span>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "protocol/dst.h"

using namespace quorvex;
using namespace quorvex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto report = inspect_dst_bytes("f.dst", std::span<const std::uint8_t>(data, size));
    if (!report) return 0;
    const DecodedStitches& d = report->decoded;
    const std::uint64_t records = (size - dst_header_bytes) / 3;
    const std::uint64_t decoded =
        std::uint64_t{d.measured_stitches} + d.jumps + d.measured_colour_changes + d.invalid_records;
    if (decoded > records) std::abort();
    if (d.block_stitch_counts.size() != std::size_t{d.measured_colour_changes} + 1) std::abort();
    if (std::accumulate(d.block_stitch_counts.begin(), d.block_stitch_counts.end(), std::uint64_t{0}) !=
        d.measured_stitches) {
        std::abort();
    }
    if (d.long_jumps > d.jumps || d.trim_candidates > d.jumps) std::abort();
    if (d.points.size() > 3 * dst_preview_points) std::abort();
    if (!json::Value::accept(json::to_text(*report))) std::abort();
    return 0;
}
