#pragma once
// A uniform grid of triangle indices that hands the clash tests their nearby triangles, so that no
// tool compares every triangle with every other. Cells are 1/64 of the diagonal of the box the
// grid was built over; a triangle spanning more than 512 cells goes to one list every query
// returns. A grid belongs to one operation on one thread: a query moves its stamps.
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh {

struct CellAddress {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend bool operator==(const CellAddress&, const CellAddress&) = default;
    friend auto operator<=>(const CellAddress&, const CellAddress&) = default;
};

// Both corners inclusive.
struct CellRange {
    CellAddress min;
    CellAddress max;
};

struct CellAddressHash {
    std::size_t operator()(const CellAddress& a) const noexcept;
};

inline constexpr std::uint64_t max_cells_per_triangle = 512;

struct TriangleGrid {
    double origin[3] = {0, 0, 0};
    double diagonal = 0.000001;
    double cell = 0.000001 * 0.015625;
    std::unordered_map<CellAddress, std::vector<std::uint32_t>, CellAddressHash> cells;
    std::vector<std::uint32_t> large;  // triangles over more than 512 cells, in registration order
    std::vector<std::uint32_t> stamps;
    std::uint32_t query_counter = 0;
};

TriangleGrid build_triangle_grid(std::span<const Triangle> triangles);
// The grid `build_triangle_grid` makes (its origin, diagonal and cell), with nothing registered.
TriangleGrid triangle_grid_frame(std::span<const Triangle> triangles);

// The box a grid's frame is taken from, for a caller that passes over the triangles anyway:
// `widen` them in order, then `triangle_grid_frame` of the box is that of the triangles.
struct FrameBox {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    void widen(const Triangle& t) {
        for (const Vec3& p : t.vertices) {
            const double v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                if (v[k] < lo[k]) lo[k] = v[k];
                if (v[k] > hi[k]) hi[k] = v[k];
            }
        }
    }
};
TriangleGrid triangle_grid_frame(const FrameBox& box);
CellRange triangle_cell_range(const TriangleGrid& grid, const Triangle& triangle);
void grid_insert(TriangleGrid& grid, std::uint32_t index, const Triangle& triangle);
// The same for a caller that has the triangle's `triangle_cell_range` already.
void grid_insert(TriangleGrid& grid, std::uint32_t index, const CellRange& range);
// The large list, then the cells of the range in x, y, z order (z innermost), each triangle once
// at its first place. Callers stop at the first hit, so this order decides their results.
std::vector<std::uint32_t> grid_query(TriangleGrid& grid, const CellRange& range);
// The same list without the triangles whose `group_of` entry is `group` (an index past its end
// belongs to no group); the rest keep their order.
std::vector<std::uint32_t> grid_query_apart(TriangleGrid& grid, const CellRange& range,
                                            std::span<const std::uint32_t> group_of, std::uint32_t group);

}  // namespace quorvex::mesh
