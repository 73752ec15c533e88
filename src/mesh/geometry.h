#pragma once
// The geometric tests the mesh tools share: how thin a triangle is, and whether two triangles cut
// into or lie on top of each other beyond touching. Corners are widened to 64-bit floats first;
// only the corner keys are taken from the 32-bit corners. Pure functions, any thread.
#include <cmath>

#include "mesh/mesh.h"

namespace quorvex::mesh {

struct Vec3d {
    double x = 0;
    double y = 0;
    double z = 0;
};

// Inline: the clash and ray tests call these millions of times on large models. The build keeps
// floating-point contraction off, so inlined they give the same bits as out of line.
inline Vec3d widen(const Vec3& v) {
    return {v.x, v.y, v.z};
}
inline Vec3d operator-(const Vec3d& a, const Vec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dot(const Vec3d& a, const Vec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double length(const Vec3d& v) {
    return std::sqrt(dot(v, v));
}

// The triangle's height over its longest side; 0 when every side is 0.
double triangle_height(const Vec3& a, const Vec3& b, const Vec3& c);

// Triangles lower than this (millimetres) never clash with anything.
inline constexpr double sliver_height = 0.001;

// True when `a` and `b` cut into or overlap each other by more than `t` millimetres. Triangles
// lower than `sliver_height` never clash; two sharing an edge clash only when folded onto one another.
// Touching along borders is not a clash. The triangle under test comes first.
bool triangles_clash(const Triangle& a, const Triangle& b, double t);

// Whether an edge of `s` runs through the inside of `tri` (normal `n`, of length `n_length`): in
// its plane by more than `t`, or off it by a strict crossing away from its border.
bool edge_crosses_triangle(const Triangle& s, const Triangle& tri, const Vec3d& n, double n_length, double t);

// For two triangles in one plane (`n` the normal of `b`): whether their edges cross or a corner of
// one lies more than `t` inside the other.
bool coplanar_triangles_overlap(const Triangle& a, const Triangle& b, const Vec3d& n, double t);

}  // namespace quorvex::mesh
