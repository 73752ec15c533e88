#pragma once
// The toolpath of a sliced G-code file for the 3D view, as one compact little-endian buffer:
//   N (u32 segments) | H (u32 header bytes) | 24·N bytes of f32 segment ends (start x, y, z,
//   end x, y, z in mm) | N kind bytes (0 travel, k ≥ 1 feature k) | H bytes of compact JSON
//   {"arcMoves":…,"capped":…,"features":[…]}.
// Built on the calling (worker) thread; nothing is shared.
#include <cstdint>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "protocol/gcode3d.h"

namespace quorvex::model {

// Files above this are refused before they are read.
inline constexpr std::uint64_t max_gcode_file_bytes = 268'435'456;

// The header text: the arc-move count, the toolpath's capped flag, its feature names and, for a
// file that marks its layers, the first segment of its first layer.
std::string toolpath_header_json(std::uint64_t arc_moves, const protocol::GcodeToolpath& toolpath);

// The whole buffer, allocated once at its final size 8 + 25·N + H.
std::vector<std::uint8_t> build_toolpath_buffer(std::uint64_t arc_moves,
                                                const protocol::GcodeToolpath& toolpath);

// File bytes as the walker's text: invalid UTF-8 replaced by U+FFFD (valid text is taken over
// without a copy). A leading byte-order mark is the caller's to skip (`without_byte_order_mark`).
std::string gcode_text_from_bytes(std::string bytes);
// Whether the bytes are valid UTF-8 already, so that they are the walker's text as they stand.
bool is_valid_gcode_text(std::string_view bytes);
std::string_view without_byte_order_mark(std::string_view text);

// Reads the G-code file at `path` (at most 256 MiB), walks it whole with toolpath collection on
// and returns its buffer. Fails only with the file-reading refusals (invalid input).
Result<std::vector<std::uint8_t>> load_gcode_toolpath_buffer(const std::string& path);

}  // namespace quorvex::model
