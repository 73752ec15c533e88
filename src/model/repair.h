#pragma once
// Repairing a model file into a new closed, outward binary STL beside nothing that exists, with the
// counts of what was done. Runs on the command's worker thread; keeps nothing between calls.
#include <cstdint>
#include <string>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::model {

struct RepairModelResult {
    std::string out_path;
    std::uint64_t holes_filled = 0;
    std::uint64_t flipped = 0;
    std::uint64_t duplicates_removed = 0;
    std::uint64_t collapsed_removed = 0;
};

// Checks `out_dir` first, loads `path`, repairs it and writes "{stem} repaired{suffix}.stl" into
// the first free of 99 sets. The repair's refusal, a model with nothing to repair and a result
// larger than the loader reads back are invalid input; nothing is written in any failure.
Result<RepairModelResult> repair_model_file(const std::string& path, const std::string& out_dir);

}  // namespace quorvex::model

template <>
struct quorvex::json::RecordTraits<quorvex::model::RepairModelResult> {
    using R = quorvex::model::RepairModelResult;
    static constexpr std::string_view name = "RepairModelResult";
    static constexpr auto fields = std::make_tuple(
        field("outPath", &R::out_path), field("holesFilled", &R::holes_filled), field("flipped", &R::flipped),
        field("duplicatesRemoved", &R::duplicates_removed), field("collapsedRemoved", &R::collapsed_removed));
};
