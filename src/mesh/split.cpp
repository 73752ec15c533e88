#include "mesh/split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "mesh/geometry.h"
#include "mesh/grid.h"

namespace quorvex::mesh {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Every triangle edge with the identities of its two corners (the index of the first corner of
// the same key), the smaller first: equal exactly when the edges' `EdgeKey`s are equal.
struct EdgeTable {
    std::vector<std::uint32_t> first_corner;  // per corner 3t + c
    std::vector<std::uint64_t> sorted_keys;   // the edge keys sorted, each with its slot
    std::vector<std::uint32_t> sorted_slots;  // 3t + e: triangle t's edge from corner e to e + 1
    std::vector<std::uint32_t> run_start;     // per slot, where its key's run begins in the sorted lists
    std::vector<std::uint32_t> run_length;    // per slot, how many triangle edges carry its key

    explicit EdgeTable(std::span<const Triangle> triangles)
        : first_corner(first_corner_with_same_key(triangles)) {
        const std::size_t slots = triangles.size() * 3;
        // Slots in index order within one key: the order in which the triangles were walked. The
        // keys are sorted beside their slots rather than through them, which on millions of
        // triangles spent most of its time waiting for memory.
        struct Entry {
            std::uint64_t key;
            std::uint32_t slot;
        };
        std::vector<Entry> entries(slots);
        for (std::size_t s = 0; s < slots; ++s) entries[s] = Entry{key(s), static_cast<std::uint32_t>(s)};
        std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
            return a.key != b.key ? a.key < b.key : a.slot < b.slot;
        });
        sorted_slots.resize(slots);
        sorted_keys.resize(slots);
        for (std::size_t i = 0; i < slots; ++i) {
            sorted_slots[i] = entries[i].slot;
            sorted_keys[i] = entries[i].key;
        }
        std::vector<Entry>().swap(entries);
        run_start.resize(slots);
        run_length.resize(slots);
        for (std::size_t i = 0; i < slots;) {
            std::size_t j = i;
            while (j < slots && sorted_keys[j] == sorted_keys[i]) ++j;
            for (std::size_t k = i; k < j; ++k) {
                run_start[sorted_slots[k]] = static_cast<std::uint32_t>(i);
                run_length[sorted_slots[k]] = static_cast<std::uint32_t>(j - i);
            }
            i = j;
        }
    }

    std::uint32_t corner_id(std::size_t slot) const { return first_corner[slot]; }
    std::uint32_t end_id(std::size_t slot) const {
        return first_corner[slot - slot % 3 + (slot % 3 + 1) % 3];
    }
    std::uint64_t key(std::size_t slot) const {
        const std::uint64_t a = corner_id(slot);
        const std::uint64_t b = end_id(slot);
        return a < b ? (a << 32 | b) : (b << 32 | a);
    }
};

std::vector<MeshPiece> pieces_from(std::span<const Triangle> triangles, const EdgeTable& edges) {
    std::vector<MeshPiece> pieces;
    std::vector<bool> visited(triangles.size(), false);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t seed = 0; seed < triangles.size(); ++seed) {
        if (visited[seed]) continue;
        MeshPiece piece{seed};
        visited[seed] = true;
        stack.push_back(seed);
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            for (std::uint32_t e = 0; e < 3; ++e) {
                const std::uint32_t slot = 3 * t + e;
                const std::uint32_t end = edges.run_start[slot] + edges.run_length[slot];
                for (std::uint32_t k = edges.run_start[slot]; k < end; ++k) {
                    const std::uint32_t other = edges.sorted_slots[k] / 3;
                    if (visited[other]) continue;
                    visited[other] = true;
                    piece.push_back(other);
                    stack.push_back(other);
                }
            }
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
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

    bool any_other_overlaps(const Bounds& box, std::uint32_t own) const override {
        if (nodes_.empty()) return false;
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (!split_detail::boxes_overlap(node.box, box)) continue;
            if (node.left == none) {
                for (std::size_t i = node.begin; i < node.end; ++i) {
                    if (order_[i] != own && split_detail::boxes_overlap(boxes_[order_[i]], box)) return true;
                }
            } else {
                stack.push_back(node.left);
                stack.push_back(node.right);
            }
        }
        return false;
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

Bounds triangle_bounds(const Triangle& t) {
    const std::uint32_t one = 0;
    return group_bounds(std::span(&one, 1), std::span(&t, 1));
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

bool triangle_is_point(const EdgeTable& edges, std::uint32_t t) {
    return edges.first_corner[3 * t] == edges.first_corner[3 * t + 1] &&
           edges.first_corner[3 * t] == edges.first_corner[3 * t + 2];
}

bool point_piece(const EdgeTable& edges, const MeshPiece& piece) {
    return std::ranges::all_of(piece, [&](std::uint32_t t) { return triangle_is_point(edges, t); });
}

std::vector<ModelPart> split_pieces(std::span<const Triangle> triangles, const EdgeTable& edges,
                                    std::span<const MeshPiece> pieces, std::span<const Bounds> bounds,
                                    const split_detail::PieceBoxQueries& queries) {
    std::vector<std::uint32_t> piece_of(triangles.size());
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
        for (const std::uint32_t t : pieces[p]) piece_of[t] = p;
    }
    Joins joins(pieces.size());

    // Clash step. A triangle's box lies within its piece's box, so a box of another piece that
    // meets the triangle's box is one of its piece's candidates, and no candidate list is needed.
    std::optional<TriangleGrid> grid;
    double t = 0;
    for (std::uint32_t ti = 0; ti < triangles.size(); ++ti) {
        const Triangle& tri = triangles[ti];
        const std::uint32_t a = piece_of[ti];
        const Bounds own = triangle_bounds(tri);
        if (!queries.any_other_overlaps(own, a)) continue;
        if (!grid) {
            grid = build_triangle_grid(triangles);
            t = std::max(grid->diagonal, 1.0) * 0.000001;
        }
        // The walking triangle's own piece is left out of the list at once: its triangles are
        // passed over below anyway, and in a crowded cell they are most of what it holds.
        const std::vector<std::uint32_t> near =
            grid_query_apart(*grid, triangle_cell_range(*grid, tri), piece_of, a);
        const Vec3d p0 = widen(tri.vertices[0]);
        const Vec3d n = cross(widen(tri.vertices[1]) - p0, widen(tri.vertices[2]) - p0);
        const double n_squared = dot(n, n);
        const double n_length = std::sqrt(n_squared);
        const std::uint32_t rep_a = joins.representative(a);
        for (const std::uint32_t u : near) {
            const std::uint32_t b = piece_of[u];
            if (joins.representative(b) == rep_a) continue;
            const auto& v = triangles[u].vertices;
            bool apart = false;
            for (int k = 0; k < 3 && !apart; ++k) {
                const double c0 = k == 0 ? v[0].x : (k == 1 ? v[0].y : v[0].z);
                const double c1 = k == 0 ? v[1].x : (k == 1 ? v[1].y : v[1].z);
                const double c2 = k == 0 ? v[2].x : (k == 1 ? v[2].y : v[2].z);
                const double lo = own.min[k] - t;
                const double hi = own.max[k] + t;
                apart = (c0 < lo && c1 < lo && c2 < lo) || (c0 > hi && c1 > hi && c2 > hi);
            }
            if (apart) continue;
            if (n_squared > 0) {
                const double d0 = dot(n, widen(v[0]) - p0) / n_length;
                const double d1 = dot(n, widen(v[1]) - p0) / n_length;
                const double d2 = dot(n, widen(v[2]) - p0) / n_length;
                if ((d0 > t && d1 > t && d2 > t) || (d0 < -t && d1 < -t && d2 < -t)) continue;
            }
            if (triangles_clash(tri, triangles[u], t)) {
                joins.join(a, b);
                break;
            }
        }
    }
    grid.reset();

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
        std::uint32_t target = owner[edges.first_corner[3 * pieces[q].front()]];
        if (target == none) target = fallback;
        if (target != none) joins.join(q, target);
    }

    // Grouping.
    std::vector<std::uint32_t> part_of_rep(pieces.size(), none);
    std::vector<ModelPart> parts;
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
        std::uint32_t& part = part_of_rep[joins.representative(p)];
        if (part == none) {
            part = static_cast<std::uint32_t>(parts.size());
            parts.emplace_back();
        }
        parts[part].insert(parts[part].end(), pieces[p].begin(), pieces[p].end());
    }
    for (ModelPart& part : parts) std::ranges::sort(part);
    std::ranges::sort(parts, [](const ModelPart& x, const ModelPart& y) { return x.front() < y.front(); });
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
    return split_pieces(triangles, edges, pieces, bounds, PieceBoxTree(bounds));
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

std::vector<ModelPart> split_with(std::span<const Triangle> triangles, std::span<const MeshPiece> pieces,
                                  std::span<const Bounds> bounds, const PieceBoxQueries& queries) {
    if (triangles.empty()) return {};
    return split_pieces(triangles, EdgeTable(triangles), pieces, bounds, queries);
}

}  // namespace split_detail

}  // namespace quorvex::mesh
