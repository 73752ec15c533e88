/*
 * Turns triangles into lists of indices per grid cell, and answers a cell range with the triangles
 * that may lie near it. The frame comes first, because its origin and cell size fix the address of
 * every later corner; inserts then fill the cell lists or the large list, and queries gather from
 * both. Ranges for inserting and for querying must come from the same grid, or their addresses do
 * not match. A query also writes to the grid: its counter and stamps are what keep an index from
 * being listed twice.
 */
#include "mesh/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex::mesh {

// The casts wrap negative coordinates to unsigned values, which is well defined. The hash affects
// lookup cost only: `query` sorts whatever it takes in map order, so results do not depend on it.
std::size_t CellAddressHash::operator()(const CellAddress& a) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(a.x) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(a.y) + 0xbf58476d1ce4e5b9ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(a.z) + 0x94d049bb133111ebULL + (h << 6) + (h >> 2);
    return h;
}

namespace {

// Floor, not truncation, keeps cells equally wide on both sides of the origin: with cell 1 and
// origin 0, -0.5 falls in cell -1 and 0.5 in cell 0. The limits are tested before the cast because
// converting an out-of-range double or a NaN to an integer is undefined; 2^63 itself is already
// one past the largest value.
std::int64_t cell_coordinate(float value, double origin, double cell) {
    const double c = std::floor((static_cast<double>(value) - origin) / cell);
    if (std::isnan(c)) return 0;
    if (c >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (c < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(c);
}

// Cells of a range, as a double so that saturated ranges do not wrap.
double cell_count(const CellRange& r) {
    return (static_cast<double>(r.max.x) - static_cast<double>(r.min.x) + 1) *
           (static_cast<double>(r.max.y) - static_cast<double>(r.min.y) + 1) *
           (static_cast<double>(r.max.z) - static_cast<double>(r.min.z) + 1);
}

bool in_range(const CellRange& r, const CellAddress& a) {
    return r.min.x <= a.x && a.x <= r.max.x && r.min.y <= a.y && a.y <= r.max.y && r.min.z <= a.z &&
           a.z <= r.max.z;
}

// No group is left out.
struct KeepAll {
    bool operator()(std::uint32_t) const { return false; }
};
// The triangles of one group are left out.
struct LeaveOutGroup {
    std::span<const std::uint32_t> group_of;
    std::uint32_t group;
    bool operator()(std::uint32_t index) const { return index < group_of.size() && group_of[index] == group; }
};

// Stamps start at 0 while the first query counts as 1, so a fresh stamp does not read as already
// taken. The skip test comes first, so a left-out triangle is neither stamped nor listed.
template <typename Skip>
void take(TriangleGrid& grid, std::uint32_t index, std::vector<std::uint32_t>& out, const Skip& skip) {
    if (skip(index)) return;
    if (index < grid.stamps.size() && grid.stamps[index] == grid.query_counter) return;
    if (index >= grid.stamps.size()) grid.stamps.resize(std::size_t{index} + 1, 0);
    grid.stamps[index] = grid.query_counter;
    out.push_back(index);
}

}  // namespace

TriangleGrid triangle_grid_frame(std::span<const Triangle> triangles) {
    // With no triangles the box stays inverted and the diagonal and cell become infinite;
    // `cell_coordinate` then gets a NaN for any finite corner and answers cell 0.
    FrameBox box;
    for (const Triangle& t : triangles) box.widen(t);
    return triangle_grid_frame(box);
}

TriangleGrid triangle_grid_frame(const FrameBox& box) {
    const double* lo = box.lo;
    const double* hi = box.hi;
    TriangleGrid grid;
    const double dx = hi[0] - lo[0];
    const double dy = hi[1] - lo[1];
    const double dz = hi[2] - lo[2];
    const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The floor keeps the cell size above zero when all corners coincide, since `cell_coordinate`
    // divides by it.
    grid.diagonal = diagonal < 0.000001 ? 0.000001 : diagonal;
    grid.cell = grid.diagonal * 0.015625;
    for (int k = 0; k < 3; ++k) grid.origin[k] = lo[k];
    return grid;
}

TriangleGrid build_triangle_grid(std::span<const Triangle> triangles) {
    TriangleGrid grid = triangle_grid_frame(triangles);
    grid.stamps.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i)
        grid_insert(grid, static_cast<std::uint32_t>(i), triangles[i]);
    return grid;
}

// The range covers the box around the three corners, so it can include cells the triangle itself
// misses. In return, triangles whose boxes overlap share at least one cell. It starts inverted so
// that the first corner sets both ends.
CellRange triangle_cell_range(const TriangleGrid& grid, const Triangle& triangle) {
    CellRange r{{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
                 std::numeric_limits<std::int64_t>::max()},
                {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(),
                 std::numeric_limits<std::int64_t>::min()}};
    for (const Vec3& p : triangle.vertices) {
        const CellAddress c{cell_coordinate(p.x, grid.origin[0], grid.cell),
                            cell_coordinate(p.y, grid.origin[1], grid.cell),
                            cell_coordinate(p.z, grid.origin[2], grid.cell)};
        r.min = {std::min(r.min.x, c.x), std::min(r.min.y, c.y), std::min(r.min.z, c.z)};
        r.max = {std::max(r.max.x, c.x), std::max(r.max.y, c.y), std::max(r.max.z, c.z)};
    }
    return r;
}

void grid_insert(TriangleGrid& grid, std::uint32_t index, const Triangle& triangle) {
    grid_insert(grid, index, triangle_cell_range(grid, triangle));
}

void grid_insert(TriangleGrid& grid, std::uint32_t index, const CellRange& r) {
    if (index >= grid.stamps.size()) grid.stamps.resize(std::size_t{index} + 1, 0);
    // Exactly 512 cells still go into the lists: 8 by 8 by 8 is registered cell by cell, 9 by 8 by
    // 8 (576) goes to `large`.
    if (cell_count(r) > static_cast<double>(max_cells_per_triangle)) {
        grid.large.push_back(index);
        return;
    }
    for (std::int64_t x = r.min.x; x <= r.max.x; ++x) {
        for (std::int64_t y = r.min.y; y <= r.max.y; ++y) {
            for (std::int64_t z = r.min.z; z <= r.max.z; ++z) grid.cells[{x, y, z}].push_back(index);
        }
    }
}

namespace {

template <typename Skip>
std::vector<std::uint32_t> query(TriangleGrid& grid, const CellRange& range, const Skip& skip) {
    // Moving the counter on makes the stamps of earlier queries stale at once, without clearing
    // the vector.
    ++grid.query_counter;
    std::vector<std::uint32_t> out;
    for (const std::uint32_t index : grid.large) take(grid, index, out, skip);
    // A range with more cells than the grid holds lists is walked through the lists that exist,
    // in the same x, y, z order, so that a long triangle costs what the grid holds, not its span.
    if (cell_count(range) > static_cast<double>(grid.cells.size())) {
        std::vector<const std::pair<const CellAddress, std::vector<std::uint32_t>>*> hit;
        for (const auto& entry : grid.cells) {
            if (in_range(range, entry.first)) hit.push_back(&entry);
        }
        // The map has no useful order of its own; sorting by address gives the same sequence as
        // the nested loops below. The pointers stay valid because `take` changes stamps, not
        // cells.
        std::ranges::sort(hit, [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* entry : hit) {
            for (const std::uint32_t index : entry->second) take(grid, index, out, skip);
        }
        return out;
    }
    for (std::int64_t x = range.min.x; x <= range.max.x; ++x) {
        for (std::int64_t y = range.min.y; y <= range.max.y; ++y) {
            for (std::int64_t z = range.min.z; z <= range.max.z; ++z) {
                // `find` rather than `[]`, which would add an empty list for each vacant cell and
                // so change the size the branch above compares with.
                const auto found = grid.cells.find({x, y, z});
                if (found == grid.cells.end()) continue;
                for (const std::uint32_t index : found->second) take(grid, index, out, skip);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint32_t> grid_query(TriangleGrid& grid, const CellRange& range) {
    return query(grid, range, KeepAll{});
}

std::vector<std::uint32_t> grid_query_apart(TriangleGrid& grid, const CellRange& range,
                                            std::span<const std::uint32_t> group_of, std::uint32_t group) {
    return query(grid, range, LeaveOutGroup{group_of, group});
}

}  // namespace quorvex::mesh
