// The triangle grid: the cell of coincident corners, the 512-cell limit, each triangle found once
// at its first cell (a group left out or not), triangles registered after the build, and ranges
// that hold nothing.
#include <gtest/gtest.h>

#include "mesh/grid.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {

using fixtures::tri;

// A grid with unit cells at the origin, built over nothing.
TriangleGrid unit_grid() {
    TriangleGrid grid = build_triangle_grid({});
    for (double& o : grid.origin) o = 0;
    grid.cell = 1;
    return grid;
}

TEST(TriangleGrid, CoincidentCornersGiveTheSmallestDiagonalAndCellZero) {
    const Mesh points = {tri({3, 3, 3}, {3, 3, 3}, {3, 3, 3}), tri({3, 3, 3}, {3, 3, 3}, {3, 3, 3})};
    TriangleGrid grid = build_triangle_grid(points);
    EXPECT_EQ(grid.diagonal, 0.000001);
    EXPECT_EQ(grid.cell, 0.000001 * 0.015625);
    const CellRange r = triangle_cell_range(grid, points[0]);
    EXPECT_EQ(r.min, (CellAddress{0, 0, 0}));
    EXPECT_EQ(r.max, (CellAddress{0, 0, 0}));
    EXPECT_EQ(grid_query(grid, r), (std::vector<std::uint32_t>{0, 1}));
}

TEST(TriangleGrid, MoreThan512CellsGoToTheLargeList) {
    TriangleGrid grid = unit_grid();
    grid_insert(grid, 0, tri({0, 0, 0}, {7.5F, 7.5F, 0.5F}, {0.5F, 0.5F, 7.5F}));  // 8 × 8 × 8
    grid_insert(grid, 1, tri({0, 0, 0}, {8.5F, 7.5F, 0.5F}, {0.5F, 0.5F, 7.5F}));  // 9 × 8 × 8
    EXPECT_EQ(grid.cells.size(), 512U);
    EXPECT_EQ(grid.large, (std::vector<std::uint32_t>{1}));
    // A range no triangle touches still returns the large list.
    EXPECT_EQ(grid_query(grid, {{100, 100, 100}, {101, 100, 100}}), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(grid_query(grid, {{0, 0, 0}, {0, 0, 0}}), (std::vector<std::uint32_t>{1, 0}));
}

TEST(TriangleGrid, ATriangleIsFoundOnceAtItsFirstCell) {
    TriangleGrid grid = unit_grid();
    grid_insert(grid, 0, tri({1.5F, 0.5F, 0.5F}, {1.5F, 0.5F, 0.5F}, {1.6F, 0.5F, 0.5F}));  // cell (1, 0, 0)
    grid_insert(grid, 1, tri({0.5F, 0.5F, 0.5F}, {1.5F, 0.5F, 0.5F}, {1, 0.5F, 0.5F}));     // cells x 0 and 1
    grid_insert(grid, 2, tri({0.5F, 0.5F, 0.5F}, {0.6F, 0.5F, 0.5F}, {0.5F, 0.6F, 0.5F}));  // cell (0, 0, 0)
    const CellRange both{{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(grid_query(grid, both), (std::vector<std::uint32_t>{1, 2, 0}));
    // The same query again finds the same triangles: the stamps move with the counter.
    EXPECT_EQ(grid_query(grid, both), (std::vector<std::uint32_t>{1, 2, 0}));
    // A range far wider than the cells held is walked through the cells, in the same order.
    EXPECT_EQ(grid_query(grid, {{-1000, -1000, -1000}, {1000, 1000, 1000}}),
              (std::vector<std::uint32_t>{1, 2, 0}));
    // Leaving a group out keeps the others in their order, in both walks; a triangle past the
    // group list belongs to no group.
    const std::vector<std::uint32_t> group_of = {7, 7};
    struct Case {
        CellRange range;
        std::uint32_t group;
        std::vector<std::uint32_t> found;
    };
    const Case cases[] = {
        {both, 7, {2}},
        {both, 8, {1, 2, 0}},
        {{{-1000, -1000, -1000}, {1000, 1000, 1000}}, 7, {2}},
    };
    for (const Case& c : cases) EXPECT_EQ(grid_query_apart(grid, c.range, group_of, c.group), c.found);
    EXPECT_EQ(grid_query(grid, both), (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(TriangleGrid, ATriangleRegisteredPastTheStampsIsFoundByTheNextQuery) {
    const Mesh mesh = {tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})};
    TriangleGrid grid = build_triangle_grid(mesh);
    const CellRange r = triangle_cell_range(grid, mesh[0]);
    EXPECT_EQ(grid_query(grid, r), (std::vector<std::uint32_t>{0}));
    grid_insert(grid, 10, mesh[0]);
    EXPECT_EQ(grid.stamps.size(), 11U);
    EXPECT_EQ(grid_query(grid, r), (std::vector<std::uint32_t>{0, 10}));
}

TEST(TriangleGrid, CellRangesFloorAndSaturate) {
    TriangleGrid grid = unit_grid();
    const CellRange r = triangle_cell_range(grid, tri({-0.5F, 2.5F, 1e30F}, {0, 2, -1e30F}, {0, 2, 0}));
    EXPECT_EQ(r.min, (CellAddress{-1, 2, std::numeric_limits<std::int64_t>::min()}));
    EXPECT_EQ(r.max, (CellAddress{0, 2, std::numeric_limits<std::int64_t>::max()}));
    grid_insert(grid, 0, tri({-0.5F, 2.5F, 1e30F}, {0, 2, -1e30F}, {0, 2, 0}));
    EXPECT_EQ(grid.large, (std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace quorvex::mesh
