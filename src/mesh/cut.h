#pragma once
// Cutting a closed mesh by a horizontal plane into a lower and an upper part, each closed by a
// flat cap over the cut face. Corners are compared on the 0.0001 mm key grid, never as floats.
// Pure computation on the calling (worker) thread; no state between calls.
#include <cstddef>
#include <span>
#include <string>

#include "base/app_error.h"
#include "mesh/mesh.h"

namespace quorvex::mesh {

// The two parts and the height actually cut at: the asked height rounded to 32 bits.
struct MeshCut {
    Mesh lower;
    Mesh upper;
    double height = 0;
};

// A cut face with more corners than this is refused (the filling is quadratic in them).
inline constexpr std::size_t max_cut_face_corners = 20'000;

// The cut at `height` of a closed, outward-facing mesh whose corners lie on both sides of the
// plane; the caller makes sure of all three (`cut_placed_mesh` does). Every output triangle has a
// zero normal. Fails with the message the user sees.
tl::expected<MeshCut, std::string> cut_mesh_by_plane(std::span<const Triangle> triangles, double height);

// The checked cut of a placed model: closed, the height strictly inside it (also on the key
// grid), an inside-out model turned round, and nearby heights tried when the cut fails at
// `height`. Fails with the message of the first failure.
tl::expected<MeshCut, std::string> cut_placed_mesh(std::span<const Triangle> triangles, double height);
// The same for a mesh the caller already knows to be closed (as `measure_mesh` would find it), which
// is then not measured again: the cut counts only the edges at the plane, every other edge of a
// closed mesh being closed in the part that keeps it. Fails as `cut_placed_mesh` does, but for the
// holes it is told there are none of.
tl::expected<MeshCut, std::string> cut_closed_mesh(std::span<const Triangle> triangles, double height);

// "This model has holes or bad edges, …": the refusal of a mesh that is not closed.
extern const std::string_view cut_holes_message;

}  // namespace quorvex::mesh
