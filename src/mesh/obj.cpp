/*
 * Turns OBJ text into a triangle list in one walk over its lines, keeping the vertices read so far
 * and fanning each face as it is met. A face can therefore use only vertices from lines above it.
 * Each face line is walked twice from the same position: the first walk checks and counts the
 * corners, the second builds triangles and relies on the first having accepted every token.
 * Whether coordinates are finite is tested at the end, on the finished triangles.
 */
#include "mesh/obj.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/utf8.h"

namespace quorvex::mesh {

namespace {

// A signed 64-bit decimal with an optional sign; nothing for anything else or an overflow.
std::optional<std::int64_t> vertex_reference(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign, or a token that starts with `/`, leaves no digits and is refused.
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // The division truncates towards zero, so `value * 10 - digit` cannot pass `min`. With
        // digit 8 the bound is -922337203685477580, which still reaches `min` exactly; with digit
        // 9 it is -922337203685477579.
        if (value < (min + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (value == min) return std::nullopt;
        return -value;
    }
    return value;
}

}  // namespace

MeshRead<Mesh> read_obj(std::string_view text) {
    if (!is_valid_utf8(text)) {
        return tl::unexpected(MeshReadError::at_line(0, "the file is not UTF-8 text, so it is not an OBJ"));
    }
    std::vector<Vec3> vertices;
    Mesh mesh;
    std::uint64_t line_number = 0;
    // The last line needs no newline. Text ending in one gives a further empty line, which holds
    // no record.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        ++line_number;
        std::size_t pos = 0;
        const std::string_view record = next_unicode_word(line, pos);
        // The whole first word must match, so `vn` and `vt` lines fall through both branches.
        if (record == "v") {
            Vec3 v;
            // Words after the third number are left unread, so extra values on the line do no
            // harm.
            for (float* coordinate : {&v.x, &v.y, &v.z}) {
                const auto value = decimal_real32(next_unicode_word(line, pos));
                if (!value)
                    return tl::unexpected(
                        MeshReadError::at_line(line_number, "a vertex needs three numbers"));
                *coordinate = *value;
            }
            vertices.push_back(v);
        } else if (record == "f") {
            // The corners are checked and counted first, and the fan is built only when its
            // triangles stay within the cap, so a face of millions of corners is refused before
            // any of its triangles is held: (c1, c2, c3), (c1, c3, c4), ...
            const auto count = static_cast<std::int64_t>(vertices.size());
            const std::size_t corners_at = pos;
            std::uint64_t corners = 0;
            for (auto token = next_unicode_word(line, pos); !token.empty();
                 token = next_unicode_word(line, pos)) {
                // Only the part before the first slash counts: `7/2/5` and `7//5` both mean vertex
                // 7.
                const auto reference = vertex_reference(token.substr(0, token.find('/')));
                if (!reference) {
                    return tl::unexpected(MeshReadError::at_line(
                        line_number, fmt::format("`{}` is not a vertex reference", token)));
                }
                const std::int64_t r = *reference;
                // Positive references count from 1 and negative ones back from the newest vertex.
                // With 8 vertices read, 8 and -1 both give index 7; 0 gives -1 and is refused
                // below.
                const std::int64_t index = r < 0 ? count + r : r - 1;
                if (index < 0 || index >= count) {
                    return tl::unexpected(
                        MeshReadError::at_line(line_number, fmt::format("vertex {} does not exist", r)));
                }
                ++corners;
            }
            // Testing for three corners first keeps `corners - 2` from wrapping below zero. The
            // right side cannot wrap either, because this check has kept the mesh within the cap.
            if (corners >= 3 && corners - 2 > max_obj_triangles - mesh.size()) {
                return tl::unexpected(MeshReadError::other(
                    fmt::format("the OBJ holds more than {} triangles", max_obj_triangles)));
            }
            if (corners < 3) {
                return tl::unexpected(
                    MeshReadError::at_line(line_number, "a face needs at least three corners"));
            }
            const std::size_t needed = mesh.size() + static_cast<std::size_t>(corners - 2);
            if (needed > mesh.capacity()) {
                // Doubling, but never past the cap's worth of triangles.
                mesh.reserve(std::min<std::size_t>(max_obj_triangles, std::max(needed, 2 * mesh.capacity())));
            }
            // Back to the first corner for the building walk. `count` has not changed since, so
            // each reference resolves to the index already checked.
            pos = corners_at;
            std::size_t seen = 0, first = 0, previous = 0;
            for (auto token = next_unicode_word(line, pos); !token.empty();
                 token = next_unicode_word(line, pos)) {
                const std::int64_t r = *vertex_reference(token.substr(0, token.find('/')));
                const auto corner = static_cast<std::size_t>(r < 0 ? count + r : r - 1);
                // The first corner is only remembered and the second only becomes `previous`; from
                // the third on, each corner adds one triangle, so n corners give n - 2.
                if (seen == 0) {
                    first = corner;
                } else if (seen >= 2) {
                    mesh.push_back(Triangle{{vertices[first], vertices[previous], vertices[corner]}, Vec3{}});
                }
                previous = corner;
                ++seen;
            }
        }
        if (end == text.size()) break;
    }
    if (mesh.empty()) return tl::unexpected(MeshReadError::other("this OBJ contains no triangles."));
    if (const auto bad = first_non_finite_triangle(mesh))
        return tl::unexpected(MeshReadError::non_finite(*bad));
    return mesh;
}

}  // namespace quorvex::mesh
