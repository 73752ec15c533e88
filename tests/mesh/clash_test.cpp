// The contact tests of two triangles: a table of pairs with the expected answer, one row per
// branch of the test (shared corners, slivers, the plane tests, the fold, the in-plane overlap).
#include <gtest/gtest.h>

#include "mesh/geometry.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {

// Two rows of the table spell out half and twice this value, 0.0000005 and 0.000002, as corner
// positions. Changing it means changing those rows, or they no longer sit on either side of the
// limit.
constexpr double t = 0.000001;

using fixtures::tri;

// The triangle under test in most rows: a right triangle in z = 0.
const Triangle base = tri({0, 0, 0}, {10, 0, 0}, {0, 10, 0});

// A clash means that the triangles pass through each other or overlap in their plane. Touching is
// not one: a shared edge or corner, or an edge that ends on the surface, expects false.
struct ClashCase {
    const char* name;
    Triangle a;
    Triangle b;
    bool clash;
};

TEST(TrianglesClash, AnswersEachCaseOfTheTable) {
    // Thin triangles are left out by height: 0.0005 and 0.0009 expect false even when identical or
    // piercing, while 0.01 expects true.
    const ClashCase cases[] = {
        {"identical", base, base, true},
        {"identical, other winding", base, tri({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), true},
        {"identical, corners rotated", base, tri({10, 0, 0}, {0, 10, 0}, {0, 0, 0}), true},
        {"identical slivers", tri({0, 0, 0}, {10, 0, 0}, {5, 0.0005F, 0}),
         tri({0, 0, 0}, {10, 0, 0}, {5, 0.0005F, 0}), false},
        {"shared edge at an angle", base, tri({0, 0, 0}, {10, 0, 0}, {0, 0, 10}), false},
        {"shared edge, flat on opposite sides", base, tri({0, 0, 0}, {10, 0, 0}, {0, -10, 0}), false},
        {"shared edge, folded onto the same side", base, tri({10, 0, 0}, {0, 0, 0}, {5, 5, 0}), true},
        {"0.0009 mm sliver piercing", base, tri({2, 2, -5}, {2, 2, 5}, {2.0009F, 2, 0}), false},
        {"0.01 mm thin triangle piercing", base, tri({2, 2, -5}, {2, 2, 5}, {2.01F, 2, 0}), true},
        {"edge through the inside", base, tri({2, 2, -5}, {2, 2, 5}, {-3, 2, 5}), true},
        {"edge through the inside, tested the other way", tri({2, 2, -5}, {2, 2, 5}, {-3, 2, 5}), base, true},
        // Crossings of a 1000 mm triangle at y = 0.00005 (barycentric 5e-8) and y = 0.001 (1e-6).
        {"crossing within 1e-7 of the border", tri({0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}),
         tri({5, 0.00005F, -5}, {5, 0.00005F, 5}, {10, 0.00005F, 5}), false},
        {"crossing just past 1e-7 of the border", tri({0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}),
         tri({5, 0.001F, -5}, {5, 0.001F, 5}, {10, 0.001F, 5}), true},
        {"edge ending on the triangle", base, tri({2, 2, 0}, {2, 2, 5}, {3, 3, 5}), false},
        {"parallel plane above", base, tri({0, 0, 1}, {10, 0, 1}, {0, 10, 1}), false},
        {"one shared corner, apart in the plane", base, tri({0, 0, 0}, {-10, 0, 0}, {0, -10, 0}), false},
        {"a corner t/2 inside in the plane", base, tri({0.0000005F, 0.0000005F, 0}, {-10, 0, 0}, {0, -10, 0}),
         false},
        {"a corner 2t inside in the plane", base, tri({0.000002F, 0.000002F, 0}, {-10, 0, 0}, {0, -10, 0}),
         true},
        {"six-pointed star", tri({0, 10, 0}, {-8.66F, -5, 0}, {8.66F, -5, 0}),
         tri({0, -10, 0}, {8.66F, 5, 0}, {-8.66F, 5, 0}), true},
        {"coplanar and far apart", base, tri({20, 20, 0}, {30, 20, 0}, {20, 30, 0}), false},
        {"all corners in one point", base, tri({1, 1, 0}, {1, 1, 0}, {1, 1, 0}), false},
    };
    for (const ClashCase& c : cases) {
        // Each row is tested in the order given only, so a pair that should be checked both ways
        // needs a second row with the triangles swapped.
        EXPECT_EQ(triangles_clash(c.a, c.b, t), c.clash) << c.name;
    }
}

TEST(TriangleHeight, IsTwiceTheAreaOverTheLongestSide) {
    // Sides 3, 4 and 5: twice the area is 12, and 12 / 5 = 2.4.
    EXPECT_DOUBLE_EQ(triangle_height({0, 0, 0}, {4, 0, 0}, {0, 3, 0}), 2.4);
    // With all corners in one point the longest side is 0. The result must be 0 and not the NaN of
    // 0 / 0, which would fail this comparison.
    EXPECT_EQ(triangle_height({1, 2, 3}, {1, 2, 3}, {1, 2, 3}), 0);
    // Corners on one line have a longest side of 2 but no area, so the height is exactly 0.
    EXPECT_EQ(triangle_height({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), 0);
}

}  // namespace
}  // namespace quorvex::mesh
