#pragma once
// Repairing a triangle soup into a closed, consistently and outwardly wound solid, or saying in one
// sentence why that would be a guess. Corners are one point when their 0.0001 mm keys are equal;
// the stages decide identity by keys and compute geometry in 64-bit floats. Pure: no files, no
// state between calls, and no result depends on the iteration order of a hash table (`hash_salt`
// varies every table's hashing so tests can show it). The stages, one function each over the
// repair's state, are in `mesh/repair_internal.h`.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "mesh/mesh.h"

namespace quorvex::mesh {

// The longest rim the repair covers; exactly this many edges is covered.
inline constexpr std::size_t max_rim_edges = 20'000;

struct RepairOutcome {
    std::vector<Triangle> triangles;
    std::uint64_t holes_filled = 0;
    std::uint64_t flipped_faces = 0;
    std::uint64_t duplicates_removed = 0;
    std::uint64_t collapsed_removed = 0;
};

// The repaired faces and what was done, or the sentence saying why nothing can be written. Every
// corner of the result sits at the first position of its key in the result's face and corner order.
tl::expected<RepairOutcome, std::string> repair_mesh(std::span<const Triangle> triangles,
                                                     std::uint64_t hash_salt = 0);

}  // namespace quorvex::mesh
