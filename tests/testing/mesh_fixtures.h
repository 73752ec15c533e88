#pragma once
// Small meshes and STL bytes the mesh suite builds its cases from.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh::fixtures {

// One triangle with no stored normal.
inline Triangle tri(Vec3 a, Vec3 b, Vec3 c) { return Triangle{{a, b, c}, Vec3{}}; }

// A closed cube from (0, 0, 0) to (side, side, side), wound outward: 12 triangles.
inline Mesh cube(float side, float x0 = 0) {
    const Vec3 c[8] = {{x0, 0, 0},    {x0 + side, 0, 0},    {x0 + side, side, 0},    {x0, side, 0},
                       {x0, 0, side}, {x0 + side, 0, side}, {x0 + side, side, side}, {x0, side, side}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    Mesh out;
    for (const auto& f : faces) out.push_back(Triangle{{c[f[0]], c[f[1]], c[f[2]]}, Vec3{}});
    return out;
}

// A closed tetrahedron wound outward: 4 triangles.
inline Mesh tetrahedron() {
    const Vec3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0}, d{0, 0, 10};
    return {Triangle{{a, c, b}, {}}, Triangle{{a, b, d}, {}}, Triangle{{a, d, c}, {}}, Triangle{{b, c, d}, {}}};
}

inline void put_u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}
inline void put_f32(std::string& out, float f) { put_u32(out, std::bit_cast<std::uint32_t>(f)); }
inline void put_vec3(std::string& out, const Vec3& v) {
    put_f32(out, v.x);
    put_f32(out, v.y);
    put_f32(out, v.z);
}

// A binary STL of `triangles` with their stored normals, under `header` (padded to 80 bytes).
inline std::string binary_stl(const Mesh& triangles, const std::string& header = "",
                              std::uint32_t declared_count = UINT32_MAX) {
    std::string out = header;
    out.resize(80, '\0');
    put_u32(out, declared_count == UINT32_MAX ? static_cast<std::uint32_t>(triangles.size()) : declared_count);
    for (const Triangle& t : triangles) {
        put_vec3(out, t.normal);
        for (const Vec3& v : t.vertices) put_vec3(out, v);
        out.append(2, '\0');
    }
    return out;
}

// Bit-for-bit equality of two meshes (corners and normals), NaN included.
inline bool same_bits(const Mesh& a, const Mesh& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Triangle)) == 0);
}

}  // namespace quorvex::mesh::fixtures
