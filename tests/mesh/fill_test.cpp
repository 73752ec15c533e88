// The polygon filler: holes bridged into one ring, ears clipped under the caller's veto.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/fill.h"

namespace quorvex::mesh {
namespace {

// Runs the polygon filler on index rings into a shared point list and checks whether it succeeds,
// how many triangles come back and what signed area they cover. The veto callback takes two corner
// indices and returns true to forbid that edge; the two constant vetoes here are the extremes. The
// later tests exercise the even-odd point test and the veto built from a set of mesh edge keys.
const EdgeVeto allow_all = [](std::uint32_t, std::uint32_t) { return false; };
const EdgeVeto forbid_all = [](std::uint32_t, std::uint32_t) { return true; };

// Sums half the cross product of each triangle, so a counterclockwise triangle adds area and a
// clockwise one subtracts it. A flipped triangle therefore spoils the total even when the count is
// right.
double total_area(const std::vector<Point2>& pts, const std::vector<FillTriangle>& tris) {
    double sum = 0;
    for (const auto& [a, b, c] : tris)
        sum += 0.5 * ((pts[b].x - pts[a].x) * (pts[c].y - pts[a].y) -
                      (pts[b].y - pts[a].y) * (pts[c].x - pts[a].x));
    return sum;
}

// A 10 × 10 outline (0–3) and square holes given by their corners, clockwise.
std::vector<Point2> square_with(std::vector<Point2> hole_corners) {
    std::vector<Point2> pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Hole corners land after the outline, so the first hole's indices start at 4 and a second
    // square hole's at 8.
    pts.insert(pts.end(), hole_corners.begin(), hole_corners.end());
    return pts;
}

// Compares exact indices: 2, 0, 1 is a rotation of the outline, so the winding is kept. The veto
// that refuses everything has no say once only three corners remain.
TEST(FillPolygon, ThreeCornersGiveOneTriangleStartingAtTheThirdEvenWhenEveryEdgeIsVetoed) {
    const std::vector<Point2> pts = {{0, 0}, {1, 0}, {0, 1}};
    const std::vector<std::uint32_t> outline = {0, 1, 2};
    const auto tris = triangulate_polygon_with_holes(pts, outline, {}, forbid_all);
    ASSERT_TRUE(tris);
    EXPECT_EQ(*tris, (std::vector<FillTriangle>{{2, 0, 1}}));
}

TEST(FillPolygon, OutlinesAndHolesByCase) {
    const std::vector<Point2> one_hole = square_with({{3, 3}, {3, 6}, {6, 6}, {6, 3}});
    // Two holes, the right one given second: it is joined first.
    const std::vector<Point2> two_holes =
        square_with({{1, 1}, {1, 3}, {3, 3}, {3, 1}, {6, 6}, {6, 8}, {8, 8}, {8, 6}});
    struct Case {
        const char* name;
        std::vector<Point2> pts;
        std::vector<std::uint32_t> outline;
        std::vector<Ring> holes;
        EdgeVeto veto;
        std::optional<std::size_t> triangles;  // nothing: the fill fails
        // Stays 0 for the failing cases, where it is not compared.
        double area = 0;
    };
    // A ring of n corners gives n − 2 triangles, and each bridge repeats two corners. One square
    // hole gives 4 + 4 + 2 = 10 corners and 8 triangles over 100 − 9 = 91; two give 4 + 8 + 4 = 16
    // corners and 14 triangles over 100 − 4 − 4 = 92.
    const Case cases[] = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3}, {}, allow_all, 2, 1},
        {"square with a square hole: a 10-corner ring",
         one_hole,
         {0, 1, 2, 3},
         {{4, 5, 6, 7}},
         allow_all,
         8,
         91},
        {"two holes", two_holes, {0, 1, 2, 3}, {{4, 5, 6, 7}, {8, 9, 10, 11}}, allow_all, 14, 92},
        {"every bridge vetoed", one_hole, {0, 1, 2, 3}, {{4, 5, 6, 7}}, forbid_all, std::nullopt},
        {"an empty hole", one_hole, {0, 1, 2, 3}, {{}}, allow_all, std::nullopt},
        {"collinear corners", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 1, 2, 3}, {}, allow_all, std::nullopt},
        {"two corners", {{0, 0}, {1, 0}}, {0, 1}, {}, allow_all, std::nullopt},
        {"a zero-area last triangle", {{0, 0}, {1, 0}, {2, 0}}, {0, 1, 2}, {}, allow_all, 1, 0},
        {"a right-turning last triangle", {{0, 0}, {0, 1}, {1, 0}}, {0, 1, 2}, {}, allow_all, std::nullopt},
        {"a concave L",
         {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
         {0, 1, 2, 3, 4, 5},
         {},
         allow_all,
         4,
         3},
        // The diagonal 0–2 of the square is forbidden, so the fill uses 1–3.
        {"a vetoed diagonal",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {0, 1, 2, 3},
         {},
         [](std::uint32_t a, std::uint32_t b) { return (a == 0 && b == 2) || (a == 2 && b == 0); },
         2,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tris = triangulate_polygon_with_holes(c.pts, c.outline, c.holes, c.veto);
        // A mismatch ends the whole test here, because the lines below dereference both optionals.
        ASSERT_EQ(tris.has_value(), c.triangles.has_value());
        if (!tris) continue;
        EXPECT_EQ(tris->size(), *c.triangles);
        EXPECT_DOUBLE_EQ(total_area(c.pts, *tris), c.area);
    }
}

TEST(FillPolygon, HolesWithEqualRightmostXJoinInTheGivenOrder) {
    // Two holes one above the other with the same largest x: joined in either given order, the
    // ring fills to the same area.
    const std::vector<Point2> pts =
        square_with({{2, 1}, {2, 3}, {6, 3}, {6, 1}, {2, 6}, {2, 8}, {6, 8}, {6, 6}});
    const std::vector<std::uint32_t> outline = {0, 1, 2, 3};
    const std::vector<Ring> in_order = {{4, 5, 6, 7}, {8, 9, 10, 11}};
    // Only the order of the index rings changes; the points stay the same, so both results can be
    // measured against one list.
    const std::vector<Ring> swapped = {{8, 9, 10, 11}, {4, 5, 6, 7}};
    const auto a = triangulate_polygon_with_holes(pts, outline, in_order, allow_all);
    const auto b = triangulate_polygon_with_holes(pts, outline, swapped, allow_all);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 14U);
    // Each hole is 4 wide and 2 high, so the two remove 8 each.
    EXPECT_DOUBLE_EQ(total_area(pts, *a), 100 - 16);
    EXPECT_EQ(b->size(), 14U);
    EXPECT_DOUBLE_EQ(total_area(pts, *b), 100 - 16);
}

TEST(FillPolygon, PointInRingIsEvenOdd) {
    const std::vector<Point2> pts = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const std::vector<std::uint32_t> ring = {0, 1, 2, 3};
    EXPECT_TRUE(point_in_ring({2, 2}, ring, pts));
    // Points on both sides of the square are tried: along a horizontal ray one of them crosses no
    // side and the other crosses two, and both counts are even. The empty ring below contains no
    // point.
    EXPECT_FALSE(point_in_ring({5, 2}, ring, pts));
    EXPECT_FALSE(point_in_ring({-1, 2}, ring, pts));
    EXPECT_FALSE(point_in_ring({2, 2}, {}, pts));
}

TEST(FillPolygon, MeshEdgeVetoAnswersTheSameBothWays) {
    const std::vector<CornerKey> keys = {{5, 0, 0}, {1, 9, 9}, {3, 3, 3}};
    // The first key is larger than the second, so the stored edge is in swapped order. A lookup
    // that skipped the same ordering would miss it for corners 0 and 1.
    EdgeKeySet edges = {edge_key(keys[0], keys[1])};
    EXPECT_TRUE(mesh_edge_veto(edges, keys, 0, 1));
    EXPECT_TRUE(mesh_edge_veto(edges, keys, 1, 0));
    EXPECT_FALSE(mesh_edge_veto(edges, keys, 0, 2));
    EXPECT_FALSE(mesh_edge_veto(edges, keys, 2, 0));
}

}  // namespace
}  // namespace quorvex::mesh
