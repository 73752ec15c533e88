/*
 * Decides whether two triangles run into each other by more than a tolerance, as opposed to merely
 * touching. triangles_clash drops slivers and zero-area triangles, then picks a test from the
 * number of shared corners and from whether the pair lies in one plane. Pairs in different planes
 * are tested edge against triangle, in both directions; flat pairs are projected to two axes and
 * compared there. Normals and their lengths are handed down, so the helpers rely on n belonging to
 * the right triangle and on n_length not being zero.
 */
#include "mesh/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/panic.h"

namespace quorvex::mesh {

namespace {

// The smallest normal double: the floor of a 2D edge length, so that no division is by zero.
constexpr double smallest_normal = 2.2250738585072014e-308;

struct Vec2 {
    double a = 0;
    double b = 0;
};

double cross2(const Vec2& u, const Vec2& v) {
    return u.a * v.b - u.b * v.a;
}
Vec2 minus2(const Vec2& p, const Vec2& q) {
    return {p.a - q.a, p.b - q.b};
}

// The two axes in which `n` is smallest, x = 0, y = 1, z = 2.
struct Projection {
    int first = 0;
    int second = 1;

    // Dropping the axis with the largest normal component keeps the triangle from collapsing to a
    // line in 2D. On a tie z is dropped first, as for (0, 3, -3).
    explicit Projection(const Vec3d& n) {
        const double ax = std::fabs(n.x);
        const double ay = std::fabs(n.y);
        const double az = std::fabs(n.z);
        int dropped = ax > ay ? 0 : 1;
        const double candidate = ax > ay ? ax : ay;
        if (az >= candidate) dropped = 2;
        if (dropped == 0) {
            first = 1, second = 2;
        } else if (dropped == 1) {
            // z before x keeps the axes in cyclic order, so the projected winding follows the sign
            // of the dropped component here as in the other two cases.
            first = 2, second = 0;
        } else {
            first = 0, second = 1;
        }
    }

    static double axis(const Vec3d& p, int k) { return k == 0 ? p.x : (k == 1 ? p.y : p.z); }
    Vec2 operator()(const Vec3& p) const {
        const Vec3d w = widen(p);
        return {axis(w, first), axis(w, second)};
    }
};

// Signed distance of `x` from the directed edge s → e; positive on its left.
double distance_2d(const Vec2& s, const Vec2& e, const Vec2& x) {
    const Vec2 d = minus2(e, s);
    // With s equal to e the cross product is 0, and the floor makes the distance 0 instead of NaN.
    return cross2(d, minus2(x, s)) / std::max(std::hypot(d.a, d.b), smallest_normal);
}

// +1 or -1 by the sign of the projected triangle's area, the zero's sign included.
double orientation(const std::array<Vec2, 3>& t) {
    return std::signbit(cross2(minus2(t[1], t[0]), minus2(t[2], t[0]))) ? -1.0 : 1.0;
}

std::array<Vec2, 3> project(const Projection& proj, const Triangle& t) {
    return {proj(t.vertices[0]), proj(t.vertices[1]), proj(t.vertices[2])};
}

Vec3d normal_of(const Triangle& t) {
    const Vec3d a = widen(t.vertices[0]);
    return cross(widen(t.vertices[1]) - a, widen(t.vertices[2]) - a);
}

double plane_distance(const Vec3& p, const Triangle& t, const Vec3d& n, double n_length) {
    return dot(widen(p) - widen(t.vertices[0]), n) / n_length;
}

bool lies_in_plane(const Triangle& a, const Triangle& plane, const Vec3d& n, double n_length, double t) {
    return std::ranges::all_of(
        a.vertices, [&](const Vec3& p) { return std::fabs(plane_distance(p, plane, n, n_length)) <= t; });
}

// Whether the segment p → q has a part longer than t lying more than t inside `tri`, in 2D.
bool segment_enters_band(const Vec2& p, const Vec2& q, const std::array<Vec2, 3>& tri, double t) {
    // The segment is clipped to the triangle shrunk by t on every side; o and n are the start and
    // end of what remains, as fractions from p to q. The sign j makes the inside positive for
    // either winding.
    const double j = orientation(tri);
    double o = 0;
    double n = 1;
    for (int k = 0; k < 3; ++k) {
        const Vec2& s = tri[k];
        const Vec2& e = tri[(k + 1) % 3];
        const double l0 = j * distance_2d(s, e, p) - t;
        const double l1 = j * distance_2d(s, e, q) - t;
        if (l0 <= 0 && l1 <= 0) return false;
        // Where the segment meets the shifted edge: distances -1 and 3 give 0.25 as a new start, 3
        // and -1 give 0.75 as a new end. Equal distances divide by zero, but then both are
        // positive and m is not used.
        const double m = l0 / (l0 - l1);
        if (k == 0) {
            if (l0 < 0) {
                o = std::max(m, 0.0), n = 1;
            } else if (l1 < 0) {
                o = 0, n = std::min(m, 1.0);
            } else {
                o = 0, n = 1;
            }
        } else if (l0 < 0) {
            if (m > o) o = m;
        } else if (l1 < 0) {
            if (m < n) n = m;
        }
    }
    const Vec2 d = minus2(q, p);
    // If the clips leave nothing, n - o is negative and the result is false.
    return std::hypot(d.a, d.b) * (n - o) > t;
}

// Whether the segment p → q crosses the inside of `tri` strictly, away from its border and ends.
bool segment_pierces(const Vec3d& p, const Vec3d& q, const Triangle& tri) {
    const Vec3d t0 = widen(tri.vertices[0]);
    const Vec3d dir = q - p;
    const Vec3d e1 = widen(tri.vertices[1]) - t0;
    const Vec3d e2 = widen(tri.vertices[2]) - t0;
    const Vec3d r = p - t0;
    const Vec3d pv = cross(dir, e2);
    const double det = dot(e1, pv);
    // A segment nearly parallel to the triangle has no stable crossing point. The bound scales
    // with the lengths, so model size does not matter, and <= also catches a zero-length side.
    if (std::fabs(det) <= 0.000000000001 * length(dir) * length(e1) * length(e2)) return false;
    const double u = dot(r, pv) / det;
    // u and v weight the second and third corner, w is the place along the segment. The margins
    // keep contact at a corner, border or segment end from counting; the negated form also rejects
    // NaN.
    if (!(0.0000001 < u && u < 0.9999999)) return false;
    const Vec3d qv = cross(r, e1);
    const double v = dot(dir, qv) / det;
    if (!(v > 0.0000001 && u + v < 0.9999999)) return false;
    const double w = dot(e2, qv) / det;
    return 0.0000001 < w && w < 0.9999999;
}

int shared_corner_count(const Triangle& a, const Triangle& b) {
    const std::array<CornerKey, 3> kb{corner_key(b.vertices[0]), corner_key(b.vertices[1]),
                                      corner_key(b.vertices[2])};
    int shared = 0;
    for (const Vec3& p : a.vertices) {
        if (std::ranges::find(kb, corner_key(p)) != kb.end()) ++shared;
    }
    return shared;
}

int first_unshared_corner(const Triangle& a, const Triangle& b) {
    const std::array<CornerKey, 3> kb{corner_key(b.vertices[0]), corner_key(b.vertices[1]),
                                      corner_key(b.vertices[2])};
    for (int i = 0; i < 3; ++i) {
        if (std::ranges::find(kb, corner_key(a.vertices[i])) == kb.end()) return i;
    }
    panic("one corner is not shared");
}

// Two coplanar triangles sharing an edge clash when both free corners lie on one side of it.
bool folded_onto_each_other(const Triangle& a, const Triangle& b, const Vec3d& nb, double t) {
    const int ia = first_unshared_corner(a, b);
    const int ib = first_unshared_corner(b, a);
    // The shared edge joins a's other two corners in index order: ia = 1 gives corners 0 and 2.
    // Its direction does not matter, since both free corners are measured against the same edge.
    const Vec3d e0 = widen(a.vertices[(ia + 1) % 3 < (ia + 2) % 3 ? (ia + 1) % 3 : (ia + 2) % 3]);
    const Vec3d e1 = widen(a.vertices[(ia + 1) % 3 < (ia + 2) % 3 ? (ia + 2) % 3 : (ia + 1) % 3]);
    const Vec3d edge = e1 - e0;
    const double scale = length(nb) * length(edge);
    auto side = [&](const Vec3& p) { return dot(cross(edge, widen(p) - e0), nb) / scale; };
    const double da = side(a.vertices[ia]);
    const double db = side(b.vertices[ib]);
    // Free corners on opposite sides are ordinary flat neighbours.
    return (da > t && db > t) || (da < -t && db < -t);
}

}  // namespace

double triangle_height(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3d pa = widen(a);
    const Vec3d pb = widen(b);
    const Vec3d pc = widen(c);
    const double longest = std::max({length(pb - pa), length(pc - pb), length(pa - pc)});
    if (longest == 0) return 0;
    // Doubled area over the longest side is the smallest height: sides 3, 4 and 5 give 12 / 5 =
    // 2.4.
    return length(cross(pb - pa, pc - pa)) / longest;
}

bool edge_crosses_triangle(const Triangle& s, const Triangle& tri, const Vec3d& n, double n_length,
                           double t) {
    const Projection proj(n);
    const std::array<Vec2, 3> flat = project(proj, tri);
    for (int k = 0; k < 3; ++k) {
        const Vec3& p = s.vertices[k];
        const Vec3& q = s.vertices[(k + 1) % 3];
        // An edge this close to the plane can look parallel to segment_pierces and be missed, so
        // it is tested in 2D instead.
        const bool in_plane = std::fabs(plane_distance(p, tri, n, n_length)) <= t &&
                              std::fabs(plane_distance(q, tri, n, n_length)) <= t;
        if (in_plane ? segment_enters_band(proj(p), proj(q), flat, t)
                     : segment_pierces(widen(p), widen(q), tri)) {
            return true;
        }
    }
    return false;
}

bool coplanar_triangles_overlap(const Triangle& a, const Triangle& b, const Vec3d& n, double t) {
    const Projection proj(n);
    const std::array<Vec2, 3> pa = project(proj, a);
    const std::array<Vec2, 3> pb = project(proj, b);
    // Both ends must lie more than t off the line, so edges that touch or run along each other do
    // not cross. On a tilted plane projected distances come out no longer than in space.
    auto opposite = [t](double d1, double d2) { return (d1 > t && d2 < -t) || (d1 < -t && d2 > t); };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Vec2& a0 = pa[i];
            const Vec2& a1 = pa[(i + 1) % 3];
            const Vec2& b0 = pb[j];
            const Vec2& b1 = pb[(j + 1) % 3];
            if (opposite(distance_2d(a0, a1, b0), distance_2d(a0, a1, b1)) &&
                opposite(distance_2d(b0, b1, a0), distance_2d(b0, b1, a1))) {
                return true;
            }
        }
    }
    // Covers one triangle lying wholly inside the other, where no edges cross.
    auto corner_inside = [t](const std::array<Vec2, 3>& outer, const Vec2& x) {
        const double j = orientation(outer);
        for (int k = 0; k < 3; ++k) {
            if (!(j * distance_2d(outer[k], outer[(k + 1) % 3], x) > t)) return false;
        }
        return true;
    };
    for (const Vec2& x : pa) {
        if (corner_inside(pb, x)) return true;
    }
    for (const Vec2& x : pb) {
        if (corner_inside(pa, x)) return true;
    }
    return false;
}

bool triangles_clash(const Triangle& a, const Triangle& b, double t) {
    if (triangle_height(a.vertices[0], a.vertices[1], a.vertices[2]) < sliver_height ||
        triangle_height(b.vertices[0], b.vertices[1], b.vertices[2]) < sliver_height) {
        return false;
    }
    const int shared = shared_corner_count(a, b);
    const Vec3d nb = normal_of(b);
    // Catches a squared normal that is zero or underflows to it, before its length becomes a
    // divisor.
    if (dot(nb, nb) == 0) return false;
    const Vec3d na = normal_of(a);
    if (dot(na, na) == 0) return false;
    const double nb_length = length(nb);
    const double na_length = length(na);
    auto edge_tests = [&] {
        return edge_crosses_triangle(a, b, nb, nb_length, t) || edge_crosses_triangle(b, a, na, na_length, t);
    };
    if (!lies_in_plane(a, b, nb, nb_length, t)) {
        // Two different planes meet in one line, here the shared edge, so the triangles cannot
        // cross elsewhere.
        if (shared == 2) return false;
        if (shared == 3) return true;
        return edge_tests();
    }
    // The plane test is not symmetric: a small triangle can lie within t of b's plane while its
    // own plane, slightly tilted, misses b's far corners. Such a pair with fewer than two shared
    // corners goes to the edge tests.
    const bool b_in_a = lies_in_plane(b, a, na, na_length, t);
    if (shared == 2) return b_in_a && folded_onto_each_other(a, b, nb, t);
    if (shared == 3) return true;
    if (b_in_a) return coplanar_triangles_overlap(a, b, nb, t);
    return edge_tests();
}

}  // namespace quorvex::mesh
