#pragma once
// From a file on disk to a mesh: the whole file under a size cap, the reader its name chooses,
// the working triangle limit, and corner snapping for closed meshes. Runs on the calling (worker)
// thread; keeps nothing between calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "mesh/mesh.h"

namespace quorvex::mesh {

// Mesh files past this are refused before they are read.
inline constexpr std::uint64_t max_mesh_file_bytes = 134'217'728;
// The most triangles the 3D tools work on; exactly this many is accepted.
inline constexpr std::uint64_t max_mesh_triangles = 2'000'000;

// OBJ for a name ending in ".obj", 3MF for ".3mf" (ASCII letters in any case), STL for every
// other name. The content is never sniffed.
MeshKind mesh_kind_from_name(std::string_view name);

// The bytes read by the reader `name` chooses. A reader's refusal becomes the invalid input
// "{name} does not read as {an STL|an OBJ|a 3MF}: {detail}".
Result<Mesh> load_mesh_file(std::string_view name, std::string_view bytes);

// The loader of the 3D commands: reads `path` (at most `max_mesh_file_bytes`), loads it, refuses
// more than `max_mesh_triangles`, measures it and, when it is closed, overwrites every corner with
// the first corner of the same key, so that corners taken for one point are bit-identical. A mesh
// that is not closed comes back exactly as read. Every refusal is invalid input.
Result<Mesh> open_mesh(const std::string& path);

// What `open_mesh` learnt on the way, for a caller that would otherwise measure the mesh again:
// whether it is closed and its corner table (`first_corner_with_same_key`; a closed mesh's corners
// of one key are then bit-identical).
struct OpenedMesh {
    Mesh mesh;
    bool closed = false;
    std::vector<std::uint32_t> first_corners;
};
Result<OpenedMesh> open_measured_mesh(const std::string& path);

// "{name} holds {n} triangles, past the 2000000-triangle limit this app works with."
AppError too_many_triangles(std::string_view name, std::uint64_t count);

}  // namespace quorvex::mesh
