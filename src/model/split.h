#pragma once
// Counting a model's parts and writing each part as a binary STL file of its own. Both run on the
// calling (worker) thread and keep nothing between calls.
#include <cstdint>
#include <string>
#include <vector>

#include "base/app_error.h"

namespace quorvex::model {

// The most parts a split writes; exactly this many is written.
inline constexpr std::uint64_t max_split_parts = 200;

// The number of parts of the mesh file at `path`; the loader's refusal unchanged.
Result<std::uint64_t> count_model_parts(const std::string& path);

// Writes part i of n to "{stem}{suffix} part {i} of {n}.stl" in `out_dir`, in the first free set,
// and returns the paths in part order. The folder is checked before the mesh is read; a model of
// one part or of more than 200 is refused; a failed write removes the files written before it.
Result<std::vector<std::string>> split_model_file(const std::string& path, const std::string& out_dir);

}  // namespace quorvex::model
