#pragma once
// The preview picture of an STL file: read as STL whatever its name, drawn by the mesh preview
// rasteriser, put in place as an 8-bit RGB PNG in the data folder's "stl-previews" through the
// atomic writer (so a picture being replaced is never seen half-written), and described by a
// reply that says how it was drawn. `ModelService::render_stl_preview` leaves the transport entry.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "mesh/bounds.h"
#include "platform/data_layout.h"

namespace quorvex::model {

// The picture side the renderer draws, whatever was asked.
inline constexpr std::uint32_t min_preview_px = 64;
inline constexpr std::uint32_t max_preview_px = 1024;

struct StlPreview {
    std::string file_path;
    std::string png_path;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    std::uint32_t requested_size_px = 0;
    std::uint64_t triangles_drawn = 0;
    std::uint64_t degenerate_skipped = 0;
    double scale_px_per_mm = 0;
    mesh::MeshBounds bounds_mm;
    std::string projection;
    std::string note;  // the caption: a picture of the mesh, not of a print
    std::vector<std::string> notes;
};

// "{first 8 bytes of the SHA-256 of the path text, lower-case hex}-{size}.png" in the previews
// folder: the same path text and size always name the same file.
std::filesystem::path stl_preview_png_path(const platform::DataLayout& layout, std::string_view file_path,
                                           std::uint32_t size);

// Reads `file_path` (at most 128 MiB) as an STL, clamps `size_px` to 64..1024 with a note, draws
// it and writes the PNG, replacing an earlier picture of the same path and size only by a
// complete new one. Nothing is written unless the drawing succeeded.
Result<StlPreview> render_stl_preview_file(const platform::DataLayout& layout, const std::string& file_path,
                                           std::uint32_t size_px);

}  // namespace quorvex::model

template <>
struct quorvex::json::RecordTraits<quorvex::model::StlPreview> {
    using R = quorvex::model::StlPreview;
    static constexpr std::string_view name = "StlPreview";
    static constexpr auto fields = std::make_tuple(
        field("filePath", &R::file_path), field("pngPath", &R::png_path), field("widthPx", &R::width_px),
        field("heightPx", &R::height_px), field("requestedSizePx", &R::requested_size_px),
        field("trianglesDrawn", &R::triangles_drawn), field("degenerateSkipped", &R::degenerate_skipped),
        field("scalePxPerMm", &R::scale_px_per_mm), field("boundsMm", &R::bounds_mm),
        field("projection", &R::projection), field("note", &R::note), field("notes", &R::notes));
};
