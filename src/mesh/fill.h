#pragma once
// Filling a flat polygon, holes included, with triangles over its own corners: holes are joined to
// the outline by bridges into one ring, then ears are clipped from it. A caller's veto keeps the
// filling off edges the surrounding mesh already has. Pure computation; no state between calls.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh {

struct Point2 {
    double x = 0;
    double y = 0;
};

// Point indices, closed implicitly. Outlines run counter-clockwise (x right, y up), holes
// clockwise; the filler does not check.
using Ring = std::vector<std::uint32_t>;
using FillTriangle = std::array<std::uint32_t, 3>;

// True when no triangle edge may join the two points.
using EdgeVeto = std::function<bool(std::uint32_t, std::uint32_t)>;

// The triangles (in the outline's winding) of the outline with its holes, ring length − 2 of
// them; nothing when the polygon cannot be filled. The last triangle is not put to the veto.
std::optional<std::vector<FillTriangle>> triangulate_polygon_with_holes(
    std::span<const Point2> points, std::span<const std::uint32_t> outline, std::span<const Ring> holes,
    const EdgeVeto& veto);

// Even-odd containment; an empty ring contains nothing.
bool point_in_ring(Point2 point, std::span<const std::uint32_t> ring, std::span<const Point2> points);

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& e) const noexcept;
};
using EdgeKeySet = std::unordered_set<EdgeKey, EdgeKeyHash>;

// The veto of a hole fill in a mesh: whether the mesh already has an edge between vertices a and
// b (`keys` holds one key per vertex). Symmetric in a and b.
bool mesh_edge_veto(const EdgeKeySet& edges, std::span<const CornerKey> keys, std::uint32_t a,
                    std::uint32_t b);

}  // namespace quorvex::mesh
