#include "model/plate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/export_writer.h"
#include "base/text.h"
#include "mesh/load.h"
#include "mesh/stl.h"

namespace quorvex::model {
namespace {

constexpr std::string_view not_finite_message =
    "A model's position is not a finite number; nothing was written.";

// One model as placed on the plate: its bounds (as `measure_mesh`
// finds them) and whether it is closed on its own.
struct PlacedModel {
    mesh::Vec3 low, high;
    bool closed = false;
};

// Whether two models' corners could share a key: their key ranges meet on every axis. Keys grow
// with the coordinate, so models apart on one axis share none.
bool keys_may_meet(const PlacedModel& a, const PlacedModel& b) {
    auto meet = [](float low_a, float high_a, float low_b, float high_b) {
        return mesh::corner_coordinate_key(low_a) <= mesh::corner_coordinate_key(high_b) &&
               mesh::corner_coordinate_key(low_b) <= mesh::corner_coordinate_key(high_a);
    };
    return meet(a.low.x, a.high.x, b.low.x, b.high.x) && meet(a.low.y, a.high.y, b.low.y, b.high.y) &&
           meet(a.low.z, a.high.z, b.low.z, b.high.z);
}

// Whether the plate (its models' triangles one after the other) is closed, as `measure_mesh` would
// find it. Edges are matched by corner keys: when no two models can share a key, the plate is
// closed exactly when every model is, and only models placed close together make the plate be
// joined and measured as a whole.
bool plate_closed(const std::vector<PlacedModel>& models,
                  std::span<const std::span<const mesh::Triangle>> plate) {
    for (std::size_t i = 0; i < models.size(); ++i) {
        for (std::size_t j = i + 1; j < models.size(); ++j) {
            if (!keys_may_meet(models[i], models[j])) continue;
            std::size_t count = 0;
            for (const auto& model : plate) count += model.size();
            mesh::Mesh joined;
            joined.reserve(count);
            for (const auto& model : plate) joined.insert(joined.end(), model.begin(), model.end());
            return mesh::measure_mesh(joined)->closed;
        }
    }
    return std::all_of(models.begin(), models.end(), [](const PlacedModel& m) { return m.closed; });
}

}  // namespace

Result<PlateExportResult> export_plate_stl(const std::vector<PlacedMesh>& objects,
                                           const std::string& out_path) {
    if (!ascii_lower(out_path).ends_with(".stl")) {
        return tl::unexpected(
            AppError::invalid_input("The plate is written as an .stl file; choose a name ending in .stl."));
    }
    if (objects.empty())
        return tl::unexpected(AppError::invalid_input("There is nothing on the plate to export."));
    // Every model is read before any is placed: a missing file further down is reported before a
    // bad position further up.
    std::vector<mesh::OpenedMesh> models;
    models.reserve(objects.size());
    for (const PlacedMesh& placed : objects) {
        auto model = mesh::open_measured_mesh(placed.file_path);
        if (!model) return tl::unexpected(std::move(model.error()));
        models.push_back(std::move(*model));
    }
    // Each model is placed where it lies; the plate is its models one after the other, and is
    // written so, never copied into one list.
    std::vector<PlacedModel> placed(objects.size());
    std::vector<std::span<const mesh::Triangle>> plate;
    plate.reserve(objects.size());
    std::uint64_t total = 0;
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        for (const double entry : objects[i].matrix) {
            if (!std::isfinite(entry))
                return tl::unexpected(AppError::invalid_input(std::string(not_finite_message)));
        }
        mesh::Mesh& model = models[i].mesh;
        mesh::place_mesh_in_place(model, objects[i].matrix);
        // A finite matrix can still throw corners past the 32-bit range (a scale of 1e38): a plate
        // file with infinite corners could never be read back.
        if (mesh::first_non_finite_triangle(model)) {
            return tl::unexpected(AppError::invalid_input(std::string(not_finite_message)));
        }
        PlacedModel& p = placed[i];
        p.low = {inf, inf, inf};
        p.high = {-inf, -inf, -inf};
        mesh::widen_bounds(model, p.low, p.high);
        // Placed, a model the loader found closed stays so unless corners of different keys met.
        p.closed =
            models[i].closed && mesh::corner_keys_stay_apart(model, models[i].first_corners,
                                                             mesh::placement_mirrors(objects[i].matrix))
                ? true
                : mesh::measure_mesh(model)->closed;
        std::vector<std::uint32_t>().swap(models[i].first_corners);
        plate.emplace_back(model);
        total += model.size();
    }
    if (total == 0) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("The plate could not be measured: {}", mesh::MeshReadError::no_triangles().text())));
    }
    mesh::Vec3 low{inf, inf, inf}, high{-inf, -inf, -inf};
    // The plate's bounds from its models', compared as over all of its corners: a later model's
    // extreme replaces an earlier one only when it lies beyond it.
    auto widen = [](float& low_axis, float& high_axis, float model_low, float model_high) {
        if (model_low < low_axis) low_axis = model_low;
        if (model_high > high_axis) high_axis = model_high;
    };
    for (const PlacedModel& p : placed) {
        widen(low.x, high.x, p.low.x, p.high.x);
        widen(low.y, high.y, p.low.y, p.high.y);
        widen(low.z, high.z, p.low.z, p.high.z);
    }
    const bool closed = plate_closed(placed, plate);
    // A path that is a link is written through to the file it names, which the new file replaces.
    const auto target = write_through_link(out_path);
    if (!target) {
        return tl::unexpected(AppError::message(fmt::format(
            "Could not write {}: {}", out_path, WriteFailure{WriteStep::Create, target.error()}.text())));
    }
    // Encoded straight into the new file, which then replaces the earlier one whole, keeping its
    // permissions (the owner may have narrowed them on purpose).
    struct stat earlier {};
    const bool replacing = ::stat(target->c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    const WriteOutcome written = write_file_atomic_with(
        *target, OnExisting::Replace,
        [&](const std::filesystem::path& temporary) {
            const int err =
                mesh::write_binary_stl(temporary, std::span<const std::span<const mesh::Triangle>>(plate));
            if (err != 0 || !replacing) return err;
            return ::chmod(temporary.c_str(), earlier.st_mode & 07777) == 0 ? 0 : errno;
        },
        "stl");
    if (!written) {
        return tl::unexpected(
            AppError::message(fmt::format("Could not write {}: {}", out_path, written.error().text())));
    }
    return PlateExportResult{out_path, total, mesh::mesh_bounds(low, high), closed};
}

}  // namespace quorvex::model
