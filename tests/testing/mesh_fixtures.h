#pragma once
// Small meshes and STL bytes the mesh suite builds its cases from.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh::fixtures {

// One triangle with no stored normal.
inline Triangle tri(Vec3 a, Vec3 b, Vec3 c) {
    return Triangle{{a, b, c}, Vec3{}};
}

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
    return {Triangle{{a, c, b}, {}}, Triangle{{a, b, d}, {}}, Triangle{{a, d, c}, {}},
            Triangle{{b, c, d}, {}}};
}

// A closed prism over a regular n-gon of radius r round the z axis, with wall rings at every
// height of `levels` (ascending) and caps fanned from the axis, wound outward. A ring with
// `inner_r` > 0 is a tube instead: an inner wall facing the axis and annular caps. With
// `star_r` > 0 every odd corner of the outer ring lies at that radius instead: a star.
inline Mesh ring_prism(int n, float r, const std::vector<float>& levels, float inner_r = 0,
                       float star_r = 0) {
    // Each corner's angle worked out once: walls and caps meet every corner several times, and
    // columns of millions of triangles are built from this.
    std::vector<double> cosines(static_cast<std::size_t>(n)), sines(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        cosines[static_cast<std::size_t>(i)] = std::cos(a);
        sines[static_cast<std::size_t>(i)] = std::sin(a);
    }
    auto at = [&](float radius, int i, float z) {
        const auto k = static_cast<std::size_t>(i % n);
        if (radius == r && star_r > 0 && k % 2 == 1) radius = star_r;
        return Vec3{static_cast<float>(radius * cosines[k]), static_cast<float>(radius * sines[k]), z};
    };
    const std::size_t sides = inner_r > 0 ? 2 : 1;
    Mesh out;
    out.reserve(static_cast<std::size_t>(n) * sides * 2 * levels.size());
    auto quad = [&out](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {  // a, b, c, d counter-clockwise from outside
        out.push_back(Triangle{{a, b, c}, {}});
        out.push_back(Triangle{{a, c, d}, {}});
    };
    for (std::size_t l = 0; l + 1 < levels.size(); ++l) {
        for (int i = 0; i < n; ++i) {
            quad(at(r, i, levels[l]), at(r, i + 1, levels[l]), at(r, i + 1, levels[l + 1]),
                 at(r, i, levels[l + 1]));
            if (inner_r > 0)
                quad(at(inner_r, i + 1, levels[l]), at(inner_r, i, levels[l]), at(inner_r, i, levels[l + 1]),
                     at(inner_r, i + 1, levels[l + 1]));
        }
    }
    const float bottom = levels.front(), top = levels.back();
    for (int i = 0; i < n; ++i) {
        if (inner_r > 0) {
            quad(at(r, i + 1, bottom), at(r, i, bottom), at(inner_r, i, bottom), at(inner_r, i + 1, bottom));
            quad(at(r, i, top), at(r, i + 1, top), at(inner_r, i + 1, top), at(inner_r, i, top));
        } else {
            out.push_back(Triangle{{Vec3{0, 0, bottom}, at(r, i + 1, bottom), at(r, i, bottom)}, {}});
            out.push_back(Triangle{{Vec3{0, 0, top}, at(r, i, top), at(r, i + 1, top)}, {}});
        }
    }
    return out;
}

// The mesh with every triangle's corners in the opposite order: inside out.
inline Mesh turned_inside_out(Mesh mesh) {
    for (auto& t : mesh) std::swap(t.vertices[1], t.vertices[2]);
    return mesh;
}

inline void put_u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}
inline void put_f32(std::string& out, float f) {
    put_u32(out, std::bit_cast<std::uint32_t>(f));
}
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
    put_u32(out,
            declared_count == UINT32_MAX ? static_cast<std::uint32_t>(triangles.size()) : declared_count);
    // Each record copied whole from the triangle's floats rather than byte by byte: millions of
    // single-byte appends take minutes in the suites' unoptimised code under the sanitizers.
    static_assert(std::endian::native == std::endian::little && sizeof(Vec3) == 12 &&
                  sizeof(Triangle::vertices) == 36);
    const std::size_t start = out.size();
    out.resize(start + 50 * triangles.size(), '\0');
    char* record = out.data() + start;
    for (const Triangle& t : triangles) {
        std::memcpy(record, &t.normal, 12);
        std::memcpy(record + 12, t.vertices.data(), 36);
        record += 50;
    }
    return out;
}

// Bit-for-bit equality of two meshes (corners and normals), NaN included.
inline bool same_bits(const Mesh& a, const Mesh& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Triangle)) == 0);
}

}  // namespace quorvex::mesh::fixtures
