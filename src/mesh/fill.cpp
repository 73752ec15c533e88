/*
 * Turns an outline and its holes into triangles over the same points. Holes are spliced into one
 * ring by doubled bridge edges, rightmost first, so that a later hole can also bridge to one
 * already joined. Ears are then cut from a linked list of ring positions until three corners are
 * left. One hole without a bridge, or a full round without an ear, gives up the whole fill. The
 * edge key set at the end can serve as the veto on bridges and ear diagonals.
 */
#include "mesh/fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex::mesh {
namespace {

// Positive when v points counter-clockwise of u: (1, 0) and (0, 1) give 1.
double cross(Point2 u, Point2 v) {
    return u.x * v.y - u.y * v.x;
}
Point2 sub(Point2 a, Point2 b) {
    return {a.x - b.x, a.y - b.y};
}
bool same(Point2 a, Point2 b) {
    return a.x == b.x && a.y == b.y;
}

// Inside or on triangle (a, b, c) in either winding.
bool inside_or_on(Point2 a, Point2 b, Point2 c, Point2 v) {
    const double d1 = cross(sub(b, a), sub(v, a));
    const double d2 = cross(sub(c, b), sub(v, b));
    const double d3 = cross(sub(a, c), sub(v, c));
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The hole's largest x for the joining order; NaN is ignored, an empty hole is −∞.
double largest_x(const Ring& hole, std::span<const Point2> points) {
    double best = -std::numeric_limits<double>::infinity();
    for (auto i : hole)
        if (!std::isnan(points[i].x) && points[i].x > best) best = points[i].x;
    return best;
}

// Joins one hole into `ring` by a bridge from its rightmost corner; false when no bridge exists.
bool join_hole(std::vector<std::uint32_t>& ring, const Ring& hole, std::span<const Point2> points,
               const EdgeVeto& veto) {
    if (hole.empty() || ring.empty()) return false;
    std::size_t m_at = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        // Total order, the last of equals.
        if (std::strong_order(points[hole[i]].x, points[hole[m_at]].x) >= 0) m_at = i;
    }
    const std::uint32_t m = hole[m_at];
    const Point2 mp = points[m];

    const std::size_t n = ring.size();
    std::optional<std::size_t> hit;
    double hit_x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = points[ring[i]];
        const Point2 b = points[ring[(i + 1) % n]];
        // Only rising edges count: in a counter-clockwise outline they have the inside on their
        // left, towards the hole. The strict a.y < b.y also drops level edges, which would divide
        // by zero below.
        if (!(a.y <= mp.y && mp.y <= b.y && a.y < b.y)) continue;
        const double x = (mp.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
        if (!(x >= mp.x)) continue;
        if (!hit || x < hit_x) {
            hit = i;
            hit_x = x;
        }
    }
    if (!hit) return false;
    const Point2 ip{hit_x, mp.y};
    const Point2 ea = points[ring[*hit]];
    const Point2 eb = points[ring[(*hit + 1) % n]];
    // The hit point is usually no corner, so the bridge aims at the edge's right end; ring corners
    // inside the triangle mp, ip, pp may block that view and so become candidates themselves.
    const Point2 pp = ea.x > eb.x ? ea : eb;

    std::optional<std::size_t> chosen;
    double best_slope = 0;
    double best_dist = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 r = points[ring[i]];
        if (!(r.x > mp.x)) continue;
        if (!same(r, pp) && !inside_or_on(mp, ip, pp, r)) continue;
        if (veto(m, ring[i])) continue;
        const Point2 a = points[ring[(i + n - 1) % n]];
        const Point2 b = points[ring[(i + 1) % n]];
        const bool left_of_ar = cross(sub(r, a), sub(mp, a)) > 0;
        const bool left_of_rb = cross(sub(b, r), sub(mp, r)) > 0;
        const bool convex = cross(sub(r, a), sub(b, a)) >= 0;
        // The bridge must leave r into the interior: at a convex corner mp has to be left of both
        // edges, at a reflex one left of either is enough.
        if (convex ? !(left_of_ar && left_of_rb) : !(left_of_ar || left_of_rb)) continue;
        const double slope = std::abs(r.y - mp.y) / (r.x - mp.x);
        const double dist = std::hypot(r.x - mp.x, r.y - mp.y);
        // The flattest bridge wins, as a steeper one could pass behind a blocking corner; on equal
        // slope the nearer corner wins, so that the bridge does not run through it.
        if (!chosen || slope < best_slope || (slope == best_slope && dist < best_dist)) {
            chosen = i;
            best_slope = slope;
            best_dist = dist;
        }
    }
    if (!chosen) return false;

    std::vector<std::uint32_t> insert;
    insert.reserve(hole.size() + 2);
    // Goes once round the hole from m, then back over the bridge: ring A B C D with B chosen and
    // hole h0 h1 h2 with m = h1 becomes A B h1 h2 h0 h1 B C D.
    for (std::size_t k = 0; k < hole.size(); ++k) insert.push_back(hole[(m_at + k) % hole.size()]);
    insert.push_back(m);
    insert.push_back(ring[*chosen]);
    ring.insert(ring.begin() + static_cast<std::ptrdiff_t>(*chosen + 1), insert.begin(), insert.end());
    return true;
}

// Whether segments a–c and q–r cross properly: each pair strictly on opposite sides of the other.
bool crosses_properly(Point2 a, Point2 c, Point2 q, Point2 r) {
    const double q_side = cross(sub(c, a), sub(q, a));
    const double r_side = cross(sub(c, a), sub(r, a));
    const double a_side = cross(sub(r, q), sub(a, q));
    const double c_side = cross(sub(r, q), sub(c, q));
    return ((q_side > 0 && r_side < 0) || (q_side < 0 && r_side > 0)) &&
           ((a_side > 0 && c_side < 0) || (a_side < 0 && c_side > 0));
}

}  // namespace

std::optional<std::vector<FillTriangle>> triangulate_polygon_with_holes(
    std::span<const Point2> points, std::span<const std::uint32_t> outline, std::span<const Ring> holes,
    const EdgeVeto& veto) {
    std::vector<std::uint32_t> ring(outline.begin(), outline.end());
    if (!holes.empty()) {
        std::vector<std::size_t> order(holes.size());
        std::vector<double> right(holes.size());
        for (std::size_t i = 0; i < holes.size(); ++i) {
            order[i] = i;
            right[i] = largest_x(holes[i], points);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return right[a] > right[b]; });
        for (auto h : order)
            if (!join_hole(ring, holes[h], points, veto)) return std::nullopt;
    }
    const std::size_t n = ring.size();
    if (n < 3) return std::nullopt;

    double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
    for (auto i : ring) {
        min_x = std::min(min_x, points[i].x);
        max_x = std::max(max_x, points[i].x);
        min_y = std::min(min_y, points[i].y);
        max_y = std::max(max_y, points[i].y);
    }
    const double e = std::max(max_x - min_x, max_y - min_y);
    // Areas grow with the square of the size, so the threshold does too: an extent of 100 gives
    // 1e-8.
    const double eps = 1e-12 * e * e;

    std::vector<std::size_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    std::vector<FillTriangle> out;
    out.reserve(n - 2);
    std::size_t current = 0;
    std::size_t remaining = n;
    std::size_t misses = 0;
    auto at = [&](std::size_t pos) { return points[ring[pos]]; };

    while (remaining > 3) {
        const std::size_t ia = prev[current], ib = current, ic = next[current];
        const Point2 a = at(ia), b = at(ib), c = at(ic);
        bool ear = !veto(ring[ia], ring[ic]) && cross(sub(b, a), sub(c, a)) > eps;
        if (ear) {
            const double lo_x = std::min({a.x, b.x, c.x}), hi_x = std::max({a.x, b.x, c.x});
            const double lo_y = std::min({a.y, b.y, c.y}), hi_y = std::max({a.y, b.y, c.y});
            for (std::size_t v = next[ic]; v != ia; v = next[v]) {
                const Point2 p = at(v);
                if (p.x < lo_x || p.x > hi_x || p.y < lo_y || p.y > hi_y) continue;
                // Bridges put the same point in the ring twice; without this the copy of an ear's
                // own corner would count as lying on it and block the ear.
                if (same(p, a) || same(p, b) || same(p, c)) continue;
                if (inside_or_on(a, b, c, p)) {
                    ear = false;
                    break;
                }
            }
        }
        if (ear) {
            // A corner skipped above as a copy can still have an edge running through the ear, so
            // the diagonal is tested against the rest of the ring. Edges that only touch its ends
            // give a zero side and do not count.
            for (std::size_t q = ic; q != ia; q = next[q]) {
                if (crosses_properly(a, c, at(q), at(next[q]))) {
                    ear = false;
                    break;
                }
            }
        }
        if (ear) {
            out.push_back({ring[ia], ring[ib], ring[ic]});
            next[ia] = ic;
            prev[ic] = ia;
            --remaining;
            misses = 0;
        } else if (++misses > remaining) {
            return std::nullopt;
        }
        // After a cut, c's predecessor is a, so with nothing vetoed a convex ring 0 to 4 gives (4,
        // 0, 1), (4, 1, 2) and last (4, 2, 3).
        current = ic;
    }
    const std::size_t ia = prev[current], ib = current, ic = next[current];
    // Unlike an ear, the last triangle may be flat; only one wound clockwise by more than eps
    // fails.
    if (cross(sub(at(ib), at(ia)), sub(at(ic), at(ia))) < -eps) return std::nullopt;
    out.push_back({ring[ia], ring[ib], ring[ic]});
    return out;
}

bool point_in_ring(Point2 p, std::span<const std::uint32_t> ring, std::span<const Point2> points) {
    const std::size_t n = ring.size();
    bool inside = false;
    for (std::size_t i = 1; i <= n; ++i) {
        const Point2 a = points[ring[i - 1]];
        const Point2 b = points[ring[i % n]];
        // An end level with p counts as below it, so a corner on the ray is not counted twice:
        // with p.y = 1 the edge from 0 to 1 is skipped and 1 to 2 counted. Level edges are skipped
        // too, which keeps the divisor off zero.
        if ((p.y < a.y) == (p.y < b.y)) continue;
        const double x = (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
        if (x > p.x) inside = !inside;
    }
    return inside;
}

std::size_t EdgeKeyHash::operator()(const EdgeKey& e) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::int64_t v : {e.low.x, e.low.y, e.low.z, e.high.x, e.high.y, e.high.z}) {
        // The mixing depends on order, so equal edges hash alike only if their ends are stored in
        // the same low and high order.
        h ^= static_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
}

bool mesh_edge_veto(const EdgeKeySet& edges, std::span<const CornerKey> keys, std::uint32_t a,
                    std::uint32_t b) {
    return edges.contains(edge_key(keys[a], keys[b]));
}

}  // namespace quorvex::mesh
