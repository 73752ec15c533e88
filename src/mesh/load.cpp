/*
 * Reads a mesh file and hands back triangles ready for the 3D tools, or an error that names the
 * file. The path runs from bounded read through format choice and parsing to the triangle limit,
 * then measuring, then snapping. Each step returns its refusal at once, so later steps see only a
 * mesh that passed the earlier ones.
 */
#include "mesh/load.h"

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/text.h"
#include "mesh/obj.h"
#include "mesh/stl.h"
#include "mesh/three_mf.h"

namespace quorvex::mesh {

// Only the ending counts: "part.stl.OBJ" is OBJ, and a name without an extension is STL.
MeshKind mesh_kind_from_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    if (lower.ends_with(".obj")) return MeshKind::Obj;
    if (lower.ends_with(".3mf")) return MeshKind::ThreeMf;
    return MeshKind::Stl;
}

Result<Mesh> load_mesh_file(std::string_view name, std::string_view bytes) {
    const MeshKind kind = mesh_kind_from_name(name);
    // Starts as an error, so a kind that no case handles ends in the refusal below and not in an
    // empty mesh.
    MeshRead<Mesh> mesh = tl::unexpected(MeshReadError{});
    switch (kind) {
        case MeshKind::Stl:
            mesh = read_stl(bytes);
            break;
        case MeshKind::Obj:
            mesh = read_obj(bytes);
            break;
        case MeshKind::ThreeMf:
            mesh = read_3mf(bytes);
            break;
    }
    if (!mesh) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("{} does not read as {}: {}", name, mesh_kind_phrase(kind), mesh.error().text())));
    }
    return std::move(*mesh);
}

AppError too_many_triangles(std::string_view name, std::uint64_t count) {
    return AppError::invalid_input(
        fmt::format("{} holds {} triangles, past the {}-triangle limit this app works with.", name, count,
                    max_mesh_triangles));
}

Result<Mesh> open_mesh(const std::string& path) {
    auto opened = open_measured_mesh(path);
    if (!opened) return tl::unexpected(std::move(opened.error()));
    return std::move(opened->mesh);
}

Result<OpenedMesh> open_measured_mesh(const std::string& path) {
    OpenedMesh opened;
    Mesh& mesh = opened.mesh;
    {
        // The file's bytes go before the mesh is measured: the two are never held with the tables.
        auto bytes = read_file_bounded(path, max_mesh_file_bytes, "mesh");
        if (!bytes) return tl::unexpected(std::move(bytes.error()));
        // The display name does two jobs here: its ending picks the reader, and it appears in the
        // refusal text.
        auto loaded = load_mesh_file(display_file_name(path), *bytes);
        if (!loaded) return tl::unexpected(std::move(loaded.error()));
        mesh = std::move(*loaded);
    }
    // Checked before measuring, so an oversized mesh never costs the corner and edge tables.
    if (mesh.size() > max_mesh_triangles)
        return tl::unexpected(too_many_triangles(display_file_name(path), mesh.size()));
    // An empty mesh yields no stats, so it counts as not closed and its corner table stays empty.
    const auto stats = measure_mesh(mesh, opened.first_corners);
    opened.closed = stats && stats->closed;
    // Needs the table `measure_mesh` has just filled. Corners at 1.00001 and 1.00002 both have key
    // 10000, so the later one takes the first one's bits; keys do not change, and the table stays
    // valid for the caller.
    if (opened.closed) snap_corners(mesh, opened.first_corners);
    return opened;
}

}  // namespace quorvex::mesh
