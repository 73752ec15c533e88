// The G-code walker with toolpath collection on, over any text: it must never crash, and what it
// collects must keep its shape and its caps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "protocol/gcode3d.h"

using namespace quorvex;
using namespace quorvex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes pick the caps: none, or a few lines or bytes.
    const std::uint64_t line_cap = data[0] < 128 ? no_gcode_cap : data[0] - 128U;
    const std::uint64_t byte_cap = data[1] < 128 ? no_gcode_cap : std::uint64_t{data[1]} * 8U;
    // The callers hand the walker valid UTF-8, as here.
    const std::string text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));

    GcodeWalkState state;
    state.toolpath.emplace().reserve_for(text);
    const GcodeWalkResult result = parse_gcode_toolpath(state, text, line_cap, byte_cap);
    record_gcode_comment(state, text, GcodeCommentRegion::Tail, std::nullopt);

    const GcodeToolpath& path = *state.toolpath;
    if (path.segment_ends.size() != 6 * path.segment_kinds.size()) std::abort();
    if (path.segment_count() > max_toolpath_segments || path.feature_names.size() > max_toolpath_features)
        std::abort();
    for (const std::uint8_t kind : path.segment_kinds) {
        if (kind > path.feature_names.size()) std::abort();
    }
    for (const float f : path.segment_ends) {
        if (!std::isfinite(f)) std::abort();
    }
    if (state.z_heights.size() > max_z_heights || state.settings.size() > max_settings ||
        state.unrecognised_samples.size() > max_unrecognised_samples) {
        std::abort();
    }
    if (result.bytes_consumed > text.size() || result.lines_consumed > line_cap) std::abort();
    if (state.arc_moves + state.curve_moves > state.moves) std::abort();
    return 0;
}
