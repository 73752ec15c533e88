#pragma once
// A small flat-shaded picture of a mesh from one fixed camera (azimuth 35°, elevation 25°, +Z up,
// orthographic): each triangle shaded from its winding, triangles wound away from the camera in
// a contrasting tone, painted back to front without a depth buffer, drawn 2× supersampled and
// box-filtered down. Pure: no files, no state, safe on any thread.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/app_error.h"
#include "mesh/mesh.h"

namespace quorvex::mesh {

// The most triangles a preview draws; exactly this many are drawn.
inline constexpr std::uint64_t max_preview_triangles = 2'000'000;

struct MeshPreview {
    std::vector<std::uint8_t> pixels;      // width × height × 3: rows top to bottom, RGB
    std::uint64_t triangles_drawn = 0;     // triangles that set at least one canvas pixel
    std::uint64_t degenerate_skipped = 0;  // triangles of zero area in space
    double scale_px_per_mm = 0;            // picture pixels per millimetre of the view plane
    std::array<double, 3> min_mm{};
    std::array<double, 3> max_mm{};
    std::array<double, 3> size_mm{};
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
};

// The picture of `triangles` (only their corners are read) as a square of `size` pixels, which
// the caller has clamped to 64..1024. Refuses, as invalid input, an empty list, more than
// `max_preview_triangles`, and a mesh whose corners all project to one point (or whose view
// extent is not finite). Coordinates past the canvas are clamped before any integer conversion.
Result<MeshPreview> render_mesh_preview(std::span<const Triangle> triangles, std::uint32_t size);

}  // namespace quorvex::mesh
