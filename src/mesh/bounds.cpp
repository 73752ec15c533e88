/*
 * Widens a mesh's two corners to 64 bits, takes their difference axis by axis, and writes the
 * three arrays as one JSON member through `RecordTraits`.
 */
#include "mesh/bounds.h"

namespace quorvex::mesh {

MeshBounds mesh_bounds(const Vec3& min, const Vec3& max) {
    MeshBounds b;
    b.min_mm = {double{min.x}, double{min.y}, double{min.z}};
    b.max_mm = {double{max.x}, double{max.y}, double{max.z}};
    for (std::size_t axis = 0; axis < 3; ++axis) b.size_mm[axis] = b.max_mm[axis] - b.min_mm[axis];
    return b;
}

void write_mesh_bounds(json::Writer& w, const MeshBounds& bounds) {
    w.key("boundsMm");
    json::Codec<MeshBounds>::write(w, bounds);
}

}  // namespace quorvex::mesh
