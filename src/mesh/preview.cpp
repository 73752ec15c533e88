/*
 * Draws a mesh as a flat-shaded picture without a depth buffer: triangles are sorted by depth and
 * painted from farthest to nearest, so later ones cover earlier ones. A first pass over the
 * corners gathers the model bounds, the bounds in the view and the sort keys. The view bounds then
 * fix one scale and centre for the whole picture. Painting happens on a canvas of twice the size
 * each way, which is averaged down at the end to smooth the edges.
 */
#include "mesh/preview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace quorvex::mesh {
namespace {

// The 64-bit counterpart of `Vec3`, so projections and cross products are not rounded to 32 bits.
struct D3 {
    double x, y, z;
};
double dot(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 widened(const Vec3& v) {
    return {double{v.x}, double{v.y}, double{v.z}};
}

// The picture's axes, the direction towards the camera and the light, in model space.
constexpr D3 right{-0.573576436351046, 0.8191520442889918, 0};
// The three view axes are unit length and at right angles, with `right` × `up` = `towards_camera`.
// Changing one alone would skew the picture or break the depth order.
constexpr D3 up{-0.34618861305875415, -0.242403876506104, 0.9063077870366499};
constexpr D3 towards_camera{0.7424038765061041, 0.5198367907256845, 0.42261826174069944};
constexpr D3 light{0.7466858839426793, -0.027229029088425793, 0.6646192674724689};

constexpr std::array<std::uint8_t, 3> background{22, 24, 28};
constexpr std::array<double, 3> facing_base{214, 219, 226};
constexpr std::array<double, 3> away_base{188, 126, 96};
// `ambient` and `diffuse` add up to 1, so a face turned straight to the light shows its base
// colour and one turned from it 28 % of that.
constexpr double ambient = 0.28;
constexpr double diffuse = 0.72;
constexpr double fill = 0.88;

// The bits of a double as an unsigned key in IEEE total order, so depths sort as integers.
std::uint64_t total_order_key(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    // A negative number has all its bits flipped, so a larger magnitude gives a smaller key; a
    // positive one gets the top bit and lands above all negatives. The top 16 bits of -2, -1 and 1
    // become 3FFF, 400F and BFF0 in hex.
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint8_t channel(double base, double intensity) {
    const double v = std::round(std::min(255.0, base * intensity));
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

Result<MeshPreview> render_mesh_preview(std::span<const Triangle> triangles, std::uint32_t size) {
    if (triangles.empty()) {
        return tl::unexpected(
            AppError::invalid_input("This mesh has no triangles, so there is nothing to draw."));
    }
    if (triangles.size() > max_preview_triangles) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("This mesh has {} triangles, past the {}-triangle cap on preview work, so NO PREVIEW "
                        "WAS DRAWN. Drawing a capped subset was rejected deliberately: it would be a "
                        "believable shaded picture of an object with holes the real file does not have. The "
                        "mesh report has the measurements; only the picture is refused.",
                        triangles.size(), max_preview_triangles)));
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    MeshPreview out;
    out.min_mm = {inf, inf, inf};
    out.max_mm = {-inf, -inf, -inf};
    double h_min = inf, h_max = -inf, v_min = inf, v_max = -inf;
    // One pass: model bounds, view bounds and each triangle's depth.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        double depth = 0;
        for (const Vec3& corner : triangles[i].vertices) {
            const D3 p = widened(corner);
            const std::array<double, 3> c{p.x, p.y, p.z};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                out.min_mm[axis] = std::min(out.min_mm[axis], c[axis]);
                out.max_mm[axis] = std::max(out.max_mm[axis], c[axis]);
            }
            const double h = dot(right, p), v = dot(up, p);
            h_min = std::min(h_min, h);
            h_max = std::max(h_max, h);
            v_min = std::min(v_min, v);
            v_max = std::max(v_max, v);
            depth += dot(towards_camera, p);
        }
        // The mean of the three corner depths along the camera axis stands for the whole triangle;
        // larger means nearer.
        order[i] = {total_order_key(depth / 3), static_cast<std::uint32_t>(i)};
    }
    for (std::size_t axis = 0; axis < 3; ++axis) out.size_mm[axis] = out.max_mm[axis] - out.min_mm[axis];
    const double eh = h_max - h_min, ev = v_max - v_min;
    // An infinite extent is refused here too, as no scale could fit it. One zero extent is
    // allowed, because the other still sets the scale.
    if (!std::isfinite(eh) || !std::isfinite(ev) || (eh <= 0 && ev <= 0)) {
        return tl::unexpected(
            AppError::invalid_input("Every vertex in this mesh projects to the same point, so there is no "
                                    "picture to draw. The mesh report still describes it."));
    }
    const std::size_t side = 2 * std::size_t{size};
    const double s = static_cast<double>(side);
    // The tighter direction decides the scale. For `size` 100 the canvas side is 200; a view 50 mm
    // wide and 20 mm high allows 3.52 and 8.8 canvas pixels per millimetre, so `k` is 3.52.
    double k = inf;
    if (eh > 0) k = std::min(k, fill * s / eh);
    if (ev > 0) k = std::min(k, fill * s / ev);
    const double ch = (h_max + h_min) / 2, cv = (v_max + v_min) / 2;

    // Ascending keys put the farthest triangle first. Equal depths fall back to the index, so the
    // picture does not depend on how the sort treats ties.
    std::sort(order.begin(), order.end());
    std::vector<std::uint8_t> canvas(side * side * 3);
    for (std::size_t i = 0; i < side * side; ++i)
        std::copy(background.begin(), background.end(), &canvas[3 * i]);

    for (const auto& [key, index] : order) {
        const Triangle& t = triangles[index];
        const D3 p0 = widened(t.vertices[0]), p1 = widened(t.vertices[1]), p2 = widened(t.vertices[2]);
        const D3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const D3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        // The cross product's length is twice the triangle's area. Leaving the tiny ones out here
        // also keeps the division below from dividing by zero.
        const double length = std::sqrt(dot(n, n));
        if (length <= degenerate_cross_length) {
            ++out.degenerate_skipped;
            continue;
        }
        const D3 unit{n.x / length, n.y / length, n.z / length};
        // Triangles turned away are still painted, in their own base colour. Their normal is
        // flipped for the lighting, so the side that is seen is the side that is lit.
        const bool facing = dot(unit, towards_camera) >= 0;
        const double lambda = facing ? dot(unit, light) : -dot(unit, light);
        const double intensity = ambient + diffuse * std::max(lambda, 0.0);
        const std::array<double, 3>& base = facing ? facing_base : away_base;
        const std::array<std::uint8_t, 3> colour{channel(base[0], intensity), channel(base[1], intensity),
                                                 channel(base[2], intensity)};

        double xs[3], ys[3];
        const D3* corners[3] = {&p0, &p1, &p2};
        for (int c = 0; c < 3; ++c) {
            // The view centre lands in the middle of the canvas. In the 50 mm example the columns
            // run from 12 to 188 of 200. Rows count downwards, so the vertical term is subtracted.
            xs[c] = (dot(right, *corners[c]) - ch) * k + s / 2;
            ys[c] = s / 2 - (dot(up, *corners[c]) - cv) * k;
        }
        // Twice the signed area on the canvas, the same formula as `edge(0, 1, ...)` at corner 2.
        // Its sign tells `covered` which sign means inside. Zero is a triangle seen edge-on, which
        // is counted neither as drawn nor as degenerate.
        const double area = (ys[2] - ys[0]) * (xs[1] - xs[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (area == 0) continue;
        // The box is clamped in floating point, so no coordinate past the canvas is ever
        // converted to an integer.
        const double col_lo = std::max(0.0, std::floor(std::min({xs[0], xs[1], xs[2]})));
        const double col_hi = std::min(s - 1, std::ceil(std::max({xs[0], xs[1], xs[2]})));
        const double row_lo = std::max(0.0, std::floor(std::min({ys[0], ys[1], ys[2]})));
        const double row_hi = std::min(s - 1, std::ceil(std::max({ys[0], ys[1], ys[2]})));
        if (!(col_lo <= col_hi) || !(row_lo <= row_hi)) continue;
        // Both ends are inclusive, and the clamp keeps them at most `side` - 1, the last column
        // and row.
        const auto x0 = static_cast<std::size_t>(col_lo), x1 = static_cast<std::size_t>(col_hi);
        const auto y0 = static_cast<std::size_t>(row_lo), y1 = static_cast<std::size_t>(row_hi);
        auto edge = [&xs, &ys](int from, int to, double px, double py) {
            return (py - ys[from]) * (xs[to] - xs[from]) - (px - xs[from]) * (ys[to] - ys[from]);
        };
        // Zero counts as inside, so a pixel centre exactly on a shared edge is taken by both
        // triangles and keeps the colour of the one painted later.
        auto covered = [&](double px, double py) {
            const double e01 = edge(0, 1, px, py), e12 = edge(1, 2, px, py), e20 = edge(2, 0, px, py);
            return area > 0 ? (e01 >= 0 && e12 >= 0 && e20 >= 0) : (e01 <= 0 && e12 <= 0 && e20 <= 0);
        };
        bool drew = false;
        for (std::size_t y = y0; y <= y1; ++y) {
            // Pixels are tested at their centres, hence the 0.5. A triangle is convex, so once a
            // row's span ends no later pixel can be covered; a row without any leaves `x` past
            // `x1` and the fill loop does not run.
            const double py = static_cast<double>(y) + 0.5;
            // The covered pixels of a row are one span: find its start, fill to its end.
            std::size_t x = x0;
            while (x <= x1 && !covered(static_cast<double>(x) + 0.5, py)) ++x;
            std::uint8_t* row = &canvas[(y * side) * 3];
            for (; x <= x1 && covered(static_cast<double>(x) + 0.5, py); ++x) {
                std::copy(colour.begin(), colour.end(), row + 3 * x);
                drew = true;
            }
        }
        // Counts triangles that coloured at least one canvas pixel, even if nearer ones hide them
        // later. One that slips between pixel centres is not counted.
        if (drew) ++out.triangles_drawn;
    }

    out.width_px = out.height_px = size;
    out.pixels.resize(std::size_t{size} * size * 3);
    for (std::size_t y = 0; y < size; ++y) {
        // Output row y averages canvas rows 2y and 2y + 1; output column x starts at byte 6x, two
        // canvas pixels of three bytes each.
        const std::uint8_t* top = &canvas[(2 * y * side) * 3];
        const std::uint8_t* bottom = top + side * 3;
        std::uint8_t* dst = &out.pixels[y * size * 3];
        for (std::size_t x = 0; x < size; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                const unsigned sum =
                    top[6 * x + c] + top[6 * x + 3 + c] + bottom[6 * x + c] + bottom[6 * x + 3 + c];
                // Adding 2 rounds the quarter to nearest. Three background reds of 22 and one of
                // 214 sum to 280, giving 70.
                dst[3 * x + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    // `k` counts canvas pixels, two for each output pixel, so 3.52 becomes 1.76 per millimetre.
    out.scale_px_per_mm = k / 2;
    return out;
}

}  // namespace quorvex::mesh
