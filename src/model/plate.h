#pragma once
// The models of one build plate written as one binary STL for the slicer: each model read from
// its own file, moved by its placement, written one after the other in the order given with the
// figures of the whole, and put in place through the atomic writer, so a failed export leaves an
// earlier plate file whole.
// Runs on the command's worker thread; keeps nothing between calls.
#include <cstdint>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "mesh/bounds.h"
#include "mesh/placement.h"

namespace quorvex::model {

// One model on the plate: its file and its placement. Read from an object (both keys required,
// others ignored) or from the list [filePath, matrix].
// wire record
struct PlacedMesh {
    std::string file_path;
    mesh::PlacementMatrix matrix{};
};

// What the export wrote: the path as given, the plate's triangle count and bounds, and whether
// the joined list is closed.
struct PlateExportResult {
    std::string out_path;
    std::uint64_t triangle_count = 0;
    mesh::MeshBounds bounds_mm;
    bool is_closed = false;
};

// Checks the name (".stl" in any case) and that the plate is not empty, reads every model
// (through `open_mesh`) before placing any, refuses a matrix or a placed corner that is not
// finite, and writes the plate to `out_path`, replacing a file there (through a symbolic link,
// the file it names). Nothing is written unless every step before the write passed.
Result<PlateExportResult> export_plate_stl(const std::vector<PlacedMesh>& objects,
                                           const std::string& out_path);

}  // namespace quorvex::model

template <>
struct quorvex::json::RecordTraits<quorvex::model::PlacedMesh> {
    using R = quorvex::model::PlacedMesh;
    static constexpr std::string_view name = "PlacedMesh";
    static constexpr auto fields =
        std::make_tuple(field("filePath", &R::file_path), field("matrix", &R::matrix));
};

template <>
struct quorvex::json::RecordTraits<quorvex::model::PlateExportResult> {
    using R = quorvex::model::PlateExportResult;
    static constexpr std::string_view name = "PlateExportResult";
    static constexpr auto fields =
        std::make_tuple(field("outPath", &R::out_path), field("triangleCount", &R::triangle_count),
                        field("boundsMm", &R::bounds_mm), field("isClosed", &R::is_closed));
};
