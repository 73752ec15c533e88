// The repair of a triangle soup: each stage's rule on a small model that shows it (faces in → the
// counts and faces out, or the exact refusal), the stages and the steps they call as the repair
// runs them, and that no result depends on how the hash tables hash.
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "mesh/repair.h"
#include "mesh/repair_internal.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace repair_cases {
using fixtures::cube;
using fixtures::tri;

Triangle reversed(Triangle t) {
    std::swap(t.vertices[1], t.vertices[2]);
    return t;
}
// The same face listed from its second corner.
Triangle rotated(Triangle t) {
    std::rotate(t.vertices.begin(), t.vertices.begin() + 1, t.vertices.end());
    return t;
}
Mesh without(Mesh m, std::vector<std::size_t> drop) {
    std::sort(drop.rbegin(), drop.rend());
    for (const std::size_t i : drop) m.erase(m.begin() + static_cast<std::ptrdiff_t>(i));
    return m;
}
Mesh joined(Mesh a, const Mesh& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Mesh moved(Mesh m, float dx, float dy, float dz) {
    for (auto& t : m)
        for (auto& v : t.vertices) v.x += dx, v.y += dy, v.z += dz;
    return m;
}

// A closed prism over a simple polygon (counter-clockwise seen from +z), its caps fanned from
// corner `fan`, which must see every other corner.
Mesh extruded(const std::vector<std::pair<float, float>>& poly, float z0, float z1, std::size_t fan = 0) {
    Mesh out;
    const std::size_t n = poly.size();
    auto at = [&](std::size_t i, float z) { return Vec3{poly[i % n].first, poly[i % n].second, z}; };
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(tri(at(i, z0), at(i + 1, z0), at(i + 1, z1)));
        out.push_back(tri(at(i, z0), at(i + 1, z1), at(i, z1)));
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const std::size_t a = (fan + k) % n, b = (fan + k + 1) % n;
        out.push_back(tri(at(fan, z1), at(a, z1), at(b, z1)));
        out.push_back(tri(at(fan, z0), at(b, z0), at(a, z0)));
    }
    return out;
}

// A box from (0,0,0) to (2,2,1) made of unit quads (walls, bottom and top alike), quads of the
// top numbered row by row; `open` names the top quads left out.
Mesh box_with_gridded_top(const std::vector<int>& open) {
    Mesh out;
    auto quad = [&out](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {  // counter-clockwise seen from outside
        out.push_back(tri(a, b, c));
        out.push_back(tri(a, c, d));
    };
    const std::vector<std::pair<float, float>> rim = {{0, 0}, {1, 0}, {2, 0}, {2, 1},
                                                      {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    for (std::size_t i = 0; i < rim.size(); ++i) {
        const auto [x0, y0] = rim[i];
        const auto [x1, y1] = rim[(i + 1) % rim.size()];
        quad({x0, y0, 0}, {x1, y1, 0}, {x1, y1, 1}, {x0, y0, 1});
    }
    for (int q = 0; q < 4; ++q) {
        const float x = static_cast<float>(q % 2), y = static_cast<float>(q / 2);
        quad({x, y, 0}, {x, y + 1, 0}, {x + 1, y + 1, 0}, {x + 1, y, 0});
        if (std::find(open.begin(), open.end(), q) == open.end())
            quad({x, y, 1}, {x + 1, y, 1}, {x + 1, y + 1, 1}, {x, y + 1, 1});
    }
    return out;
}

// Two tetrahedra glued on the face (a, b, c), which both still have, once each way round.
Mesh glued_tetrahedra() {
    const Vec3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0}, d{3, 3, 10}, e{3, 3, -10};
    return {tri(a, b, d), tri(b, c, d), tri(c, a, d), tri(a, b, c),
            tri(b, a, e), tri(c, b, e), tri(a, c, e), tri(a, c, b)};
}

// A strip of `n` quads round a circle with a half twist, its ends joined: one-sided.
Mesh mobius_strip(int n) {
    auto at = [](int i, float s) {
        const double u = 2 * std::numbers::pi * i / 24, th = u / 2;
        const double r = 10 + s * 2 * std::cos(th);
        return Vec3{static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                    static_cast<float>(s * 2 * std::sin(th))};
    };
    Mesh out;
    for (int i = 0; i < n; ++i) {
        out.push_back(tri(at(i, -1), at(i + 1, -1), at(i + 1, 1)));
        out.push_back(tri(at(i, -1), at(i + 1, 1), at(i, 1)));
    }
    return out;
}

// The top of cube(10) with a crack: the diagonal from corner 4 to 6 runs through a corner `m`
// lying 0.00006 mm off it, on one side only.
Mesh cracked_cube() {
    Mesh m = without(cube(10), {2, 3});
    const Vec3 c4{0, 0, 10}, c5{10, 0, 10}, c6{10, 10, 10}, c7{0, 10, 10};
    const Vec3 mid{5.00004F, 4.99996F, 10};
    m.push_back(tri(c4, c5, mid));
    m.push_back(tri(mid, c5, c6));
    m.push_back(tri(c4, c6, c7));
    return m;
}

struct Counts {
    std::uint64_t holes = 0, flipped = 0, duplicates = 0, collapsed = 0;
    std::size_t faces = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "{holes " << c.holes << ", flipped " << c.flipped << ", duplicates " << c.duplicates
              << ", collapsed " << c.collapsed << ", faces " << c.faces << "}";
}

// A repaired result must be closed, outward and hold one position per key.
void expect_sound(const RepairOutcome& r, double volume, const std::string& name) {
    const auto stats = measure_mesh(r.triangles);
    ASSERT_TRUE(stats) << name;
    EXPECT_TRUE(stats->closed) << name;
    EXPECT_NEAR(signed_volume(r.triangles), volume, std::abs(volume) * 1e-5 + 1e-9) << name;
    Mesh snapped = r.triangles;
    snap_corners(snapped, first_corner_with_same_key(snapped));
    EXPECT_TRUE(fixtures::same_bits(snapped, r.triangles)) << name;
}

TEST(Repair, EachStageOnTheModelThatShowsIt) {
    const Mesh box = cube(10);
    Mesh one_reversed = box;
    one_reversed[4] = reversed(one_reversed[4]);
    Mesh three_copies = box;
    three_copies.push_back(reversed(box[0]));
    three_copies.push_back(reversed(box[0]));
    const Mesh collapsed_extra = joined(box, {tri({50, 50, 50}, {50.00002F, 50, 50}, {51, 51, 51})});
    const Mesh hollow = joined(box, fixtures::turned_inside_out(moved(cube(2), 4, 4, 4)));
    // A ring-shaped opening in the top of a box: the island in its middle stays.
    Mesh ring_top;
    {
        const Mesh full = extruded({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, 10);
        for (std::size_t i = 0; i < full.size(); ++i)
            if (i < 8 || (i - 8) % 2 == 1) ring_top.push_back(full[i]);
        ring_top.push_back(tri({4, 4, 10}, {6, 4, 10}, {6, 6, 10}));
        ring_top.push_back(tri({4, 4, 10}, {6, 6, 10}, {4, 6, 10}));
    }
    struct Case {
        const char* name;
        Mesh in;
        Counts counts;
        double volume;
    };
    const std::vector<Case> cases = {
        {"a closed outward box", box, {0, 0, 0, 0, 12}, 1000},
        {"a box missing one side", without(box, {0, 1}), {1, 0, 0, 0, 12}, 1000},
        {"a box wound inside out", fixtures::turned_inside_out(box), {0, 12, 0, 0, 12}, 1000},
        {"a box with one face reversed: only it turns", one_reversed, {0, 1, 0, 0, 12}, 1000},
        {"a doubled face", joined(box, {box[5]}), {0, 0, 1, 0, 12}, 1000},
        // A copy that starts at another corner shares no first edge with its original.
        {"a doubled face listed from its second corner",
         joined(box, {rotated(box[5])}),
         {0, 0, 1, 0, 12},
         1000},
        // The face's diagonal is the edge both copies list first, and only they have that edge.
        {"a face and its copy on an open side, alone on their first edge",
         joined(without(box, {0, 1}), {box[0], box[0]}),
         {1, 0, 1, 0, 12},
         1000},
        {"three copies, two reversed: the first reversed one stays and turns",
         three_copies,
         {0, 1, 2, 0, 12},
         1000},
        {"a face and its reverse closing an open spot",
         joined(without(box, {3}), {reversed(box[3]), box[3]}),
         {0, 0, 1, 0, 12},
         1000},
        {"a triangle whose corners share a cell", collapsed_extra, {0, 0, 0, 1, 12}, 1000},
        {"a hollow box, both shells right", hollow, {0, 0, 0, 0, 24}, 992},
        {"a hollow box, both shells inside out", fixtures::turned_inside_out(hollow), {0, 24, 0, 0, 24}, 992},
        {"a crack closed by a sliver alone", cracked_cube(), {1, 0, 0, 0, 14}, 1000},
        {"two holes touching at a corner", box_with_gridded_top({0, 3}), {2, 0, 0, 0, 32}, 4},
        {"a face and its reverse as a wall inside the surface",
         glued_tetrahedra(),
         {0, 0, 2, 0, 6},
         1000.0 / 3},
        {"a ring-shaped opening around an island", ring_top, {1, 0, 0, 0, 20}, 1000},
    };
    for (const Case& c : cases) {
        const auto r = repair_mesh(c.in);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ((Counts{r->holes_filled, r->flipped_faces, r->duplicates_removed, r->collapsed_removed,
                          r->triangles.size()}),
                  c.counts)
            << c.name;
        expect_sound(*r, c.volume, c.name);
        // Hashing differently changes nothing.
        const auto salted = repair_mesh(c.in, 0x5bd1e995u);
        ASSERT_TRUE(salted) << c.name;
        EXPECT_EQ(encode_binary_stl(salted->triangles), encode_binary_stl(r->triangles)) << c.name;
    }
}

TEST(Repair, RefusesWithTheSentenceThatSaysWhy) {
    const Mesh box = cube(10);
    const Vec3 far{5, -5, 5};
    Mesh stick = extruded({{4, 4}, {5, 4}, {5, 5}, {4, 5}}, 5, 15);
    // A dart-shaped prism with its top left open, the bottom fanned from the reflex corner: the
    // only diagonal of the opening runs from the reflex corner to the tip, and a closed tent
    // standing on those two corners already has that edge, so the covering may not use it.
    Mesh dart_under_a_tent;
    {
        const Mesh prism = extruded({{0, 0}, {4, 1}, {0, 2}, {1, 1}}, 0, 1, 3);
        for (std::size_t i = 0; i < prism.size(); ++i)
            if (i < 8 || (i - 8) % 2 == 1) dart_under_a_tent.push_back(prism[i]);
        const Vec3 tip{4, 1, 1}, reflex{1, 1, 1}, c{2, 1.5F, 3}, d{2, 0.5F, 3};
        for (const Triangle& t :
             {tri(tip, reflex, c), tri(reflex, tip, d), tri(tip, c, d), tri(reflex, d, c)})
            dart_under_a_tent.push_back(t);
    }
    struct Case {
        const char* name;
        Mesh in;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"every face collapsed",
         {tri({1, 1, 1}, {1.00001F, 1, 1}, {2, 2, 2})},
         "Every face of this model was a collapsed or doubled face, so nothing is left to repair."},
        {"one edge of three faces", joined(box, {tri({0, 0, 0}, {10, 0, 0}, far)}),
         "1 edge is shared by three or more faces (parts fused into each other, or internal walls), which "
         "this repair does not untangle. Nothing was written."},
        {"two edges of three faces",
         joined(box, {tri({0, 0, 0}, {10, 0, 0}, far), tri({10, 10, 0}, {0, 10, 0}, {5, 15, 5})}),
         "2 edges are shared by three or more faces (parts fused into each other, or internal walls), which "
         "this repair does not untangle. Nothing was written."},
        {"two boxes sharing a wall", joined(box, moved(box, 10, 0, 0)),
         "4 edges are shared by three or more faces (parts fused into each other, or internal walls), which "
         "this repair does not untangle. Nothing was written."},
        {"a Möbius strip", mobius_strip(24),
         "Part of the surface cannot be wound one consistent way (it twists like a Möbius strip), so it is "
         "not a solid. Nothing was written."},
        {"a box missing two opposite sides", without(box, {0, 1, 2, 3}),
         "Two openings face each other with nothing of the model between them (a missing hole wall or band), "
         "so covering each one would be a guess. Nothing was written."},
        // Closing the crack takes a face apart, so the faces after it, the patches among them, move
        // up a place; the cracked box's open bottom is covered too.
        {"a box missing two opposite sides after a cracked box with an open bottom",
         joined(moved(without(cracked_cube(), {0, 1}), 0, 30, 0), without(box, {6, 7, 10, 11})),
         "Two openings face each other with nothing of the model between them (a missing hole wall or band), "
         "so covering each one would be a guess. Nothing was written."},
        {"a stick through the opening", joined(without(box, {2, 3}), stick),
         "Covering a hole would cut through another part of the model (an open surface with no thickness, or "
         "a hole whose rim is far from flat). Nothing was written."},
        {"a flat sheet",
         {tri({0, 0, 0}, {1, 0, 0}, {1, 1, 0}), tri({0, 0, 0}, {1, 1, 0}, {0, 1, 0})},
         "Covering a hole would cut through another part of the model (an open surface with no thickness, or "
         "a hole whose rim is far from flat). Nothing was written."},
        {"an opening whose only diagonal is an edge of another part", dart_under_a_tent,
         "A hole's rim folds over itself, so no patch can cover it. Nothing was written."},
        // Six faces of a box; one box corner is written 0.00002 mm apart on two faces, across the edge
        // of a key's cell, so it is two corners.
        {"half a box with one corner split across two keys",
         {tri({3.89472818F, 0.946690738F, 2.19246125F}, {12.8547678F, 0.946690738F, 11.1524811F},
              {3.89472818F, 0.946690738F, 11.1524811F}),
          tri({3.89472818F, 0.946690738F, 11.1524811F}, {12.8547678F, 0.946690738F, 11.1524811F},
              {12.8547478F, 9.90671062F, 11.1524811F}),
          tri({12.8547478F, 0.946690738F, 2.19246125F}, {12.8547478F, 9.90671062F, 2.19246125F},
              {12.8547678F, 9.90671062F, 11.1524811F}),
          tri({3.89472818F, 9.90671062F, 2.19246125F}, {12.8547478F, 9.90671062F, 11.1524811F},
              {12.8547478F, 9.90671062F, 2.19246125F}),
          tri({3.89472818F, 0.946690738F, 2.19246125F}, {3.89474821F, 9.90671062F, 11.1524811F},
              {3.89472818F, 9.90671062F, 2.19246125F}),
          tri({3.89472818F, 0.946690738F, 2.19246125F}, {12.8547478F, 0.946690738F, 2.19246125F},
              {12.8547478F, 0.946690738F, 11.1524811F})},
         "The model did not come out watertight after repair, so nothing was written."},
        // Covered, it is a sliver 0.00003 mm thick; written with each key's corners at one point, flat.
        {"a face doubled a few hundred-thousandths off itself",
         {tri({0, 0.00012F, 0}, {2, 0, 0}, {0, 2, 0}), tri({2, 0, 0}, {0, 2, 0.00003F}, {0, 0, 0})},
         "Once covered, the model encloses no volume: it is an open sheet with no thickness. Nothing was "
         "written."},
    };
    for (const Case& c : cases) {
        const auto r = repair_mesh(c.in);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.message) << c.name;
    }
}

// A bar `n` mm long, 1 mm wide and tall, its long walls and bottom cut into `n` unit quads and its
// top left open: a hole of 2n + 2 edges that is covered by small triangles.
Mesh open_bar(int n) {
    Mesh out;
    auto quad = [&out](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        out.push_back(tri(a, b, c));
        out.push_back(tri(a, c, d));
    };
    for (int i = 0; i < n; ++i) {
        const float x0 = static_cast<float>(i), x1 = static_cast<float>(i + 1);
        quad({x0, 0, 0}, {x1, 0, 0}, {x1, 0, 1}, {x0, 0, 1});
        quad({x1, 1, 0}, {x0, 1, 0}, {x0, 1, 1}, {x1, 1, 1});
        quad({x0, 0, 0}, {x0, 1, 0}, {x1, 1, 0}, {x1, 0, 0});
    }
    const float end = static_cast<float>(n);
    quad({0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1});
    quad({end, 0, 0}, {end, 1, 0}, {end, 1, 1}, {end, 0, 1});
    return out;
}

TEST(Repair, CoversARimOf20000EdgesAndRefusesOneMore) {
    const auto covered = repair_mesh(open_bar(9999));
    ASSERT_TRUE(covered) << covered.error();
    EXPECT_EQ(covered->holes_filled, 1U);
    expect_sound(*covered, 9999, "20000 edges");

    // The same cap left off a prism of 20001 sides.
    const int n = 20001;
    const Mesh prism = fixtures::ring_prism(n, 1000, {0, 10});
    Mesh open;
    // The caps alternate bottom, top after the walls.
    for (std::size_t i = 0; i < prism.size(); ++i)
        if (i < 2 * static_cast<std::size_t>(n) || (i - 2 * n) % 2 == 0) open.push_back(prism[i]);
    const auto refused = repair_mesh(open);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "A hole has 20001 edges, more than the 20000 this repair fills. Nothing was written.");
}

TEST(Repair, CornersOfOneKeyAreWrittenAtOnePosition) {
    // The box's open side has a corner stored twice a few hundred-thousandths apart, in one cell.
    Mesh m = without(cube(10), {0, 1});
    for (auto& t : m)
        for (auto& v : t.vertices)
            if (v.x == 10 && v.y == 10 && v.z == 0 && &t != &m[6]) v.x = 10.00003F;
    const auto r = repair_mesh(m);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->holes_filled, 1U);
    std::size_t exact = 0, nudged = 0;
    for (const auto& t : r->triangles) {
        for (const auto& v : t.vertices) {
            if (v.y == 10 && v.z == 0 && v.x == 10) ++exact;
            if (v.x == 10.00003F) ++nudged;
        }
    }
    EXPECT_GT(nudged + exact, 0U);
    EXPECT_TRUE(exact == 0 || nudged == 0) << exact << " and " << nudged;
}

TEST(RepairStages, ATwoFaceComponentKeepsItsFirstFacesWinding) {
    // Two faces of one component wound against each other: the first keeps its winding.
    const Mesh model{tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), tri({1, 0, 0}, {0, 1, 0}, {1, 1, 0})};
    RepairState state(model, 0);
    ASSERT_FALSE(weld_and_undouble(state));
    ASSERT_FALSE(wind_consistently(state));
    const std::vector<RepairTriangle>& two = state.faces;
    EXPECT_FALSE(two[0].turned);
    EXPECT_TRUE(two[1].turned);
    EXPECT_EQ(two[1].triangle.vertices[1], (Vec3{1, 1, 0}));
}

TEST(RepairSteps, WorkingFaceTurnsBackButKeepsItsZeroNormal) {
    RepairTriangle f{Triangle{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, Vec3{0, 0, 1}}};
    const Triangle before = f.triangle;
    turn_over(f);
    EXPECT_TRUE(f.turned);
    turn_over(f);
    EXPECT_FALSE(f.turned);
    EXPECT_EQ(f.triangle.vertices, before.vertices);
    EXPECT_EQ(f.triangle.normal, (Vec3{}));
}

TEST(RepairSteps, EdgeMapDirections) {
    // The edge table the stages read, as welding builds it: corners (0, 0, 0) and (1, 0, 0) come
    // first and so are identities 0 and 1, the smaller key first.
    const Mesh faces = {tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), tri({1, 0, 0}, {0, 0, 0}, {0, -1, 0}),
                        tri({0, 0, 0}, {1, 0, 0}, {0, 0, 1})};
    RepairState state(faces, 7);
    ASSERT_FALSE(weld_and_undouble(state));
    ASSERT_EQ(state.key_of_id(0), corner_key({0, 0, 0}));
    ASSERT_EQ(state.key_of_id(1), corner_key({1, 0, 0}));
    const auto edge = state.table->find(0, 1);
    ASSERT_TRUE(edge);
    std::vector<EdgeUse> uses;
    for (std::uint32_t k = 0; k < state.table->use_count(*edge); ++k)
        uses.push_back(state.table->use(*edge, k));
    ASSERT_EQ(uses.size(), 3U);
    EXPECT_TRUE(uses[0].forward);
    EXPECT_FALSE(uses[1].forward);
    EXPECT_TRUE(uses[2].forward);
    EXPECT_EQ(uses[2].face, 2U);
}

TEST(RepairSteps, SliverCleanUp) {
    const Vec3 a{0, 0, 0}, b{10, 0, 0}, c{5, 0.0001F, 0}, e{5, -5, 0};
    auto sliver = [](Triangle t) { return RepairTriangle{t, sliver_patch, false}; };
    struct Case {
        const char* name;
        std::vector<RepairTriangle> in;
        std::size_t out_faces;
        bool split;
    };
    const std::vector<Case> cases = {
        {"a sliver splits its neighbour at its far corner", {sliver(tri(a, c, b)), {tri(a, b, e)}}, 2, true},
        {"a sliver next to a sliver stays", {sliver(tri(a, c, b)), sliver(tri(a, b, e))}, 2, false},
        {"a sliver with no neighbour stays", {sliver(tri(a, c, b))}, 1, false},
        {"two slivers on one neighbour: only the first splits it",
         {sliver(tri(a, c, b)), {tri(a, b, e)}, sliver(tri(b, a, Vec3{5, -0.0001F, 0}))},
         3,
         true},
    };
    for (const Case& k : cases) {
        auto out = k.in;
        dissolve_slivers(out, 0, nullptr, nullptr);
        EXPECT_EQ(out.size(), k.out_faces) << k.name;
        bool split = false;
        for (const auto& f : out)
            for (const auto& v : f.triangle.vertices) split |= v == c && f.patch == 0;
        EXPECT_EQ(split, k.split) << k.name;
    }
    // Isosceles: edges 1 and 2 are equally long, the later (2, from corner 2 to 0) is taken.
    const Vec3 p{-1, 0, 0}, q{1, 0, 0}, r{0, 10, 0};
    const std::vector<RepairTriangle> iso = {
        sliver(tri(p, q, r)), {tri(p, r, Vec3{-5, 5, 0})}, {tri(r, q, Vec3{5, 5, 0})}};
    auto out = iso;
    dissolve_slivers(out, 0, nullptr, nullptr);
    ASSERT_EQ(out.size(), 3U);
    EXPECT_EQ(out[0].triangle.vertices[2], (Vec3{5, 5, 0}));  // the face over edge 1 stays whole
}

TEST(RepairSteps, PartInsideAnother) {
    const Mesh outer = cube(10);
    const Mesh inner = moved(cube(2), 4, 4, 4);
    // An L-shaped block and a cube in its notch: the cube's box lies in the L's box, the cube does not.
    const Mesh ell = extruded({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}, 0, 5, 3);
    const Mesh notch = moved(cube(2), 6, 6, 2);
    for (const auto& [first, second, a_in_b, b_in_a] : std::vector<std::tuple<Mesh, Mesh, bool, bool>>{
             {inner, outer, true, false}, {notch, ell, false, false}}) {
        const Mesh all = joined(first, second);
        ModelPart pa, pb;
        for (std::uint32_t i = 0; i < first.size(); ++i) pa.push_back(i);
        for (std::uint32_t i = 0; i < second.size(); ++i)
            pb.push_back(static_cast<std::uint32_t>(first.size()) + i);
        const std::vector<ModelPart> parts = {pa, pb};
        const auto boxes = part_bounds(parts, all);
        EXPECT_EQ(part_enclosed_by(parts, boxes, all, 0, 1), a_in_b);
        EXPECT_EQ(part_enclosed_by(parts, boxes, all, 1, 0), b_in_a);
    }
}

// The facing test as the repair asks it, here with no frame known from an earlier grid.
bool facing_patches(std::span<const RepairTriangle> faces, std::uint32_t patch_count) {
    return patches_face_each_other(faces, faces_to_triangles(faces), patch_count, nullptr, 0);
}

TEST(RepairSteps, FacingPatchesAndVolume) {
    // One patch with nothing behind it hits nothing.
    const std::vector<RepairTriangle> lone = {{tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1, false}};
    EXPECT_FALSE(facing_patches(lone, 1));
    // Behind patch 1 lies patch 2 first, then a face of the model.
    const std::vector<RepairTriangle> facing = {{tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1, false},
                                                {tri({-1, -1, -5}, {3, -1, -5}, {-1, 3, -5}), 0, false},
                                                {tri({-1, -1, -2}, {3, -1, -2}, {-1, 3, -2}), 2, false}};
    EXPECT_TRUE(patch_faces_another_patch(facing, 1));
    EXPECT_FALSE(patch_faces_another_patch(facing, 3));
    // The grid's answer for all patches is the scan's: stacks of squares labelled every way, some
    // far apart so that the walk crosses many cells, and two at one height (the earlier face wins).
    for (const std::vector<std::uint32_t>& labels : std::vector<std::vector<std::uint32_t>>{
             {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {1, 0, 0}, {0, 1, 2}, {2, 0, 1}}) {
        for (const float gap : {0.5F, 40.0F}) {
            std::vector<RepairTriangle> stack;
            for (std::size_t l = 0; l < labels.size(); ++l) {
                const float z = -gap * static_cast<float>(l);
                stack.push_back({tri({0, 0, z}, {4, 0, z}, {4, 4, z}), labels[l], false});
                stack.push_back({tri({0, 0, z}, {4, 4, z}, {0, 4, z}), labels[l], false});
            }
            stack.push_back({tri({-9, -9, -gap}, {9, -9, -gap}, {0, 9, -gap}), 0, false});
            bool scan = false;
            for (std::uint32_t k = 1; k <= 2; ++k) scan |= patch_faces_another_patch(stack, k);
            EXPECT_EQ(facing_patches(stack, 2), scan) << labels[0] << labels[1] << labels[2] << " " << gap;
        }
    }
    // Faces on and either side of the grid's cell boundaries, in the axis planes, so that rays run
    // along boundaries and hit faces on their edges and corners: the grid's answer is the scan's.
    {
        const std::vector<RepairTriangle> frame = {
            {tri({0, 0, 0}, {0.5F, 0, 0}, {0, 0.5F, 0}), 0, false},
            {tri({64, 64, 64}, {63.5F, 64, 64}, {64, 63.5F, 64}), 0, false}};
        std::vector<Triangle> corners;
        for (const RepairTriangle& f : frame) corners.push_back(f.triangle);
        const TriangleGrid grid = triangle_grid_frame(corners);
        std::vector<float> near_boundaries;
        for (int k = 20; k <= 23; ++k) {
            const auto b = static_cast<float>(grid.origin[0] + k * grid.cell);
            near_boundaries.insert(near_boundaries.end(),
                                   {std::nextafter(b, -1.0F), b, std::nextafter(b, 99.0F)});
        }
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        const auto next = [&state](std::size_t n) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<std::size_t>((state >> 33) % n);
        };
        std::size_t facing = 0;
        for (int round = 0; round < 1000; ++round) {
            std::vector<RepairTriangle> faces = frame;
            for (int f = 0; f < 24; ++f) {
                if (round % 3 == 2) {
                    // Patch 1 oblique, with tiny faces strung along its ray: each lies in one or
                    // two cells, often one the ray only clips at a corner between two steps.
                    if (f > 0) break;
                    const auto near = [&] {
                        const float jitter = static_cast<float>(next(2001)) / 1000.0F - 1.0F;
                        return 21.0F * static_cast<float>(grid.cell) + jitter * static_cast<float>(grid.cell);
                    };
                    const Triangle p =
                        tri({near(), near(), near()}, {near(), near(), near()}, {near(), near(), near()});
                    faces.push_back({p, 1, false});
                    const auto w = [](const Vec3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
                    const auto a = w(p.vertices[0]), b = w(p.vertices[1]), c = w(p.vertices[2]);
                    const std::array<double, 3> e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                        e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                    const std::array<double, 3> n{e1[1] * e2[2] - e1[2] * e2[1],
                                                  e1[2] * e2[0] - e1[0] * e2[2],
                                                  e1[0] * e2[1] - e1[1] * e2[0]};
                    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    if (!(len > 1e-3)) break;
                    const double size = grid.cell / 64;
                    for (int k = 0; k < 12; ++k) {
                        const double t = grid.cell * (0.05 + static_cast<double>(next(8000)) / 1000.0);
                        Vec3 v[3];
                        for (int i = 0; i < 3; ++i) {
                            // A small triangle round the ray's point, across the ray.
                            const double off[3][3] = {{size, 0, 0}, {0, size, 0}, {-size, -size, size}};
                            const double q[3] = {(a[0] + b[0] + c[0]) / 3 - n[0] / len * t + off[i][0],
                                                 (a[1] + b[1] + c[1]) / 3 - n[1] / len * t + off[i][1],
                                                 (a[2] + b[2] + c[2]) / 3 - n[2] / len * t + off[i][2]};
                            v[i] = Vec3{static_cast<float>(q[0]), static_cast<float>(q[1]),
                                        static_cast<float>(q[2])};
                        }
                        faces.push_back({tri(v[0], v[1], v[2]), next(2) == 0 ? 0U : 2U, false});
                    }
                    break;
                }
                if (round % 3 == 1) {
                    // Small faces turned every way round the boundaries' crossing: oblique rays
                    // that clip the corners of cells between two steps of the walk.
                    const auto near = [&] {
                        const float jitter = static_cast<float>(next(2001)) / 1000.0F - 1.0F;
                        return near_boundaries[next(near_boundaries.size())] +
                               jitter * static_cast<float>(grid.cell) * 0.3F;
                    };
                    Triangle t =
                        tri({near(), near(), near()}, {near(), near(), near()}, {near(), near(), near()});
                    faces.push_back({t, static_cast<std::uint32_t>(next(3)), false});
                    continue;
                }
                const std::size_t axis = next(3);
                const float plane = near_boundaries[next(near_boundaries.size())];
                std::size_t u0 = next(near_boundaries.size()), u1 = next(near_boundaries.size());
                std::size_t v0 = next(near_boundaries.size()), v1 = next(near_boundaries.size());
                if (u0 == u1 || v0 == v1) continue;
                if (u0 > u1) std::swap(u0, u1);
                if (v0 > v1) std::swap(v0, v1);
                const auto at = [&](std::size_t u, std::size_t v) {
                    float c[3];
                    c[axis] = plane;
                    c[(axis + 1) % 3] = near_boundaries[u];
                    c[(axis + 2) % 3] = near_boundaries[v];
                    return Vec3{c[0], c[1], c[2]};
                };
                Triangle t = tri(at(u0, v0), at(u1, v0), at(u0, v1));
                if (next(2) == 1) std::swap(t.vertices[1], t.vertices[2]);
                faces.push_back({t, static_cast<std::uint32_t>(next(3)), false});
            }
            bool scan = false;
            for (std::uint32_t k = 1; k <= 2; ++k) scan |= patch_faces_another_patch(faces, k);
            facing += scan;
            ASSERT_EQ(facing_patches(faces, 2), scan) << "round " << round;
        }
        // Both answers came up often.
        EXPECT_GT(facing, 100U);
        EXPECT_LT(facing, 900U);
    }
    const double empty = signed_volume({});
    EXPECT_TRUE(std::signbit(empty));
    EXPECT_EQ(std::abs(empty), 0.0);
}

TEST(RepairSteps, CoveringRefusesWhatTheVetoForbids) {
    // A dart-shaped hole: its only diagonal runs from the reflex corner, and the model has that edge.
    CornerPositions positions(8, CornerKeyHash{});
    const std::vector<Vec3> corners = {{0, 0, 0}, {4, 1, 0}, {0, 2, 0}, {1, 1, 0}};
    Rim rim;
    for (const Vec3& v : corners) {
        rim.push_back(corner_key(v));
        positions.emplace(corner_key(v), v);
    }
    const std::vector<Rim> rims = {rim};
    const std::vector<std::uint32_t> group = {0};
    EdgeSet edges;
    const auto free = cover_rim_group(group, rims, positions, edges);
    ASSERT_TRUE(free);
    ASSERT_EQ(free->size(), 1U);
    EXPECT_EQ(free->front().size(), 2U);
    edges.insert(edge_key(rim[1], rim[3]));
    const auto vetoed = cover_rim_group(group, rims, positions, edges);
    ASSERT_FALSE(vetoed);
    EXPECT_EQ(vetoed.error(),
              "A hole's rim folds over itself, so no patch can cover it. Nothing was written.");
    // A figure eight folds too.
    Rim eight;
    for (const Vec3& v : std::vector<Vec3>{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}) {
        eight.push_back(corner_key(v));
        positions.emplace(corner_key(v), v);
    }
    const std::vector<Rim> eights = {eight};
    EXPECT_FALSE(cover_rim_group(group, eights, positions, EdgeSet{}));
}

TEST(RepairSteps, RimGroupsAndNestedHoles) {
    CornerPositions positions(64, CornerKeyHash{});
    auto square = [&](float x0, float y0, float s, float z, bool ccw) {
        std::vector<Vec3> v = {{x0, y0, z}, {x0 + s, y0, z}, {x0 + s, y0 + s, z}, {x0, y0 + s, z}};
        if (!ccw) std::reverse(v.begin(), v.end());
        Rim r;
        for (const Vec3& p : v) {
            r.push_back(corner_key(p));
            positions.emplace(corner_key(p), p);
        }
        return r;
    };
    // An outer, a hole in it, a hole in that hole (covered on its own, after), a far rim, and a
    // parallel rim in another plane.
    const std::vector<Rim> rims = {square(0, 0, 10, 0, true), square(2, 2, 6, 0, false),
                                   square(4, 4, 2, 0, false), square(100, 0, 1, 0, true),
                                   square(0, 0, 10, 1, true)};
    const auto groups = group_coplanar_rims(rims, positions);
    EXPECT_EQ(groups, (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {3}, {4}}));
    const auto lists = cover_rim_group(groups[0], rims, positions, EdgeSet{});
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->size(), 2U);
    EXPECT_EQ((*lists)[0].size(), 8U);  // the band between the outer and its hole
    EXPECT_EQ((*lists)[1].size(), 2U);  // the innermost hole alone
    // Every edge of each rim runs its own way round in its patch.
    for (const auto& [list, rim] : {std::pair{(*lists)[0], rims[1]}, std::pair{(*lists)[1], rims[2]}}) {
        for (std::size_t i = 0; i < rim.size(); ++i) {
            const CornerKey from = rim[i], to = rim[(i + 1) % rim.size()];
            bool found = false;
            for (const auto& t : list)
                for (int k = 0; k < 3; ++k) found |= t[k] == from && t[(k + 1) % 3] == to;
            EXPECT_TRUE(found) << i;
        }
    }
}

}  // namespace repair_cases
}  // namespace quorvex::mesh
