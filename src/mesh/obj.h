#pragma once
// Wavefront OBJ: the vertex and face records, faces fanned into triangles.
#include <cstdint>
#include <string_view>

#include "mesh/mesh.h"

namespace quorvex::mesh {

// The most triangles an OBJ may make; the reader stops as soon as its faces pass it.
inline constexpr std::uint64_t max_obj_triangles = 5'000'000;

// The triangles of the faces in file order, each fanned from its first corner, with zero normals.
// Only "v" and "f" records count. Refuses text that is not UTF-8, a malformed vertex or corner, a
// reference to a vertex not read yet, a face of fewer than three corners, no triangles at all, and
// a triangle with a corner that is not finite (unused vertices are not tested).
MeshRead<Mesh> read_obj(std::string_view bytes);

}  // namespace quorvex::mesh
