/*
 * Moves triangles by a placement matrix, into a new list, onto the end of an existing one, or over
 * themselves. All three ways share the corner arithmetic of `move` and decide once per call
 * whether the matrix mirrors.
 */
#include "mesh/placement.h"

namespace quorvex::mesh {
namespace {

// One corner moved: 64-bit products added in a fixed order, rounded to 32 bits.
Vec3 move(const PlacementMatrix& m, const Vec3& v) {
    const double x = v.x, y = v.y, z = v.z;
    return Vec3{static_cast<float>(((m[0] * x + m[4] * y) + m[8] * z) + m[12]),
                static_cast<float>(((m[1] * x + m[5] * y) + m[9] * z) + m[13]),
                static_cast<float>(((m[2] * x + m[6] * y) + m[10] * z) + m[14])};
}

}  // namespace

// The determinant of the upper 3 × 3 part; translation plays no role. Negating x alone gives -1
// and mirrors, negating x and y gives 1 and does not. A flattening matrix gives 0 and keeps the
// corner order.
bool placement_mirrors(const PlacementMatrix& m) {
    const double det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                       m[8] * (m[1] * m[6] - m[5] * m[2]);
    return det < 0;
}

Mesh place_mesh(std::span<const Triangle> triangles, const PlacementMatrix& matrix) {
    Mesh out;
    out.reserve(triangles.size());
    place_mesh_into(triangles, matrix, out);
    return out;
}

// `triangles` must not view `out` itself, since growing `out` can move its storage.
void place_mesh_into(std::span<const Triangle> triangles, const PlacementMatrix& m, Mesh& out) {
    const bool mirrors = placement_mirrors(m);
    for (const auto& t : triangles) {
        Triangle placed;
        placed.vertices[0] = move(m, t.vertices[0]);
        placed.vertices[1] = move(m, t.vertices[mirrors ? 2 : 1]);
        placed.vertices[2] = move(m, t.vertices[mirrors ? 1 : 2]);
        out.push_back(placed);
    }
}

void place_mesh_in_place(std::span<Triangle> triangles, const PlacementMatrix& m) {
    const bool mirrors = placement_mirrors(m);
    for (auto& t : triangles) {
        // The copy is needed when mirroring: corner 1 is overwritten before corner 2 is computed
        // from its old value.
        const Triangle original = t;
        t.vertices[0] = move(m, original.vertices[0]);
        t.vertices[1] = move(m, original.vertices[mirrors ? 2 : 1]);
        t.vertices[2] = move(m, original.vertices[mirrors ? 1 : 2]);
        t.normal = Vec3{};
    }
}

}  // namespace quorvex::mesh
