#include "mesh/split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "base/huge_pages.h"
#include "mesh/geometry.h"
#include "mesh/grid.h"

namespace quorvex::mesh {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Every triangle edge with the identities of its two corners (the index of the first corner of
// the same key): two edges carry one `EdgeKey` exactly when their identity pairs are equal.
struct EdgeTable {
    std::vector<std::uint32_t> first_corner;  // per corner 3t + c
    std::vector<std::uint32_t> sorted_slots;  // 3t + e (triangle t's edge from corner e to e + 1), by key
    std::vector<std::uint32_t> run_start;     // per slot, where its key's run begins in `sorted_slots`
    std::vector<std::uint32_t> run_length;    // per slot, how many triangle edges carry its key

    explicit EdgeTable(std::span<const Triangle> triangles)
        : EdgeTable(first_corner_with_same_key(triangles)) {}
    // `first`: `first_corner_with_same_key` of the triangles.
    explicit EdgeTable(std::vector<std::uint32_t> first) : first_corner(std::move(first)) {
        const std::size_t slots = first_corner.size();
        // The slots ordered by (smaller identity, larger identity, slot): a counting pass on the
        // smaller identity, which leaves each bucket's slots ascending, then each bucket ordered by
        // the larger identity, keeping the slot order among equals. A corner meets only a few
        // edges, so the buckets are short and this costs two passes where a sort of every slot
        // waited on memory for most of the split's time.
        std::vector<std::uint32_t> begin = vector_with_huge_pages<std::uint32_t>(slots + 1, 0);
        for (std::size_t s = 0; s < slots; ++s) ++begin[low(s) + 1];
        for (std::size_t i = 1; i <= slots; ++i) begin[i] += begin[i - 1];
        sorted_slots = vector_with_huge_pages<std::uint32_t>(slots, 0);
        {
            std::vector<std::uint32_t> fill(begin.begin(), begin.end() - 1);
            for (std::size_t s = 0; s < slots; ++s)
                sorted_slots[fill[low(s)]++] = static_cast<std::uint32_t>(s);
        }
        run_start = vector_with_huge_pages<std::uint32_t>(slots, 0);
        run_length = vector_with_huge_pages<std::uint32_t>(slots, 0);
        const auto by_high = [this](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t ha = high(a), hb = high(b);
            return ha != hb ? ha < hb : a < b;
        };
        for (std::size_t c = 0; c < slots; ++c) {
            const std::size_t from = begin[c], to = begin[c + 1];
            if (to - from > 1) {
                const auto first = sorted_slots.begin() + static_cast<std::ptrdiff_t>(from);
                const auto last = sorted_slots.begin() + static_cast<std::ptrdiff_t>(to);
                if (to - from <= 16) {
                    for (auto i = first + 1; i != last; ++i) {
                        const std::uint32_t v = *i;
                        auto j = i;
                        for (; j != first && by_high(v, *(j - 1)); --j) *j = *(j - 1);
                        *j = v;
                    }
                } else {
                    std::sort(first, last, by_high);
                }
            }
            for (std::size_t i = from; i < to;) {
                std::size_t j = i + 1;
                while (j < to && high(sorted_slots[j]) == high(sorted_slots[i])) ++j;
                for (std::size_t k = i; k < j; ++k) {
                    run_start[sorted_slots[k]] = static_cast<std::uint32_t>(i);
                    run_length[sorted_slots[k]] = static_cast<std::uint32_t>(j - i);
                }
                i = j;
            }
        }
    }

    std::uint32_t corner_id(std::size_t slot) const { return first_corner[slot]; }
    std::uint32_t end_id(std::size_t slot) const {
        return first_corner[slot - slot % 3 + (slot % 3 + 1) % 3];
    }
    std::uint32_t low(std::size_t slot) const { return std::min(corner_id(slot), end_id(slot)); }
    std::uint32_t high(std::size_t slot) const { return std::max(corner_id(slot), end_id(slot)); }
};

std::vector<MeshPiece> pieces_from(std::span<const Triangle> triangles, const EdgeTable& edges) {
    return pieces_by_walk(triangles.size(), [&](std::uint32_t t, auto&& visit) {
        for (std::uint32_t e = 0; e < 3; ++e) {
            const std::uint32_t slot = 3 * t + e;
            const std::uint32_t end = edges.run_start[slot] + edges.run_length[slot];
            for (std::uint32_t k = edges.run_start[slot]; k < end; ++k) visit(edges.sorted_slots[k] / 3);
        }
    });
}

Bounds empty_bounds() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

void widen_by(Bounds& b, const Bounds& other) {
    for (int k = 0; k < 3; ++k) {
        if (other.min[k] < b.min[k]) b.min[k] = other.min[k];
        if (other.max[k] > b.max[k]) b.max[k] = other.max[k];
    }
}

// A tree of the pieces' boxes: a query visits only the branches whose box meets its own, so no
// list of all pairs is ever made.
class PieceBoxTree final : public split_detail::PieceBoxQueries {
public:
    explicit PieceBoxTree(std::span<const Bounds> boxes) : boxes_(boxes), order_(boxes.size()) {
        std::iota(order_.begin(), order_.end(), 0U);
        if (!order_.empty()) build(0, order_.size());
    }

    // A piece's candidates are listed once when they are few, and each of its triangles' boxes is
    // tried against them; a piece with many asks the tree for every triangle.
    bool any_other_overlaps(const Bounds& box, std::uint32_t own) const override {
        if (nodes_.empty()) return false;
        if (listed_.empty()) listed_.assign(boxes_.size(), Listed{});
        Listed& mine = listed_[own];
        if (mine.state == Listed::unknown) {
            mine.begin = static_cast<std::uint32_t>(candidates_.size());
            const bool few = overlapping(boxes_[own], own, [&](std::uint32_t p) {
                candidates_.push_back(p);
                return candidates_.size() - mine.begin > few_candidates;
            });
            mine.state = few ? Listed::few : Listed::many;
            if (!few) candidates_.resize(mine.begin);
            mine.end = static_cast<std::uint32_t>(candidates_.size());
        }
        if (mine.state == Listed::few) {
            for (std::uint32_t i = mine.begin; i < mine.end; ++i) {
                if (split_detail::boxes_overlap(boxes_[candidates_[i]], box)) return true;
            }
            return false;
        }
        return !overlapping(box, own, [](std::uint32_t) { return true; });
    }

    std::vector<std::uint32_t> boxes_within(std::uint32_t container) const override {
        std::vector<std::uint32_t> found;
        const Bounds& outer = boxes_[container];
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (!split_detail::boxes_overlap(node.box, outer)) continue;
            if (node.left == none) {
                for (std::size_t i = node.begin; i < node.end; ++i) {
                    const std::uint32_t p = order_[i];
                    if (p != container && split_detail::box_within(boxes_[p], outer)) found.push_back(p);
                }
            } else {
                stack.push_back(node.left);
                stack.push_back(node.right);
            }
        }
        std::ranges::sort(found);
        return found;
    }

private:
    static constexpr std::size_t few_candidates = 16;
    struct Listed {
        enum : std::uint8_t { unknown, few, many } state = unknown;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };

    // Hands every piece other than `own` whose box meets `box` to `stop` until it answers true;
    // true when it never did.
    template <typename Stop>
    bool overlapping(const Bounds& box, std::uint32_t own, const Stop& stop) const {
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (!split_detail::boxes_overlap(node.box, box)) continue;
            if (node.left == none) {
                for (std::size_t i = node.begin; i < node.end; ++i) {
                    if (order_[i] != own && split_detail::boxes_overlap(boxes_[order_[i]], box) &&
                        stop(order_[i]))
                        return false;
                }
            } else {
                stack.push_back(node.left);
                stack.push_back(node.right);
            }
        }
        return true;
    }

    struct Node {
        Bounds box;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::uint32_t left = none;
        std::uint32_t right = none;
    };

    std::uint32_t build(std::size_t begin, std::size_t end) {
        const auto at = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({empty_bounds(), begin, end});
        Bounds box = empty_bounds();
        for (std::size_t i = begin; i < end; ++i) widen_by(box, boxes_[order_[i]]);
        nodes_[at].box = box;
        if (end - begin <= 8) return at;
        int axis = 0;
        double widest = -1;
        for (int k = 0; k < 3; ++k) {
            const double w = box.max[k] - box.min[k];
            if (w > widest) widest = w, axis = k;
        }
        const std::size_t mid = begin + (end - begin) / 2;
        auto centre = [&](std::uint32_t p) { return boxes_[p].min[axis] + boxes_[p].max[axis]; };
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](std::uint32_t a, std::uint32_t b) { return centre(a) < centre(b); });
        const std::uint32_t left = build(begin, mid);
        const std::uint32_t right = build(mid, end);
        nodes_[at].left = left;
        nodes_[at].right = right;
        return at;
    }

    std::span<const Bounds> boxes_;
    std::vector<std::uint32_t> order_;
    std::vector<Node> nodes_;
    mutable std::vector<Listed> listed_;
    mutable std::vector<std::uint32_t> candidates_;
};

// The join table: an entry per piece, pointing along joins to its representative.
class Joins {
public:
    explicit Joins(std::size_t pieces) : parent_(pieces) { std::iota(parent_.begin(), parent_.end(), 0U); }
    std::uint32_t representative(std::uint32_t p) {
        while (parent_[p] != p) {
            parent_[p] = parent_[parent_[p]];  // halving keeps every representative as it was
            p = parent_[p];
        }
        return p;
    }
    void join(std::uint32_t a, std::uint32_t b) { parent_[representative(a)] = representative(b); }

private:
    std::vector<std::uint32_t> parent_;
};

// `group_bounds` of one triangle.
Bounds triangle_bounds(const Triangle& t) {
    Bounds b = empty_bounds();
    for (const Vec3& p : t.vertices) {
        const double v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (v[k] < b.min[k]) b.min[k] = v[k];
            if (v[k] > b.max[k]) b.max[k] = v[k];
        }
    }
    return b;
}

// A closed piece's triangles in columns over x and y, for the odd-even test of a point inside.
class ColumnGrid {
public:
    ColumnGrid(std::span<const Triangle> triangles, const MeshPiece& piece, const Bounds& box) {
        auto n = static_cast<std::size_t>(std::sqrt(static_cast<double>(piece.size())));
        n_ = std::clamp<std::size_t>(n, 1, 512);
        ox_ = box.min[0];
        oy_ = box.min[1];
        wx_ = std::max((box.max[0] - box.min[0]) / static_cast<double>(n_), 0.000000001);
        wy_ = std::max((box.max[1] - box.min[1]) / static_cast<double>(n_), 0.000000001);
        cells_.resize(n_ * n_);
        for (const std::uint32_t t : piece) {
            const auto& v = triangles[t].vertices;
            const std::size_t x0 = index(std::min({v[0].x, v[1].x, v[2].x}), ox_, wx_);
            const std::size_t x1 = index(std::max({v[0].x, v[1].x, v[2].x}), ox_, wx_);
            const std::size_t y0 = index(std::min({v[0].y, v[1].y, v[2].y}), oy_, wy_);
            const std::size_t y1 = index(std::max({v[0].y, v[1].y, v[2].y}), oy_, wy_);
            for (std::size_t x = x0; x <= x1; ++x) {
                for (std::size_t y = y0; y <= y1; ++y) cells_[x * n_ + y].push_back(t);
            }
        }
    }

    // Whether the (nudged) corner 0 of `first` lies inside: an odd count of triangles above it.
    bool holds(std::span<const Triangle> triangles, const Triangle& first) const {
        const Vec3d c = widen(first.vertices[0]);
        const double px = c.x + wx_ * 0.00000013;
        const double py = c.y + wy_ * 0.00000017;
        const double pz = c.z;
        const auto span = static_cast<double>(n_);
        if (ox_ > px || oy_ > py || px > ox_ + wx_ * span || py > oy_ + wy_ * span) return false;
        std::size_t count = 0;
        for (const std::uint32_t t : cells_[index(px, ox_, wx_) * n_ + index(py, oy_, wy_)]) {
            const Vec3d a = widen(triangles[t].vertices[0]);
            const Vec3d b = widen(triangles[t].vertices[1]);
            const Vec3d d = widen(triangles[t].vertices[2]);
            const double w0 = (d.x - b.x) * (py - b.y) - (d.y - b.y) * (px - b.x);
            const double w1 = (a.x - d.x) * (py - d.y) - (a.y - d.y) * (px - d.x);
            const double w2 = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
            const bool inside = (w0 > 0 && w1 > 0 && w2 > 0) || (w0 < 0 && w1 < 0 && w2 < 0);
            if (!inside) continue;
            const double height = (w0 * a.z + w1 * b.z + w2 * d.z) / (w0 + w1 + w2);
            if (height > pz) ++count;
        }
        return count % 2 == 1;
    }

private:
    std::size_t index(double v, double origin, double width) const {
        const double i = std::floor((v - origin) / width);
        if (!(i > 0)) return 0;
        if (i >= static_cast<double>(n_ - 1)) return n_ - 1;
        return static_cast<std::size_t>(i);
    }

    std::size_t n_ = 1;
    double ox_ = 0;
    double oy_ = 0;
    double wx_ = 0;
    double wy_ = 0;
    std::vector<std::vector<std::uint32_t>> cells_;
};

using split_detail::NearWalk;

// The clash step's grid: the cells of the `TriangleGrid` built over the same triangles, read-only.
// Every corner lies in the box the grid was built over, so its cells are 0 to 64 on each axis
// and fit one dense table. A cell lists its triangles in index order, in runs of one piece, and a
// run whose piece is already joined to the walking triangle's is passed over in one step instead
// of triangle by triangle. A range of more cells than a triangle may register in (a long
// triangle's) is walked through the cells that hold triangles, column by column.
class ClashGrid {
public:
    static constexpr std::uint32_t side = 65;

    // Nothing when a cell falls outside the table, which a grid over the triangles' own box
    // never gives; the caller then walks a `TriangleGrid`.
    static std::optional<ClashGrid> build(std::span<const Triangle> triangles,
                                          std::span<const std::uint32_t> piece_of) {
        ClashGrid g;
        g.frame_ = triangle_grid_frame(triangles);
        g.ranges_.resize(triangles.size());
        g.cell_begin_.assign(std::size_t{side} * side * side + 1, 0);
        for (std::uint32_t i = 0; i < triangles.size(); ++i) {
            const CellRange r = triangle_cell_range(g.frame_, triangles[i]);
            for (const std::int64_t c : {r.min.x, r.min.y, r.min.z, r.max.x, r.max.y, r.max.z}) {
                if (c < 0 || c >= side) return std::nullopt;
            }
            Range& own = g.ranges_[i];
            own = {{static_cast<std::uint8_t>(r.min.x), static_cast<std::uint8_t>(r.min.y),
                    static_cast<std::uint8_t>(r.min.z)},
                   {static_cast<std::uint8_t>(r.max.x), static_cast<std::uint8_t>(r.max.y),
                    static_cast<std::uint8_t>(r.max.z)}};
            if (own.cells() > max_cells_per_triangle) {
                g.large_.push_back(i);
                continue;
            }
            g.each_cell(own, [&](std::uint32_t cell) { ++g.cell_begin_[cell + 1]; });
        }
        for (std::size_t c = 1; c < g.cell_begin_.size(); ++c) g.cell_begin_[c] += g.cell_begin_[c - 1];
        g.entries_ = vector_with_huge_pages<std::uint32_t>(g.cell_begin_.back(), 0);
        {
            std::vector<std::uint32_t> fill(g.cell_begin_.begin(), g.cell_begin_.end() - 1);
            for (std::uint32_t i = 0; i < triangles.size(); ++i) {
                if (g.ranges_[i].cells() > max_cells_per_triangle) continue;
                g.each_cell(g.ranges_[i], [&](std::uint32_t cell) { g.entries_[fill[cell]++] = i; });
            }
        }
        g.run_end_ = vector_with_huge_pages<std::uint32_t>(g.entries_.size(), 0);
        for (std::size_t c = 0; c + 1 < g.cell_begin_.size(); ++c) {
            const std::uint32_t from = g.cell_begin_[c], to = g.cell_begin_[c + 1];
            for (std::uint32_t k = to; k-- > from;) {
                const bool same = k + 1 < to && piece_of[g.entries_[k + 1]] == piece_of[g.entries_[k]];
                g.run_end_[k] = same ? g.run_end_[k + 1] : k + 1;
            }
        }
        // The non-empty cells of each column (x, y), by z.
        g.column_begin_.assign(std::size_t{side} * side + 1, 0);
        for (std::uint32_t col = 0; col < side * side; ++col) {
            for (std::uint32_t z = 0; z < side; ++z) {
                const std::uint32_t cell = col * side + z;
                if (g.cell_begin_[cell + 1] != g.cell_begin_[cell])
                    g.column_z_.push_back(static_cast<std::uint8_t>(z));
            }
            g.column_begin_[col + 1] = static_cast<std::uint32_t>(g.column_z_.size());
        }
        g.stamps_.assign(triangles.size(), 0);
        return g;
    }

    double diagonal() const { return frame_.diagonal; }

    // The near list of triangle `t` in `grid_query`'s order (the large triangles, then the cells
    // of its range, each triangle at its first place), without the triangles `joined` names;
    // each goes to `visit` until it answers true. `joined` must answer alike for a whole piece.
    template <typename Joined, typename Visit>
    void walk(std::uint32_t t, const Joined& joined, const Visit& visit) {
        if (++counter_ == 0) {
            std::ranges::fill(stamps_, 0U);
            counter_ = 1;
        }
        for (const std::uint32_t u : large_) {
            if (!joined(u) && visit(u)) return;
        }
        const auto take_cell = [&](std::uint32_t cell) {
            for (std::uint32_t k = cell_begin_[cell], end = cell_begin_[cell + 1]; k < end;) {
                const std::uint32_t u = entries_[k];
                if (stamps_[u] == counter_) {
                    ++k;
                    continue;
                }
                if (joined(u)) {
                    k = run_end_[k];
                    continue;
                }
                stamps_[u] = counter_;
                if (visit(u)) return true;
                ++k;
            }
            return false;
        };
        const Range& r = ranges_[t];
        if (r.cells() <= max_cells_per_triangle) {
            each_cell_until(r, take_cell);
            return;
        }
        for (std::uint32_t x = r.lo[0]; x <= r.hi[0]; ++x) {
            for (std::uint32_t y = r.lo[1]; y <= r.hi[1]; ++y) {
                const std::uint32_t col = x * side + y;
                const auto first = column_z_.begin() + column_begin_[col];
                const auto last = column_z_.begin() + column_begin_[col + 1];
                for (auto z = std::lower_bound(first, last, r.lo[2]); z != last && *z <= r.hi[2]; ++z) {
                    if (take_cell(col * side + *z)) return;
                }
            }
        }
    }

private:
    struct Range {
        std::uint8_t lo[3];
        std::uint8_t hi[3];
        std::uint64_t cells() const {
            return std::uint64_t{hi[0] - lo[0] + 1U} * (hi[1] - lo[1] + 1U) * (hi[2] - lo[2] + 1U);
        }
    };

    // The cells of a range, x outermost, z innermost, until `f` answers true.
    template <typename F>
    static bool each_cell_until(const Range& r, const F& f) {
        for (std::uint32_t x = r.lo[0]; x <= r.hi[0]; ++x) {
            for (std::uint32_t y = r.lo[1]; y <= r.hi[1]; ++y) {
                for (std::uint32_t z = r.lo[2]; z <= r.hi[2]; ++z) {
                    if (f((x * side + y) * side + z)) return true;
                }
            }
        }
        return false;
    }
    template <typename F>
    static void each_cell(const Range& r, const F& f) {
        each_cell_until(r, [&](std::uint32_t cell) {
            f(cell);
            return false;
        });
    }

    TriangleGrid frame_;
    std::vector<Range> ranges_;
    std::vector<std::uint32_t> large_;
    std::vector<std::uint32_t> cell_begin_;
    std::vector<std::uint32_t> entries_;
    std::vector<std::uint32_t> run_end_;  // per entry, the end of its piece's run in its cell
    std::vector<std::uint32_t> column_begin_;
    std::vector<std::uint8_t> column_z_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t counter_ = 0;
};

bool triangle_is_point(const EdgeTable& edges, std::uint32_t t) {
    const std::size_t first = 3 * std::size_t{t};
    return edges.first_corner[first] == edges.first_corner[first + 1] &&
           edges.first_corner[first] == edges.first_corner[first + 2];
}

bool point_piece(const EdgeTable& edges, const MeshPiece& piece) {
    return std::ranges::all_of(piece, [&](std::uint32_t t) { return triangle_is_point(edges, t); });
}

using JoinList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The clash step: each triangle joins its piece to the piece of the first triangle of its near
// list that it clashes with. `made`, when given, receives the joins in the order they are made.
void clash_step(std::span<const Triangle> triangles, std::span<const std::uint32_t> piece_of,
                const split_detail::PieceBoxQueries& queries, NearWalk walk, Joins& joins, JoinList* made) {
    // Clash step. A triangle's box lies within its piece's box, so a box of another piece that
    // meets the triangle's box is one of its piece's candidates, and no candidate list is needed.
    std::optional<TriangleGrid> grid;
    std::optional<ClashGrid> runs;
    bool grid_built = false;
    double t = 0;
    for (std::uint32_t ti = 0; ti < triangles.size(); ++ti) {
        const Triangle& tri = triangles[ti];
        const std::uint32_t a = piece_of[ti];
        const Bounds own = triangle_bounds(tri);
        if (!queries.any_other_overlaps(own, a)) continue;
        if (!grid_built) {
            grid_built = true;
            if (walk == NearWalk::Runs) runs = ClashGrid::build(triangles, piece_of);
            if (!runs) grid = build_triangle_grid(triangles);
            t = std::max(runs ? runs->diagonal() : grid->diagonal, 1.0) * 0.000001;
        }
        const Vec3d p0 = widen(tri.vertices[0]);
        const Vec3d n = cross(widen(tri.vertices[1]) - p0, widen(tri.vertices[2]) - p0);
        const double n_squared = dot(n, n);
        const double n_length = std::sqrt(n_squared);
        const std::uint32_t rep_a = joins.representative(a);
        const auto joined = [&](std::uint32_t u) { return joins.representative(piece_of[u]) == rep_a; };
        // True when U clashes with T: A is joined to U's piece and T's walk ends.
        const auto clashes = [&](std::uint32_t u) {
            const auto& v = triangles[u].vertices;
            for (int k = 0; k < 3; ++k) {
                const double c0 = k == 0 ? v[0].x : (k == 1 ? v[0].y : v[0].z);
                const double c1 = k == 0 ? v[1].x : (k == 1 ? v[1].y : v[1].z);
                const double c2 = k == 0 ? v[2].x : (k == 1 ? v[2].y : v[2].z);
                const double lo = own.min[k] - t;
                const double hi = own.max[k] + t;
                if ((c0 < lo && c1 < lo && c2 < lo) || (c0 > hi && c1 > hi && c2 > hi)) return false;
            }
            if (n_squared > 0) {
                const double d0 = dot(n, widen(v[0]) - p0) / n_length;
                const double d1 = dot(n, widen(v[1]) - p0) / n_length;
                const double d2 = dot(n, widen(v[2]) - p0) / n_length;
                if ((d0 > t && d1 > t && d2 > t) || (d0 < -t && d1 < -t && d2 < -t)) return false;
            }
            if (!triangles_clash(tri, triangles[u], t)) return false;
            joins.join(a, piece_of[u]);
            if (made) made->emplace_back(a, piece_of[u]);
            return true;
        };
        if (runs) {
            runs->walk(ti, joined, clashes);
        } else {
            // The near list as the grid gives it; U of a piece already joined to A is passed over.
            for (const std::uint32_t u : grid_query(*grid, triangle_cell_range(*grid, tri))) {
                if (!joined(u) && clashes(u)) break;
            }
        }
    }
    grid.reset();
    runs.reset();
}

std::vector<ModelPart> split_pieces(std::span<const Triangle> triangles, const EdgeTable& edges,
                                    std::span<const MeshPiece> pieces, std::span<const Bounds> bounds,
                                    const split_detail::PieceBoxQueries& queries, NearWalk walk) {
    std::vector<std::uint32_t> piece_of(triangles.size());
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
        for (const std::uint32_t t : pieces[p]) piece_of[t] = p;
    }
    Joins joins(pieces.size());

    clash_step(triangles, piece_of, queries, walk, joins, nullptr);

    // Closed pieces: every edge between two different corners and carried by exactly two edges.
    std::vector<bool> closed(pieces.size());
    std::vector<bool> is_point(pieces.size());
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
        is_point[p] = point_piece(edges, pieces[p]);
        closed[p] = std::ranges::all_of(pieces[p], [&](std::uint32_t tri) {
            for (std::uint32_t e = 0; e < 3; ++e) {
                const std::uint32_t slot = 3 * tri + e;
                if (edges.corner_id(slot) == edges.end_id(slot) || edges.run_length[slot] != 2) return false;
            }
            return true;
        });
    }

    // Enclosure step.
    for (std::uint32_t c = 0; c < pieces.size(); ++c) {
        if (!closed[c]) continue;
        std::optional<ColumnGrid> columns;
        for (const std::uint32_t r : queries.boxes_within(c)) {
            if (joins.representative(r) == joins.representative(c) || is_point[r]) continue;
            if (!columns) columns.emplace(triangles, pieces[c], bounds[c]);
            if (columns->holds(triangles, triangles[pieces[r].front()])) joins.join(r, c);
        }
    }

    // Point pieces go to the piece that owns their corner, else to the first piece that is not one.
    std::vector<std::uint32_t> owner(triangles.size() * 3, none);
    std::uint32_t fallback = none;
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
        if (is_point[p]) continue;
        if (fallback == none) fallback = p;
        for (const std::uint32_t tri : pieces[p]) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                std::uint32_t& slot = owner[edges.first_corner[3 * tri + k]];
                if (slot == none) slot = p;
            }
        }
    }
    for (std::uint32_t q = 0; q < pieces.size(); ++q) {
        if (!is_point[q]) continue;
        std::uint32_t target = owner[edges.first_corner[3 * std::size_t{pieces[q].front()}]];
        if (target == none) target = fallback;
        if (target != none) joins.join(q, target);
    }

    // Grouping: the triangles in index order, each appended to its representative's part, so
    // that every part comes out ascending and the parts in the order of their first triangle.
    std::vector<std::uint32_t> part_of_rep(pieces.size(), none);
    std::vector<std::uint32_t> part_size;
    std::vector<std::uint32_t> part_of(triangles.size());
    for (std::uint32_t tri = 0; tri < triangles.size(); ++tri) {
        std::uint32_t& part = part_of_rep[joins.representative(piece_of[tri])];
        if (part == none) {
            part = static_cast<std::uint32_t>(part_size.size());
            part_size.push_back(0);
        }
        part_of[tri] = part;
        ++part_size[part];
    }
    std::vector<ModelPart> parts(part_size.size());
    for (std::size_t p = 0; p < parts.size(); ++p) parts[p].reserve(part_size[p]);
    for (std::uint32_t tri = 0; tri < triangles.size(); ++tri) parts[part_of[tri]].push_back(tri);
    return parts;
}

}  // namespace

std::vector<MeshPiece> edge_connected_pieces(std::span<const Triangle> triangles) {
    return pieces_from(triangles, EdgeTable(triangles));
}

Bounds group_bounds(std::span<const std::uint32_t> indices, std::span<const Triangle> triangles) {
    Bounds b = empty_bounds();
    for (const std::uint32_t i : indices) {
        for (const Vec3& p : triangles[i].vertices) {
            const double v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                if (v[k] < b.min[k]) b.min[k] = v[k];
                if (v[k] > b.max[k]) b.max[k] = v[k];
            }
        }
    }
    return b;
}

bool piece_is_point(std::span<const MeshPiece> pieces, std::span<const Triangle> triangles,
                    std::size_t piece) {
    return std::ranges::all_of(pieces[piece], [&](std::uint32_t t) {
        const CornerKey k = corner_key(triangles[t].vertices[0]);
        return corner_key(triangles[t].vertices[1]) == k && corner_key(triangles[t].vertices[2]) == k;
    });
}

std::vector<ModelPart> split_mesh_into_parts(std::span<const Triangle> triangles) {
    if (triangles.empty()) return {};
    const EdgeTable edges(triangles);
    const std::vector<MeshPiece> pieces = pieces_from(triangles, edges);
    std::vector<Bounds> bounds;
    bounds.reserve(pieces.size());
    for (const MeshPiece& p : pieces) bounds.push_back(group_bounds(p, triangles));
    return split_pieces(triangles, edges, pieces, bounds, PieceBoxTree(bounds), NearWalk::Runs);
}

namespace split_detail {

bool boxes_overlap(const Bounds& a, const Bounds& b) {
    for (int k = 0; k < 3; ++k) {
        if (!(b.max[k] >= a.min[k] && a.max[k] >= b.min[k])) return false;
    }
    return true;
}

bool box_within(const Bounds& inner, const Bounds& outer) {
    for (int k = 0; k < 3; ++k) {
        if (!(inner.min[k] >= outer.min[k] && outer.max[k] >= inner.max[k])) return false;
    }
    return true;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> clash_joins(std::span<const Triangle> triangles,
                                                                 NearWalk walk) {
    const std::vector<MeshPiece> pieces = edge_connected_pieces(triangles);
    std::vector<std::uint32_t> piece_of(triangles.size());
    std::vector<Bounds> bounds;
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
        for (const std::uint32_t t : pieces[p]) piece_of[t] = p;
        bounds.push_back(group_bounds(pieces[p], triangles));
    }
    Joins joins(pieces.size());
    JoinList made;
    clash_step(triangles, piece_of, PieceBoxTree(bounds), walk, joins, &made);
    return made;
}

std::vector<ModelPart> split_with(std::span<const Triangle> triangles, std::span<const MeshPiece> pieces,
                                  std::span<const Bounds> bounds, const PieceBoxQueries& queries) {
    if (triangles.empty()) return {};
    return split_pieces(triangles, EdgeTable(triangles), pieces, bounds, queries, NearWalk::Plain);
}

}  // namespace split_detail

}  // namespace quorvex::mesh
