// Splitting a mesh into parts, on small generated meshes. Every fixture is also split with the
// plain form of the piece-box questions (a candidate list per piece and every pair of pieces), and
// the parts must be the same as those of the box tree the split uses.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "mesh/split.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {

using Parts = std::vector<ModelPart>;

using fixtures::tri;

// A closed box wound outward, from `lo` with the given edge lengths.
Mesh box(Vec3 lo, float sx, float sy, float sz) {
    Mesh out = fixtures::cube(1);
    for (Triangle& t : out) {
        for (Vec3& v : t.vertices) v = {lo.x + v.x * sx, lo.y + v.y * sy, lo.z + v.z * sz};
    }
    return out;
}
Mesh box(Vec3 lo, float side) {
    return box(lo, side, side, side);
}

Mesh join(std::initializer_list<Mesh> meshes) {
    Mesh out;
    for (const Mesh& m : meshes) out.insert(out.end(), m.begin(), m.end());
    return out;
}

ModelPart range(std::uint32_t from, std::uint32_t to) {
    ModelPart out(to - from);
    std::iota(out.begin(), out.end(), from);
    return out;
}

// The questions answered from lists of all pairs, as the plain statement of the rule.
class PlainQueries final : public split_detail::PieceBoxQueries {
public:
    explicit PlainQueries(std::span<const Bounds> boxes) : boxes_(boxes), candidates_(boxes.size()) {
        for (std::uint32_t a = 0; a < boxes.size(); ++a) {
            for (std::uint32_t b = 0; b < boxes.size(); ++b) {
                if (a != b && split_detail::boxes_overlap(boxes[a], boxes[b])) candidates_[a].push_back(b);
            }
        }
    }
    bool any_other_overlaps(const Bounds& box, std::uint32_t own) const override {
        return std::ranges::any_of(
            candidates_[own], [&](std::uint32_t b) { return split_detail::boxes_overlap(box, boxes_[b]); });
    }
    std::vector<std::uint32_t> boxes_within(std::uint32_t container) const override {
        std::vector<std::uint32_t> out;
        for (std::uint32_t r = 0; r < boxes_.size(); ++r) {
            if (r != container && split_detail::box_within(boxes_[r], boxes_[container])) out.push_back(r);
        }
        return out;
    }

private:
    std::span<const Bounds> boxes_;
    std::vector<std::vector<std::uint32_t>> candidates_;
};

Parts plain_split(const Mesh& mesh) {
    const std::vector<MeshPiece> pieces = edge_connected_pieces(mesh);
    std::vector<Bounds> boxes;
    for (const MeshPiece& p : pieces) boxes.push_back(group_bounds(p, mesh));
    return split_detail::split_with(mesh, pieces, boxes, PlainQueries(boxes));
}

// The split's parts, checked against the plain form.
Parts split(const Mesh& mesh) {
    Parts parts = split_mesh_into_parts(mesh);
    EXPECT_EQ(parts, plain_split(mesh));
    return parts;
}

std::vector<std::size_t> sizes(const Parts& parts) {
    std::vector<std::size_t> out;
    for (const ModelPart& p : parts) out.push_back(p.size());
    return out;
}

TEST(EdgeConnectedPieces, FollowSharedEdgesInDiscoveryOrder) {
    const Mesh two = join({box({0, 0, 0}, 1), box({5, 0, 0}, 1)});
    const std::vector<MeshPiece> pieces = edge_connected_pieces(two);
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0].front(), 0U);
    EXPECT_EQ(pieces[1].front(), 12U);
    EXPECT_EQ(pieces[0].size(), 12U);
    const Bounds b = group_bounds(pieces[1], two);
    EXPECT_EQ(b.min[0], 5);
    EXPECT_EQ(b.max[0], 6);
    EXPECT_EQ(group_bounds({}, two).min[0], std::numeric_limits<double>::infinity());
    const Mesh point = {tri({1, 1, 1}, {1, 1, 1}, {1, 1, 1})};
    EXPECT_TRUE(piece_is_point(edge_connected_pieces(point), point, 0));
    EXPECT_FALSE(piece_is_point(pieces, two, 0));
}

// The pieces as the rule states them: one list of triangles per edge key, walked with a stack.
std::vector<MeshPiece> plain_pieces(const Mesh& mesh) {
    std::map<std::pair<CornerKey, CornerKey>, std::vector<std::uint32_t>> by_edge;
    auto key = [&](std::uint32_t t, int e) {
        const CornerKey a = corner_key(mesh[t].vertices[e]), b = corner_key(mesh[t].vertices[(e + 1) % 3]);
        return a < b ? std::pair{a, b} : std::pair{b, a};
    };
    for (std::uint32_t t = 0; t < mesh.size(); ++t)
        for (int e = 0; e < 3; ++e) by_edge[key(t, e)].push_back(t);
    std::vector<MeshPiece> pieces;
    std::vector<bool> visited(mesh.size());
    for (std::uint32_t seed = 0; seed < mesh.size(); ++seed) {
        if (visited[seed]) continue;
        visited[seed] = true;
        MeshPiece piece{seed};
        std::vector<std::uint32_t> stack{seed};
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            for (int e = 0; e < 3; ++e) {
                for (const std::uint32_t o : by_edge[key(t, e)]) {
                    if (visited[o]) continue;
                    visited[o] = true;
                    piece.push_back(o);
                    stack.push_back(o);
                }
            }
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// A closed ring of 2 × around × across triangles round (cx, cy, cz), major radius 10, minor 2;
// `upright` stands it in the xz plane.
Mesh ring(float cx, float cy, float cz, bool upright, int around, int across) {
    auto at = [&](int i, int j) {
        const double u = 2 * 3.14159265358979323846 * (i % around) / around;
        const double v = 2 * 3.14159265358979323846 * (j % across) / across;
        const double r = 10 + 2 * std::cos(v);
        const auto a = static_cast<float>(r * std::cos(u)), b = static_cast<float>(r * std::sin(u)),
                   h = static_cast<float>(2 * std::sin(v));
        return upright ? Vec3{cx + a, cy + h, cz + b} : Vec3{cx + a, cy + b, cz + h};
    };
    Mesh out;
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            out.push_back(tri(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            out.push_back(tri(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    }
    return out;
}

// Random triangles in a 40 mm cube, mostly small, some long enough to span the whole grid; a few
// share corners so that pieces of several triangles form.
Mesh random_soup(unsigned seed, int count, int long_every = 25) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0, 40), small(-1.5F, 1.5F), wide(-40, 40);
    Mesh out;
    for (int i = 0; i < count; ++i) {
        const Vec3 a{pos(rng), pos(rng), pos(rng)};
        auto& d = long_every > 0 && i % long_every == 0 ? wide : small;
        Vec3 b{a.x + d(rng), a.y + d(rng), a.z + d(rng)};
        if (i % 7 == 3 && !out.empty()) b = out.back().vertices[2];
        out.push_back(tri(a, b, {a.x + d(rng), a.y + d(rng), a.z + d(rng)}));
    }
    return out;
}

// Pieces of one corner's fan: 40 triangles round a shared corner, each sharing an edge with the next.
Mesh fan(int blades) {
    Mesh out;
    for (int i = 0; i < blades; ++i) {
        const double a = 0.15 * i, b = 0.15 * (i + 1);
        out.push_back(tri({0, 0, 0},
                          {static_cast<float>(5 * std::cos(a)), static_cast<float>(5 * std::sin(a)), 1},
                          {static_cast<float>(5 * std::cos(b)), static_cast<float>(5 * std::sin(b)), 1}));
    }
    return out;
}

TEST(SplitMeshIntoParts, MatchesThePlainRuleOnCrowdedMeshes) {
    struct Case {
        const char* name;
        Mesh mesh;
        std::size_t parts;  // 0: not pinned, only compared with the plain form
    };
    Mesh rings;
    for (int k = 0; k < 6; ++k) {
        const Mesh flat = ring(40.0F * static_cast<float>(k), 0, 0, false, 40, 12);
        const Mesh upright = ring(40.0F * static_cast<float>(k) + 10, 0, 0, true, 40, 12);
        rings.insert(rings.end(), flat.begin(), flat.end());
        rings.insert(rings.end(), upright.begin(), upright.end());
    }
    // Rings whose triangles alternate between two rings, so that a cell holds short runs of each.
    Mesh woven;
    {
        const Mesh a = ring(0, 0, 0, false, 30, 10), b = ring(3, 1, 0.5F, false, 30, 10);
        for (std::size_t i = 0; i < a.size(); ++i) {
            woven.push_back(a[i]);
            woven.push_back(b[i]);
        }
    }
    const Case cases[] = {
        {"interlocked rings", rings, 12},
        {"two rings cutting each other, interleaved", woven, 1},
        {"random soup 1", random_soup(1, 3000), 0},
        {"random soup 2", random_soup(2, 1500), 0},
        {"a fan of 40 blades beside a box", join({fan(40), box({20, 0, 0}, 3)}), 2},
        // One long slanted triangle through small ones: its walk goes column by column.
        {"a long triangle through a soup",
         join({{tri({0, 0, 0}, {40, 40, 40}, {40, 0, 40})}, random_soup(3, 2000, 0)}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edge_connected_pieces(c.mesh), plain_pieces(c.mesh));
        // The same joins in the same order: each triangle's walk meets the same first clash.
        const auto joins = split_detail::clash_joins(c.mesh, split_detail::NearWalk::Runs);
        EXPECT_EQ(joins, split_detail::clash_joins(c.mesh, split_detail::NearWalk::Plain));
        const Parts parts = split(c.mesh);
        if (c.parts != 0) {
            EXPECT_EQ(parts.size(), c.parts);
        } else {
            // The soups must have both joined and separate triangles for the comparison to mean much.
            EXPECT_GT(parts.size(), 1U);
            EXPECT_LT(parts.size(), edge_connected_pieces(c.mesh).size());
        }
    }
}

TEST(SplitMeshIntoParts, JoinsPiecesThatTouchFaceToFaceOrCutIn) {
    EXPECT_TRUE(split({}).empty());
    EXPECT_EQ(split(box({0, 0, 0}, 10)), (Parts{range(0, 12)}));

    // Far apart; triangle 0 belongs to the box whose other triangles come last.
    const Mesh a = box({0, 0, 0}, 10);
    Mesh far = {a[0]};
    const Mesh b = box({50, 0, 0}, 10);
    far.insert(far.end(), b.begin(), b.end());
    far.insert(far.end(), a.begin() + 1, a.end());
    ModelPart first = range(13, 24);
    first.insert(first.begin(), 0);
    EXPECT_EQ(split(far), (Parts{first, range(1, 13)}));

    // Pushed into each other at offsets that are not half the size: faces cross.
    EXPECT_EQ(sizes(split(join({box({0, 0, 0}, 10), box({3, 4, 2}, 10)}))), (std::vector<std::size_t>{24}));
    // Offset by exactly half their size, the faces cross only along triangle edges, which the
    // clash test takes for touching: the two bodies stay two parts.
    EXPECT_EQ(sizes(split(join({box({0, 0, 0}, 10), box({5, 5, 5}, 10)}))),
              (std::vector<std::size_t>{12, 12}));
    // Resting face to face with overlapping area.
    EXPECT_EQ(sizes(split(join({box({0, 0, 0}, 10), box({2, 2, 10}, 6)}))), (std::vector<std::size_t>{24}));
    // Boxes overlapping while their triangles are far apart: a slanted sheet over a small box.
    const Mesh sheet = {tri({0, 0, 0}, {10, 0, 0}, {10, 10, 10})};
    EXPECT_EQ(sizes(split(join({sheet, box({1, 7, 1}, 1)}))), (std::vector<std::size_t>{1, 12}));
}

TEST(SplitMeshIntoParts, OnlyClosedPiecesHoldWhatLiesInside) {
    EXPECT_EQ(sizes(split(join({box({0, 0, 0}, 10), box({4, 4, 4}, 2)}))), (std::vector<std::size_t>{24}));
    Mesh open = box({0, 0, 0}, 10);
    open.erase(open.begin() + 2, open.begin() + 4);  // the top face
    EXPECT_EQ(sizes(split(join({open, box({4, 4, 4}, 2)}))), (std::vector<std::size_t>{10, 12}));
    // A tetrahedron inside, one corner on the container's wall: its box touches the container's.
    const Vec3 wall{0, 5, 4}, p{3, 4, 4}, q{3, 6, 4}, r{3, 5, 6};
    const Mesh tetra = {tri(p, q, r), tri(p, wall, q), tri(q, wall, r), tri(r, wall, p)};
    EXPECT_EQ(sizes(split(join({box({0, 0, 0}, 10), tetra}))), (std::vector<std::size_t>{16}));
}

TEST(SplitMeshIntoParts, PointPiecesJoinTheOwnerOfTheirCornerOrTheFirstPiece) {
    const Mesh at_corner =
        join({box({0, 0, 0}, 1), box({5, 0, 0}, 1), {tri({6, 1, 1}, {6, 1, 1}, {6, 1, 1})}});
    EXPECT_EQ(split(at_corner), (Parts{range(0, 12), range(12, 25)}));
    const Mesh loose = join({box({0, 0, 0}, 1), box({5, 0, 0}, 1), {tri({9, 9, 9}, {9, 9, 9}, {9, 9, 9})}});
    ModelPart first = range(0, 12);
    first.push_back(24);
    EXPECT_EQ(split(loose), (Parts{first, range(12, 24)}));
    const Mesh only_points = {tri({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), tri({1, 0, 0}, {1, 0, 0}, {1, 0, 0}),
                              tri({0, 0, 0}, {0, 0, 0}, {0, 0, 0})};
    EXPECT_EQ(split(only_points), (Parts{{0, 2}, {1}}));
}

TEST(SplitMeshIntoParts, ATriangleJoinsAtMostOnePiece) {
    // One upright triangle pierces two flat ones that lie apart: it joins the first of them, and
    // the second flat triangle's own walk joins the rest.
    const Mesh mesh = {tri({2, 5, -5}, {8, 5, -5}, {5, 5, 20}), tri({0, 0, 0}, {10, 0, 0}, {0, 10, 0}),
                       tri({0, 0, 10}, {10, 0, 10}, {0, 10, 10})};
    EXPECT_EQ(split(mesh), (Parts{{0, 1, 2}}));
}

TEST(SplitMeshIntoParts, KeepsUnweldedTrianglesApartWhenTheyOnlyMeetAtEdges) {
    // A cube whose triangles were exported without welding: each moved out along its face by its
    // own 0.0003 mm step. Their boxes overlap, so the clash step runs, and no two cut into each other.
    Mesh loose = box({0, 0, 0}, 10);
    for (std::size_t k = 0; k < loose.size(); ++k) {
        const auto& v = loose[k].vertices;
        const float step = 0.0003F * static_cast<float>(k + 1);
        const int axis =
            v[0].x == v[1].x && v[1].x == v[2].x ? 0 : (v[0].y == v[1].y && v[1].y == v[2].y ? 1 : 2);
        const float at = axis == 0 ? v[0].x : (axis == 1 ? v[0].y : v[0].z);
        const float shift = at == 0 ? -step : step;
        for (Vec3& c : loose[k].vertices) (axis == 0 ? c.x : (axis == 1 ? c.y : c.z)) += shift;
    }
    EXPECT_EQ(split(loose).size(), 12U);
}

TEST(SplitMeshIntoParts, CountsALooseSoupWithoutPairLists) {
    // Every triangle its own piece on a 100 × 100 × 4 lattice: no two clash, so each is a part.
    Mesh soup;
    for (int i = 0; i < 40000; ++i) {
        const float x = static_cast<float>(i % 100) * 2;
        const float y = static_cast<float>((i / 100) % 100) * 2;
        const float z = static_cast<float>(i / 10000) * 2;
        soup.push_back(tri({x, y, z}, {x + 1, y, z}, {x, y + 1, z + 1}));
    }
    EXPECT_EQ(split_mesh_into_parts(soup).size(), 40000U);
}

}  // namespace
}  // namespace quorvex::mesh
