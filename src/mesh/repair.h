#pragma once
// Repairing a triangle soup into a closed, consistently and outwardly wound solid, or saying in one
// sentence why that would be a guess. Corners are one point when their 0.0001 mm keys are equal;
// the stages decide identity by keys and compute geometry in 64-bit floats. Pure: no files, no
// state between calls, and no result depends on the iteration order of a hash table (`hash_salt`
// varies every table's hashing so tests can show it).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/app_error.h"
#include "mesh/fill.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/split.h"

namespace quorvex::mesh {

// `patch` of a face the repair made to close a thin sliver.
inline constexpr std::uint32_t sliver_patch = 0xFFFFFFFF;
// The longest rim the repair covers; exactly this many edges is covered.
inline constexpr std::size_t max_rim_edges = 20'000;

// A working face: 0 for a face of the input, `sliver_patch`, or k for the k-th patch list.
struct RepairTriangle {
    Triangle triangle;
    std::uint32_t patch = 0;
    bool turned = false;
};
// Swaps corners 2 and 3, zeroes the normal and toggles `turned`.
void turn_over(RepairTriangle& face);

// A new face before it has positions.
struct KeyTriangle {
    std::array<CornerKey, 3> corners{};
    std::uint32_t patch = 0;
};

struct CornerKeyHash {
    std::uint64_t salt = 0;
    std::size_t operator()(const CornerKey& k) const noexcept;
};
struct SaltedEdgeKeyHash {
    std::uint64_t salt = 0;
    std::size_t operator()(const EdgeKey& k) const noexcept;
};

// The position of the first corner of each key, in face and corner order.
using CornerPositions = std::unordered_map<CornerKey, Vec3, CornerKeyHash>;
// Every edge the mesh has, growing by the edges of each new face; only asked whether it holds one.
using EdgeSet = EdgeKeySet;
// A hole's edge, in the direction a covering face must run it.
struct BoundaryEdge {
    CornerKey from;
    CornerKey to;
};
// A closed loop of at least 3 distinct keys, in the direction a covering face runs it.
using Rim = std::vector<CornerKey>;
// The faces covering one outer rim with its holes, as key triples in winding order.
using PatchList = std::vector<std::array<CornerKey, 3>>;

struct EdgeUse {
    std::uint32_t face = 0;
    bool forward = false;  // the face runs the edge from the smaller key to the larger
};
using EdgeMap = std::unordered_map<EdgeKey, std::vector<EdgeUse>, SaltedEdgeKeyHash>;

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

// The steps, for the tests that pin their rules down.
// Stages 1 and 2: the faces without collapsed and doubled ones, counting both into `outcome`.
std::vector<RepairTriangle> weld_and_undouble(std::span<const Triangle> triangles, std::uint64_t hash_salt,
                                              RepairOutcome& outcome);
// Stages 3 and 4: the refusal of edges of three or more faces or of a twisted surface, or nothing
// with each edge-connected component wound one way (its majority, the first face on a tie).
std::optional<std::string> wind_consistently(std::vector<RepairTriangle>& faces, std::uint64_t hash_salt);
EdgeMap build_edge_map(std::span<const RepairTriangle> faces, std::uint64_t hash_salt = 0);
std::vector<Triangle> faces_to_triangles(std::span<const RepairTriangle> faces);
std::vector<RepairTriangle> dissolve_slivers(std::span<const RepairTriangle> faces,
                                             std::uint64_t hash_salt = 0);
std::vector<Bounds> part_bounds(std::span<const ModelPart> parts, std::span<const Triangle> triangles);
bool part_enclosed_by(std::span<const ModelPart> parts, std::span<const Bounds> boxes,
                      std::span<const Triangle> triangles, std::size_t a, std::size_t b);
bool patches_face_each_other(std::span<const RepairTriangle> faces, std::uint32_t patch_count);
bool patch_faces_another_patch(std::span<const RepairTriangle> faces, std::uint32_t patch);
double signed_volume(std::span<const Triangle> triangles);

struct RimPlaneVectors {
    std::array<double, 3> normal{};  // Newell vector, twice the enclosed area long
    std::array<double, 3> centroid{};
};
RimPlaneVectors rim_normal_and_centroid(std::span<const CornerKey> rim, const CornerPositions& positions);
std::vector<std::vector<std::uint32_t>> group_coplanar_rims(std::span<const Rim> rims,
                                                            const CornerPositions& positions);
tl::expected<std::vector<PatchList>, std::string> cover_rim_group(std::span<const std::uint32_t> group,
                                                                  std::span<const Rim> rims,
                                                                  const CornerPositions& positions,
                                                                  const EdgeSet& edges);
bool edge_set_contains(const EdgeSet& set, const EdgeKey& key);
void add_triangle_edges(EdgeSet& set, const EdgeKey& a, const EdgeKey& b, const EdgeKey& c);
// The run of equal `patch` starting at `cursor`, which moves past it; nothing at the end.
std::optional<std::span<const KeyTriangle>> next_patch_run(std::span<const KeyTriangle> faces,
                                                           std::size_t& cursor);
std::vector<RepairTriangle> key_triangles_to_faces(std::span<const KeyTriangle> run,
                                                   const CornerPositions& positions);
bool patch_cuts_model(std::span<const RepairTriangle> run, TriangleGrid& grid,
                      std::span<const Triangle> triangles);

// The position of a key that must have one; a missing one is an internal fault.
const Vec3& position_of(const CornerPositions& positions, const CornerKey& key);

}  // namespace quorvex::mesh
