/*
 * Flattens triangles into one byte buffer in a single forward pass; the path-taking entry opens
 * the mesh and hands it to the same encoder.
 */
#include "model/mesh_geometry.h"

#include <bit>

#include "base/huge_pages.h"
#include "mesh/load.h"

namespace quorvex::model {

std::vector<std::uint8_t> mesh_geometry_buffer(std::span<const mesh::Triangle> triangles) {
    auto out = vector_with_huge_pages<std::uint8_t>(36 * triangles.size());
    // Nothing checks `at` against the end: 3 corners × 3 floats × 4 bytes move it exactly 36 per
    // triangle.
    std::uint8_t* at = out.data();
    for (const mesh::Triangle& t : triangles) {
        for (const mesh::Vec3& v : t.vertices) {
            for (const float f : {v.x, v.y, v.z}) {
                // Shifts fix the byte order on any host: 1.0f is 0x3F800000 and goes out as 00 00
                // 80 3F.
                const auto bits = std::bit_cast<std::uint32_t>(f);
                at[0] = static_cast<std::uint8_t>(bits);
                at[1] = static_cast<std::uint8_t>(bits >> 8);
                at[2] = static_cast<std::uint8_t>(bits >> 16);
                at[3] = static_cast<std::uint8_t>(bits >> 24);
                at += 4;
            }
        }
    }
    return out;
}

Result<std::vector<std::uint8_t>> load_mesh_geometry_buffer(const std::string& path) {
    auto mesh = mesh::open_mesh(path);
    if (!mesh) return tl::unexpected(std::move(mesh.error()));
    return mesh_geometry_buffer(*mesh);
}

}  // namespace quorvex::model
