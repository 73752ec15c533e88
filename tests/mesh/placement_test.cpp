// Placing a model on the plate: the matrix applied in 64 bits, mirrors keeping faces outward, and
// whether a placement kept a model's corner keys apart.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "mesh/mesh.h"
#include "mesh/placement.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {

// The matrix is stored column by column: the translation is in elements 12 to 14, and the bottom
// row is elements 3, 7, 11 and 15.
constexpr PlacementMatrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(PlaceMesh, MatricesByCase) {
    // The normal (7, 7, 7) is there to be lost: placing must write a zero normal, and a copied one
    // would show.
    const Triangle t{{Vec3{0.1F, 0.2F, 0.3F}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, Vec3{7, 7, 7}};
    struct Case {
        const char* name;
        PlacementMatrix m;
        std::array<Vec3, 3> corners;
    };
    // Corners 1 and 2 swap only when the determinant of the upper 3×3 part is negative. The mirror
    // in x has -1, so (-1, 0, 0) and (0, 1, 0) change places; the half turn has (-1)(-1)(1) = 1
    // and the flattening 0, so both keep their order.
    const Case cases[] = {
        {"identity, bit for bit", identity, t.vertices},
        {"translation by (10, 0, 5)",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 5, 1},
         {Vec3{10.1F, 0.2F, 5.3F}, Vec3{11, 0, 5}, Vec3{10, 1, 5}}},
        {"mirror in x swaps corners 1 and 2",
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {Vec3{-0.1F, 0.2F, 0.3F}, Vec3{0, 1, 0}, Vec3{-1, 0, 0}}},
        {"half turn about z keeps the order",
         {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {Vec3{-0.1F, -0.2F, 0.3F}, Vec3{-1, 0, 0}, Vec3{0, -1, 0}}},
        {"zero scale in z keeps the order and flattens",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         {Vec3{0.1F, 0.2F, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}},
        {"the bottom row is ignored", {1, 0, 0, 9, 0, 1, 0, -3, 0, 0, 1, 4, 0, 0, 0, 2}, t.vertices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh placed = place_mesh(std::span(&t, 1), c.m);
        ASSERT_EQ(placed.size(), 1U);
        EXPECT_EQ(placed[0].vertices, c.corners);
        EXPECT_EQ(placed[0].normal, (Vec3{0, 0, 0}));
        // Placed where they lie, the triangles come out the same, bit for bit.
        Mesh in_place{t};
        place_mesh_in_place(in_place, c.m);
        EXPECT_TRUE(fixtures::same_bits(in_place, placed));
    }
    EXPECT_TRUE(place_mesh({}, identity).empty());
    // These checks pick cases by position, so the mirror must stay at index 2 of the table, and a
    // new case needs its index added below.
    EXPECT_TRUE(placement_mirrors(cases[2].m));
    for (const std::size_t i : {0, 1, 3, 4, 5}) EXPECT_FALSE(placement_mirrors(cases[i].m)) << cases[i].name;
}

// Mirroring alone would turn every face over together, and their edges would still pair up. The
// closed check could not show that, so the direction of one normal is tested too.
TEST(PlaceMesh, AMirroredCubeStillFacesOutward) {
    const Mesh placed = place_mesh(fixtures::cube(10), {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const auto stats = measure_mesh(placed);
    ASSERT_TRUE(stats && stats->closed);
    // The bottom face's normal still points down.
    EXPECT_LT(winding_normal(placed[0]).z, 0);
}

// Whether a placement kept a model's keys apart decides whether the placed model is measured again;
// the answer is checked against counting the keys themselves, and against measuring.
TEST(CornerKeysStayApart, AgreesWithCountingTheMovedKeys) {
    // Without its last triangle the cube still has all 8 corners, since each belongs to other
    // faces as well; only its closedness is lost.
    Mesh open = fixtures::cube(20);
    open.pop_back();
    const std::pair<const char*, Mesh> meshes[] = {
        {"cube", fixtures::cube(20)},
        {"open cube", open},
        {"tube", fixtures::ring_prism(12, 10, {0, 3, 10}, 4)},
        {"star", fixtures::ring_prism(40, 30, {0, 0.01F, 5}, 0, 20)},
    };
    // The angle is in radians. The placement built from it also scales by 1.5, so coordinates are
    // rounded to new floats.
    const double turn = 0.6, c = std::cos(turn), s = std::sin(turn);
    struct Placement {
        const char* name;
        PlacementMatrix m;
    };
    // Flattening by 2e-6 brings the cube's sides x = 0 and x = 20 to 0.00004 mm apart. The
    // mirrored variant does the same with corners 1 and 2 swapped, and "flat in z" puts the top
    // corners exactly on the bottom ones, 8 positions becoming 4.
    const Placement placements[] = {
        {"identity", identity},
        {"moved", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3.7, -2, 0.5, 1}},
        {"mirrored in x", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"turned and scaled", {1.5 * c, 1.5 * s, 0, 0, -1.5 * s, 1.5 * c, 0, 0, 0, 0, 1.5, 0, 0, 0, 0, 1}},
        {"scaled to a hundredth", {0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1}},
        {"flattened in x: corners merge", {2e-6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"mirrored and flattened in x", {-2e-6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"shrunk to nothing", {1e-6, 0, 0, 0, 0, 1e-6, 0, 0, 0, 0, 1e-6, 0, 0, 0, 0, 1}},
        {"flat in z", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    // An independent count that does not use the table of first corners, so it can check the
    // function that does.
    auto distinct_keys = [](const Mesh& m) {
        std::set<CornerKey> keys;
        for (const Triangle& t : m)
            for (const Vec3& v : t.vertices) keys.insert(corner_key(v));
        return keys.size();
    };
    int apart = 0, met = 0;
    for (const auto& [mesh_name, original] : meshes) {
        Mesh model = original;
        // Taken once, before any placement, and used for all of them, because a placement keeps
        // the order of the triangles.
        const std::vector<std::uint32_t> first = first_corner_with_same_key(model);
        snap_corners(model, first);  // as the loader leaves a closed model
        for (const Placement& p : placements) {
            SCOPED_TRACE(std::string(mesh_name) + ", " + p.name);
            const Mesh moved = place_mesh(model, p.m);
            // A mirror swaps corners 1 and 2 of each triangle, so the function must be told of it
            // to match the moved corners with entries made before the swap.
            const bool kept = corner_keys_stay_apart(moved, first, placement_mirrors(p.m));
            // Corners of one key were snapped to one position, so they move together and cannot
            // part. The count can therefore only stay or fall, and an equal count means that no
            // two keys met.
            EXPECT_EQ(kept, distinct_keys(moved) == distinct_keys(model));
            // Closedness is compared only when the keys stayed apart. Once keys merge, edges may
            // join or vanish, and the old answer need not hold.
            if (kept) {
                EXPECT_EQ(measure_mesh(moved)->closed, measure_mesh(model)->closed);
            }
            ++(kept ? apart : met);
        }
    }
    // Both answers occur.
    EXPECT_GT(apart, 0);
    EXPECT_GT(met, 0);
}

}  // namespace
}  // namespace quorvex::mesh
