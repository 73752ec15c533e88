#include "model/plate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/export_writer.h"
#include "base/text.h"
#include "mesh/load.h"
#include "mesh/stl.h"

namespace quorvex::model {
namespace {

constexpr std::string_view not_finite_message = "A model's position is not a finite number; nothing was written.";

}  // namespace

Result<PlateExportResult> export_plate_stl(const std::vector<PlacedMesh>& objects, const std::string& out_path) {
    if (!ascii_lower(out_path).ends_with(".stl")) {
        return tl::unexpected(
            AppError::invalid_input("The plate is written as an .stl file; choose a name ending in .stl."));
    }
    if (objects.empty()) return tl::unexpected(AppError::invalid_input("There is nothing on the plate to export."));
    // Every model is read before any is placed: a missing file further down is reported before a
    // bad position further up.
    std::vector<mesh::Mesh> models;
    models.reserve(objects.size());
    for (const PlacedMesh& placed : objects) {
        auto model = mesh::open_mesh(placed.file_path);
        if (!model) return tl::unexpected(std::move(model.error()));
        models.push_back(std::move(*model));
    }
    std::size_t total = 0;
    for (const mesh::Mesh& m : models) total += m.size();
    mesh::Mesh plate;
    plate.reserve(total);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        for (const double entry : objects[i].matrix) {
            if (!std::isfinite(entry)) return tl::unexpected(AppError::invalid_input(std::string(not_finite_message)));
        }
        const std::size_t first = plate.size();
        mesh::place_mesh_into(models[i], objects[i].matrix, plate);
        mesh::Mesh().swap(models[i]);
        // A finite matrix can still throw corners past the 32-bit range (a scale of 1e38): a plate
        // file with infinite corners could never be read back.
        if (mesh::first_non_finite_triangle(std::span(plate).subspan(first))) {
            return tl::unexpected(AppError::invalid_input(std::string(not_finite_message)));
        }
    }
    const auto stats = mesh::measure_mesh(plate);
    if (!stats) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("The plate could not be measured: {}", mesh::MeshReadError::no_triangles().text())));
    }
    // A path that is a link is written through to the file it names, which the new file replaces.
    const auto target = write_through_link(out_path);
    if (!target) {
        return tl::unexpected(AppError::message(
            fmt::format("Could not write {}: {}", out_path, WriteFailure{WriteStep::Create, target.error()}.text())));
    }
    // Encoded straight into the new file, which then replaces the earlier one whole, keeping its
    // permissions (the owner may have narrowed them on purpose).
    struct stat earlier {};
    const bool replacing = ::stat(target->c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    const WriteOutcome written = write_file_atomic_with(
        *target, OnExisting::Replace,
        [&](const std::filesystem::path& temporary) {
            const int err = mesh::write_binary_stl(temporary, plate);
            if (err != 0 || !replacing) return err;
            return ::chmod(temporary.c_str(), earlier.st_mode & 07777) == 0 ? 0 : errno;
        },
        "stl");
    if (!written) {
        return tl::unexpected(AppError::message(fmt::format("Could not write {}: {}", out_path, written.error().text())));
    }
    return PlateExportResult{out_path, stats->triangle_count, mesh::mesh_bounds(stats->bbox_min, stats->bbox_max),
                             stats->closed};
}

}  // namespace quorvex::model
