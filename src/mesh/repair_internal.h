#pragma once
// The repair's stages and what they share, for `repair_mesh` and the tests that pin the stages'
// rules down on the same functions. `repair_mesh` makes a `RepairState` of its input and runs
// `repair_stages` over it in order; the first stage that refuses ends the repair with its sentence.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/app_error.h"
#include "base/huge_pages.h"
#include "mesh/fill.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/repair.h"
#include "mesh/split.h"

namespace quorvex::mesh {

// `patch` of a face the repair made to close a thin sliver.
inline constexpr std::uint32_t sliver_patch = 0xFFFFFFFF;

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

std::vector<Triangle> faces_to_triangles(std::span<const RepairTriangle> faces);
std::vector<Bounds> part_bounds(std::span<const ModelPart> parts, std::span<const Triangle> triangles);
bool part_enclosed_by(std::span<const ModelPart> parts, std::span<const Bounds> boxes,
                      std::span<const Triangle> triangles, std::size_t a, std::size_t b);
bool patches_face_each_other(std::span<const RepairTriangle> faces, std::uint32_t patch_count);
// Whether the nearest face behind patch `patch` (along the inward normal of its largest face, from
// that face's centre) is another patch's: a plain scan of every face, the reference the tests hold
// `patches_face_each_other`'s grid to.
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

// Every distinct edge of a face list with an id, and each edge's uses in face and edge order:
// what an edge map (`EdgeMap`) would hold, in flat arrays. Corners are told apart by identities (`corner`,
// per face corner 3f + c, below `limit`) that are equal exactly when the corners' keys are, so no
// key is hashed: the face edges are grouped by a counting pass on the smaller identity, then by
// the larger. A use's `forward` here means the face runs the edge from the smaller identity to
// the larger; two uses of one edge agree on it exactly when they agree on the key order.
class FlatEdges {
public:
    FlatEdges(std::span<const RepairTriangle> faces, std::span<const std::uint32_t> corner,
              std::size_t limit) {
        const std::size_t slots = faces.size() * 3;
        const auto low = [corner](std::size_t slot) { return std::min(corner[slot], corner[next(slot)]); };
        // Each bucket's end after the counts are summed; filling the slots from the last down then
        // leaves each bucket's start there, and its slots ascending. Each slot is filed with its
        // larger identity above it, so that a bucket is put in order by its own values, and whether
        // it runs forward is noted as it is filed: the corners are read in order, once.
        std::vector<std::uint32_t> begin = vector_with_huge_pages<std::uint32_t>(limit + 1, 0);
        for (std::size_t s = 0; s < slots; ++s) ++begin[low(s)];
        for (std::size_t i = 1; i < limit; ++i) begin[i] += begin[i - 1];
        begin[limit] = static_cast<std::uint32_t>(slots);
        sorted_ = vector_with_huge_pages<std::uint64_t>(slots, 0);
        forward_.assign((slots + 63) / 64, 0);
        for (std::size_t s = slots; s-- > 0;) {
            const std::uint32_t a = corner[s], b = corner[next(s)];
            if (a < b) forward_[s / 64] |= std::uint64_t{1} << (s % 64);
            sorted_[--begin[std::min(a, b)]] = std::uint64_t{std::max(a, b)} << 32 | s;
        }
        reserve_with_huge_pages(offsets_, slots / 2 + 2);
        reserve_with_huge_pages(ends_, slots / 2 + 2);
        for (std::size_t c = 0; c < limit; ++c) {
            const std::size_t from = begin[c], to = begin[c + 1];
            if (from == to) continue;
            const auto first = sorted_.begin() + static_cast<std::ptrdiff_t>(from);
            const auto last = sorted_.begin() + static_cast<std::ptrdiff_t>(to);
            if (to - from <= 16) {
                for (auto i = first + 1; i < last; ++i) {
                    const std::uint64_t v = *i;
                    auto j = i;
                    for (; j != first && v < *(j - 1); --j) *j = *(j - 1);
                    *j = v;
                }
            } else {
                std::sort(first, last);
            }
            for (std::size_t i = from; i < to; ++i) {
                if (i == from || sorted_[i] >> 32 != sorted_[i - 1] >> 32) {
                    offsets_.push_back(static_cast<std::uint32_t>(i));
                    ends_.push_back(EdgeEnds{static_cast<std::uint32_t>(c),
                                             static_cast<std::uint32_t>(sorted_[i] >> 32)});
                }
            }
        }
        offsets_.push_back(static_cast<std::uint32_t>(slots));
        // For an edge of exactly two uses, each use's face edge names the other's face.
        partner_ = vector_with_huge_pages<std::uint32_t>(slots, no_partner);
        for (std::size_t id = 0; id < ends_.size(); ++id) {
            const std::uint32_t i = offsets_[id], uses = offsets_[id + 1] - i;
            if (uses >= 3) ++crowded_;
            if (uses != 2) continue;
            const std::uint32_t a = slot_at(i), b = slot_at(i + 1);
            const std::uint32_t same = forward(a) == forward(b) ? same_direction : 0U;
            partner_[a] = b / 3 | same;
            partner_[b] = a / 3 | same;
        }
    }
    // For face edge 3f + e of an edge with exactly two uses: the other use's face, with
    // `same_direction` set when both faces run the edge the same way; `no_partner` otherwise.
    static constexpr std::uint32_t same_direction = 0x80000000U;
    static constexpr std::uint32_t no_partner = 0xFFFFFFFFU;
    std::uint32_t partner(std::size_t face_edge) const { return partner_[face_edge]; }
    std::size_t edge_count() const { return ends_.size(); }
    // How many edges three or more face edges share.
    std::size_t crowded() const { return crowded_; }
    // The identities of an edge's two corners, the smaller first.
    std::uint32_t low_corner(std::uint32_t id) const { return ends_[id].low; }
    std::uint32_t high_corner(std::uint32_t id) const { return ends_[id].high; }
    std::uint32_t use_count(std::uint32_t id) const { return offsets_[id + 1] - offsets_[id]; }
    // The k-th use of an edge, in face and edge order.
    EdgeUse use(std::uint32_t id, std::uint32_t k) const {
        const std::uint32_t slot = slot_at(offsets_[id] + k);
        return EdgeUse{slot / 3, forward(slot)};
    }
    // The id of the edge between two corner identities (the smaller first), if the faces have it:
    // the edges are numbered in the order of their identity pairs.
    std::optional<std::uint32_t> find(std::uint32_t low, std::uint32_t high) const {
        const auto at = std::lower_bound(ends_.begin(), ends_.end(), EdgeEnds{low, high},
                                         [](const EdgeEnds& a, const EdgeEnds& b) {
                                             return a.low != b.low ? a.low < b.low : a.high < b.high;
                                         });
        if (at == ends_.end() || at->low != low || at->high != high) return std::nullopt;
        return static_cast<std::uint32_t>(at - ends_.begin());
    }
    // The ids of the edges whose smaller identity is `low`: one run of ids.
    std::pair<std::uint32_t, std::uint32_t> edges_from(std::uint32_t low) const {
        const auto by_low = [](const EdgeEnds& a, const EdgeEnds& b) { return a.low < b.low; };
        const auto [first, last] = std::equal_range(ends_.begin(), ends_.end(), EdgeEnds{low, 0}, by_low);
        return {static_cast<std::uint32_t>(first - ends_.begin()),
                static_cast<std::uint32_t>(last - ends_.begin())};
    }

private:
    struct EdgeEnds {
        std::uint32_t low;
        std::uint32_t high;
    };
    static std::size_t next(std::size_t slot) { return slot - slot % 3 + (slot % 3 + 1) % 3; }
    // Whether the face runs the edge from the smaller identity to the larger.
    bool forward(std::size_t slot) const { return (forward_[slot / 64] >> (slot % 64) & 1) != 0; }
    std::uint32_t slot_at(std::size_t i) const { return static_cast<std::uint32_t>(sorted_[i]); }

    // Face edges 3f + e by (smaller, larger identity, face edge), each with its larger identity in
    // the upper half.
    std::vector<std::uint64_t> sorted_;
    std::vector<std::uint64_t> forward_;  // a bit per face edge
    std::vector<std::uint32_t> offsets_;
    std::vector<EdgeEnds> ends_;
    std::vector<std::uint32_t> partner_;
    std::size_t crowded_ = 0;
};

// A face's cell range kept in 8 bytes, for a range within cells 0 to 255 on every axis (as every
// face of the faces a grid's frame was taken from is); `kept` is 0 for one that was not kept.
struct KeptRange {
    std::uint8_t lo[3] = {0, 0, 0};
    std::uint8_t hi[3] = {0, 0, 0};
    std::uint8_t kept = 0;
    std::uint8_t unused = 0;
};

// The cell ranges of a list of faces in one grid frame: the two grids of the repair's checks are
// over the same corners, and so in the same frame, so the second takes the frame and each face's
// range from the first instead of working them out again.
struct FaceRanges {
    double origin[3] = {0, 0, 0};
    double diagonal = 0;
    double cell = 0;
    std::vector<KeptRange> of_face;

    // An empty grid in this frame.
    TriangleGrid frame() const {
        TriangleGrid grid;
        for (int a = 0; a < 3; ++a) grid.origin[a] = origin[a];
        grid.diagonal = diagonal;
        grid.cell = cell;
        return grid;
    }

    void keep(const CellRange& r) { of_face.push_back(kept(r)); }
    static KeptRange kept(const CellRange& r) {
        KeptRange k;
        const std::int64_t lo[3] = {r.min.x, r.min.y, r.min.z}, hi[3] = {r.max.x, r.max.y, r.max.z};
        k.kept = 1;
        for (int a = 0; a < 3; ++a) {
            if (lo[a] < 0 || hi[a] > 255) k.kept = 0;
            k.lo[a] = static_cast<std::uint8_t>(lo[a]);
            k.hi[a] = static_cast<std::uint8_t>(hi[a]);
        }
        if (!k.kept) k = KeptRange{};
        return k;
    }
    // Whether `grid` has this frame, bit for bit: then a kept range is the face's range there.
    bool frame_of(const TriangleGrid& grid) const {
        for (int a = 0; a < 3; ++a)
            if (std::bit_cast<std::uint64_t>(grid.origin[a]) != std::bit_cast<std::uint64_t>(origin[a]))
                return false;
        return std::bit_cast<std::uint64_t>(grid.cell) == std::bit_cast<std::uint64_t>(cell);
    }
    static CellRange range(const KeptRange& k) {
        return CellRange{{k.lo[0], k.lo[1], k.lo[2]}, {k.hi[0], k.hi[1], k.hi[2]}};
    }
};

// What `dissolve_slivers` hands back for a face it made.
inline constexpr std::uint32_t made_face = 0xFFFFFFFF;

// Dissolves each sliver the repair made into the neighbour across its longest edge (in place),
// also carrying `corner_ids` (per face corner, in the faces' corner order) along with the faces,
// when given. When it changed the faces, `kept_from` (when given) receives each face's index
// before, or `made_face`; when it did not, `kept_from` stays empty.
void dissolve_slivers(std::vector<RepairTriangle>& faces, std::uint64_t hash_salt,
                      std::vector<std::uint32_t>* corner_ids, std::vector<std::uint32_t>* kept_from);

// Whether two patches face each other with nothing of the model between them, for faces whose
// triangles are `triangles` and of which none before `first_patch_face` is a patch's. `known`,
// when given, is a frame and the cell ranges there of faces whose corners take the same values as
// these (so that `triangle_grid_frame` of these faces is that frame, but for the sign of a zero in
// its origin, which changes no cell), and the ranges of these faces where it keeps one.
bool patches_face_each_other(std::span<const RepairTriangle> faces, std::span<const Triangle> triangles,
                             std::uint32_t patch_count, const FaceRanges* known,
                             std::size_t first_patch_face);

// What the stages hand on to each other. Each stage reads what the stages before it left and adds
// its own; the comments say which stage fills a member.
struct RepairState {
    RepairState(std::span<const Triangle> triangles, std::uint64_t salt);

    std::span<const Triangle> input;
    std::uint64_t hash_salt = 0;
    RepairOutcome outcome;
    // Stages 1 and 2. Per input corner its identity, equal exactly when the keys are (the keys
    // numbered in the order of their first input corners), and the first input corner of each.
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> first_of_id;
    std::size_t identities = 0;
    // The working faces: the kept input faces, then (stage 8) the patches.
    std::vector<RepairTriangle> faces;
    std::vector<std::uint32_t> sources;   // each kept face's input index, until winding
    std::vector<std::uint32_t> face_ids;  // each kept face's corner identities before winding
    // The edge table of the kept faces before winding, which every later stage reads.
    std::optional<FlatEdges> table;
    // Stages 3 and 4: which faces winding turned; each face's corner identities as it stands.
    std::vector<std::uint8_t> turned;
    std::vector<std::uint32_t> corner_ids;
    // Stages 5 and 6: the identity of each boundary corner's key, and the rims.
    std::unordered_map<CornerKey, std::uint32_t, CornerKeyHash> boundary_ids;
    std::vector<Rim> rims;
    // Stages 7 and 8: the patches made, where each face came from after the sliver clean-up
    // (empty when it changed nothing), the faces' triangles, the cell ranges the patch check's
    // grid worked out (for the facing test's grid), and where the faces after the model's begin.
    std::uint32_t patch_count = 0;
    std::vector<std::uint32_t> kept_from;
    std::vector<Triangle> current;
    FaceRanges ranges;
    std::size_t first_patch_face = 0;
    // Stage 9: the edge-connected parts; the model's faces turned so far.
    std::vector<MeshPiece> parts;
    std::int64_t flipped = 0;

    // The key of a corner identity.
    CornerKey key_of_id(std::uint32_t id) const;
};

// A stage: nothing, or the sentence that refuses the repair.
using RepairStage = std::optional<std::string> (*)(RepairState&);

// Stages 1 and 2: the faces without collapsed and doubled ones, counting both into the outcome,
// and their edge table.
std::optional<std::string> weld_and_undouble(RepairState& state);
// Stages 3 and 4: the refusal of edges of three or more faces or of a twisted surface, or each
// edge-connected component wound one way (its majority, the first face on a tie).
std::optional<std::string> wind_consistently(RepairState& state);
// Stages 5 and 6: the boundary edges traced into simple rims; refuses a rim that does not close
// or has more than `max_rim_edges` edges.
std::optional<std::string> trace_rims(RepairState& state);
// Stages 7 and 8: slivers clipped, the rest of each rim covered, each patch checked against the
// model, the slivers dissolved.
std::optional<std::string> cover_holes(RepairState& state);
// Stage 9: refuses faces that do not close; the parts.
std::optional<std::string> check_closed(RepairState& state);
// Stage 10: parts turned outward unless they are cavities of another part.
std::optional<std::string> turn_outward(RepairState& state);
// Stage 11: refuses two patches facing each other.
std::optional<std::string> check_facing_patches(RepairState& state);
// Stage 12: corners of one key written at one position; refuses a model that encloses no volume.
std::optional<std::string> check_volume(RepairState& state);

inline constexpr std::array<RepairStage, 8> repair_stages = {
    weld_and_undouble, wind_consistently, trace_rims,           cover_holes,
    check_closed,      turn_outward,      check_facing_patches, check_volume,
};

}  // namespace quorvex::mesh
