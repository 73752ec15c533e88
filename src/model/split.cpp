/*
 * Loads a mesh and divides it into parts, either to count them or to write each to its own STL.
 * Both functions use the same loader and splitter, so for an unchanged file the count equals the
 * number of files a split writes. A split chooses all its names before the first write, and a
 * failure partway removes the parts already finished.
 */
#include "model/split.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "mesh/load.h"
#include "mesh/split.h"
#include "mesh/stl.h"
#include "model/output_set.h"

namespace quorvex::model {

Result<std::uint64_t> count_model_parts(const std::string& path) {
    auto mesh = mesh::open_mesh(path);
    if (!mesh) return tl::unexpected(std::move(mesh.error()));
    // The split's limits do not apply here: 1, or a count above 200, is returned as it is.
    return mesh::split_mesh_into_parts(*mesh).size();
}

Result<std::vector<std::string>> split_model_file(const std::string& path, const std::string& out_dir) {
    if (const Status folder = check_output_folder(out_dir); !folder) return tl::unexpected(folder.error());
    auto mesh = mesh::open_mesh(path);
    if (!mesh) return tl::unexpected(std::move(mesh.error()));
    const std::vector<mesh::ModelPart> parts = mesh::split_mesh_into_parts(*mesh);
    const std::size_t n = parts.size();
    if (n < 2) {
        return tl::unexpected(AppError::invalid_input(
            "This model is one part (pieces inside, pushed into, or resting face to face on another count "
            "with it), so there is nothing to split. Nothing was written."));
    }
    if (n > max_split_parts) {
        return tl::unexpected(AppError::invalid_input(fmt::format(
            "This model has {} separate parts, more than the {} a split writes. Nothing was written.", n,
            max_split_parts)));
    }
    const std::string stem = output_file_stem(path);
    auto paths = choose_output_set(
        out_dir,
        [&](std::string_view suffix) {
            // All n names share one suffix, so the parts of one run stay together. With stem
            // "toy", an empty suffix and n = 3, the first is "toy part 1 of 3.stl".
            std::vector<std::string> names;
            for (std::size_t i = 1; i <= n; ++i)
                names.push_back(fmt::format("{}{} part {} of {}.stl", stem, suffix, i, n));
            return names;
        },
        lossy_utf8(out_dir));
    if (!paths) return tl::unexpected(std::move(paths.error()));
    // One buffer is refilled for each part, so only one part's triangles are held beside the mesh.
    // The parts are lists of indices into that mesh, which must stay loaded until the last write.
    mesh::Mesh part_triangles;
    for (std::size_t i = 0; i < n; ++i) {
        part_triangles.clear();
        for (const std::uint32_t t : parts[i]) part_triangles.push_back((*mesh)[t]);
        const Status written = mesh::write_stl_file((*paths)[i], part_triangles);
        if (!written) {
            // If the third write fails, i is 2 and the first two files are removed. The error
            // returned is the write's own, whatever unlink answers.
            for (std::size_t k = 0; k < i; ++k) ::unlink((*paths)[k].c_str());
            return tl::unexpected(written.error());
        }
    }
    // Converted only now because the writes and the removal need the paths' exact bytes.
    for (std::string& p : *paths) p = lossy_utf8(p);
    return *paths;
}

}  // namespace quorvex::model
