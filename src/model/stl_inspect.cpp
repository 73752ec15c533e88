/*
 * Builds the report on a mesh file from its bytes: reads the triangles, measures them, and turns
 * the figures into notes and defect texts. What depends on the raw bytes, such as the format and
 * the header note, is settled first, because the bytes are freed before measuring. A refusal
 * returns at once, so no partly filled report leaves here. The log text is made afterwards from
 * the finished report alone.
 */
#include "model/stl_inspect.h"

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/utf8.h"
#include "mesh/load.h"
#include "mesh/stl.h"

namespace quorvex::model {

namespace {

// One of this text and the next goes into every report, so a missing volume always comes with its
// reason.
constexpr std::string_view closed_volume_note =
    "The mesh is closed, so the enclosed volume is well defined: it is the sum of signed tetrahedra from the "
    "origin to each facet, an identity that is exact for a closed, consistently wound surface.";
constexpr std::string_view open_volume_note =
    "NOT COMPUTABLE — THE MESH IS NOT CLOSED. Volume is the sum of signed tetrahedra from the origin to each "
    "facet. That identity holds only for a closed surface; on an open one it still returns a "
    "plausible-looking number that is not a volume, and that number would become grams of filament and then "
    "a price. So none is reported. Surface area above is unaffected: it is a sum over triangles and assumes "
    "no closure.";
// By this rule a binary file of 12 triangles is 84 + 50 x 12 = 684 bytes long.
constexpr std::string_view header_note =
    "This file's header text begins with `solid`, which normally marks an ASCII STL, but its length matches "
    "the binary layout exactly (84 + 50 x triangles). It was read as binary. Exporters commonly write `solid "
    "...` into the 80-byte binary header, so the word is not evidence of the encoding.";
constexpr std::string_view flat_note =
    "The mesh has no extent on at least one axis — it is flat. STL states no units of its own; this app "
    "reads STL coordinates as millimetres, which is the near-universal convention, but a file authored in "
    "inches or metres would be silently the wrong size and nothing in the file says which it is.";

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new kind. A kind without a case gets an empty text.
std::string defect_detail(mesh::MeshDefectKind kind, std::uint64_t count) {
    switch (kind) {
        case mesh::MeshDefectKind::BoundaryEdges:
            return fmt::format(
                "{} edge(s) belong to only one triangle, so the surface has holes in it. The mesh is not a "
                "solid: there is no inside, so no volume and nothing derived from a volume — material, "
                "weight, price — can be stated for it.",
                count);
        case mesh::MeshDefectKind::NonManifoldEdges:
            return fmt::format(
                "{} edge(s) are shared by three or more triangles, so the surface either crosses itself or "
                "has internal walls. Slicers disagree with each other about what to do with this, which is "
                "why it is reported rather than repaired here.",
                count);
        case mesh::MeshDefectKind::InconsistentWinding:
            return fmt::format(
                "{} shared edge(s) are traversed the same way by both triangles that use them, which means "
                "one of the pair is wound backwards. Which side of the surface is 'out' is therefore "
                "undefined in places, so the enclosed volume is undefined too.",
                count);
        case mesh::MeshDefectKind::DegenerateTriangles:
            return fmt::format(
                "{} triangle(s) have zero area. They render harmlessly and contribute nothing, but they have "
                "no normal, and some slicers refuse a file containing them.",
                count);
    }
    return {};
}

// The bytes are taken by value so that they can be released inside; a caller that moves them in
// keeps no second copy.
Result<StlInspection> inspect_mesh_bytes(const std::string& path, std::string bytes) {
    StlInspection report;
    report.file_path = path;
    report.file_name = display_file_name(path);
    report.file_bytes = bytes.size();
    const std::string& name = report.file_name;
    // Worked out before reading because it serves three times: to explain a refusal, to tell
    // binary from ASCII, and to allow the header note.
    const bool binary_length = mesh::binary_stl_count(bytes).has_value();
    const mesh::MeshKind kind = mesh::mesh_kind_from_name(name);
    mesh::Mesh triangles;
    // An STL goes straight to its reader so that a failure can be explained with the length rule.
    // Other kinds use the general loader, whose error passes through unchanged.
    if (kind == mesh::MeshKind::Stl) {
        auto read = mesh::read_stl(bytes);
        if (!read) {
            return tl::unexpected(AppError::invalid_input(
                fmt::format("{} does not read as an STL: {} (it was treated as {} because a binary STL is "
                            "exactly 84 + 50 x triangles bytes and this file {} that arithmetic).",
                            name, read.error().text(), binary_length ? "binary" : "ASCII",
                            binary_length ? "matches" : "does not match")));
        }
        triangles = std::move(*read);
        report.format = binary_length ? StlFormat::Binary : StlFormat::Ascii;
    } else {
        auto loaded = mesh::load_mesh_file(name, bytes);
        if (!loaded) return tl::unexpected(std::move(loaded.error()));
        triangles = std::move(*loaded);
        // Any kind that is neither STL nor OBJ but was loaded is reported as 3MF.
        report.format = kind == mesh::MeshKind::Obj ? StlFormat::Obj : StlFormat::ThreeMf;
    }
    // This must be decided before the swap below empties the bytes. An ASCII STL also begins with
    // this word, so the note is kept for files whose length says binary.
    const bool solid_header = kind == mesh::MeshKind::Stl && binary_length && bytes.size() >= 5 &&
                              ascii_case_equal(std::string_view(bytes).substr(0, 5), "solid");
    // The file's bytes are not held beside the measuring tables.
    std::string().swap(bytes);

    // The limit is tested after loading but before the edge matching, whose cost it bounds:
    // 2,000,000 triangles mean 6,000,000 triangle edges to match, and one triangle more is
    // refused.
    const std::uint64_t count = triangles.size();
    if (count > max_inspected_triangles) {
        return tl::unexpected(AppError::invalid_input(fmt::format(
            "{} holds {} triangles, past the {}-triangle limit this app will measure. Closure is decided by "
            "matching up every edge, three per triangle, so the work grows with the mesh. Nothing was "
            "measured — a partial measurement presented as a whole one is worse than none.",
            name, count, max_inspected_triangles)));
    }
    // No result means there was nothing to measure, so the refusal borrows the reader's own
    // wording for a mesh without triangles.
    const auto stats = mesh::measure_mesh(triangles);
    if (!stats) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("{} could not be measured: {}", name, mesh::MeshReadError::no_triangles().text())));
    }
    report.triangle_count = stats->triangle_count;
    report.bounds_mm = mesh::mesh_bounds(stats->bbox_min, stats->bbox_max);
    report.surface_area_mm2 = stats->surface_area;
    report.is_closed = stats->closed;
    // For an open mesh the volume stays unset rather than 0, so it can't be taken for a measured
    // value.
    if (stats->closed) {
        report.volume_mm3 = stats->volume;
        report.volume_note = closed_volume_note;
    } else {
        report.volume_note = open_volume_note;
    }
    // The defects keep the order in which measuring listed them, and each count appears both as a
    // number and inside its text.
    for (const mesh::MeshDefect& d : stats->defects) {
        report.defects.push_back({d.kind, d.count, defect_detail(d.kind, d.count)});
    }
    if (solid_header) report.notes.emplace_back(header_note);
    const auto& size = report.bounds_mm.size_mm;
    // One axis without extent is enough: a sheet of 10 x 10 x 0 mm gets the note.
    if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) report.notes.emplace_back(flat_note);
    return report;
}

// The volume text follows the optional value and not the closed flag; the two agree because both
// are set from the same measurement. A closed 10 mm cube of 12 triangles gives "OK: 12 triangles,
// closed=true, volume=1000.000 mm3".
std::string stl_inspection_log_text(const StlInspection& report) {
    const std::string volume = report.volume_mm3 ? fmt::format("{:.3f} mm3", *report.volume_mm3)
                                                 : std::string("not computable (mesh not closed)");
    return fmt::format("OK: {} triangles, closed={}, volume={}", report.triangle_count,
                       report.is_closed ? "true" : "false", volume);
}

}  // namespace quorvex::model
