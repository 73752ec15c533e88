// The polygon filler on arbitrary rings with holes and an arbitrary veto: it never crashes or
// loops, and a fill it returns has ring length − 2 triangles over the given corners.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/fill.h"

using namespace quorvex::mesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Byte 0: the outline's length; byte 1: the number of holes; then one length byte per hole,
    // a veto seed, and the rest as coordinates (one byte each, so that corners repeat and line up).
    if (size < 3) return 0;
    const std::size_t outline_len = data[0] % 32;
    const std::size_t hole_count = data[1] % 4;
    std::size_t at = 2;
    if (size < at + hole_count + 1) return 0;
    std::vector<std::size_t> hole_lens;
    for (std::size_t h = 0; h < hole_count; ++h) hole_lens.push_back(data[at++] % 16);
    const std::uint8_t seed = data[at++];
    std::vector<Point2> points;
    for (; at + 1 < size; at += 2)
        points.push_back({static_cast<double>(static_cast<std::int8_t>(data[at])),
                          static_cast<double>(static_cast<std::int8_t>(data[at + 1]))});
    if (points.empty()) return 0;
    std::uint32_t next = 0;
    auto take = [&](std::size_t n) {
        Ring ring;
        for (std::size_t i = 0; i < n; ++i) ring.push_back(next++ % points.size());
        return ring;
    };
    const Ring outline = take(outline_len);
    std::vector<Ring> holes;
    for (auto n : hole_lens) holes.push_back(take(n));
    const EdgeVeto veto = [seed](std::uint32_t a, std::uint32_t b) {
        return seed != 0 && ((a * 31U + b * 31U + seed) % 7U) == 0;  // symmetric, like a real veto
    };
    const auto tris = triangulate_polygon_with_holes(points, outline, holes, veto);
    if (!tris) return 0;
    std::size_t ring_len = outline.size();
    for (const auto& h : holes) ring_len += h.size() + 2;
    if (tris->size() + 2 != ring_len) std::abort();
    for (const auto& t : *tris)
        for (auto i : t)
            if (i >= points.size()) std::abort();
    return 0;
}
