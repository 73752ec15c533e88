// The inspection of a sliced file from any bytes taken as its head and its tail: it must never
// crash, its JSON must read back, and it must never say FITS for a file it did not walk whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/utf8.h"
#include "protocol/gcode3d_inspect.h"

using namespace quorvex;
using namespace quorvex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte splits the rest into head and tail; the second says whether a tail was read.
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t split = rest.size() * data[0] / 255;
    const bool large = data[1] & 1;
    GcodeFileText text;
    text.head = lossy_utf8(rest.substr(0, split));
    if (large) text.tail = lossy_utf8(rest.substr(split));
    text.file_bytes = large ? gcode_head_cap + gcode_tail_window + 1 : text.head.size();
    const GcodeInspectionReport report =
        inspect_gcode_text("f", "f", text, BuildVolumeMm{-1000, 1000, -1000, 1000, -1000, 1000});
    if (report.fit.verdict == FitVerdict::Fits && report.inspection.coverage.truncated) std::abort();
    const std::string json = serialize_gcode_inspection_report(report);
    if (!json::Value::accept(json)) std::abort();
    return 0;
}
