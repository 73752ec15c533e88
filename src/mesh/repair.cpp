#include "mesh/repair_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "base/huge_pages.h"
#include "mesh/geometry.h"

namespace quorvex::mesh {
namespace {

// Messages of the refusals, exactly as the reply carries them.
constexpr std::string_view all_faces_gone =
    "Every face of this model was a collapsed or doubled face, so nothing is left to repair.";
constexpr std::string_view twisted =
    "Part of the surface cannot be wound one consistent way (it twists like a Möbius strip), so it is not a "
    "solid. Nothing was written.";
constexpr std::string_view rim_open =
    "The rim of a hole does not close, so it could not be covered. Nothing was written.";
constexpr std::string_view folds_message =
    "A hole's rim folds over itself, so no patch can cover it. Nothing was written.";
constexpr std::string_view patch_cuts =
    "Covering a hole would cut through another part of the model (an open surface with no thickness, or a "
    "hole whose rim is far from flat). Nothing was written.";
constexpr std::string_view not_watertight =
    "The model did not come out watertight after repair, so nothing was written.";
constexpr std::string_view facing_openings =
    "Two openings face each other with nothing of the model between them (a missing hole wall or band), so "
    "covering each one would be a guess. Nothing was written.";
constexpr std::string_view no_volume =
    "Once covered, the model encloses no volume: it is an open sheet with no thickness. Nothing was written.";

// A broken invariant of this code, never a fault of the model: the command ends with the text.
[[noreturn]] void internal_fault(const char* what) {
    throw std::logic_error(what);
}

std::uint64_t mix(std::uint64_t h, std::int64_t v) {
    h ^= static_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::array<CornerKey, 3> keys_of(const Triangle& t) {
    return {corner_key(t.vertices[0]), corner_key(t.vertices[1]), corner_key(t.vertices[2])};
}

Vec3d sub(const Vec3d& a, const Vec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3d scale(const Vec3d& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec3d add(const Vec3d& a, const Vec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Möller–Trumbore: the ray parameter of the crossing, or nothing (inclusive edges, |det| ≥ 1e-12).
std::optional<double> ray_hit(const Vec3d& o, const Vec3d& d, const Triangle& tri) {
    const Vec3d t0 = widen(tri.vertices[0]);
    const Vec3d e1 = sub(widen(tri.vertices[1]), t0), e2 = sub(widen(tri.vertices[2]), t0);
    const Vec3d p = cross(d, e2);
    const double det = dot(e1, p);
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    const Vec3d s = sub(o, t0);
    // Each bound is tested as soon as its term is known: most faces a ray is tried on miss it.
    const double u = dot(s, p) / det;
    if (!(u >= 0)) return std::nullopt;
    const Vec3d q = cross(s, e1);
    const double v = dot(d, q) / det;
    if (!(v >= 0 && u + v <= 1)) return std::nullopt;
    return dot(e2, q) / det;
}

using SortedTriple = std::array<CornerKey, 3>;

struct DoubledGroup {
    SortedTriple triple{};  // the group's corner keys, sorted
    std::vector<std::uint32_t> even;
    std::vector<std::uint32_t> odd;
};

}  // namespace

std::size_t CornerKeyHash::operator()(const CornerKey& k) const noexcept {
    return static_cast<std::size_t>(mix(mix(mix(1469598103934665603ULL ^ salt, k.x), k.y), k.z));
}

std::size_t SaltedEdgeKeyHash::operator()(const EdgeKey& e) const noexcept {
    std::uint64_t h = 1469598103934665603ULL ^ salt;
    for (std::int64_t v : {e.low.x, e.low.y, e.low.z, e.high.x, e.high.y, e.high.z}) h = mix(h, v);
    return static_cast<std::size_t>(h);
}

void turn_over(RepairTriangle& face) {
    std::swap(face.triangle.vertices[1], face.triangle.vertices[2]);
    face.triangle.normal = Vec3{};
    face.turned = !face.turned;
}

const Vec3& position_of(const CornerPositions& positions, const CornerKey& key) {
    const auto it = positions.find(key);
    if (it == positions.end()) internal_fault("no entry found for key");
    return it->second;
}

std::vector<Triangle> faces_to_triangles(std::span<const RepairTriangle> faces) {
    std::vector<Triangle> out;
    out.reserve(faces.size());
    for (const RepairTriangle& f : faces) out.push_back(f.triangle);
    return out;
}

void dissolve_slivers(std::vector<RepairTriangle>& faces, std::uint64_t hash_salt,
                      std::vector<std::uint32_t>* corner_ids, std::vector<std::uint32_t>* kept_from) {
    // Only the longest edges of the slivers are ever looked up, so only their uses are gathered
    // (in face and edge order, as the whole edge map lists them).
    auto longest_edge = [&faces](std::size_t i) {
        const auto& v = faces[i].triangle.vertices;
        double len[3];
        for (int e = 0; e < 3; ++e) len[e] = length(sub(widen(v[(e + 1) % 3]), widen(v[e])));
        int longest = len[0] > len[1] ? 0 : 1;
        if (!(len[longest] > len[2])) longest = 2;
        return longest;
    };
    EdgeMap map(16, SaltedEdgeKeyHash{hash_salt});
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].patch != sliver_patch) continue;
        const int e = longest_edge(i);
        const auto& v = faces[i].triangle.vertices;
        map.try_emplace(edge_key(corner_key(v[e]), corner_key(v[(e + 1) % 3])));
    }
    if (!map.empty()) {
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const auto k = keys_of(faces[f].triangle);
            for (int e = 0; e < 3; ++e) {
                const auto it = map.find(edge_key(k[e], k[(e + 1) % 3]));
                if (it != map.end())
                    it->second.push_back(EdgeUse{static_cast<std::uint32_t>(f), k[e] < k[(e + 1) % 3]});
            }
        }
    }
    std::vector<char> consumed(faces.size(), 0), split(faces.size(), 0);
    std::vector<RepairTriangle> made;
    std::vector<std::uint32_t> made_ids;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].patch != sliver_patch) continue;
        const auto& v = faces[i].triangle.vertices;
        const int longest = longest_edge(i);
        const Vec3 a = v[longest], b = v[(longest + 1) % 3], c = v[(longest + 2) % 3];
        const CornerKey ka = corner_key(a), kb = corner_key(b);
        const auto uses = map.find(edge_key(ka, kb));
        if (uses == map.end()) internal_fault("no entry found for key");
        std::optional<std::uint32_t> neighbour;
        for (const EdgeUse& use : uses->second) {
            if (use.face == i) continue;
            if (consumed[use.face] || split[use.face] || faces[use.face].patch == sliver_patch) break;
            neighbour = use.face;
            break;
        }
        if (!neighbour) continue;
        const RepairTriangle& r = faces[*neighbour];
        const auto rk = keys_of(r.triangle);
        int edge = -1;
        for (int e = 0; e < 3 && edge < 0; ++e) {
            const CornerKey& p = rk[e];
            const CornerKey& q = rk[(e + 1) % 3];
            if ((p == ka && q == kb) || (p == kb && q == ka)) edge = e;
        }
        if (edge < 0) continue;
        const Vec3 p = r.triangle.vertices[edge], q = r.triangle.vertices[(edge + 1) % 3],
                   d = r.triangle.vertices[(edge + 2) % 3];
        made.push_back(RepairTriangle{Triangle{{p, c, d}, Vec3{}}, r.patch, r.turned});
        made.push_back(RepairTriangle{Triangle{{c, q, d}, Vec3{}}, r.patch, r.turned});
        if (corner_ids) {
            const std::uint32_t* at_r = &(*corner_ids)[3 * std::size_t{*neighbour}];
            const std::uint32_t id_c = (*corner_ids)[3 * i + (longest + 2) % 3];
            made_ids.insert(made_ids.end(), {at_r[edge], id_c, at_r[(edge + 2) % 3], id_c,
                                             at_r[(edge + 1) % 3], at_r[(edge + 2) % 3]});
        }
        consumed[i] = 1;
        consumed[*neighbour] = 1;
        split[*neighbour] = 1;
    }
    // The faces kept, in their order, then the faces made.
    if (made.empty()) return;
    if (corner_ids) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (consumed[i]) continue;
            for (int c = 0; c < 3; ++c) (*corner_ids)[3 * kept + c] = (*corner_ids)[3 * i + c];
            ++kept;
        }
        corner_ids->resize(3 * kept);
        corner_ids->insert(corner_ids->end(), made_ids.begin(), made_ids.end());
    }
    if (kept_from) {
        kept_from->clear();
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (!consumed[i]) kept_from->push_back(static_cast<std::uint32_t>(i));
        kept_from->resize(kept_from->size() + made.size(), made_face);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (!consumed[i]) faces[kept++] = faces[i];
    faces.resize(kept);
    faces.insert(faces.end(), made.begin(), made.end());
}

namespace {

// The corner table (`first_corner_with_same_key`) of faces whose corners carry identities that
// are equal exactly when their keys are, each below `limit`: the first corner of each identity,
// found without working out or hashing a key.
std::vector<std::uint32_t> first_by_identity(std::span<const std::uint32_t> corner_ids, std::size_t limit) {
    constexpr std::uint32_t none = 0xFFFFFFFF;
    std::vector<std::uint32_t> seen = vector_with_huge_pages<std::uint32_t>(limit, none);
    std::vector<std::uint32_t> first;
    reserve_with_huge_pages(first, corner_ids.size());
    for (std::size_t i = 0; i < corner_ids.size(); ++i) {
        std::uint32_t& at = seen[corner_ids[i]];
        if (at == none) at = static_cast<std::uint32_t>(i);
        first.push_back(at);
    }
    return first;
}

}  // namespace

std::vector<Bounds> part_bounds(std::span<const ModelPart> parts, std::span<const Triangle> triangles) {
    std::vector<Bounds> out;
    out.reserve(parts.size());
    for (const ModelPart& p : parts) out.push_back(group_bounds(p, triangles));
    return out;
}

bool part_enclosed_by(std::span<const ModelPart> parts, std::span<const Bounds> boxes,
                      std::span<const Triangle> triangles, std::size_t a, std::size_t b) {
    const Bounds& in = boxes[a];
    const Bounds& out = boxes[b];
    for (int k = 0; k < 3; ++k) {
        // Written so that a NaN on either side answers false.
        if (!(in.min[k] >= out.min[k]) || !(in.max[k] <= out.max[k])) return false;
    }
    if (parts[b].empty()) return false;
    if (parts[a].empty()) internal_fault("a part has no faces");
    const Vec3d origin = widen(triangles[parts[a].front()].vertices[0]);
    const Vec3d dir{0.5773, 0.5774, 0.5775};
    std::size_t crossings = 0;
    for (const std::uint32_t f : parts[b]) {
        const auto t = ray_hit(origin, dir, triangles[f]);
        if (t && *t > 0) ++crossings;
    }
    return crossings % 2 == 1;
}

bool patch_faces_another_patch(std::span<const RepairTriangle> faces, std::uint32_t patch) {
    std::optional<std::size_t> largest;
    double largest_area = 0;
    Vec3d normal{};
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].patch != patch) continue;
        const auto& v = faces[i].triangle.vertices;
        const Vec3d c0 = widen(v[0]);
        const Vec3d n = cross(sub(widen(v[1]), c0), sub(widen(v[2]), c0));
        const double area = length(n);
        if (!largest || area >= largest_area) {
            largest = i;
            largest_area = area;
            normal = n;
        }
    }
    if (!largest) return false;
    const auto& v = faces[*largest].triangle.vertices;
    const Vec3d origin = scale(add(add(widen(v[0]), widen(v[1])), widen(v[2])), 1.0 / 3.0);
    const Vec3d dir = scale(normal, -1.0 / length(normal));
    std::optional<std::size_t> nearest;
    double nearest_t = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].patch == patch) continue;
        const auto t = ray_hit(origin, dir, faces[i].triangle);
        if (!t || !(*t > 1e-6)) continue;
        if (!nearest || *t < nearest_t) {
            nearest = i;
            nearest_t = *t;
        }
    }
    return nearest && faces[*nearest].patch != 0 && faces[*nearest].patch != sliver_patch;
}

namespace {

// The largest face of a patch (the later on equal areas) and its unnormalised normal.
struct PatchFace {
    std::size_t face = 0;
    Vec3d normal{};
};
std::optional<PatchFace> largest_face(std::span<const RepairTriangle> faces,
                                      std::span<const std::uint32_t> of_patch) {
    std::optional<PatchFace> best;
    double best_area = 0;
    for (const std::uint32_t i : of_patch) {
        const auto& v = faces[i].triangle.vertices;
        const Vec3d c0 = widen(v[0]);
        const Vec3d n = cross(sub(widen(v[1]), c0), sub(widen(v[2]), c0));
        const double area = length(n);
        if (!best || area >= best_area) {
            best = PatchFace{i, n};
            best_area = area;
        }
    }
    return best;
}

// The nearest face behind one patch found through the grid: the ray is walked in quarter-cell
// steps, and at each step the cells of a box reaching three eighths of a cell from the step's
// point on every axis are visited (see `walk_ray`), so every cell a hit point can lie in is
// searched; the walk ends once it is farther than the nearest hit by more than two cells. The
// same face wins as in a scan of every face: the smallest t, and the earlier face on equal t.
// The grid's cells inside the box it was built over (0 to 64 on each axis) in one dense table,
// each with the last ray that visited it: the walk's neighbourhoods overlap from step to step, and
// a cell visited again in one ray holds only faces that ray has tried.
struct DenseCells {
    static constexpr std::int64_t side = 65;
    std::vector<const std::vector<std::uint32_t>*> lists;
    std::vector<std::uint32_t> visited_by;
    std::uint32_t ray = 0;

    explicit DenseCells(const TriangleGrid& grid)
        : lists(std::size_t{side * side * side}, nullptr), visited_by(lists.size(), 0) {
        for (const auto& [at, list] : grid.cells)
            if (inside(at.x, at.y, at.z)) lists[index(at.x, at.y, at.z)] = &list;
    }
    static bool inside(std::int64_t x, std::int64_t y, std::int64_t z) {
        return x >= 0 && x < side && y >= 0 && y < side && z >= 0 && z < side;
    }
    static std::size_t index(std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::size_t>((x * side + y) * side + z);
    }
};

// The ray a patch is tested along: from the middle of its largest face, against that face's normal.
struct PatchRay {
    Vec3d origin;
    Vec3d dir;
};
std::optional<PatchRay> patch_ray(std::span<const RepairTriangle> faces,
                                  std::span<const std::uint32_t> of_patch) {
    const auto chosen = largest_face(faces, of_patch);
    if (!chosen) return std::nullopt;
    const auto& v = faces[chosen->face].triangle.vertices;
    return PatchRay{scale(add(add(widen(v[0]), widen(v[1])), widen(v[2])), 1.0 / 3.0),
                    scale(chosen->normal, -1.0 / length(chosen->normal))};
}

// The walk along a ray in quarter-cell steps, until `stop` answers true for a step's distance:
// each step whose box of cells differs from the last one's goes to `visit` with that box. A face
// the ray hits at t is registered in every cell its bounding box touches; the hit point lies
// within an eighth of a cell of the nearest step's point on each axis, and within a rounding
// error of the face's box, so the box reaching three eighths of a cell round the step's point
// holds a point of the face's box and so one of its cells (the cell of a coordinate only grows
// with it). The quarter cell left over is the room for the rounding of the hit and of the steps;
// the box is narrower than a cell, so it spans one or two cells on each axis.
template <typename Stop, typename Visit>
void walk_ray(const TriangleGrid& grid, const PatchRay& ray, const Stop& stop, const Visit& visit) {
    const double cell = grid.cell;
    const double reach = grid.diagonal + 4 * cell;
    const double half = 3 * cell / 8;
    std::optional<CellRange> last;
    for (double s = 0; s <= reach; s += cell / 4) {
        if (stop(s)) break;
        const Vec3d p = add(ray.origin, scale(ray.dir, s));
        const double q[3] = {p.x, p.y, p.z};
        double lo[3], hi[3];
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::floor((q[k] - half - grid.origin[k]) / cell);
            hi[k] = std::floor((q[k] + half - grid.origin[k]) / cell);
            // A ray without a direction hits nothing; a box far off the grid holds nothing.
            if (!(lo[k] >= -1e15 && hi[k] <= 1e15)) finite = false;
        }
        if (!finite) continue;
        const CellRange here{{static_cast<std::int64_t>(lo[0]), static_cast<std::int64_t>(lo[1]),
                              static_cast<std::int64_t>(lo[2])},
                             {static_cast<std::int64_t>(hi[0]), static_cast<std::int64_t>(hi[1]),
                              static_cast<std::int64_t>(hi[2])}};
        if (last && last->min == here.min && last->max == here.max) continue;
        last = here;
        visit(here);
    }
}

// Registers each of the model's faces as `grid_insert` would, but only those that reach a cell
// marked in `searched` (cells 0 to 64 on each axis, x outermost) or go to the large list; all of
// them when `everywhere`. Every face of a grid built over the same faces lies in those cells, so
// a marked cell holds what the whole grid holds there, in the same order. A face's range is taken
// from `known` where it holds one in this grid's frame, and handed to `keep` when given.
void register_where_searched(TriangleGrid& grid, std::span<const Triangle> model,
                             const std::vector<bool>& searched, bool everywhere, const FaceRanges* known,
                             FaceRanges* keep) {
    constexpr std::int64_t side = DenseCells::side;
    grid.stamps.reserve(model.size());
    if (known && !known->frame_of(grid)) known = nullptr;
    if (keep) {
        for (int a = 0; a < 3; ++a) keep->origin[a] = grid.origin[a];
        keep->diagonal = grid.diagonal;
        keep->cell = grid.cell;
        keep->of_face = vector_with_huge_pages<KeptRange>(model.size());
    }
    for (std::size_t i = 0; i < model.size(); ++i) {
        const CellRange r = known && i < known->of_face.size() && known->of_face[i].kept
                                ? FaceRanges::range(known->of_face[i])
                                : triangle_cell_range(grid, model[i]);
        if (keep) keep->of_face[i] = FaceRanges::kept(r);
        bool needed = everywhere;
        if (!needed) {
            const double cells = (static_cast<double>(r.max.x) - static_cast<double>(r.min.x) + 1) *
                                 (static_cast<double>(r.max.y) - static_cast<double>(r.min.y) + 1) *
                                 (static_cast<double>(r.max.z) - static_cast<double>(r.min.z) + 1);
            needed = cells > static_cast<double>(max_cells_per_triangle) || r.min.x < 0 || r.min.y < 0 ||
                     r.min.z < 0 || r.max.x >= side || r.max.y >= side || r.max.z >= side;
            for (std::int64_t x = r.min.x; x <= r.max.x && !needed; ++x)
                for (std::int64_t y = r.min.y; y <= r.max.y && !needed; ++y)
                    for (std::int64_t z = r.min.z; z <= r.max.z && !needed; ++z)
                        needed = searched[DenseCells::index(x, y, z)];
        }
        if (needed) grid_insert(grid, static_cast<std::uint32_t>(i), r);
    }
}

bool patch_faces_another_patch_by_grid(std::span<const RepairTriangle> faces, std::uint32_t patch,
                                       std::span<const std::uint32_t> of_patch, TriangleGrid& grid,
                                       DenseCells& dense) {
    const auto ray = patch_ray(faces, of_patch);
    if (!ray) return false;
    std::optional<std::uint32_t> nearest;
    double nearest_t = 0;
    auto consider = [&](std::uint32_t i) {
        if (faces[i].patch == patch) return;
        const auto t = ray_hit(ray->origin, ray->dir, faces[i].triangle);
        if (!t || !(*t > 1e-6)) return;
        if (!nearest || *t < nearest_t || (*t == nearest_t && i < *nearest)) {
            nearest = i;
            nearest_t = *t;
        }
    };
    // One stamp for the whole ray: the cells round one step are mostly those round the step
    // before, and a face already tried gives the same answer again.
    if (++grid.query_counter == 0) {
        std::ranges::fill(grid.stamps, 0U);
        grid.query_counter = 1;
    }
    const auto take = [&](std::uint32_t i) {
        if (i >= grid.stamps.size()) grid.stamps.resize(std::size_t{i} + 1, 0);
        if (grid.stamps[i] == grid.query_counter) return;
        grid.stamps[i] = grid.query_counter;
        consider(i);
    };
    if (++dense.ray == 0) {
        std::ranges::fill(dense.visited_by, 0U);
        dense.ray = 1;
    }
    for (const std::uint32_t i : grid.large) take(i);
    const double cell = grid.cell;
    walk_ray(
        grid, *ray, [&](double s) { return nearest && s > nearest_t + 2 * cell; },
        [&](const CellRange& c) {
            for (std::int64_t x = c.min.x; x <= c.max.x; ++x) {
                for (std::int64_t y = c.min.y; y <= c.max.y; ++y) {
                    for (std::int64_t z = c.min.z; z <= c.max.z; ++z) {
                        if (DenseCells::inside(x, y, z)) {
                            const std::size_t at = DenseCells::index(x, y, z);
                            if (dense.visited_by[at] == dense.ray) continue;
                            dense.visited_by[at] = dense.ray;
                            if (dense.lists[at])
                                for (const std::uint32_t i : *dense.lists[at]) take(i);
                            continue;
                        }
                        const auto found = grid.cells.find({x, y, z});
                        if (found == grid.cells.end()) continue;
                        for (const std::uint32_t i : found->second) take(i);
                    }
                }
            }
        });
    return nearest && faces[*nearest].patch != 0 && faces[*nearest].patch != sliver_patch;
}

}  // namespace

bool patches_face_each_other(std::span<const RepairTriangle> faces, std::span<const Triangle> triangles,
                             std::uint32_t patch_count, const FaceRanges* known,
                             std::size_t first_patch_face) {
    // Each patch's faces listed once, and the faces behind it found through a grid, instead of a
    // scan of every face per patch; the answers are those of `patch_faces_another_patch`.
    std::vector<std::vector<std::uint32_t>> of_patch(std::size_t{patch_count} + 1);
    for (auto i = static_cast<std::uint32_t>(first_patch_face); i < faces.size(); ++i)
        if (faces[i].patch >= 1 && faces[i].patch <= patch_count) of_patch[faces[i].patch].push_back(i);
    // Only the faces in cells some ray's walk can reach are filed: every cell of every step's box
    // of every ray as far as a walk may go.
    TriangleGrid grid = known ? known->frame() : triangle_grid_frame(triangles);
    {
        std::vector<bool> searched(std::size_t{DenseCells::side * DenseCells::side * DenseCells::side},
                                   false);
        for (std::uint32_t k = 1; k <= patch_count; ++k) {
            const auto ray = patch_ray(faces, of_patch[k]);
            if (!ray) continue;
            walk_ray(
                grid, *ray, [](double) { return false; },
                [&](const CellRange& c) {
                    for (std::int64_t x = c.min.x; x <= c.max.x; ++x)
                        for (std::int64_t y = c.min.y; y <= c.max.y; ++y)
                            for (std::int64_t z = c.min.z; z <= c.max.z; ++z)
                                if (DenseCells::inside(x, y, z)) searched[DenseCells::index(x, y, z)] = true;
                });
        }
        register_where_searched(grid, triangles, searched, false, known, nullptr);
    }
    DenseCells dense(grid);
    for (std::uint32_t k = 1; k <= patch_count; ++k)
        if (patch_faces_another_patch_by_grid(faces, k, of_patch[k], grid, dense)) return true;
    return false;
}

double signed_volume(std::span<const Triangle> triangles) {
    double sum = -0.0;
    for (const Triangle& t : triangles) {
        const Vec3d a = widen(t.vertices[0]), b = widen(t.vertices[1]), c = widen(t.vertices[2]);
        sum += dot(a, cross(b, c));
    }
    return sum / 6;
}

RimPlaneVectors rim_normal_and_centroid(std::span<const CornerKey> rim, const CornerPositions& positions) {
    RimPlaneVectors out;
    const std::size_t n = rim.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d p = widen(position_of(positions, rim[i]));
        const Vec3d q = widen(position_of(positions, rim[(i + 1) % n]));
        out.normal[0] += (p.y - q.y) * (p.z + q.z);
        out.normal[1] += (p.z - q.z) * (p.x + q.x);
        out.normal[2] += (p.x - q.x) * (p.y + q.y);
        out.centroid[0] += p.x / static_cast<double>(n);
        out.centroid[1] += p.y / static_cast<double>(n);
        out.centroid[2] += p.z / static_cast<double>(n);
    }
    return out;
}

namespace {

double norm3(const std::array<double, 3>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
double sq3(const std::array<double, 3>& v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

struct RimPlane {
    std::array<double, 3> normal{};
    std::array<double, 3> centroid{};
    double radius = 0;
};

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

double cross2(Point2 p, Point2 q) {
    return p.x * q.y - p.y * q.x;
}
Point2 sub2(Point2 a, Point2 b) {
    return {a.x - b.x, a.y - b.y};
}

bool segments_meet(Point2 a, Point2 b, Point2 c, Point2 d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x)) return false;
    if (std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y)) return false;
    return cross2(sub2(b, a), sub2(c, a)) * cross2(sub2(b, a), sub2(d, a)) <= 0 &&
           cross2(sub2(d, c), sub2(b, c)) * cross2(sub2(d, c), sub2(a, c)) <= 0;
}

// Whether two non-adjacent edges of the closed polygon meet.
bool rim_folds(std::span<const std::uint32_t> ring, std::span<const Point2> pts) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = pts[ring[i]], b = pts[ring[(i + 1) % n]];
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (segments_meet(a, b, pts[ring[j]], pts[ring[(j + 1) % n]])) return true;
        }
    }
    return false;
}

bool ring_inside(std::span<const std::uint32_t> inner, std::span<const std::uint32_t> outer,
                 std::span<const Point2> pts) {
    for (const std::uint32_t c : inner)
        if (!point_in_ring(pts[c], outer, pts)) return false;
    return true;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> group_coplanar_rims(std::span<const Rim> rims,
                                                            const CornerPositions& positions) {
    std::vector<RimPlane> planes;
    planes.reserve(rims.size());
    for (const Rim& rim : rims) {
        const RimPlaneVectors nc = rim_normal_and_centroid(rim, positions);
        RimPlane p{nc.normal, nc.centroid, 0};
        for (const CornerKey& k : rim) {
            const Vec3d q = widen(position_of(positions, k));
            const double d = std::sqrt((q.x - p.centroid[0]) * (q.x - p.centroid[0]) +
                                       (q.y - p.centroid[1]) * (q.y - p.centroid[1]) +
                                       (q.z - p.centroid[2]) * (q.z - p.centroid[2]));
            if (!std::isnan(d) && d > p.radius) p.radius = d;
        }
        planes.push_back(p);
    }
    std::vector<std::size_t> parent(rims.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto joins = [&](std::size_t k, std::size_t l) {
        const RimPlane& pk = planes[k];
        const RimPlane& pl = planes[l];
        if (sq3(pk.normal) == 0 || sq3(pl.normal) == 0) return false;
        const std::array<double, 3> dc{pk.centroid[0] - pl.centroid[0], pk.centroid[1] - pl.centroid[1],
                                       pk.centroid[2] - pl.centroid[2]};
        if (norm3(dc) > pk.radius + pl.radius) return false;
        const double nk = norm3(pk.normal);
        const std::array<double, 3> hat{pk.normal[0] / nk, pk.normal[1] / nk, pk.normal[2] / nk};
        const double par = std::abs(hat[0] * pl.normal[0] + hat[1] * pl.normal[1] + hat[2] * pl.normal[2]) /
                           norm3(pl.normal);
        if (par < 0.999999) return false;
        const double a = std::max(pk.radius + pl.radius, 1.0) * 1e-6;
        const double b =
            (std::max(norm3(pk.centroid), norm3(pl.centroid)) + pk.radius + pl.radius) * 4.76837158203125e-7;
        const double t = std::max(a, b);
        for (const CornerKey& key : rims[l]) {
            const Vec3d q = widen(position_of(positions, key));
            const double dist = std::abs(hat[0] * (q.x - pk.centroid[0]) + hat[1] * (q.y - pk.centroid[1]) +
                                         hat[2] * (q.z - pk.centroid[2]));
            if (!(dist <= t)) return false;
        }
        return true;
    };
    // Pairs are examined in (k, l) order; only pairs whose bounding spheres can touch reach the
    // plane tests, found through a sort on the x extent of the spheres (the same joins as every pair).
    std::vector<std::size_t> by_left(rims.size());
    std::iota(by_left.begin(), by_left.end(), std::size_t{0});
    std::vector<std::vector<std::size_t>> partners(rims.size());
    {
        auto left = [&](std::size_t i) { return planes[i].centroid[0] - planes[i].radius; };
        std::sort(by_left.begin(), by_left.end(), [&](std::size_t p, std::size_t q) {
            const double lp = left(p), lq = left(q);
            if (lp != lq) return lp < lq;
            return p < q;
        });
        bool finite = true;
        for (const RimPlane& p : planes)
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(p.centroid[k]) || !std::isfinite(p.radius)) finite = false;
        for (std::size_t s = 0; s < by_left.size(); ++s) {
            const std::size_t i = by_left[s];
            const double right = planes[i].centroid[0] + planes[i].radius;
            for (std::size_t u = s + 1; u < by_left.size(); ++u) {
                const std::size_t j = by_left[u];
                // Sphere x ranges that do not overlap mean spheres that do not touch.
                if (finite && left(j) > right) break;
                partners[std::min(i, j)].push_back(std::max(i, j));
            }
        }
        for (auto& p : partners) std::sort(p.begin(), p.end());
    }
    for (std::size_t k = 0; k < rims.size(); ++k) {
        for (const std::size_t l : partners[k]) {
            if (!joins(k, l)) continue;
            const std::size_t rk = find_root(parent, k), rl = find_root(parent, l);
            if (rk != rl) parent[std::max(rk, rl)] = std::min(rk, rl);
        }
    }
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<std::size_t> group_of(rims.size(), SIZE_MAX);
    for (std::size_t i = 0; i < rims.size(); ++i) {
        const std::size_t r = find_root(parent, i);
        if (group_of[r] == SIZE_MAX) {
            group_of[r] = groups.size();
            groups.emplace_back();
        }
        groups[group_of[r]].push_back(static_cast<std::uint32_t>(i));
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

tl::expected<std::vector<PatchList>, std::string> cover_rim_group(std::span<const std::uint32_t> group,
                                                                  std::span<const Rim> rims,
                                                                  const CornerPositions& positions,
                                                                  const EdgeSet& edges) {
    if (group.empty()) internal_fault("a group has a rim");
    const auto refuse = [] { return tl::unexpected(std::string(folds_message)); };
    std::array<double, 3> n{};
    double n_len = -1;
    for (const std::uint32_t r : group) {
        const RimPlaneVectors nc = rim_normal_and_centroid(rims[r], positions);
        const double len = norm3(nc.normal);
        if (len >= n_len || std::isnan(len)) {
            n = nc.normal;
            n_len = len;
        }
    }
    if (sq3(n) == 0) return refuse();
    const double nl = norm3(n);
    const std::array<double, 3> h{n[0] / nl, n[1] / nl, n[2] / nl};
    const std::array<double, 3> aux =
        std::abs(h[0]) < 0.9 ? std::array<double, 3>{1, 0, 0} : std::array<double, 3>{0, 1, 0};
    std::array<double, 3> u{aux[1] * h[2] - aux[2] * h[1], aux[2] * h[0] - aux[0] * h[2],
                            aux[0] * h[1] - aux[1] * h[0]};
    const double ul = norm3(u);
    u = {u[0] / ul, u[1] / ul, u[2] / ul};
    const std::array<double, 3> v{h[1] * u[2] - h[2] * u[1], h[2] * u[0] - h[0] * u[2],
                                  h[0] * u[1] - h[1] * u[0]};

    std::vector<CornerKey> keys;
    std::vector<Point2> pts;
    std::vector<Ring> rings;
    for (const std::uint32_t r : group) {
        Ring ring;
        for (const CornerKey& k : rims[r]) {
            const Vec3d p = widen(position_of(positions, k));
            ring.push_back(static_cast<std::uint32_t>(keys.size()));
            keys.push_back(k);
            pts.push_back(Point2{p.x * u[0] + p.y * u[1] + p.z * u[2], p.x * v[0] + p.y * v[1] + p.z * v[2]});
        }
        rings.push_back(std::move(ring));
    }

    struct Outer {
        std::size_t ring;
        double area;
        std::vector<std::size_t> holes;
    };
    std::vector<Outer> outers;
    std::vector<std::size_t> holes;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        if (ring.size() < 3) return refuse();
        if (rim_folds(ring, pts)) return refuse();
        double s = -0.0;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point2 a = pts[ring[i]], b = pts[ring[(i + 1) % ring.size()]];
            s += a.x * b.y - b.x * a.y;
        }
        if (s > 0 || std::isnan(s))
            outers.push_back(Outer{r, s, {}});
        else
            holes.push_back(r);
    }
    std::vector<std::size_t> leftovers;
    for (const std::size_t hole : holes) {
        std::optional<std::size_t> best;
        for (std::size_t o = 0; o < outers.size(); ++o) {
            if (!ring_inside(rings[hole], rings[outers[o].ring], pts)) continue;
            if (!best || outers[o].area < outers[*best].area) best = o;
        }
        if (best)
            outers[*best].holes.push_back(hole);
        else
            leftovers.push_back(hole);
    }
    for (Outer& outer : outers) {
        std::vector<std::size_t>& list = outer.holes;
        auto inside_another = [&](std::size_t idx) {
            for (std::size_t c = 0; c < list.size(); ++c)
                if (c != idx && ring_inside(rings[list[idx]], rings[list[c]], pts)) return true;
            return false;
        };
        // The first hole inside another, then every later one inside another: none before the
        // first is, so this is each hole of the list that lies inside another.
        std::vector<std::size_t> collected;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (inside_another(i)) collected.push_back(i);
        for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
            leftovers.push_back(list[*it]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
    const EdgeVeto veto = [&](std::uint32_t a, std::uint32_t b) { return mesh_edge_veto(edges, keys, a, b); };
    std::vector<PatchList> result;
    for (const Outer& outer : outers) {
        std::vector<Ring> kept;
        for (const std::size_t hole : outer.holes) kept.push_back(rings[hole]);
        const auto tris = triangulate_polygon_with_holes(pts, rings[outer.ring], kept, veto);
        if (!tris) return refuse();
        PatchList list;
        list.reserve(tris->size());
        for (const FillTriangle& t : *tris) list.push_back({keys[t[0]], keys[t[1]], keys[t[2]]});
        result.push_back(std::move(list));
    }
    for (const std::size_t hole : leftovers) {
        const Rim alone(keys.begin() + rings[hole].front(),
                        keys.begin() + rings[hole].front() + static_cast<std::ptrdiff_t>(rings[hole].size()));
        const std::uint32_t only = 0;
        auto covered = cover_rim_group(std::span(&only, 1), std::span(&alone, 1), positions, edges);
        if (!covered) return covered;
        for (PatchList& p : *covered) result.push_back(std::move(p));
    }
    return result;
}

bool edge_set_contains(const EdgeSet& set, const EdgeKey& key) {
    return set.contains(key);
}

void add_triangle_edges(EdgeSet& set, const EdgeKey& a, const EdgeKey& b, const EdgeKey& c) {
    set.insert(a);
    set.insert(b);
    set.insert(c);
}

std::optional<std::span<const KeyTriangle>> next_patch_run(std::span<const KeyTriangle> faces,
                                                           std::size_t& cursor) {
    if (cursor >= faces.size()) return std::nullopt;
    std::size_t end = cursor + 1;
    while (end < faces.size() && faces[end].patch == faces[end - 1].patch) ++end;
    const auto run = faces.subspan(cursor, end - cursor);
    cursor = end;
    return run;
}

std::vector<RepairTriangle> key_triangles_to_faces(std::span<const KeyTriangle> run,
                                                   const CornerPositions& positions) {
    std::vector<RepairTriangle> out;
    out.reserve(run.size());
    for (const KeyTriangle& k : run) {
        out.push_back(RepairTriangle{
            Triangle{{position_of(positions, k.corners[0]), position_of(positions, k.corners[1]),
                      position_of(positions, k.corners[2])},
                     Vec3{}},
            k.patch, false});
    }
    return out;
}

bool patch_cuts_model(std::span<const RepairTriangle> run, TriangleGrid& grid,
                      std::span<const Triangle> triangles) {
    const double t = std::max(grid.diagonal, 1.0) * 1e-6;
    for (const RepairTriangle& face : run) {
        const Triangle& f = face.triangle;
        // A sliver clashes with nothing, so its box (which can span a whole rim when it clips
        // a run of collinear corners) need not be searched.
        if (triangle_height(f.vertices[0], f.vertices[1], f.vertices[2]) < sliver_height) continue;
        const std::vector<std::uint32_t> candidates = grid_query(grid, triangle_cell_range(grid, f));
        double lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            const auto axis = [k](const Vec3& p) { return k == 0 ? p.x : k == 1 ? p.y : p.z; };
            lo[k] = std::min({axis(f.vertices[0]), axis(f.vertices[1]), axis(f.vertices[2])});
            hi[k] = std::max({axis(f.vertices[0]), axis(f.vertices[1]), axis(f.vertices[2])});
            lo[k] -= t;
            hi[k] += t;
        }
        const Vec3d f0 = widen(f.vertices[0]);
        const Vec3d n = cross(sub(widen(f.vertices[1]), f0), sub(widen(f.vertices[2]), f0));
        const double nn = dot(n, n);
        const double nlen = std::sqrt(nn);
        for (const std::uint32_t c : candidates) {
            const Triangle& tri = triangles[c];
            bool off_box = false;
            for (int k = 0; k < 3 && !off_box; ++k) {
                double w[3];
                for (int i = 0; i < 3; ++i) {
                    const Vec3& p = tri.vertices[i];
                    w[i] = k == 0 ? p.x : k == 1 ? p.y : p.z;
                }
                if ((w[0] < lo[k] && w[1] < lo[k] && w[2] < lo[k]) ||
                    (w[0] > hi[k] && w[1] > hi[k] && w[2] > hi[k]))
                    off_box = true;
            }
            if (off_box) continue;
            if (nn > 0) {
                double d[3];
                for (int i = 0; i < 3; ++i) d[i] = dot(n, sub(widen(tri.vertices[i]), f0)) / nlen;
                if ((d[0] > t && d[1] > t && d[2] > t) || (d[0] < -t && d[1] < -t && d[2] < -t)) continue;
            }
            if (triangles_clash(f, tri, t)) return true;
        }
    }
    return false;
}

namespace {

// Room for `faces` faces and the patches a repair usually adds: a face list of millions is then
// not copied to grow. Room left unused costs address space, not memory.
std::size_t with_room_for_patches(std::size_t faces) {
    return faces + faces / 8 + 1024;
}

// Stage 1 with the corners told apart by `ids` (per input corner, equal exactly when the keys are:
// `first_corner_with_same_key` of the triangles, or the repair's numbering of it), so that faces
// are told apart without hashing keys. `sources` receives the input index of each face kept.
std::vector<RepairTriangle> drop_collapsed(std::span<const Triangle> triangles,
                                           std::span<const std::uint32_t> ids, RepairOutcome& outcome,
                                           std::vector<std::uint32_t>& sources) {
    std::vector<RepairTriangle> faces;
    reserve_with_huge_pages(faces, with_room_for_patches(triangles.size()));
    sources.clear();
    reserve_with_huge_pages(sources, triangles.size());
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
        const std::uint32_t a = ids[3 * std::size_t{i}], b = ids[3 * std::size_t{i} + 1],
                            c = ids[3 * std::size_t{i} + 2];
        if (a == b || b == c || a == c) {
            ++outcome.collapsed_removed;
            continue;
        }
        faces.push_back(RepairTriangle{triangles[i], 0, false});
        sources.push_back(i);
    }
    return faces;
}

// Stage 2 on the faces `drop_collapsed` kept, with their `sources`, which follow the faces kept.
std::vector<RepairTriangle> undouble(std::vector<RepairTriangle> faces, std::span<const std::uint32_t> ids,
                                     std::uint64_t salt, RepairOutcome& outcome,
                                     std::vector<std::uint32_t>& sources) {
    // Each face's group by its sorted identity triple, numbered in order of the group's first
    // face, through one open-addressed table of group numbers; only groups of two or more faces
    // get their lists, so a model without doubled faces allocates nothing per face.
    std::vector<std::array<std::uint32_t, 3>> triples;
    std::vector<std::uint32_t> group_of(faces.size());
    std::vector<std::uint32_t> group_size;
    {
        constexpr std::uint32_t none = 0xFFFFFFFF;
        std::size_t capacity = 16;
        while (capacity < faces.size() * 2) capacity *= 2;
        std::vector<std::uint32_t> table = vector_with_huge_pages<std::uint32_t>(capacity, none);
        reserve_with_huge_pages(triples, faces.size());
        for (std::uint32_t f = 0; f < faces.size(); ++f) {
            const std::uint32_t* id = &ids[3 * std::size_t{sources[f]}];
            std::array<std::uint32_t, 3> t{id[0], id[1], id[2]};
            if (t[0] > t[1]) std::swap(t[0], t[1]);
            if (t[1] > t[2]) std::swap(t[1], t[2]);
            if (t[0] > t[1]) std::swap(t[0], t[1]);
            const std::uint64_t h = mix(mix(mix(1469598103934665603ULL ^ salt, t[0]), t[1]), t[2]);
            std::size_t at = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ULL >> 20 & (capacity - 1);
            while (table[at] != none && triples[table[at]] != t) at = (at + 1) & (capacity - 1);
            if (table[at] == none) {
                table[at] = static_cast<std::uint32_t>(triples.size());
                triples.push_back(t);
                group_size.push_back(0);
            }
            group_of[f] = table[at];
            ++group_size[table[at]];
        }
    }
    std::unordered_map<std::uint32_t, DoubledGroup> doubled;
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        const std::uint32_t g = group_of[f];
        if (group_size[g] < 2) continue;
        const auto k = keys_of(faces[f].triangle);
        SortedTriple s = k;
        std::sort(s.begin(), s.end());
        const bool even = (k[0] == s[0] && k[1] == s[1]) || (k[1] == s[0] && k[2] == s[1]) ||
                          (k[2] == s[0] && k[0] == s[1]);
        DoubledGroup& grp = doubled[g];
        grp.triple = s;
        (even ? grp.even : grp.odd).push_back(f);
    }
    std::vector<std::uint32_t> doubled_ids;
    doubled_ids.reserve(doubled.size());
    for (const auto& entry : doubled) doubled_ids.push_back(entry.first);
    std::sort(doubled_ids.begin(), doubled_ids.end());
    std::vector<char> marked(faces.size(), 0);
    struct Balanced {
        SortedTriple triple;
        std::uint32_t first_even;
        std::uint32_t first_odd;
    };
    std::vector<Balanced> balanced;
    for (const std::uint32_t g : doubled_ids) {
        const DoubledGroup& grp = doubled.at(g);
        for (const std::uint32_t f : grp.even) marked[f] = 1;
        for (const std::uint32_t f : grp.odd) marked[f] = 1;
        if (grp.even.size() != grp.odd.size()) {
            marked[(grp.even.size() > grp.odd.size() ? grp.even : grp.odd).front()] = 0;
        } else {
            balanced.push_back(Balanced{grp.triple, grp.even.front(), grp.odd.front()});
        }
    }
    if (!balanced.empty()) {
        struct Use {
            std::uint32_t count = 0;
            bool first_forward = false;
        };
        std::unordered_map<EdgeKey, Use, SaltedEdgeKeyHash> uses(faces.size() * 2 + 1,
                                                                 SaltedEdgeKeyHash{salt});
        for (std::uint32_t f = 0; f < faces.size(); ++f) {
            if (marked[f]) continue;
            const auto k = keys_of(faces[f].triangle);
            for (int e = 0; e < 3; ++e) {
                const CornerKey& s = k[e];
                const CornerKey& t = k[(e + 1) % 3];
                Use& u = uses[edge_key(s, t)];
                if (u.count++ == 0) u.first_forward = s < t;
            }
        }
        for (const Balanced& b : balanced) {
            const auto& [A, B, C] = b.triple;
            const EdgeKey edges[3] = {edge_key(A, B), edge_key(B, C), edge_key(A, C)};
            const bool even_forward[3] = {true, true, false};
            std::uint32_t counts[3];
            const Use* found[3];
            for (int e = 0; e < 3; ++e) {
                const auto it = uses.find(edges[e]);
                found[e] = it == uses.end() ? nullptr : &it->second;
                counts[e] = found[e] ? found[e]->count : 0;
            }
            if (counts[0] >= 2 && counts[1] >= 2 && counts[2] >= 2) continue;
            std::uint32_t restore = b.first_even;
            for (int e = 0; e < 3; ++e) {
                if (counts[e] == 0) continue;
                restore = even_forward[e] == found[e]->first_forward ? b.first_odd : b.first_even;
                break;
            }
            marked[restore] = 0;
        }
    }
    // Without a doubled face every face is kept as it stands.
    if (std::find(marked.begin(), marked.end(), 1) == marked.end()) return faces;
    std::vector<RepairTriangle> kept;
    reserve_with_huge_pages(kept, faces.size());
    std::size_t sources_kept = 0;
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        if (marked[f]) {
            ++outcome.duplicates_removed;
        } else {
            kept.push_back(faces[f]);
            sources[sources_kept++] = sources[f];
        }
    }
    sources.resize(sources_kept);
    return kept;
}

}  // namespace

// Whether some face has the same three corner identities as another (`ids`, per face corner):
// the faces stage 2 groups. Two such faces share every edge, so each face need only be compared
// with the other faces of its first edge, which the edge table lists.
bool any_doubled(const FlatEdges& edges, std::span<const std::uint32_t> ids) {
    const std::size_t faces = ids.size() / 3;
    const auto same_corners = [&](std::size_t f, std::size_t g) {
        // A face's three identities differ (collapsed faces are gone), so equal sets are
        // equal sorted triples.
        const std::uint32_t* a = &ids[3 * f];
        const std::uint32_t* b = &ids[3 * g];
        for (int k = 0; k < 3; ++k)
            if (b[k] != a[0] && b[k] != a[1] && b[k] != a[2]) return false;
        return true;
    };
    for (std::size_t f = 0; f < faces; ++f) {
        const std::uint32_t partner = edges.partner(3 * f);
        if (partner != FlatEdges::no_partner) {
            if (same_corners(f, partner & ~FlatEdges::same_direction)) return true;
            continue;
        }
        const std::uint32_t a = ids[3 * f], b = ids[3 * f + 1];
        const auto id = edges.find(std::min(a, b), std::max(a, b));
        if (!id) internal_fault("a face edge has no edge");
        for (std::uint32_t k = 0; k < edges.use_count(*id); ++k) {
            const std::uint32_t g = edges.use(*id, k).face;
            if (g != f && same_corners(f, g)) return true;
        }
    }
    return false;
}

namespace {

// Winding over the edge table of the faces as they are before any turns. `turned`, when given,
// receives a 1 for each face turned, besides the face's own flag.
std::optional<std::string> wind_over(std::vector<RepairTriangle>& faces, const FlatEdges& edges,
                                     std::vector<std::uint8_t>* turned) {
    const std::size_t crowded = edges.crowded();
    if (crowded > 0) {
        return fmt::format(
            "{} edge{} shared by three or more faces (parts fused into each other, or internal walls), which "
            "this repair does not untangle. Nothing was written.",
            crowded, crowded == 1 ? " is" : "s are");
    }
    enum : std::uint8_t { unvisited, keep, flip };
    std::vector<std::uint8_t> state(faces.size(), unvisited);
    std::vector<std::uint32_t> stack, component;
    for (std::uint32_t start = 0; start < faces.size(); ++start) {
        if (state[start] != unvisited) continue;
        state[start] = keep;
        stack.assign(1, start);
        component.assign(1, start);
        while (!stack.empty()) {
            const std::uint32_t c = stack.back();
            stack.pop_back();
            // Faces are turned only once their component is done, so the ids of c's edges in
            // corner order are those the table was built with.
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t partner = edges.partner(3 * std::size_t{c} + e);
                if (partner == FlatEdges::no_partner) continue;
                const std::uint32_t d = partner & ~FlatEdges::same_direction;
                if (state[c] == unvisited) internal_fault("a face has no winding state");
                const std::uint8_t needed = (partner & FlatEdges::same_direction) != 0
                                                ? std::uint8_t(state[c] == keep ? flip : keep)
                                                : state[c];
                if (state[d] == unvisited) {
                    state[d] = needed;
                    stack.push_back(d);
                    component.push_back(d);
                } else if (state[d] != needed) {
                    return std::string(twisted);
                }
            }
        }
        std::size_t flips = 0;
        for (const std::uint32_t f : component) flips += state[f] == flip;
        const std::uint8_t turn = 2 * flips > component.size() ? keep : flip;
        for (const std::uint32_t f : component) {
            if (state[f] != turn) continue;
            turn_over(faces[f]);
            if (turned) (*turned)[f] = 1;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Splits one rim walk into simple loops, in the order they close, then the rest.
void split_walk(const std::vector<CornerKey>& walk, std::vector<Rim>& rims, std::uint64_t salt) {
    std::vector<CornerKey> path;
    std::unordered_map<CornerKey, std::size_t, CornerKeyHash> at(walk.size() * 2 + 1, CornerKeyHash{salt});
    auto emit = [&rims](std::vector<CornerKey> loop) {
        if (loop.size() >= 3) rims.push_back(std::move(loop));
    };
    for (const CornerKey& c : walk) {
        const auto it = at.find(c);
        if (it != at.end()) {
            const std::size_t p = it->second;
            std::vector<CornerKey> loop(path.begin() + static_cast<std::ptrdiff_t>(p), path.end());
            for (const CornerKey& k : loop) at.erase(k);
            path.resize(p);
            emit(std::move(loop));
        }
        at[c] = path.size();
        path.push_back(c);
    }
    emit(std::move(path));
}

// Stage 7 on one rim: records its slivers into `slivers` and leaves the corners still to cover.
void clip_slivers(std::vector<CornerKey>& corners, const CornerPositions& positions, const EdgeSet& edges,
                  std::vector<KeyTriangle>& slivers) {
    std::size_t i = 0;
    while (corners.size() > 3 && i < corners.size()) {
        const std::size_t n = corners.size();
        const CornerKey& p = corners[(i + n - 1) % n];
        const CornerKey& c = corners[i];
        const CornerKey& q = corners[(i + 1) % n];
        const Vec3& pp = position_of(positions, p);
        const Vec3& pc = position_of(positions, c);
        const Vec3& pq = position_of(positions, q);
        const double d = length(sub(widen(pq), widen(pp)));
        const double h = triangle_height(pp, pc, pq);
        if ((d < 0.001 || h < 0.00001 * d) && h < 0.001 && !edges.contains(edge_key(p, q))) {
            slivers.push_back(KeyTriangle{{p, c, q}, sliver_patch});
            const bool last = i + 1 == n;
            corners.erase(corners.begin() + static_cast<std::ptrdiff_t>(i));
            // A clip changes only the clipped corner's two neighbours, so the corners before its
            // predecessor would not clip now either: going on from the predecessor makes the same
            // clips in the same order as a scan from the start. The first corner's predecessor
            // changes when the last corner goes, so that case starts over.
            i = (i == 0 || last) ? 0 : i - 1;
            continue;
        }
        ++i;
    }
    if (corners.size() == 3) {
        const Vec3& a = position_of(positions, corners[0]);
        const Vec3& b = position_of(positions, corners[1]);
        const Vec3& c = position_of(positions, corners[2]);
        if (triangle_height(a, b, c) < 0.001) {
            slivers.push_back(KeyTriangle{{corners[0], corners[1], corners[2]}, sliver_patch});
            corners.clear();
        }
    }
}

}  // namespace

namespace {

// For each face edge 3f + e of the repaired faces (edge e runs from corner e to corner e + 1), the
// face on the other side, when the faces close: every edge used by exactly two faces running it
// opposite ways, as `corner_table_closes` asks of their corner table. Nothing when they do not.
// The faces are the model's faces as winding left them (their edge table `model`, built before
// any face turned), less those the sliver clean-up took apart, then the faces the repair made.
// An edge between two model faces that both remain is closed already (winding made them run it
// opposite ways) unless a made face uses it too; only the other face edges are matched here.
// `turned`: which model faces winding turned (the model faces led the list before the clean-up);
// `kept_from`: what `dissolve_slivers` handed back.
std::optional<std::vector<std::uint32_t>> faces_across_if_closed(const FlatEdges& model,
                                                                 std::span<const std::uint8_t> turned,
                                                                 std::span<const std::uint32_t> corner_ids,
                                                                 std::span<const std::uint32_t> kept_from) {
    const std::size_t model_faces = turned.size(), face_count = corner_ids.size() / 3;
    constexpr std::uint32_t none = 0xFFFFFFFF;
    // Where each model face went, and where each face came from.
    std::vector<std::uint32_t> now_at;
    if (!kept_from.empty()) {
        now_at.assign(model_faces, none);
        for (std::uint32_t f = 0; f < kept_from.size(); ++f)
            if (kept_from[f] != made_face && kept_from[f] < model_faces) now_at[kept_from[f]] = f;
    }
    const auto was = [&](std::size_t f) -> std::uint32_t {
        if (kept_from.empty()) return f < model_faces ? static_cast<std::uint32_t>(f) : none;
        return kept_from[f] < model_faces ? kept_from[f] : none;
    };
    const auto remains = [&](std::uint32_t m) { return now_at.empty() ? m : now_at[m]; };
    std::vector<std::uint32_t> across = vector_with_huge_pages<std::uint32_t>(face_count * 3, none);
    struct Open {
        std::uint32_t low;
        std::uint32_t high;
        std::uint32_t face_edge;
    };
    std::vector<Open> open;
    for (std::size_t f = 0; f < face_count; ++f) {
        const std::uint32_t m = was(f);
        for (std::uint32_t e = 0; e < 3; ++e) {
            if (m != none) {
                // A turned face runs its edges backwards, in the order 2, 1, 0 of the table's.
                const std::uint32_t partner =
                    model.partner(3 * std::size_t{m} + (turned[m] != 0 ? 2 - e : e));
                if (partner != FlatEdges::no_partner) {
                    const std::uint32_t other = remains(partner & ~FlatEdges::same_direction);
                    if (other != none) {
                        across[3 * f + e] = other;
                        continue;
                    }
                }
            }
            const std::uint32_t a = corner_ids[3 * f + e], b = corner_ids[3 * f + (e + 1) % 3];
            open.push_back(Open{std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(3 * f + e)});
        }
    }
    std::sort(open.begin(), open.end(), [](const Open& x, const Open& y) {
        if (x.low != y.low) return x.low < y.low;
        if (x.high != y.high) return x.high < y.high;
        return x.face_edge < y.face_edge;
    });
    const auto runs_forward = [&](std::uint32_t face_edge) {
        return corner_ids[face_edge] < corner_ids[face_edge - face_edge % 3 + (face_edge % 3 + 1) % 3];
    };
    for (std::size_t i = 0; i < open.size(); i += 2) {
        const Open& x = open[i];
        if (x.low == x.high || i + 1 == open.size()) return std::nullopt;
        const Open& y = open[i + 1];
        if (y.low != x.low || y.high != x.high) return std::nullopt;
        if (i + 2 < open.size() && open[i + 2].low == x.low && open[i + 2].high == x.high)
            return std::nullopt;
        if (runs_forward(x.face_edge) == runs_forward(y.face_edge)) return std::nullopt;
        // Two model faces that both remain use this edge too.
        if (const auto id = model.find(x.low, x.high)) {
            if (model.use_count(*id) == 2 && remains(model.use(*id, 0).face) != none &&
                remains(model.use(*id, 1).face) != none)
                return std::nullopt;
        }
        across[x.face_edge] = y.face_edge / 3;
        across[y.face_edge] = x.face_edge / 3;
    }
    return across;
}

// `edge_connected_pieces` of closed faces, from the face across each face edge: each face's
// neighbours in the order of its edges, as the edge table's walk meets them.
std::vector<MeshPiece> pieces_across(std::span<const std::uint32_t> across) {
    return pieces_by_walk(across.size() / 3, [&](std::uint32_t t, auto&& visit) {
        for (std::uint32_t e = 0; e < 3; ++e) visit(across[3 * std::size_t{t} + e]);
    });
}

}  // namespace

namespace {

// The grid the patch check asks, over the faces of the model: `build_triangle_grid`'s, except that
// a face registers only where some patch face will look (the cells of each patch face the check
// searches), or in the large list. A query over those cells finds what the whole grid holds
// there, in the same order; the rest of a large model's millions of faces are left out. `frame`
// is `triangle_grid_frame(model)`.
TriangleGrid grid_for_patches(std::span<const Triangle> model, TriangleGrid frame,
                              std::span<const KeyTriangle> patches, const CornerPositions& positions,
                              FaceRanges& ranges) {
    TriangleGrid grid = std::move(frame);
    constexpr std::int64_t side = 65;
    std::vector<bool> searched(std::size_t{side * side * side}, false);
    bool outside = false;
    const auto each_cell = [](const CellRange& r, const auto& f) {
        for (std::int64_t x = r.min.x; x <= r.max.x; ++x)
            for (std::int64_t y = r.min.y; y <= r.max.y; ++y)
                for (std::int64_t z = r.min.z; z <= r.max.z; ++z)
                    if (f(x, y, z)) return true;
        return false;
    };
    const auto inside = [](const CellRange& r) {
        return r.min.x >= 0 && r.min.y >= 0 && r.min.z >= 0 && r.max.x < side && r.max.y < side &&
               r.max.z < side;
    };
    for (const RepairTriangle& f : key_triangles_to_faces(patches, positions)) {
        const auto& v = f.triangle.vertices;
        if (triangle_height(v[0], v[1], v[2]) < sliver_height) continue;
        const CellRange r = triangle_cell_range(grid, f.triangle);
        if (!inside(r)) {
            outside = true;
            break;
        }
        each_cell(r, [&](std::int64_t x, std::int64_t y, std::int64_t z) {
            searched[static_cast<std::size_t>((x * side + y) * side + z)] = true;
            return false;
        });
    }
    register_where_searched(grid, model, searched, outside, nullptr, &ranges);
    return grid;
}

}  // namespace

RepairState::RepairState(std::span<const Triangle> triangles, std::uint64_t salt)
    : input(triangles), hash_salt(salt), boundary_ids(16, CornerKeyHash{salt}) {}

CornerKey RepairState::key_of_id(std::uint32_t id) const {
    return corner_key(input[first_of_id[id] / 3].vertices[first_of_id[id] % 3]);
}

namespace {

// Each kept face's corner identities, in its corner order before winding.
void identities_of_sources(RepairState& state) {
    auto& face_ids = state.face_ids;
    face_ids.clear();
    reserve_with_huge_pages(face_ids, 3 * with_room_for_patches(state.faces.size()));
    face_ids.resize(state.faces.size() * 3);
    for (std::size_t f = 0; f < state.faces.size(); ++f)
        for (int c = 0; c < 3; ++c) face_ids[3 * f + c] = state.ids[3 * std::size_t{state.sources[f]} + c];
}

}  // namespace

std::optional<std::string> weld_and_undouble(RepairState& state) {
    auto& ids = state.ids;
    auto& first_of_id = state.first_of_id;
    auto& faces = state.faces;
    // Corners are told apart by identities, equal exactly when their keys are: the keys numbered in
    // the order of their first input corners (so that tables by identity are as small as can be).
    ids = first_corner_with_same_key(state.input);
    reserve_with_huge_pages(first_of_id, ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // An earlier corner of the same key has its identity already.
        if (ids[i] != i) {
            ids[i] = ids[ids[i]];
            continue;
        }
        ids[i] = static_cast<std::uint32_t>(first_of_id.size());
        first_of_id.push_back(static_cast<std::uint32_t>(i));
    }
    state.identities = first_of_id.size();
    faces = drop_collapsed(state.input, ids, state.outcome, state.sources);
    identities_of_sources(state);
    // One edge table serves winding and the stages after it: turning a face over keeps its edges
    // and reverses each, so an edge use runs forward now when it did before exactly if its face
    // was not turned (every face comes out of welding unturned). It is built before the doubled
    // faces are looked for, since it shows whether there are any: when there are none, stage 2
    // keeps every face and the table is already that of the faces it keeps.
    state.table.emplace(faces, state.face_ids, state.identities);
    if (any_doubled(*state.table, state.face_ids)) {
        state.table.reset();
        faces = undouble(std::move(faces), ids, state.hash_salt, state.outcome, state.sources);
        identities_of_sources(state);
        state.table.emplace(faces, state.face_ids, state.identities);
    }
    if (faces.empty()) return std::string(all_faces_gone);
    std::vector<std::uint32_t>().swap(state.sources);
    return std::nullopt;
}

std::optional<std::string> wind_consistently(RepairState& state) {
    auto& faces = state.faces;
    auto& turned = state.turned;
    // Which faces winding turned, one byte each, so that the passes below need not read the faces.
    turned.assign(faces.size(), 0);
    if (auto refused = wind_over(faces, *state.table, &turned)) return refused;
    // Each face's corner identities in its corner order as it stands, kept beside the faces from
    // here on: the corner tables of the closed checks come from them, so no corner is keyed or
    // hashed again. The edge table no longer reads the identities it was built from.
    auto& corner_ids = state.corner_ids;
    corner_ids = std::move(state.face_ids);
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (turned[f]) std::swap(corner_ids[3 * f + 1], corner_ids[3 * f + 2]);
    state.first_patch_face = faces.size();
    return std::nullopt;
}

std::optional<std::string> trace_rims(RepairState& state) {
    const FlatEdges& wound = *state.table;
    const auto& turned = state.turned;
    const std::uint64_t hash_salt = state.hash_salt;
    auto& boundary_ids = state.boundary_ids;
    auto& rims = state.rims;
    // Stage 5: net directions, counted from the smaller identity to the larger. Winding left no
    // edge of three or more faces, and the two faces of any other edge running it opposite ways,
    // so only an edge of one face has a net direction: the way that face runs it now.
    const auto net_of = [&](std::uint32_t id) {
        if (wound.use_count(id) != 1) return 0;
        const EdgeUse use = wound.use(id, 0);
        return use.forward != (turned[use.face] != 0) ? 1 : -1;
    };

    // Stage 6: the boundary edges, sorted, traced into walks and split into simple rims.
    // A boundary edge runs against the net direction of its uses, here in key order.
    std::vector<BoundaryEdge> boundary;
    for (std::uint32_t id = 0; id < wound.edge_count(); ++id) {
        const int net = net_of(id);
        if (net == 0) continue;
        const CornerKey a = state.key_of_id(wound.low_corner(id)), b = state.key_of_id(wound.high_corner(id));
        boundary_ids.try_emplace(a, wound.low_corner(id));
        boundary_ids.try_emplace(b, wound.high_corner(id));
        const int by_key = a < b ? net : -net;
        const EdgeKey key = edge_key(a, b);
        if (by_key > 0) boundary.push_back(BoundaryEdge{key.high, key.low});
        if (by_key < 0) boundary.push_back(BoundaryEdge{key.low, key.high});
    }
    std::sort(boundary.begin(), boundary.end(), [](const BoundaryEdge& a, const BoundaryEdge& b) {
        if (a.from != b.from) return a.from < b.from;
        return a.to < b.to;
    });
    {
        // Each corner's outgoing edges form one stretch of the sorted list; a cursor skips used ones.
        std::unordered_map<CornerKey, std::pair<std::size_t, std::size_t>, CornerKeyHash> outgoing(
            boundary.size() + 1, CornerKeyHash{hash_salt});
        for (std::size_t i = 0; i < boundary.size(); ++i) {
            auto [it, fresh] = outgoing.try_emplace(boundary[i].from, i, i);
            it->second.second = i + 1;
        }
        std::vector<char> used(boundary.size(), 0);
        std::vector<CornerKey> walk;
        for (std::size_t s = 0; s < boundary.size(); ++s) {
            if (used[s]) continue;
            used[s] = 1;
            walk.assign(1, boundary[s].from);
            const CornerKey start = boundary[s].from;
            std::size_t current = s;
            while (!(boundary[current].to == start)) {
                const auto it = outgoing.find(boundary[current].to);
                if (it == outgoing.end()) return std::string(rim_open);
                auto& [next, end] = it->second;
                while (next < end && used[next]) ++next;
                if (next == end) return std::string(rim_open);
                used[next] = 1;
                walk.push_back(boundary[next].from);
                current = next;
            }
            split_walk(walk, rims, hash_salt);
        }
    }
    for (const Rim& rim : rims) {
        if (rim.size() > max_rim_edges) {
            return fmt::format(
                "A hole has {} edges, more than the {} this repair fills. Nothing was written.", rim.size(),
                max_rim_edges);
        }
    }
    return std::nullopt;
}

namespace {

// What stages 7 and 8 ask about the rims: the edges and the corner positions.
struct RimTables {
    // Every question put to this set (sliver clips, the fill's veto) and every edge added to it
    // joins two rim corners, so of the model's own edges only those between rim corners are
    // needed; the rest of a large model's millions are left out.
    EdgeSet edges;
    CornerPositions positions;
};

RimTables rim_tables(const RepairState& state) {
    const FlatEdges& wound = *state.table;
    const auto& faces = state.faces;
    const auto& corner_ids = state.corner_ids;
    RimTables tables{EdgeSet{}, CornerPositions(1, CornerKeyHash{state.hash_salt})};
    std::vector<std::uint8_t> on_rim(state.identities, 0);
    for (const Rim& rim : state.rims) {
        for (const CornerKey& k : rim) {
            const auto it = state.boundary_ids.find(k);
            if (it == state.boundary_ids.end()) internal_fault("no entry found for key");
            on_rim[it->second] = 1;
        }
    }
    // An edge between two rim corners is among the edges from its smaller one.
    for (const auto& [key, id] : state.boundary_ids) {
        if (!on_rim[id]) continue;
        const auto [first, last] = wound.edges_from(id);
        for (std::uint32_t e = first; e < last; ++e)
            if (on_rim[wound.high_corner(e)])
                tables.edges.insert(edge_key(key, state.key_of_id(wound.high_corner(e))));
    }
    // The first position of each rim corner's key, in face and corner order as the faces
    // stand after winding.
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) {
            std::uint8_t& mark = on_rim[corner_ids[3 * f + c]];
            if (mark != 1) continue;
            mark = 2;
            tables.positions.try_emplace(corner_key(faces[f].triangle.vertices[c]),
                                         faces[f].triangle.vertices[c]);
        }
    }
    return tables;
}

// Stage 7: slivers clipped off each rim; stage 8: the rest covered, group by group, each group
// seeing the patches made before it. The new faces, as keys, in the order they are made.
tl::expected<std::vector<KeyTriangle>, std::string> patch_rims(RepairState& state, RimTables& tables) {
    auto& edges = tables.edges;
    const auto& positions = tables.positions;
    std::vector<KeyTriangle> new_faces;
    std::vector<Rim> remaining;
    std::vector<KeyTriangle> slivers;
    for (Rim corners : state.rims) {
        slivers.clear();
        clip_slivers(corners, positions, edges, slivers);
        for (const KeyTriangle& s : slivers) {
            add_triangle_edges(edges, edge_key(s.corners[0], s.corners[1]),
                               edge_key(s.corners[1], s.corners[2]), edge_key(s.corners[2], s.corners[0]));
            new_faces.push_back(s);
        }
        if (corners.empty())
            ++state.outcome.holes_filled;
        else
            remaining.push_back(std::move(corners));
    }
    for (const auto& group : group_coplanar_rims(remaining, positions)) {
        auto lists = cover_rim_group(group, remaining, positions, edges);
        if (!lists) return tl::unexpected(std::move(lists.error()));
        for (const PatchList& list : *lists) {
            ++state.patch_count;
            for (const auto& t : list) {
                add_triangle_edges(edges, edge_key(t[0], t[1]), edge_key(t[1], t[2]), edge_key(t[2], t[0]));
                new_faces.push_back(KeyTriangle{t, state.patch_count});
            }
        }
    }
    state.outcome.holes_filled += state.patch_count;
    return new_faces;
}

// The new faces placed after the model's, each patch refused where it would cut the model; then the
// slivers dissolved into their neighbours.
std::optional<std::string> place_patches(RepairState& state, std::span<const KeyTriangle> new_faces,
                                         const CornerPositions& positions) {
    auto& faces = state.faces;
    auto& corner_ids = state.corner_ids;
    auto& current = state.current;
    auto& ranges = state.ranges;
    auto& kept_from = state.kept_from;
    // Room for the patches from the start, so that no list of millions is copied to grow.
    reserve_with_huge_pages(faces, faces.size() + new_faces.size());
    reserve_with_huge_pages(corner_ids, corner_ids.size() + 3 * new_faces.size());
    reserve_with_huge_pages(current, faces.size() + new_faces.size());
    // The model's frame is taken on the way: `triangle_grid_frame(current)`.
    FrameBox box;
    for (const RepairTriangle& f : faces) {
        current.push_back(f.triangle);
        box.widen(f.triangle);
    }
    TriangleGrid grid = grid_for_patches(current, triangle_grid_frame(box), new_faces, positions, ranges);
    std::size_t cursor = 0;
    while (const auto run = next_patch_run(new_faces, cursor)) {
        const std::vector<RepairTriangle> made = key_triangles_to_faces(*run, positions);
        if (patch_cuts_model(made, grid, current)) return std::string(patch_cuts);
        for (const RepairTriangle& f : made) {
            const CellRange r = triangle_cell_range(grid, f.triangle);
            grid_insert(grid, static_cast<std::uint32_t>(current.size()), r);
            ranges.keep(r);
            current.push_back(f.triangle);
            faces.push_back(f);
        }
    }
    // A patch corner is a rim corner: its identity is that of its key's rim corner.
    for (const KeyTriangle& k : new_faces) {
        for (const CornerKey& key : k.corners) {
            const auto it = state.boundary_ids.find(key);
            if (it == state.boundary_ids.end()) internal_fault("no entry found for key");
            corner_ids.push_back(it->second);
        }
    }
    // Only a sliver is dissolved, and only the repair makes them.
    if (std::ranges::any_of(new_faces, [](const KeyTriangle& k) { return k.patch == sliver_patch; }))
        dissolve_slivers(faces, state.hash_salt, &corner_ids, &kept_from);
    // `current` and the ranges follow the faces unless the clean-up changed them.
    if (!kept_from.empty()) {
        current = faces_to_triangles(faces);
        std::vector<KeptRange> moved(kept_from.size());
        for (std::size_t f = 0; f < kept_from.size(); ++f)
            if (kept_from[f] != made_face) moved[f] = ranges.of_face[kept_from[f]];
        ranges.of_face = std::move(moved);
        state.first_patch_face = 0;
        while (state.first_patch_face < kept_from.size() &&
               kept_from[state.first_patch_face] < state.turned.size())
            ++state.first_patch_face;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> cover_holes(RepairState& state) {
    if (!state.rims.empty()) {
        RimTables tables = rim_tables(state);
        const auto new_faces = patch_rims(state, tables);
        if (!new_faces) return new_faces.error();
        if (auto refused = place_patches(state, *new_faces, tables.positions)) return refused;
    } else {
        state.current = faces_to_triangles(state.faces);
    }
    if (state.corner_ids.size() != 3 * state.faces.size()) internal_fault("a face has no corner identities");
    return std::nullopt;
}

std::optional<std::string> check_closed(RepairState& state) {
    // Stage 9: closed. The faces across each face edge, found on the way, give the parts next.
    {
        const auto across =
            faces_across_if_closed(*state.table, state.turned, state.corner_ids, state.kept_from);
        if (!across) return std::string(not_watertight);
        state.parts = pieces_across(*across);
    }
    // The faces of the model, and those made from them, that are turned, counted as they turn
    // from here on. Before the clean-up took a face apart they are the model's faces, whose
    // turns winding recorded.
    auto& flipped = state.flipped;
    flipped = 0;
    if (state.kept_from.empty()) {
        for (const std::uint8_t t : state.turned) flipped += t;
    } else {
        for (const RepairTriangle& f : state.faces) flipped += f.patch == 0 && f.turned;
    }
    return std::nullopt;
}

std::optional<std::string> turn_outward(RepairState& state) {
    const auto& parts = state.parts;
    auto& faces = state.faces;
    auto& current = state.current;
    // Stage 10: parts turned outward unless they are cavities of another part.
    // The boxes only serve to compare two parts: a single part needs none.
    const std::vector<Bounds> boxes = parts.size() > 1 ? part_bounds(parts, current) : std::vector<Bounds>{};
    std::vector<char> marked(parts.size(), 0);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        double volume = -0.0;
        for (const std::uint32_t f : parts[p]) {
            const Vec3d a = widen(current[f].vertices[0]), b = widen(current[f].vertices[1]),
                        c = widen(current[f].vertices[2]);
            volume += dot(a, cross(b, c));
        }
        volume /= 6;
        if (!(volume < 0)) continue;
        bool cavity = false;
        for (std::size_t o = 0; o < parts.size() && !cavity; ++o)
            if (o != p && part_enclosed_by(parts, boxes, current, p, o)) cavity = true;
        if (cavity) continue;
        marked[p] = 1;
        for (std::size_t o = 0; o < parts.size(); ++o)
            if (o != p && part_enclosed_by(parts, boxes, current, o, p)) marked[o] = 1;
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (!marked[p]) continue;
        for (const std::uint32_t f : parts[p]) {
            if (faces[f].patch == 0) state.flipped += faces[f].turned ? -1 : 1;
            turn_over(faces[f]);
            current[f] = faces[f].triangle;
            std::swap(state.corner_ids[3 * std::size_t{f} + 1], state.corner_ids[3 * std::size_t{f} + 2]);
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_facing_patches(RepairState& state) {
    // Stage 11: two patches facing each other. The faces' corners take the values the model's did
    // when the patch check's grid was framed: a patch corner sits at a model corner, the clean-up
    // made its faces of the corners of those it took apart, and turning moves no corner.
    if (state.patch_count >= 2 && patches_face_each_other(state.faces, state.current, state.patch_count,
                                                          &state.ranges, state.first_patch_face))
        return std::string(facing_openings);
    return std::nullopt;
}

std::optional<std::string> check_volume(RepairState& state) {
    auto& current = state.current;
    // Stage 12: enclosed volume, of the faces as they are written. Corners that the stages took for
    // one point are written as one point, so that a reader which compares coordinates exactly sees
    // the same closed surface; that can flatten a sliver a few hundred-thousandths thick, so the
    // volume is measured after it, on the written corners and their own box.
    // Snapping keeps every corner's key, so the corner table and whether the faces close are the
    // same before and after it; only the box is taken from the snapped corners. The faces still
    // close: a part is edge-connected, so both uses of each of its edges turned with it and still
    // run opposite ways. `current` was turned with the faces and is what they hold.
    snap_corners(current, first_by_identity(state.corner_ids, state.identities));
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec3 bbox_min{inf, inf, inf}, bbox_max{-inf, -inf, -inf};
    widen_bounds(current, bbox_min, bbox_max);
    const double volume = signed_volume(current);
    const double dx = static_cast<double>(bbox_max.x - bbox_min.x);
    const double dy = static_cast<double>(bbox_max.y - bbox_min.y);
    const double dz = static_cast<double>(bbox_max.z - bbox_min.z);
    if (std::abs(volume) <= std::max(dx * dy * dz, 1e-12) * 1e-9) return std::string(no_volume);
    return std::nullopt;
}

tl::expected<RepairOutcome, std::string> repair_mesh(std::span<const Triangle> triangles,
                                                     std::uint64_t hash_salt) {
    RepairState state(triangles, hash_salt);
    for (const RepairStage stage : repair_stages)
        if (auto refused = stage(state)) return tl::unexpected(std::move(*refused));
    state.outcome.flipped_faces = static_cast<std::uint64_t>(state.flipped);
    state.outcome.triangles = std::move(state.current);
    return std::move(state.outcome);
}

}  // namespace quorvex::mesh
