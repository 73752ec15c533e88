#pragma once
// Cutting a placed model in two at a plate height and writing both closed halves as new binary
// STL files. Runs on the command's worker thread; keeps nothing between calls.
#include <string>
#include <utility>

#include "base/app_error.h"
#include "base/record.h"
#include "mesh/mesh.h"
#include "mesh/placement.h"

namespace quorvex::model {

// Where the two halves went, and the height actually cut at (the asked one rounded to 32 bits,
// or a nudged one when the cut failed there).
struct CutModelResult {
    std::string bottom_path;
    std::string top_path;
    double height_mm = 0;
};

// Loads the model at `path`, places it by `matrix`, cuts it at `height_mm` and writes
// "{stem} bottom{suffix}.stl" and "{stem} top{suffix}.stl" into `out_dir`. Nothing is written
// unless both halves are ready, and a failed top file takes its bottom file with it.
Result<CutModelResult> cut_model(const std::string& path, const mesh::PlacementMatrix& matrix,
                                 double height_mm, const std::string& out_dir);

// Writes the two parts under the first free pair of names (of 99) in `folder`: the bottom and top
// paths. Every file is created new, never replacing one.
Result<std::pair<std::string, std::string>> write_cut_parts(const std::string& folder,
                                                            const std::string& stem, const mesh::Mesh& lower,
                                                            const mesh::Mesh& upper);

}  // namespace quorvex::model

template <>
struct quorvex::json::RecordTraits<quorvex::model::CutModelResult> {
    using R = quorvex::model::CutModelResult;
    static constexpr std::string_view name = "CutModelResult";
    static constexpr auto fields =
        std::make_tuple(field("bottomPath", &R::bottom_path), field("topPath", &R::top_path),
                        field("heightMm", &R::height_mm));
};
