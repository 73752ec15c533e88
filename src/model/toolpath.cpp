/*
 * Packs the moves of a G-code file into one binary buffer. The loader reads the bytes, makes them
 * valid UTF-8, drops a leading mark and lets the protocol parser fill a local state, from which
 * the buffer is built. The JSON header is made first, because its length belongs in the prefix,
 * yet it is appended last.
 */
#include "model/toolpath.h"

#include <bit>
#include <cstring>

#include "base/file_read.h"
#include "base/json.h"
#include "base/utf8.h"

namespace quorvex::model {
namespace {

// Shifting puts the low byte first on any host: 0x01020304 is stored as 04 03 02 01. `out` needs
// room for four bytes.
void put_u32(std::uint8_t* out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Whether the bytes are valid UTF-8, skipping runs of ASCII 32 bytes at a time: a sliced file
// is nearly all ASCII, and this check runs over up to 256 MiB before every walk.
bool valid_utf8_fast(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 32 <= s.size()) {
            // Copied out because the text need not be aligned for 64-bit reads. A byte outside
            // ASCII has its top bit set, so one test of the four words joined by OR covers all 32
            // bytes.
            std::uint64_t words[4];
            std::memcpy(words, s.data() + i, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
                i += 32;
                continue;
            }
        }
        // Reached in the last 31 bytes or when the block holds a non-ASCII byte; the block test is
        // tried again from the next position.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = utf8_decode_one(s, i, cp, bad);
        // A length of 0 means a malformed sequence; otherwise it is the number of bytes to step
        // over.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

// `firstLayerSegment` is left out, not null, when there is none. The test is for presence, so an
// index of 0 is still written.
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
    // Only a file that marks its layers has one: the segments before it are its priming line.
    if (toolpath.first_layer_segment) {
        w.key("firstLayerSegment");
        w.number(static_cast<std::uint64_t>(*toolpath.first_layer_segment));
    }
    w.end_object();
    return w.take();
}

// With 2 segments and a 60-byte header the total is 118: ends from offset 8, kinds from 56, header
// from 58. `segment_ends` must hold six floats for each segment, as the little-endian branch
// copies 24·n bytes without consulting its size.
std::vector<std::uint8_t> build_toolpath_buffer(std::uint64_t arc_moves,
                                                const protocol::GcodeToolpath& toolpath) {
    const std::string header = toolpath_header_json(arc_moves, toolpath);
    const std::size_t n = toolpath.segment_count();
    std::vector<std::uint8_t> out;
    out.reserve(8 + 25 * n + header.size());  // appended below without a fill first
    out.resize(8);
    put_u32(out.data(), static_cast<std::uint32_t>(n));
    put_u32(out.data() + 4, static_cast<std::uint32_t>(header.size()));
    if constexpr (std::endian::native == std::endian::little) {
        const auto* ends = reinterpret_cast<const std::uint8_t*>(toolpath.segment_ends.data());
        out.insert(out.end(), ends, ends + 24 * n);
    } else {
        // Other hosts write each float's bit pattern low byte first, giving the same bytes.
        for (const float f : toolpath.segment_ends) {
            std::uint8_t le[4];
            put_u32(le, std::bit_cast<std::uint32_t>(f));
            out.insert(out.end(), le, le + 4);
        }
    }
    out.insert(out.end(), toolpath.segment_kinds.begin(), toolpath.segment_kinds.end());
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

bool is_valid_gcode_text(std::string_view bytes) {
    return valid_utf8_fast(bytes);
}

std::string gcode_text_from_bytes(std::string bytes) {
    if (valid_utf8_fast(bytes)) return bytes;
    return lossy_utf8(bytes);
}

// Removes one mark at most. The result views the caller's storage, which must outlive it.
std::string_view without_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

Result<std::vector<std::uint8_t>> load_gcode_toolpath_buffer(const std::string& path) {
    auto bytes = read_file_bounded(path, max_gcode_file_bytes, "G-code");
    if (!bytes) return fail(bytes.error());
    // Outlives the text below, so what the walk leaves in it must not point into that text.
    protocol::GcodeWalkState state;
    {
        const std::string text = gcode_text_from_bytes(std::move(*bytes));
        const std::string_view walked = without_byte_order_mark(text);
        // The toolpath has to exist before the walk, and is dereferenced after it.
        state.toolpath.emplace().reserve_for(walked);
        protocol::parse_gcode_toolpath(state, walked, protocol::no_gcode_cap, protocol::no_gcode_cap);
    }  // the text goes before the reply is built
    return build_toolpath_buffer(state.arc_moves, *state.toolpath);
}

}  // namespace quorvex::model
