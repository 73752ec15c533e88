#include "mesh/cut.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/huge_pages.h"
#include "mesh/fill.h"

namespace quorvex::mesh {

const std::string_view cut_holes_message =
    "This model has holes or bad edges, so its cut face could not be filled. Use Repair in the Model file "
    "panel first, then cut it.";

namespace {

constexpr std::string_view outline_message =
    "The outline of the cut face could not be traced, so nothing was cut. The model may run through itself "
    "there; try a height a little higher or lower.";
constexpr std::string_view fill_message =
    "The cut face could not be filled at this height, so nothing was cut. Try a height a little higher or "
    "lower.";
constexpr std::string_view no_triangles_message = "this STL contains no triangles.";

std::string watertight_message(std::string_view part) {
    return fmt::format(
        "The {} part did not come out watertight, so nothing was cut. Try a height a little higher or lower.",
        part);
}

struct CutCornerKeyHash {
    std::size_t operator()(const CornerKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ULL;
        h = (h ^ (h >> 29)) + static_cast<std::uint64_t>(k.y) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 31)) + static_cast<std::uint64_t>(k.z) * 0x94D049BB133111EBULL;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

// Appends the triangle with a zero normal, unless two of its corners share a key.
void push_cut_triangle(Mesh& part, const Vec3& a, const Vec3& b, const Vec3& c) {
    const CornerKey ka = corner_key(a), kb = corner_key(b), kc = corner_key(c);
    if (ka == kb || kb == kc || kc == ka) return;
    part.push_back(Triangle{{a, b, c}, Vec3{}});
}

// The crossing of the plane on the edge p–q, computed from its lower end so that the two
// triangles sharing the edge get bit-identical points.
Vec3 crossing(const Vec3& p, const Vec3& q, float h32) {
    const Vec3& lo = p.z < q.z ? p : q;
    const Vec3& hi = p.z < q.z ? q : p;
    const double t = (static_cast<double>(h32) - lo.z) / (static_cast<double>(hi.z) - lo.z);
    return Vec3{static_cast<float>(lo.x + t * (static_cast<double>(hi.x) - lo.x)),
                static_cast<float>(lo.y + t * (static_cast<double>(hi.y) - lo.y)), h32};
}

// The triangles of a part with a corner on the plane, by their index in the part: the only ones
// whose edges a cut of a closed mesh has to look at.
using PlaneTouching = std::vector<std::uint32_t>;

// Step 1: every input triangle into the lower or the upper part, split where it crosses. The
// triangles with a corner on the plane are noted in `lower_touching` and `upper_touching`.
void split_triangles(std::span<const Triangle> triangles, float h32, std::int64_t cut_key, Mesh& lower,
                     Mesh& upper, PlaneTouching& lower_touching, PlaneTouching& upper_touching) {
    // Whatever comes of a triangle with a corner on the plane, or of one that is split, touches it.
    auto push = [&](Mesh& part, const Vec3& a, const Vec3& b, const Vec3& c, bool touching) {
        const std::size_t before = part.size();
        push_cut_triangle(part, a, b, c);
        if (touching && part.size() != before)
            (&part == &lower ? lower_touching : upper_touching).push_back(static_cast<std::uint32_t>(before));
    };
    for (const auto& input : triangles) {
        std::array<Vec3, 3> v = input.vertices;
        std::array<int, 3> side{};  // −1 below, 0 on, +1 above
        int below = 0, above = 0;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t k = corner_coordinate_key(v[i].z);
            side[i] = k < cut_key ? -1 : (k > cut_key ? 1 : 0);
            if (side[i] == 0) v[i].z = h32;
            below += side[i] < 0;
            above += side[i] > 0;
        }
        auto part_of = [&](int s) -> Mesh& { return s < 0 ? lower : upper; };
        const bool on_plane = below + above < 3;
        if (below == 0 && above == 0) {
            const double lhs =
                (static_cast<double>(v[1].y) - v[0].y) * (static_cast<double>(v[2].x) - v[0].x);
            const double rhs =
                (static_cast<double>(v[1].x) - v[0].x) * (static_cast<double>(v[2].y) - v[0].y);
            push(lhs > rhs ? upper : lower, v[0], v[1], v[2], true);
        } else if (below == 0) {
            push(upper, v[0], v[1], v[2], on_plane);
        } else if (above == 0) {
            push(lower, v[0], v[1], v[2], on_plane);
        } else if (below + above == 2) {
            const int p = side[0] == 0 ? 0 : (side[1] == 0 ? 1 : 2);
            const int n = (p + 1) % 3, r = (n + 1) % 3;
            const Vec3 q = crossing(v[n], v[r], h32);
            push(part_of(side[n]), v[p], v[n], q, true);
            push(part_of(side[r]), v[p], q, v[r], true);
        } else {
            const int alone_side = above == 1 ? 1 : -1;
            const int l = side[0] == alone_side ? 0 : (side[1] == alone_side ? 1 : 2);
            const int n = (l + 1) % 3, r = (l + 2) % 3;
            const Vec3 q1 = crossing(v[l], v[n], h32);
            const Vec3 q2 = crossing(v[l], v[r], h32);
            push(part_of(alone_side), v[l], q1, q2, true);
            push(part_of(-alone_side), q1, v[n], v[r], true);
            push(part_of(-alone_side), q1, v[r], q2, true);
        }
    }
}

struct CutBoundaryEdge {
    CornerKey from;
    CornerKey to;
};

// The loops of the cap's boundary, each turning as far left as it can where several edges leave
// a corner. Nothing when a loop cannot be closed.
std::optional<std::vector<Ring>> trace_loops(const std::vector<std::uint32_t>& from,
                                             const std::vector<std::uint32_t>& to,
                                             const std::vector<Point2>& points) {
    const std::size_t corners = points.size(), edges = from.size();
    // Edges leaving each corner, in edge order (the edges are sorted by their from-corner).
    std::vector<std::size_t> first(corners + 1, 0);
    for (auto f : from) ++first[f + 1];
    for (std::size_t c = 0; c < corners; ++c) first[c + 1] += first[c];

    std::vector<bool> visited(edges, false);
    std::vector<Ring> loops;
    for (std::size_t s = 0; s < edges; ++s) {
        if (visited[s]) continue;
        visited[s] = true;
        Ring loop{from[s]};
        std::size_t current = s;
        for (;;) {
            const std::uint32_t j = to[current];
            if (first[j] == first[j + 1]) return std::nullopt;
            std::optional<std::size_t> chosen;
            double best = 0;
            std::size_t usable = 0;
            for (std::size_t e = first[j]; e < first[j + 1]; ++e)
                if (e == s || !visited[e]) ++usable;
            if (usable == 0) return std::nullopt;
            const Point2 pj = points[j], pp = points[from[current]];
            const double back = std::atan2(pp.y - pj.y, pp.x - pj.x);
            for (std::size_t e = first[j]; e < first[j + 1]; ++e) {
                if (e != s && visited[e]) continue;
                if (usable == 1) {
                    chosen = e;
                    break;
                }
                const Point2 w = points[to[e]];
                double d = std::fmod(back - std::atan2(w.y - pj.y, w.x - pj.x), 2 * std::numbers::pi);
                if (d < 0) d += 2 * std::numbers::pi;
                if (d == 0) d = 2 * std::numbers::pi;
                if (!chosen || std::strong_order(d, best) < 0) {
                    chosen = e;
                    best = d;
                }
            }
            if (*chosen == s) break;
            visited[*chosen] = true;
            loop.push_back(j);
            current = *chosen;
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

double signed_area(const Ring& loop, const std::vector<Point2>& points) {
    double sum = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Point2 a = points[loop[i]], b = points[loop[(i + 1) % loop.size()]];
        sum += a.x * b.y - a.y * b.x;
    }
    return 0.5 * sum;
}

struct CapPolygon {
    Ring outline;
    double area = 0;
    std::vector<Ring> holes;
};

bool outline_contains_hole(const Ring& hole, const CapPolygon& polygon, const std::vector<Point2>& points) {
    if (polygon.outline.empty()) return false;
    return std::all_of(hole.begin(), hole.end(),
                       [&](std::uint32_t c) { return point_in_ring(points[c], polygon.outline, points); });
}

// The runs of each edge of a part from the smaller key to the larger ("up") and the other way
// ("down"), in flat arrays and one open-addressed table of ids sized once, so that a part of
// millions of triangles costs no allocation per edge. Iterated in first-met order.
class EdgeRuns {
public:
    explicit EdgeRuns(std::size_t triangles) {
        std::size_t capacity = 16;
        while (capacity < triangles * 4) capacity *= 2;
        table_.assign(capacity, none);
        mask_ = capacity - 1;
        keys_.reserve(triangles * 3 / 2 + 4);
        runs_.reserve(triangles * 3 / 2 + 4);
    }
    // The run from `a` to `b`.
    void add(const CornerKey& a, const CornerKey& b) {
        const bool up = a < b;
        const EdgeKey key = up ? EdgeKey{a, b} : EdgeKey{b, a};
        for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
            if (table_[at] == none) {
                table_[at] = static_cast<std::uint32_t>(keys_.size());
                keys_.push_back(key);
                runs_.push_back(up ? Runs{1, 0} : Runs{0, 1});
                return;
            }
            if (keys_[table_[at]] == key) {
                ++(up ? runs_[table_[at]].up : runs_[table_[at]].down);
                return;
            }
        }
    }
    std::size_t size() const { return keys_.size(); }
    const EdgeKey& key(std::size_t id) const { return keys_[id]; }
    // Up runs less down runs.
    std::int64_t net(std::size_t id) const {
        return std::int64_t{runs_[id].up} - std::int64_t{runs_[id].down};
    }
    // Used once each way between two different keys, as every edge of a closed mesh is.
    bool closed(std::size_t id) const {
        return runs_[id].up == 1 && runs_[id].down == 1 && !(keys_[id].low == keys_[id].high);
    }

private:
    struct Runs {
        std::uint32_t up = 0;
        std::uint32_t down = 0;
    };
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    std::size_t slot_of(const EdgeKey& key) const {
        // splitmix64's finaliser over the combined hash, so that the low bits are well mixed.
        std::uint64_t h = EdgeKeyHash{}(key);
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebULL;
        h ^= h >> 31;
        return static_cast<std::size_t>(h) & mask_;
    }
    std::vector<std::uint32_t> table_;
    std::size_t mask_ = 0;
    std::vector<EdgeKey> keys_;
    std::vector<Runs> runs_;
};

// The runs of every edge of `part` with an end on the plane, over the triangles `touching` lists
// and those from `from` on (the cap), with the plane corners' positions, first met, in `points`
// when asked.
EdgeRuns plane_edge_runs(const Mesh& part, const PlaneTouching& touching, std::size_t from,
                         std::int64_t cut_key,
                         std::unordered_map<CornerKey, Point2, CutCornerKeyHash>* points) {
    EdgeRuns runs(touching.size() + (part.size() - from));
    auto add = [&](const Triangle& t) {
        const CornerKey keys[3] = {corner_key(t.vertices[0]), corner_key(t.vertices[1]),
                                   corner_key(t.vertices[2])};
        for (int i = 0; i < 3; ++i) {
            const CornerKey& ka = keys[i];
            const CornerKey& kb = keys[(i + 1) % 3];
            if (ka.z == cut_key || kb.z == cut_key) runs.add(ka, kb);
            if (points && ka.z == cut_key) points->try_emplace(ka, Point2{t.vertices[i].x, t.vertices[i].y});
        }
    };
    for (const std::uint32_t t : touching) add(part[t]);
    for (std::size_t t = from; t < part.size(); ++t) add(part[t]);
    return runs;
}

// Whether the part is a closed mesh; the message of its refusal otherwise. With `input_closed`,
// the part came from a closed mesh: every edge with no end on the plane is one of the mesh's own,
// with both of its uses (a triangle that keeps one such edge keeps all of its corners off the
// plane or is split around it), so only the edges at the plane are counted.
std::optional<std::string> check_part(const Mesh& part, std::string_view name, bool input_closed,
                                      const PlaneTouching& touching, std::size_t cap_start,
                                      std::int64_t cut_key) {
    if (part.empty()) return std::string(no_triangles_message);
    if (input_closed) {
        const EdgeRuns runs = plane_edge_runs(part, touching, cap_start, cut_key, nullptr);
        for (std::size_t id = 0; id < runs.size(); ++id)
            if (!runs.closed(id)) return watertight_message(name);
        return std::nullopt;
    }
    const auto stats = measure_mesh(part);
    if (!stats) return std::string(no_triangles_message);
    if (!stats->closed) return watertight_message(name);
    return std::nullopt;
}

// The cut; with `input_closed` the caller vouches that the mesh is closed (as `measure_mesh`
// finds it), and only the edges at the plane are counted: every other edge of a closed mesh is
// used once each way in the part that keeps it.
tl::expected<MeshCut, std::string> cut_by_plane(std::span<const Triangle> triangles, double height,
                                                bool input_closed) {
    const float h32 = static_cast<float>(height);
    const std::int64_t cut_key = corner_coordinate_key(h32);
    MeshCut cut;
    cut.height = h32;
    reserve_with_huge_pages(cut.lower, triangles.size() / 2 + 16);
    reserve_with_huge_pages(cut.upper, triangles.size() / 2 + 16);
    PlaneTouching lower_touching, upper_touching;
    split_triangles(triangles, h32, cut_key, cut.lower, cut.upper, lower_touching, upper_touching);

    // Lower edges: their runs up and down; the on-plane corners' positions, first met.
    std::unordered_map<CornerKey, Point2, CutCornerKeyHash> plane_points;
    // Without the shortcut every edge is counted, each as if it touched the plane.
    const EdgeRuns counts = [&] {
        if (input_closed)
            return plane_edge_runs(cut.lower, lower_touching, cut.lower.size(), cut_key, &plane_points);
        EdgeRuns all(cut.lower.size());
        for (const auto& t : cut.lower) {
            const CornerKey keys[3] = {corner_key(t.vertices[0]), corner_key(t.vertices[1]),
                                       corner_key(t.vertices[2])};
            for (int i = 0; i < 3; ++i) {
                all.add(keys[i], keys[(i + 1) % 3]);
                if (keys[i].z == cut_key)
                    plane_points.try_emplace(keys[i], Point2{t.vertices[i].x, t.vertices[i].y});
            }
        }
        return all;
    }();
    std::vector<CutBoundaryEdge> boundary;
    for (std::size_t id = 0; id < counts.size(); ++id) {
        const EdgeKey& edge = counts.key(id);
        const std::int64_t count = counts.net(id);
        if (count == 0) continue;
        if (count == -1)
            boundary.push_back({edge.low, edge.high});
        else if (count == 1)
            boundary.push_back({edge.high, edge.low});
        else
            return tl::unexpected(std::string(outline_message));
    }
    for (const auto& e : boundary)
        if (e.from.z != cut_key || e.to.z != cut_key) return tl::unexpected(std::string(outline_message));

    std::vector<CornerKey> corners;
    corners.reserve(boundary.size() * 2);
    for (const auto& e : boundary) {
        corners.push_back(e.from);
        corners.push_back(e.to);
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    if (corners.size() > max_cut_face_corners)
        return tl::unexpected(
            fmt::format("The cut face has {} corners, more than the {} this cut handles. Try another height, "
                        "or a model with fewer triangles.",
                        corners.size(), max_cut_face_corners));

    std::sort(boundary.begin(), boundary.end(), [](const CutBoundaryEdge& a, const CutBoundaryEdge& b) {
        return std::tie(a.from, a.to) < std::tie(b.from, b.to);
    });
    auto index_of = [&](const CornerKey& k) {
        return static_cast<std::uint32_t>(std::lower_bound(corners.begin(), corners.end(), k) -
                                          corners.begin());
    };
    std::vector<std::uint32_t> from(boundary.size()), to(boundary.size());
    for (std::size_t i = 0; i < boundary.size(); ++i) {
        from[i] = index_of(boundary[i].from);
        to[i] = index_of(boundary[i].to);
    }
    std::vector<Point2> points(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) points[i] = plane_points.at(corners[i]);

    // Edges with both ends on the plane; only triangles touching it can have one.
    EdgeKeySet plane_edges;
    for (const auto& [part, touching] :
         {std::pair{&cut.lower, &lower_touching}, std::pair{&cut.upper, &upper_touching}}) {
        for (const std::uint32_t index : *touching) {
            const Triangle& t = (*part)[index];
            for (int i = 0; i < 3; ++i) {
                const CornerKey ka = corner_key(t.vertices[i]), kb = corner_key(t.vertices[(i + 1) % 3]);
                if (ka.z == cut_key && kb.z == cut_key) plane_edges.insert(edge_key(ka, kb));
            }
        }
    }

    auto loops = trace_loops(from, to, points);
    if (!loops) return tl::unexpected(std::string(outline_message));

    std::vector<CapPolygon> polygons;
    std::vector<Ring> holes;
    for (auto& loop : *loops) {
        const double area = signed_area(loop, points);
        if (area > 0)
            polygons.push_back({std::move(loop), area, {}});
        else if (area < 0)
            holes.push_back(std::move(loop));
        else
            return tl::unexpected(std::string(fill_message));
    }
    for (auto& hole : holes) {
        CapPolygon* chosen = nullptr;
        for (auto& polygon : polygons) {
            if (!outline_contains_hole(hole, polygon, points)) continue;
            if (!chosen || std::strong_order(polygon.area, chosen->area) < 0) chosen = &polygon;
        }
        if (!chosen) return tl::unexpected(std::string(fill_message));
        chosen->holes.push_back(std::move(hole));
    }

    const EdgeVeto cap_edge_veto = [&](std::uint32_t a, std::uint32_t b) {
        return plane_edges.contains(edge_key(corners[a], corners[b]));
    };
    const std::size_t lower_cap = cut.lower.size(), upper_cap = cut.upper.size();
    for (const auto& polygon : polygons) {
        const auto filled =
            triangulate_polygon_with_holes(points, polygon.outline, polygon.holes, cap_edge_veto);
        if (!filled) return tl::unexpected(std::string(fill_message));
        for (const auto& [a, b, c] : *filled) {
            auto at = [&](std::uint32_t i) {
                return Vec3{static_cast<float>(points[i].x), static_cast<float>(points[i].y), h32};
            };
            cut.lower.push_back(Triangle{{at(a), at(b), at(c)}, Vec3{}});
            cut.upper.push_back(Triangle{{at(a), at(c), at(b)}, Vec3{}});
        }
    }

    if (auto refused = check_part(cut.lower, "lower", input_closed, lower_touching, lower_cap, cut_key))
        return tl::unexpected(std::move(*refused));
    if (auto refused = check_part(cut.upper, "upper", input_closed, upper_touching, upper_cap, cut_key))
        return tl::unexpected(std::move(*refused));
    return cut;
}

}  // namespace

tl::expected<MeshCut, std::string> cut_mesh_by_plane(std::span<const Triangle> triangles, double height) {
    return cut_by_plane(triangles, height, false);
}

tl::expected<MeshCut, std::string> cut_placed_mesh(std::span<const Triangle> triangles, double height) {
    const auto stats = measure_mesh(triangles);
    if (!stats) return tl::unexpected(std::string(no_triangles_message));
    if (!stats->closed) return tl::unexpected(std::string(cut_holes_message));
    return cut_closed_mesh(triangles, height);
}

tl::expected<MeshCut, std::string> cut_closed_mesh(std::span<const Triangle> triangles, double height) {
    if (triangles.empty()) return tl::unexpected(std::string(no_triangles_message));
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec3 low{inf, inf, inf}, high{-inf, -inf, -inf};
    widen_bounds(triangles, low, high);
    const float lo = low.z, hi = high.z;
    auto inside = [&](double c) {
        const std::int64_t key = corner_coordinate_key(static_cast<float>(c));
        return c > static_cast<double>(lo) && c < static_cast<double>(hi) &&
               key > corner_coordinate_key(lo) && key < corner_coordinate_key(hi);
    };
    if (!inside(height))
        return tl::unexpected(
            fmt::format("The cut height must be inside the model: between {:.2f} and {:.2f} mm.",
                        static_cast<double>(lo), static_cast<double>(hi)));

    // An inside-out model is turned round first, so that its cap outlines run the right way.
    double volume6 = 0;
    for (const auto& t : triangles) {
        const auto& [a, b, c] = t.vertices;
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
        volume6 += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    }
    Mesh turned;
    if (volume6 < 0) {
        turned.reserve(triangles.size());
        for (const auto& t : triangles)
            turned.push_back(Triangle{{t.vertices[0], t.vertices[2], t.vertices[1]}, Vec3{}});
        triangles = turned;
    }

    static constexpr double nudges[] = {0, 0.002, -0.002, 0.01, -0.01, 0.05, -0.05};
    std::optional<std::string> first_failure;
    for (double nudge : nudges) {
        const double c = height + nudge;
        if (!inside(c)) continue;
        auto cut = cut_by_plane(triangles, c, true);
        if (cut) return cut;
        if (!first_failure) first_failure = std::move(cut.error());
    }
    return tl::unexpected(std::move(*first_failure));
}

}  // namespace quorvex::mesh
