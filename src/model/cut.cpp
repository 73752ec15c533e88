#include "model/cut.h"

#include <fmt/format.h>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "mesh/cut.h"
#include "mesh/load.h"
#include "mesh/stl.h"
#include "model/output_set.h"

namespace quorvex::model {
namespace {

constexpr std::string_view not_a_number_message =
    "The model's position or the cut height is not a number; nothing was cut.";

constexpr std::string_view merged_corners_message =
    "At this size some of the model's corners come within 0.0001 mm of each other and merge, so its cut face "
    "cannot be filled. Make it larger, or cut it at its original size.";

std::string path_text(const std::filesystem::path& p) {
    return lossy_utf8(p.native());
}

}  // namespace

Result<std::pair<std::string, std::string>> write_cut_parts(const std::string& folder,
                                                            const std::string& stem, const mesh::Mesh& lower,
                                                            const mesh::Mesh& upper) {
    auto paths = choose_output_set(
        folder,
        [&](std::string_view suffix) {
            return std::vector<std::string>{fmt::format("{} bottom{}.stl", stem, suffix),
                                            fmt::format("{} top{}.stl", stem, suffix)};
        },
        folder);
    if (!paths) return tl::unexpected(paths.error());
    const std::filesystem::path bottom = (*paths)[0];
    const std::filesystem::path top = (*paths)[1];
    if (auto written = mesh::write_stl_file(bottom.native(), lower); !written)
        return tl::unexpected(written.error());
    if (auto written = mesh::write_stl_file(top.native(), upper); !written) {
        std::error_code ec;
        std::filesystem::remove(bottom, ec);  // a failed removal leaves the bottom file; the error stands
        return tl::unexpected(written.error());
    }
    return std::pair{path_text(bottom), path_text(top)};
}

Result<CutModelResult> cut_model(const std::string& path, const mesh::PlacementMatrix& matrix,
                                 double height_mm, const std::string& out_dir) {
    for (double entry : matrix)
        if (!std::isfinite(entry))
            return tl::unexpected(AppError::invalid_input(std::string(not_a_number_message)));
    if (!std::isfinite(height_mm))
        return tl::unexpected(AppError::invalid_input(std::string(not_a_number_message)));
    std::error_code ec;
    if (!std::filesystem::is_directory(out_dir, ec))
        return tl::unexpected(
            AppError::invalid_input(fmt::format("{} is not a folder; nothing was cut.", out_dir)));

    auto opened = mesh::open_measured_mesh(path);
    if (!opened) return tl::unexpected(std::move(opened.error()));
    mesh::Mesh& placed = opened->mesh;  // placed where it lies: the model as loaded is not needed again
    mesh::place_mesh_in_place(placed, matrix);
    // A finite matrix can still throw corners past the 32-bit range; such a part could never be
    // read back, so it is refused like a matrix that is not a number.
    if (mesh::first_non_finite_triangle(placed))
        return tl::unexpected(AppError::invalid_input(std::string(not_a_number_message)));

    // The loader measured the model: placed, it is closed exactly when it was, unless the
    // placement brought corners of different keys together. Only then is it measured again.
    const bool closed = opened->closed && mesh::corner_keys_stay_apart(placed, opened->first_corners,
                                                                       mesh::placement_mirrors(matrix))
                            ? true
                            : mesh::measure_mesh(placed)->closed;
    std::vector<std::uint32_t>().swap(opened->first_corners);
    if (!closed) {
        // A model that was closed before it was placed lost its closure to merging corners.
        return tl::unexpected(AppError::invalid_input(
            std::string(opened->closed ? merged_corners_message : mesh::cut_holes_message)));
    }

    auto cut = mesh::cut_closed_mesh(placed, height_mm);
    if (!cut) return tl::unexpected(AppError::invalid_input(std::move(cut.error())));
    // Each part must stay within the loader's limit, since the plate reads both back through it.
    if (cut->lower.size() > mesh::max_mesh_triangles || cut->upper.size() > mesh::max_mesh_triangles)
        return tl::unexpected(AppError::invalid_input(
            fmt::format("A part would have more than the {} triangles this app reads back, so nothing was "
                        "written. Cut a model with fewer triangles.",
                        mesh::max_mesh_triangles)));

    auto written = write_cut_parts(out_dir, output_file_stem(path), cut->lower, cut->upper);
    if (!written) return tl::unexpected(written.error());
    return CutModelResult{std::move(written->first), std::move(written->second), cut->height};
}

}  // namespace quorvex::model
