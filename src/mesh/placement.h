#pragma once
// A model's placement on the build plate: the front end's 4 × 4 matrix, applied to the triangles
// so that every file written holds the model where the plate shows it.
#include <array>
#include <span>

#include "mesh/mesh.h"

namespace quorvex::mesh {

// 16 numbers in column order: entry 4·c + r is row r of column c; 12 to 14 the translation in
// millimetres. The bottom row (3, 7, 11, 15) is read but unused: there is no perspective.
// Commands read it as a list of exactly 16 numbers (integers widened).
// wire record
using PlacementMatrix = std::array<double, 16>;

// The triangles moved by `matrix`, computed in 64 bits and rounded to 32, in the same order. A
// mirroring matrix (negative determinant) takes corners 0, 2, 1 so faces keep pointing outward.
// Normals are zero: writers compute them from the winding. The matrix is not checked.
Mesh place_mesh(std::span<const Triangle> triangles, const PlacementMatrix& matrix);
// The same, appended to `out` (a plate's one list) instead of a list of its own.
void place_mesh_into(std::span<const Triangle> triangles, const PlacementMatrix& matrix, Mesh& out);
// The same, over the triangles where they are (a caller that no longer needs them unmoved).
void place_mesh_in_place(std::span<Triangle> triangles, const PlacementMatrix& matrix);

// Whether `matrix` mirrors (its determinant is negative): placing then takes corners 0, 2, 1.
bool placement_mirrors(const PlacementMatrix& matrix);

}  // namespace quorvex::mesh
