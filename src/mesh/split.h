#pragma once
// Which triangles of a mesh make one physical part. Triangles joined through shared edges form
// pieces; pieces become one part when a triangle of one clashes with a triangle of another (pushed
// into it or resting face to face on it), when a piece lies inside a closed piece, or when a piece
// has shrunk to one point. Pure: the same triangles always give the same parts.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh {

// Triangle indices connected through shared edges; the first is the smallest.
using MeshPiece = std::vector<std::uint32_t>;
// The ascending triangle indices of one part.
using ModelPart = std::vector<std::uint32_t>;

struct Bounds {
    double min[3];
    double max[3];
};

// Pieces in the order of their smallest triangle index; within a piece, discovery order.
std::vector<MeshPiece> edge_connected_pieces(std::span<const Triangle> triangles);

// The pieces of `count` triangles joined where `each_neighbour(t, visit)` calls `visit(u)` for
// each triangle u across an edge of t: in the order of their smallest index, each in the order a
// depth-first walk from it meets its triangles (neighbours in the order they are visited).
template <class EachNeighbour>
std::vector<MeshPiece> pieces_by_walk(std::size_t count, EachNeighbour&& each_neighbour) {
    std::vector<MeshPiece> pieces;
    std::vector<bool> visited(count, false);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t seed = 0; seed < count; ++seed) {
        if (visited[seed]) continue;
        MeshPiece piece{seed};
        visited[seed] = true;
        stack.push_back(seed);
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            each_neighbour(t, [&](std::uint32_t other) {
                if (visited[other]) return;
                visited[other] = true;
                piece.push_back(other);
                stack.push_back(other);
            });
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}
// The box of the listed triangles; +infinity to -infinity for none. NaN never widens it.
Bounds group_bounds(std::span<const std::uint32_t> indices, std::span<const Triangle> triangles);
// True when every triangle of the piece has three equal corner keys (and for an empty piece).
bool piece_is_point(std::span<const MeshPiece> pieces, std::span<const Triangle> triangles,
                    std::size_t piece);
// The parts ordered by their smallest triangle index; every triangle in exactly one.
std::vector<ModelPart> split_mesh_into_parts(std::span<const Triangle> triangles);

}  // namespace quorvex::mesh

namespace quorvex::mesh::split_detail {

// The two box questions the split asks about its pieces. The split answers them with a box tree;
// a test answers them with the plain lists of all pairs to show the parts are the same.
class PieceBoxQueries {
public:
    virtual ~PieceBoxQueries() = default;
    // Whether a piece other than `own` has a box overlapping `box` (inclusive).
    virtual bool any_other_overlaps(const Bounds& box, std::uint32_t own) const = 0;
    // The pieces other than `container` whose boxes lie within its box (inclusive), ascending.
    virtual std::vector<std::uint32_t> boxes_within(std::uint32_t container) const = 0;
};

// How the clash step walks a triangle's near list: through the `TriangleGrid` as its query lists
// it (`split_with` does), or through the denser grid `split_mesh_into_parts` uses, which passes
// over whole runs of a piece already joined. Both give the same triangles in the same order.
enum class NearWalk : std::uint8_t { Plain, Runs };
// The clash step's joins (piece, piece joined to), in the order they are made.
std::vector<std::pair<std::uint32_t, std::uint32_t>> clash_joins(std::span<const Triangle> triangles,
                                                                 NearWalk walk);

bool boxes_overlap(const Bounds& a, const Bounds& b);
bool box_within(const Bounds& inner, const Bounds& outer);

std::vector<ModelPart> split_with(std::span<const Triangle> triangles, std::span<const MeshPiece> pieces,
                                  std::span<const Bounds> bounds, const PieceBoxQueries& queries);

}  // namespace quorvex::mesh::split_detail
