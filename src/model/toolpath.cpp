#include "model/toolpath.h"

#include <bit>
#include <cstring>

#include "base/bounded_read.h"
#include "base/json.h"
#include "base/utf8.h"

namespace quorvex::model {
namespace {

void put_u32(std::uint8_t* out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Whether the bytes are valid UTF-8, skipping runs of ASCII eight bytes at a time: a sliced file
// is nearly all ASCII, and this check runs over up to 256 MiB before every walk.
bool valid_utf8_fast(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = utf8_decode_one(s, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string toolpath_header_json(std::uint64_t arc_moves, const protocol::GcodeToolpath& toolpath) {
    json::Writer w;
    w.begin_object();
    w.key("arcMoves");
    w.number(arc_moves);
    w.key("capped");
    w.boolean(toolpath.capped);
    w.key("features");
    w.begin_array();
    for (const auto& name : toolpath.feature_names) w.string(name);
    w.end_array();
    w.end_object();
    return w.take();
}

std::vector<std::uint8_t> build_toolpath_buffer(std::uint64_t arc_moves, const protocol::GcodeToolpath& toolpath) {
    const std::string header = toolpath_header_json(arc_moves, toolpath);
    const std::size_t n = toolpath.segment_count();
    std::vector<std::uint8_t> out(8 + 25 * n + header.size());
    put_u32(out.data(), static_cast<std::uint32_t>(n));
    put_u32(out.data() + 4, static_cast<std::uint32_t>(header.size()));
    std::uint8_t* at = out.data() + 8;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, toolpath.segment_ends.data(), 24 * n);
    } else {
        for (std::size_t k = 0; k < 6 * n; ++k) put_u32(at + 4 * k, std::bit_cast<std::uint32_t>(toolpath.segment_ends[k]));
    }
    at += 24 * n;
    std::memcpy(at, toolpath.segment_kinds.data(), n);
    at += n;
    std::memcpy(at, header.data(), header.size());
    return out;
}

std::string gcode_text_from_bytes(std::string bytes) {
    if (valid_utf8_fast(bytes)) return bytes;
    return lossy_utf8(bytes);
}

std::string_view without_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

Result<std::vector<std::uint8_t>> load_gcode_toolpath_buffer(const std::string& path) {
    auto bytes = read_file_bounded(path, max_gcode_file_bytes, "G-code");
    if (!bytes) return fail(bytes.error());
    const std::string text = gcode_text_from_bytes(std::move(*bytes));
    const std::string_view walked = without_byte_order_mark(text);
    protocol::GcodeWalkState state;
    state.toolpath.emplace().reserve_for(walked);
    protocol::parse_gcode_toolpath(state, walked, protocol::no_gcode_cap, protocol::no_gcode_cap);
    return build_toolpath_buffer(state.arc_moves, *state.toolpath);
}

}  // namespace quorvex::model
