#pragma once
// The bounds object the 3D replies write under "boundsMm": lowest and highest corner per axis and
// their difference, in millimetres, from a mesh's 32-bit bounds widened to 64 bits.
#include <array>

#include "base/record.h"
#include "mesh/mesh.h"

namespace quorvex::mesh {

struct MeshBounds {
    std::array<double, 3> min_mm{};
    std::array<double, 3> max_mm{};
    std::array<double, 3> size_mm{};  // max − min per axis, subtracted after widening
    friend bool operator==(const MeshBounds&, const MeshBounds&) = default;
};

// The bounds of `min` and `max` (a mesh's `bbox_min` and `bbox_max`).
MeshBounds mesh_bounds(const Vec3& min, const Vec3& max);

// Writes the member "boundsMm" into an object being written; reals keep their shortest form with
// a point (20.0), and a value that is not finite is null.
void write_mesh_bounds(json::Writer& w, const MeshBounds& bounds);

}  // namespace quorvex::mesh

template <>
struct quorvex::json::RecordTraits<quorvex::mesh::MeshBounds> {
    static constexpr std::string_view name = "MeshBounds";
    static constexpr auto fields = std::make_tuple(field("minMm", &quorvex::mesh::MeshBounds::min_mm),
                                                   field("maxMm", &quorvex::mesh::MeshBounds::max_mm),
                                                   field("sizeMm", &quorvex::mesh::MeshBounds::size_mm));
};
