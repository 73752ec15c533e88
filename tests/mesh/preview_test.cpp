// The mesh preview rasteriser: the worked colours of the fixed camera and light, the 2×2 box
// filter, winding shown in the contrasting tone on closed cubes, the counts and bounds, and the
// refusals.
#include <array>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "mesh/preview.h"
#include "testing/mesh_fixtures.h"

namespace quorvex::mesh {
namespace {
using fixtures::cube;
using fixtures::tri;
using Rgb = std::array<int, 3>;

Rgb pixel(const MeshPreview& p, std::size_t x, std::size_t y) {
    const std::size_t at = (y * p.width_px + x) * 3;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2]};
}

std::set<Rgb> colours(const MeshPreview& p) {
    std::set<Rgb> out;
    for (std::size_t y = 0; y < p.height_px; ++y) {
        for (std::size_t x = 0; x < p.width_px; ++x) out.insert(pixel(p, x, y));
    }
    return out;
}

constexpr Rgb background{22, 24, 28};

// A triangle whose normal is (nearly) the light's direction: lit fully, (214, 219, 226).
Mesh facing_the_light(float size) {
    const double lx = 0.7466858839426793, ly = -0.027229029088425793, lz = 0.6646192674724689;
    const double ax = ly, ay = -lx, az = 0;                                               // L × z
    const double bx = ly * az - lz * ay, by = lz * ax - lx * az, bz = lx * ay - ly * ax;  // L × a
    return {
        tri({0, 0, 0}, {static_cast<float>(size * ax), static_cast<float>(size * ay), 0},
            {static_cast<float>(size * bx), static_cast<float>(size * by), static_cast<float>(size * bz)})};
}

TEST(MeshPreview, WorkedTrianglesAndTheirColours) {
    struct Case {
        const char* what;
        Mesh mesh;
        std::uint32_t size;
        Rgb colour;
    };
    const Case cases[] = {
        {"facing the camera", {tri({0, 0, 0}, {10, 0, 0}, {0, 10, 0})}, 64, {162, 166, 171}},
        {"wound away from the camera", {tri({0, 0, 0}, {0, 10, 0}, {10, 0, 0})}, 64, {143, 96, 73}},
        {"facing the camera, turned from the light",
         {tri({0, 0, 0}, {0, 0, 10}, {10, 0, 0})},
         64,
         {60, 61, 63}},
        {"wound away, turned from the light", {tri({0, 0, 0}, {10, 0, 0}, {0, 0, 10})}, 64, {53, 35, 27}},
        {"facing the light", facing_the_light(10), 256, {214, 219, 226}},
    };
    for (const Case& c : cases) {
        const auto preview = render_mesh_preview(c.mesh, c.size);
        ASSERT_TRUE(preview) << c.what << ": " << preview.error().message();
        EXPECT_EQ(preview->width_px, c.size) << c.what;
        EXPECT_EQ(preview->height_px, c.size) << c.what;
        ASSERT_EQ(preview->pixels.size(), std::size_t{c.size} * c.size * 3) << c.what;
        EXPECT_EQ(preview->triangles_drawn, 1U) << c.what;
        EXPECT_EQ(preview->degenerate_skipped, 0U) << c.what;
        // Every pixel is the 2×2 average, rounded, of k canvas pixels of the colour and 4 − k of
        // the background; the fully covered ones are the colour itself.
        std::set<Rgb> allowed;
        for (int k = 0; k <= 4; ++k) {
            Rgb mixed{};
            for (std::size_t ch = 0; ch < 3; ++ch)
                mixed[ch] = (background[ch] * (4 - k) + c.colour[ch] * k + 2) / 4;
            allowed.insert(mixed);
        }
        const std::set<Rgb> seen = colours(*preview);
        EXPECT_TRUE(seen.contains(c.colour)) << c.what;
        EXPECT_TRUE(seen.contains(background)) << c.what;
        for (const Rgb& rgb : seen)
            EXPECT_TRUE(allowed.contains(rgb)) << c.what << ": " << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
    // The half-covered pixel of the fully lit tone.
    EXPECT_TRUE(colours(*render_mesh_preview(facing_the_light(10), 256)).contains(Rgb{118, 122, 127}));

    const auto first = render_mesh_preview(cases[0].mesh, 64);
    EXPECT_EQ(first->min_mm, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(first->max_mm, (std::array<double, 3>{10, 10, 0}));
    EXPECT_EQ(first->size_mm, (std::array<double, 3>{10, 10, 0}));
}

// Where a point of the mesh lands in the picture, by the same fixed view and fit.
std::pair<std::size_t, std::size_t> picture_position(const Mesh& mesh, const MeshPreview& p, Vec3 point) {
    const double r[3] = {-0.573576436351046, 0.8191520442889918, 0};
    const double u[3] = {-0.34618861305875415, -0.242403876506104, 0.9063077870366499};
    auto dot = [](const double* a, const Vec3& v) { return a[0] * v.x + a[1] * v.y + a[2] * v.z; };
    double h_min = 1e300, h_max = -1e300, v_min = 1e300, v_max = -1e300;
    for (const Triangle& t : mesh) {
        for (const Vec3& c : t.vertices) {
            h_min = std::min(h_min, dot(r, c));
            h_max = std::max(h_max, dot(r, c));
            v_min = std::min(v_min, dot(u, c));
            v_max = std::max(v_max, dot(u, c));
        }
    }
    const double k = p.scale_px_per_mm, half = p.width_px / 2.0;
    return {static_cast<std::size_t>((dot(r, point) - (h_min + h_max) / 2) * k + half),
            static_cast<std::size_t>(half - (dot(u, point) - (v_min + v_max) / 2) * k)};
}

bool contrasting(const Rgb& c) {
    return c[0] > c[1];
}  // the away tone is red over green, the light one not

TEST(MeshPreview, WindingShowsOnClosedCubes) {
    const Mesh outward = cube(20);
    const Mesh inside_out = fixtures::turned_inside_out(cube(20));
    Mesh top_reversed = cube(20);
    for (std::size_t i : {2, 3})
        std::swap(top_reversed[i].vertices[1], top_reversed[i].vertices[2]);  // the face z = 20
    struct Case {
        const char* what;
        const Mesh& mesh;
        bool top_contrasting, side_contrasting;  // the face z = 20, the face x = 20
    };
    const Case cases[] = {
        {"wound outward", outward, false, false},
        {"inside out", inside_out, true, true},
        {"the top face reversed", top_reversed, true, false},
    };
    for (const Case& c : cases) {
        const auto preview = render_mesh_preview(c.mesh, 256);
        ASSERT_TRUE(preview) << c.what;
        EXPECT_EQ(preview->triangles_drawn, 12U) << c.what;
        const auto [tx, ty] = picture_position(c.mesh, *preview, Vec3{10, 10, 20});
        const auto [sx, sy] = picture_position(c.mesh, *preview, Vec3{20, 10, 10});
        EXPECT_EQ(contrasting(pixel(*preview, tx, ty)), c.top_contrasting) << c.what;
        EXPECT_EQ(contrasting(pixel(*preview, sx, sy)), c.side_contrasting) << c.what;
        EXPECT_NE(pixel(*preview, tx, ty), background) << c.what;
    }
}

TEST(MeshPreview, CountsBoundsAndRefusals) {
    // Repeated and collinear corners are counted as zero-area; alone, they leave the background.
    const Mesh degenerate{tri({0, 0, 0}, {0, 0, 0}, {5, 5, 5}), tri({0, 0, 0}, {1, 1, 1}, {2, 2, 2})};
    const auto skipped = render_mesh_preview(degenerate, 64);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->degenerate_skipped, 2U);
    EXPECT_EQ(skipped->triangles_drawn, 0U);
    EXPECT_EQ(colours(*skipped), std::set<Rgb>{background});

    // A flat plate is drawn: the elevation gives it height on screen.
    const Mesh plate{tri({0, 0, 0}, {10, 0, 0}, {10, 10, 0}), tri({0, 0, 0}, {10, 10, 0}, {0, 10, 0})};
    const auto flat = render_mesh_preview(plate, 128);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->triangles_drawn, 2U);

    // Scale follows the size; the sizes are exact.
    const auto large = render_mesh_preview(cube(20), 1024);
    const auto half = render_mesh_preview(cube(20), 512);
    ASSERT_TRUE(large && half);
    EXPECT_EQ(large->scale_px_per_mm, 2 * half->scale_px_per_mm);
    EXPECT_EQ(large->pixels.size(), 1024U * 1024 * 3);

    // Coordinates spanning the float range are drawn, none converted past the canvas.
    const Mesh huge{tri({-3e38F, -3e38F, -3e38F}, {3e38F, 3e38F, 3e38F}, {3e38F, -3e38F, 0}),
                    tri({0, 0, 0}, {1e-30F, 0, 0}, {0, 0, 1e-30F})};
    const auto wide = render_mesh_preview(huge, 64);
    ASSERT_TRUE(wide) << wide.error().message();
    EXPECT_EQ(wide->triangles_drawn, 1U);

    const std::string same_point =
        "Invalid input: Every vertex in this mesh projects to the same point, so there is no picture to "
        "draw. The mesh report still describes it.";
    struct Refusal {
        const char* what;
        Mesh mesh;
        std::string message;
    };
    Mesh over_cap(max_preview_triangles + 1, tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const Refusal refusals[] = {
        {"no triangles", {}, "Invalid input: This mesh has no triangles, so there is nothing to draw."},
        {"every corner one point",
         {tri({3, 4, 5}, {3, 4, 5}, {3, 4, 5}), tri({3, 4, 5}, {3, 4, 5}, {3, 4, 5})},
         same_point},
        {"past the cap", std::move(over_cap),
         "Invalid input: This mesh has 2000001 triangles, past the 2000000-triangle cap on preview work, so "
         "NO PREVIEW WAS DRAWN. Drawing a capped subset was rejected deliberately: it would be a believable "
         "shaded picture of an object with holes the real file does not have. The mesh report has the "
         "measurements; only the picture is refused."},
    };
    for (const Refusal& c : refusals) {
        const auto refused = render_mesh_preview(c.mesh, 64);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().message(), c.message) << c.what;
    }
    // Exactly the cap is drawn: small triangles on a 2000 × 1000 grid.
    Mesh at_cap;
    at_cap.reserve(max_preview_triangles);
    for (int i = 0; i < 2000; ++i) {
        for (int j = 0; j < 1000; ++j) {
            const auto x = static_cast<float>(i), y = static_cast<float>(j);
            at_cap.push_back(tri({x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}));
        }
    }
    const auto drawn = render_mesh_preview(at_cap, 64);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->degenerate_skipped, 0U);
    EXPECT_GT(drawn->triangles_drawn, 0U);
}

}  // namespace
}  // namespace quorvex::mesh
