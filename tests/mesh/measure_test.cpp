// Corner keys and the measurement: bounds, area, volume, and every edge matched up by its keys.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "mesh/mesh.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {
using fixtures::cube;
using fixtures::tetrahedron;

TEST(CornerKey, RoundsTheSinglePrecisionProductHalfAwayFromZeroAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        float value;
        std::int64_t key;
    };
    const Case cases[] = {
        {0.0F, 0},
        {-0.0F, 0},
        {1.0F, 10000},
        {0.00005F, 1},  // 0.5 after the product: away from zero
        {-0.00005F, -1},
        {0.00004F, 0},
        {0.1F, 1000},  // 0.1f·10000 in single precision is exactly 1000
        {123.45678F, 1234568},
        {-2.5e-5F, 0},          // −0.25
        {1.0e6F, 10000000000},  // past 2^23 the product is whole already
        {1.0e30F, max},
        {-1.0e30F, min},
        {std::numeric_limits<float>::infinity(), max},
        {-std::numeric_limits<float>::infinity(), min},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(corner_coordinate_key(c.value), c.key);
        // The same as rounding the float product with the library.
        if (std::isfinite(c.value) && std::fabs(c.value * 10000.0F) < 9e18F) {
            EXPECT_EQ(corner_coordinate_key(c.value),
                      static_cast<std::int64_t>(std::round(c.value * 10000.0F)));
        }
    }
    EXPECT_EQ(edge_key({1, 0, 0}, {0, 5, 5}), (EdgeKey{{0, 5, 5}, {1, 0, 0}}));
    EXPECT_EQ(edge_key({0, 0, 1}, {0, 1, 0}), (EdgeKey{{0, 0, 1}, {0, 1, 0}}));
}

TEST(MeasureMesh, NothingForAnEmptyList) {
    EXPECT_FALSE(measure_mesh({}).has_value());
}

TEST(MeasureMesh, OneTriangleHasThreeBoundaryEdges) {
    const Mesh one = {Triangle{{Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{0, 3, 0}}, {}}};
    const auto stats = measure_mesh(one);
    ASSERT_TRUE(stats);
    EXPECT_FALSE(stats->closed);
    EXPECT_EQ(stats->triangle_count, 1U);
    EXPECT_DOUBLE_EQ(stats->surface_area, 6.0);
    ASSERT_EQ(stats->defects.size(), 1U);
    EXPECT_EQ(stats->defects[0].kind, MeshDefectKind::BoundaryEdges);
    EXPECT_EQ(stats->defects[0].count, 3U);
    EXPECT_EQ(stats->bbox_min, (Vec3{0, 0, 0}));
    EXPECT_EQ(stats->bbox_max, (Vec3{4, 3, 0}));
}

TEST(MeasureMesh, ClosedSolidsAndTheirDefects) {
    auto reversed_face = tetrahedron();
    std::swap(reversed_face[3].vertices[1], reversed_face[3].vertices[2]);
    auto open_cube = cube(20);
    open_cube.pop_back();
    auto inside_out = cube(20);
    for (Triangle& t : inside_out) std::swap(t.vertices[1], t.vertices[2]);
    // The bottom edge (0,0,0)–(20,0,0) split at its middle on the front face, and a zero-area
    // triangle along it that closes the seam: closed, with one degenerate triangle.
    auto with_degenerate = cube(20);
    const Vec3 a{0, 0, 0}, b{20, 0, 0}, m{10, 0, 0}, top{20, 0, 20};
    with_degenerate[4] = Triangle{{a, m, top}, {}};
    with_degenerate.push_back(Triangle{{m, b, top}, {}});
    with_degenerate.push_back(Triangle{{a, b, m}, {}});
    auto two_cubes = cube(10);
    const auto second = cube(10, 30);
    two_cubes.insert(two_cubes.end(), second.begin(), second.end());
    auto shared_face = cube(10);
    const auto touching = cube(10, 10);
    shared_face.insert(shared_face.end(), touching.begin(), touching.end());

    struct Case {
        const char* name;
        Mesh triangles;
        bool closed;
        std::vector<std::pair<MeshDefectKind, std::uint64_t>> defects;
        double volume;  // checked when closed
    };
    using K = MeshDefectKind;
    const Case cases[] = {
        {"cube", cube(20), true, {}, 8000},
        {"inside-out cube keeps its volume", inside_out, true, {}, 8000},
        {"tetrahedron", tetrahedron(), true, {}, 1000.0 / 6},
        {"tetrahedron with one face reversed", reversed_face, false, {{K::InconsistentWinding, 3}}, 0},
        {"cube without one triangle", open_cube, false, {{K::BoundaryEdges, 3}}, 0},
        {"closed cube with a zero-area triangle", with_degenerate, true, {{K::DegenerateTriangles, 1}}, 8000},
        {"two separate cubes", two_cubes, true, {}, 2000},
        {"two cubes sharing a face", shared_face, false, {{K::NonManifoldEdges, 4}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stats = measure_mesh(c.triangles);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->closed, c.closed);
        std::vector<std::pair<MeshDefectKind, std::uint64_t>> defects;
        for (const MeshDefect& d : stats->defects) defects.emplace_back(d.kind, d.count);
        EXPECT_EQ(defects, c.defects);
        // The same answer from the corner table alone.
        EXPECT_EQ(corner_table_closes(first_corner_with_same_key(c.triangles)), c.closed);
        if (c.closed) {
            EXPECT_NEAR(stats->volume, c.volume, 1e-9);
        }
    }
    // Whole-millimetre corners give a whole volume, not one rounded term by term.
    EXPECT_EQ(measure_mesh(cube(20))->volume, 8000.0);
}

TEST(MeasureMesh, AnEdgeFromACornerToItselfIsABoundaryEdge) {
    // Two corners on one key: degenerate only when the cross product is short enough.
    const Mesh needle = {Triangle{{Vec3{0, 0, 0}, Vec3{0.00001F, 0, 0}, Vec3{0, 0, 5}}, {}}};
    const auto stats = measure_mesh(needle);
    ASSERT_TRUE(stats);
    // Corners 0 and 1 share a key: the edge 0→1 runs from a key to itself and is used once, while
    // 1→2 and 2→0 are one edge used once each way.
    ASSERT_EQ(stats->defects.size(), 1U);
    EXPECT_EQ(stats->defects[0].kind, MeshDefectKind::BoundaryEdges);
    EXPECT_EQ(stats->defects[0].count, 1U);
    const Mesh point = {Triangle{{Vec3{1, 1, 1}, Vec3{1, 1, 1}, Vec3{1, 1, 1}}, {}}};
    const auto collapsed = measure_mesh(point);
    ASSERT_TRUE(collapsed);
    // One edge (the key to itself) used three times, all forward, and zero area.
    ASSERT_EQ(collapsed->defects.size(), 2U);
    EXPECT_EQ(collapsed->defects[0].kind, MeshDefectKind::NonManifoldEdges);
    EXPECT_EQ(collapsed->defects[1].kind, MeshDefectKind::DegenerateTriangles);
    // Neither closes by the corner table either, nor does a closed cube with the needle added.
    EXPECT_FALSE(corner_table_closes(first_corner_with_same_key(needle)));
    EXPECT_FALSE(corner_table_closes(first_corner_with_same_key(point)));
    Mesh cube_and_needle = cube(20);
    cube_and_needle.push_back(Triangle{{Vec3{0, 0, 0}, Vec3{0.00001F, 0, 0}, Vec3{20, 0, 0}}, {}});
    EXPECT_FALSE(corner_table_closes(first_corner_with_same_key(cube_and_needle)));
    // One corner met on several faces a few hundred-thousandths apart, inside one key: closed.
    Mesh nudged = cube(20);
    for (std::size_t t = 1; t < nudged.size(); ++t)
        for (Vec3& v : nudged[t].vertices)
            if (v == Vec3{20, 20, 20}) v.x = 20.00002F;
    EXPECT_TRUE(measure_mesh(nudged)->closed);
    EXPECT_TRUE(corner_table_closes(first_corner_with_same_key(nudged)));
}

TEST(WidenBounds, GivesTheBoundsOfTheMeasureDownToTheSignOfZero) {
    const Vec3 plus{0.0F, 1, 0.0F}, minus{-0.0F, -1, -0.0F};
    const std::pair<const char*, Mesh> cases[] = {
        {"0 before -0",
         {Triangle{{plus, minus, Vec3{1, 2, 3}}, {}}, Triangle{{minus, plus, Vec3{1, 2, 3}}, {}}}},
        {"-0 before 0", {Triangle{{minus, plus, Vec3{-1, 2, -3}}, {}}}},
        {"a cube", cube(20)},
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& [name, mesh] : cases) {
        SCOPED_TRACE(name);
        const auto stats = measure_mesh(mesh);
        ASSERT_TRUE(stats);
        // Over the whole list, and carried on over its triangles one at a time.
        Vec3 low{inf, inf, inf}, high{-inf, -inf, -inf};
        widen_bounds(mesh, low, high);
        Vec3 low_by_one{inf, inf, inf}, high_by_one{-inf, -inf, -inf};
        for (const Triangle& t : mesh) widen_bounds(std::span(&t, 1), low_by_one, high_by_one);
        for (const auto& [got, want] :
             {std::pair{low, stats->bbox_min}, std::pair{high, stats->bbox_max},
              std::pair{low_by_one, stats->bbox_min}, std::pair{high_by_one, stats->bbox_max}})
            EXPECT_EQ(std::memcmp(&got, &want, sizeof(Vec3)), 0);
    }
}

TEST(SnapCorners, CornersOfOneKeyBecomeTheFirstMet) {
    auto mesh = cube(20);
    // Nudge one corner by less than half a grid step wherever it appears after its first use.
    const Vec3 corner{20, 20, 20};
    const Vec3 nudged{20.00003F, 20, 19.99997F};
    int seen = 0;
    for (Triangle& t : mesh) {
        for (Vec3& v : t.vertices) {
            if (v == corner && seen++ > 0) v = nudged;
        }
    }
    std::vector<std::uint32_t> first;
    const auto stats = measure_mesh(mesh, first);
    ASSERT_TRUE(stats && stats->closed);
    snap_corners(mesh, first);
    EXPECT_TRUE(fixtures::same_bits(mesh, cube(20)));
}

}  // namespace
}  // namespace quorvex::mesh
