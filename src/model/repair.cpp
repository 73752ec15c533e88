/*
 * Takes one model file from folder check through loading, repair and naming to a single STL write.
 * Each step returns its own refusal at once, and the mesh is written last, after the result has
 * been judged worth writing and small enough to be read back.
 */
#include "model/repair.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "mesh/load.h"
#include "mesh/repair.h"
#include "mesh/stl.h"
#include "model/output_set.h"

namespace quorvex::model {

Result<RepairModelResult> repair_model_file(const std::string& path, const std::string& out_dir) {
    if (const Status folder = check_output_folder(out_dir); !folder) return tl::unexpected(folder.error());
    auto mesh = mesh::open_mesh(path);
    if (!mesh) return tl::unexpected(std::move(mesh.error()));
    auto repaired = mesh::repair_mesh(*mesh);
    if (!repaired) return tl::unexpected(AppError::invalid_input(std::move(repaired.error())));
    const mesh::RepairOutcome& r = *repaired;
    // One non-zero count is enough to go on: a mesh with one duplicate removed and no holes is
    // still written.
    if (r.holes_filled == 0 && r.flipped_faces == 0 && r.duplicates_removed == 0 &&
        r.collapsed_removed == 0) {
        return tl::unexpected(AppError::invalid_input(
            "This model is already watertight; there was nothing to repair and nothing was written."));
    }
    // The limit is tested on the result because filling holes adds triangles, so a mesh that
    // loaded within it can leave the repair above it. Exactly the limit passes.
    if (r.triangles.size() > mesh::max_mesh_triangles) {
        return tl::unexpected(
            AppError::invalid_input(fmt::format("The repaired model would have more than the {} triangles "
                                                "this app reads back, so nothing was written.",
                                                mesh::max_mesh_triangles)));
    }
    const std::string stem = output_file_stem(path);
    auto chosen = choose_output_set(
        out_dir,
        [&](std::string_view suffix) {
            // A set here is a single name, which is why front() below is the whole choice.
            return std::vector<std::string>{fmt::format("{} repaired{}.stl", stem, suffix)};
        },
        lossy_utf8(out_dir));
    if (!chosen) return tl::unexpected(std::move(chosen.error()));
    const std::string& target = chosen->front();
    if (const Status written = mesh::write_stl_file(target, r.triangles); !written)
        return tl::unexpected(written.error());
    // The write used the path's exact bytes; only the reply is turned into valid UTF-8, so it can
    // differ from the name on disk.
    return RepairModelResult{lossy_utf8(target), r.holes_filled, r.flipped_faces, r.duplicates_removed,
                             r.collapsed_removed};
}

}  // namespace quorvex::model
