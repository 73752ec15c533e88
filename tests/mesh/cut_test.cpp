// The plane cut: splitting on the key grid, tracing and filling the cut face, both parts closed,
// and the checked cut of a placed model with its nudged retries.
#include <string>

#include <gtest/gtest.h>

#include "mesh/cut.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {
using fixtures::cube;
using fixtures::ring_prism;
using fixtures::turned_inside_out;

const std::string outline_message =
    "The outline of the cut face could not be traced, so nothing was cut. The model may run through itself "
    "there; try a height a little higher or lower.";
const std::string fill_message =
    "The cut face could not be filled at this height, so nothing was cut. Try a height a little higher or "
    "lower.";

double volume_of(const Mesh& m) {
    const auto stats = measure_mesh(m);
    EXPECT_TRUE(stats && stats->closed);
    return stats ? stats->volume : 0;
}

std::size_t triangles_at(const Mesh& m, float z) {
    std::size_t n = 0;
    for (const auto& t : m) n += t.vertices[0].z == z && t.vertices[1].z == z && t.vertices[2].z == z;
    return n;
}

Mesh joined(Mesh a, const Mesh& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CutMeshByPlane, ClosedModelsComeOutAsTwoClosedPartsOfTheSameVolume) {
    struct Case {
        const char* name;
        Mesh mesh;
        double height;
        std::size_t lower, upper;  // triangles per part
        std::size_t cap;           // cap triangles (lower part, at the cut height)
    };
    const Case cases[] = {
        // 12 split wall pieces, the 2 bottom triangles, a 6-triangle cap over an 8-corner outline.
        {"a 10 mm cube at 5 mm", cube(10), 5, 20, 20, 6},
        // One outline with one hole: 8 + 8 corners and two bridge repeats give 16 cap triangles;
        // each of the 8 wall quads leaves 3 pieces on either side.
        {"a square tube", ring_prism(4, 10, {0, 10}, 5), 5, 24 + 8 + 16, 24 + 8 + 16, 16},
        {"two bodies", joined(cube(10), cube(10, 20)), 5, 40, 40, 12},
        // A ring of corners on the plane: nothing is split, the caps cover the ring.
        {"stacked prisms with a ring on the plane", ring_prism(6, 10, {0, 5, 10}), 5, 12 + 6 + 4, 12 + 6 + 4,
         4},
        // Corners 0.00004 above the plane share its key and are moved onto it.
        {"a ring at 5.00004 mm", ring_prism(6, 10, {0, 5.00004F, 10}), 5, 22, 22, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cut_mesh_by_plane(c.mesh, c.height);
        ASSERT_TRUE(cut) << cut.error();
        EXPECT_EQ(cut->lower.size(), c.lower);
        EXPECT_EQ(cut->upper.size(), c.upper);
        EXPECT_GE(triangles_at(cut->lower, static_cast<float>(c.height)), c.cap);
        EXPECT_NEAR(volume_of(cut->lower) + volume_of(cut->upper), volume_of(c.mesh),
                    1e-6 * volume_of(c.mesh));
        for (const auto* part : {&cut->lower, &cut->upper})
            for (const auto& t : *part) EXPECT_EQ(t.normal, (Vec3{0, 0, 0}));
    }
}

TEST(CutMeshByPlane, KeysDecideWhatLiesOnThePlane) {
    // 0.00005 above the plane is one key above it: the walls of the upper ring are split there.
    const auto above = cut_mesh_by_plane(ring_prism(6, 10, {0, 5.00005F, 10}), 5);
    ASSERT_TRUE(above) << above.error();
    EXPECT_GT(above->upper.size(), 22U);

    // 5.00003 has the key of 5.0: the corners at 5.0 lie on the plane; the height is the 32-bit one.
    const auto near = cut_mesh_by_plane(ring_prism(6, 10, {0, 5, 10}), 5.00003);
    ASSERT_TRUE(near) << near.error();
    EXPECT_EQ(near->height, 5.000030040740967);
    EXPECT_EQ(near->lower.size(), 22U);
}

TEST(CutMeshByPlane, RefusalsByCase) {
    Mesh hole_below = cube(10);
    hole_below.erase(hole_below.begin());  // a bottom triangle
    Mesh hole_above = cube(10);
    hole_above.erase(hole_above.begin() + 2);  // a top triangle
    struct Case {
        const char* name;
        Mesh mesh;
        double height;
        std::string message;
    };
    const Case cases[] = {
        {"a hole below the plane", hole_below, 5, outline_message},
        {"a hole only above the plane", hole_above, 5,
         "The upper part did not come out watertight, so nothing was cut. Try a height a little higher or "
         "lower."},
        {"an inward-facing mesh", turned_inside_out(cube(10)), 5, fill_message},
        {"a height at the top", cube(10), 10, "this STL contains no triangles."},
        {"a cut face of 20001 corners", ring_prism(20001, 100, {0, 5, 10}), 5,
         "The cut face has 20001 corners, more than the 20000 this cut handles. Try another height, or a "
         "model with fewer triangles."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cut_mesh_by_plane(c.mesh, c.height);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), c.message);
    }
}

TEST(CutMeshByPlane, ACutFaceOfTwentyThousandCornersIsFilled) {
    const Mesh star = ring_prism(20000, 100, {0, 5, 10}, 0, 90);
    const auto cut = cut_mesh_by_plane(star, 5);
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(triangles_at(cut->lower, 5), 19998U);
}

TEST(CutPlacedMesh, ChecksTheModelAndTheHeightFirst) {
    Mesh open = cube(20);
    open.pop_back();
    struct Case {
        const char* name;
        Mesh mesh;
        double height;
        std::string message;
    };
    const Case cases[] = {
        {"an open model", open, 10, std::string(cut_holes_message)},
        {"no triangles", {}, 10, "this STL contains no triangles."},
        {"the bottom", cube(20), 0, "The cut height must be inside the model: between 0.00 and 20.00 mm."},
        {"the top", cube(20), 20, "The cut height must be inside the model: between 0.00 and 20.00 mm."},
        {"above", cube(20), 25, "The cut height must be inside the model: between 0.00 and 20.00 mm."},
        {"within half a key of the bottom", cube(20), 0.00004,
         "The cut height must be inside the model: between 0.00 and 20.00 mm."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cut_placed_mesh(c.mesh, c.height);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), c.message);
    }
}

TEST(CutPlacedMesh, TurnsAnInsideOutModelAndReportsTheHeightUsed) {
    const auto cut = cut_placed_mesh(turned_inside_out(cube(20)), 10.1);
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->height, 10.100000381469727);
    EXPECT_NEAR(volume_of(cut->lower) + volume_of(cut->upper), 8000, 1e-3);
    // Outward: the signed volume of each part is positive.
    for (const auto* part : {&cut->lower, &cut->upper}) {
        double v6 = 0;
        for (const auto& t : *part) {
            const auto& [a, b, c] = t.vertices;
            v6 += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                  double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                  double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
        }
        EXPECT_GT(v6, 0);
    }
}

Mesh moved(Mesh m, float dx, float dy, float dz) {
    for (auto& t : m)
        for (auto& v : t.vertices) v = {v.x + dx, v.y + dy, v.z + dz};
    return m;
}

// A closed mesh's cut counts only the edges at the plane; what it gives (parts or refusal) must be
// what the cut that counts every edge gives at the height it used.
TEST(CutClosedMesh, ComesOutAsTheCutThatCountsEveryEdge) {
    const std::pair<const char*, Mesh> meshes[] = {
        {"cube", cube(10)},
        {"tube", ring_prism(4, 10, {0, 10}, 5)},
        {"two bodies", joined(cube(10), cube(10, 20))},
        {"a ring on the plane", ring_prism(6, 10, {0, 5, 10})},
        {"a ring at 5.00004", ring_prism(6, 10, {0, 5.00004F, 10})},
        {"rings a key apart round the plane", ring_prism(6, 10, {0, 4.999F, 5, 5.0001F, 5.002F, 10})},
        {"a star tube", ring_prism(90, 30, {0, 1, 2.5F, 5, 7, 9}, 12, 25)},
        {"a face in the plane", joined(cube(10), moved(cube(10), 20, 0, 5))},
        {"bodies touching along a face", joined(cube(10), moved(cube(10), 10, 0, 5))},
        {"a body inside another", joined(cube(20), moved(cube(10), 5, 5, 5))},
        {"a cavity", joined(cube(20), turned_inside_out(moved(cube(10), 5, 5, 5)))},
        {"bodies running through each other", joined(cube(10), moved(cube(10), 5, 5, 5))},
        {"bodies running through each other, level", joined(cube(10), moved(cube(10), 5, 5, 0))},
    };
    std::size_t as_asked = 0, nudged = 0, refused = 0;
    auto compare = [&](const Mesh& mesh, double h) {
        const auto cut = cut_closed_mesh(mesh, h);
        if (!cut && cut.error().starts_with("The cut height must be inside the model")) return;
        const auto full = cut_mesh_by_plane(mesh, h);
        if (cut && cut->height == static_cast<float>(h)) {
            ++as_asked;
            ASSERT_TRUE(full) << full.error();
            EXPECT_TRUE(fixtures::same_bits(cut->lower, full->lower));
            EXPECT_TRUE(fixtures::same_bits(cut->upper, full->upper));
        } else if (cut) {
            ++nudged;
            EXPECT_FALSE(full);
            const auto there = cut_mesh_by_plane(mesh, cut->height);
            ASSERT_TRUE(there) << there.error();
            EXPECT_TRUE(fixtures::same_bits(cut->lower, there->lower));
            EXPECT_TRUE(fixtures::same_bits(cut->upper, there->upper));
        } else {
            ++refused;
            ASSERT_FALSE(full);
            EXPECT_EQ(cut.error(), full.error());
        }
    };
    for (const auto& [name, mesh] : meshes) {
        for (const double h : {0.5, 2.5, 4.999, 5.0, 5.00003, 5.0001, 7.1, 10.0, 12.0}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(h));
            compare(mesh, h);
        }
    }
    {
        SCOPED_TRACE("a cut face of 20001 corners at every height tried");
        compare(ring_prism(20001, 100, {0, 5, 10}), 5);
    }
    EXPECT_GT(as_asked, 0U);
    EXPECT_GT(nudged, 0U);
    EXPECT_GT(refused, 0U);
}

}  // namespace
}  // namespace quorvex::mesh
