#pragma once
// Wavefront OBJ: the vertex and face records, faces fanned into triangles.
#include <cstdint>
#include <string_view>

#include "mesh/mesh.h"

namespace quorvex::mesh {

// The most triangles an OBJ may make; a face whose fan would pass it is refused before any of its
// triangles is built.
inline constexpr std::uint64_t max_obj_triangles = 5'000'000;

// The triangles of the faces in file order, each fanned from its first corner, with zero normals.
// Only "v" and "f" records count. Refuses text that is not UTF-8, a malformed vertex or corner, a
// reference to a vertex not read yet, a face of fewer than three corners, no triangles at all, and
// a triangle with a corner that is not finite (unused vertices are not tested).
// Memory beside the text: the vertices (12 bytes for a record of at least 8, held in a list that
// doubles: at most 4.5 bytes per byte of text while it grows) and the triangles (48 bytes each,
// never more room than the cap's 240 MB, and no more than 440 MB while the list grows to it). A
// refused face costs nothing: its corners are counted before the fan is built.
MeshRead<Mesh> read_obj(std::string_view bytes);

}  // namespace quorvex::mesh
