#pragma once
// The report on a mesh file that the 3D plate shows: what the file is, how big, whether it is
// closed, its volume only when that means something, and what is wrong with it. Nothing is
// written; the service around it (`ModelService::inspect_stl`) leaves the transport entry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "mesh/bounds.h"
#include "mesh/mesh.h"

namespace quorvex::model {

// How the file was read.
enum class StlFormat : std::uint8_t { Binary, Ascii, Obj, ThreeMf };

// One defect kind that occurs, with its count and the text that explains it.
struct StlDefect {
    mesh::MeshDefectKind kind = mesh::MeshDefectKind::BoundaryEdges;
    std::uint64_t count = 0;
    std::string detail;
    friend bool operator==(const StlDefect&, const StlDefect&) = default;
};

struct StlInspection {
    std::string file_path;  // as the caller gave it
    std::string file_name;  // its display name
    std::uint64_t file_bytes = 0;
    StlFormat format = StlFormat::Binary;
    std::uint64_t triangle_count = 0;
    mesh::MeshBounds bounds_mm;
    double surface_area_mm2 = 0;
    std::optional<double> volume_mm3;  // only for a closed mesh
    std::string volume_note;
    bool is_closed = false;
    std::vector<StlDefect> defects;
    std::vector<std::string> notes;  // the header note, then the flat note, each when it applies
};

// The most triangles the report measures; exactly this many are.
inline constexpr std::uint64_t max_inspected_triangles = 2'000'000;

// The detail of a defect kind with its count in place.
std::string defect_detail(mesh::MeshDefectKind kind, std::uint64_t count);

// The report on `bytes`, the whole file at `path` (already read within the mesh cap). Refusals are
// invalid input: the STL reader's failure with the way the length rule chose the form, an OBJ's
// load error unchanged, more than `max_inspected_triangles`, nothing to measure.
Result<StlInspection> inspect_mesh_bytes(const std::string& path, std::string bytes);

// The transport entry's text for a report: "OK: {n} triangles, closed={bool}, volume={v} mm3"
// with three decimals, or "volume=not computable (mesh not closed)".
std::string stl_inspection_log_text(const StlInspection& report);

}  // namespace quorvex::model

template <>
struct quorvex::json::EnumTraits<quorvex::model::StlFormat> {
    static constexpr std::array<std::string_view, 4> names{"BINARY", "ASCII", "OBJ", "3MF"};
};

template <>
struct quorvex::json::RecordTraits<quorvex::model::StlDefect> {
    static constexpr std::string_view name = "StlDefect";
    static constexpr auto fields = std::make_tuple(field("kind", &quorvex::model::StlDefect::kind),
                                                   field("count", &quorvex::model::StlDefect::count),
                                                   field("detail", &quorvex::model::StlDefect::detail));
};

template <>
struct quorvex::json::RecordTraits<quorvex::model::StlInspection> {
    using R = quorvex::model::StlInspection;
    static constexpr std::string_view name = "StlInspection";
    static constexpr auto fields =
        std::make_tuple(field("filePath", &R::file_path), field("fileName", &R::file_name),
                        field("fileBytes", &R::file_bytes), field("format", &R::format),
                        field("triangleCount", &R::triangle_count), field("boundsMm", &R::bounds_mm),
                        field("surfaceAreaMm2", &R::surface_area_mm2), field("volumeMm3", &R::volume_mm3),
                        field("volumeNote", &R::volume_note), field("isClosed", &R::is_closed),
                        field("defects", &R::defects), field("notes", &R::notes));
};
