// Placing a model on the plate: the matrix applied in 64 bits, mirrors keeping faces outward.
#include <gtest/gtest.h>

#include "mesh/placement.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {

constexpr PlacementMatrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(PlaceMesh, MatricesByCase) {
    const Triangle t{{Vec3{0.1F, 0.2F, 0.3F}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, Vec3{7, 7, 7}};
    struct Case {
        const char* name;
        PlacementMatrix m;
        std::array<Vec3, 3> corners;
    };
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
    }
    EXPECT_TRUE(place_mesh({}, identity).empty());
}

TEST(PlaceMesh, AMirroredCubeStillFacesOutward) {
    const Mesh placed = place_mesh(fixtures::cube(10), {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const auto stats = measure_mesh(placed);
    ASSERT_TRUE(stats && stats->closed);
    // The bottom face's normal still points down.
    EXPECT_LT(winding_normal(placed[0]).z, 0);
}

}  // namespace
}  // namespace quorvex::mesh
