#include "artwork/edit.h"

#include <algorithm>
#include <cmath>

namespace quorvex::artwork {
namespace {

constexpr std::int64_t reach_sq = 256;             // 16 pixels
constexpr double step_drop = 4.0;                  // fall in colour distance per step toward the background
constexpr double band_width = 13.856406460551018;  // 8·√3: a difference of 8 in each channel
constexpr double tiny = 1e-9;
constexpr double min_cosine = 0.97;
constexpr double ray_spread = 0.61;
constexpr int ray_steps = 16;
constexpr int window = 3;
constexpr double headroom = 4.0;
constexpr double full_cover = 0.999999999;

struct Rgb {
    double r, g, b;
};
Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
double dot(Rgb a, Rgb b) { return a.r * b.r + a.g * b.g + a.b * b.b; }
double length(Rgb a) { return std::sqrt(dot(a, a)); }

struct Pass {
    const EdgeUnmixInput& in;
    std::int64_t w, h;

    bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    std::size_t at(std::int64_t x, std::int64_t y) const { return static_cast<std::size_t>(y * w + x); }
    std::uint8_t mask(std::int64_t x, std::int64_t y) const { return in.mask[at(x, y)]; }
    std::uint8_t alpha(std::int64_t x, std::int64_t y) const { return in.rgba[at(x, y) * 4 + 3]; }
    Rgb colour(std::int64_t x, std::int64_t y) const {
        const std::uint8_t* p = &in.rgba[at(x, y) * 4];
        return {double(p[0]), double(p[1]), double(p[2])};
    }
};

std::int64_t round_i(double v) { return static_cast<std::int64_t>(std::round(v)); }

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

EdgeBandResult unmix_edge_band(const EdgeUnmixInput& in, std::uint32_t band, std::uint32_t rows_per_band,
                               std::uint32_t total_rows) {
    EdgeBandResult result;
    const Pass P{in, in.width, in.height};
    const std::uint64_t pixels = std::uint64_t{in.width} * in.height;
    if (in.width == 0 || in.rgba.size() < pixels * 4 || in.mask.size() < pixels || in.offsets.size() < pixels * 2) {
        return result;
    }
    const std::uint64_t total = std::min<std::uint64_t>(total_rows, in.height);
    const std::uint64_t y_begin = std::uint64_t{band} * rows_per_band;
    const std::uint64_t y_end = std::min<std::uint64_t>(y_begin + rows_per_band, total);

    for (std::uint64_t yy = y_begin; yy < y_end; ++yy) {
        const auto y = static_cast<std::int64_t>(yy);
        for (std::int64_t x = 0; x < P.w; ++x) {
            const std::size_t idx = P.at(x, y);
            if (in.mask[idx] != 0) continue;
            const std::int64_t dx = in.offsets[idx * 2], dy = in.offsets[idx * 2 + 1];
            if (dx == -128) continue;
            const std::int64_t d2 = dx * dx + dy * dy;
            if (d2 == 0 || d2 > reach_sq) continue;
            const double a_px = in.rgba[idx * 4 + 3];
            if (a_px == 0) continue;

            // Background estimate: mean of the true background pixels around the nearest one.
            const std::int64_t bx = x + dx, by = y + dy;
            double sum_r = 0, sum_g = 0, sum_b = 0;
            int count = 0;
            for (std::int64_t yy2 = std::max<std::int64_t>(0, by - 1); yy2 <= std::min(P.h - 1, by + 1); ++yy2) {
                for (std::int64_t xx2 = std::max<std::int64_t>(0, bx - 1); xx2 <= std::min(P.w - 1, bx + 1); ++xx2) {
                    if (P.mask(xx2, yy2) != 1) continue;
                    const Rgb c = P.colour(xx2, yy2);
                    sum_r += c.r;
                    sum_g += c.g;
                    sum_b += c.b;
                    ++count;
                }
            }
            if (count == 0) continue;
            const Rgb bg{sum_r / count, sum_g / count, sum_b / count};
            const Rgb C = P.colour(x, y);
            const Rgb D = C - bg;
            const double dist = length(D);
            if (dist < tiny) continue;
            const double norm = std::sqrt(double(d2));
            const double ux = dx / norm, uy = dy / norm;
            const double T = dist - band_width, T2 = dist + band_width;

            // Transition test: colour must fall steadily toward the background.
            bool passed = false, skip = false;
            double prev = dist;
            for (int k = 1; k <= 3 && !passed && !skip; ++k) {
                const std::int64_t px = round_i(x + k * ux), py = round_i(y + k * uy);
                if (!P.inside(px, py)) {
                    skip = true;
                } else if (P.mask(px, py) != 0) {
                    passed = true;
                } else {
                    const double dk = length(P.colour(px, py) - bg);
                    if (dk > prev - step_drop) {
                        skip = true;
                    } else if (dk <= T) {
                        passed = true;
                    }
                    prev = dk;
                }
            }
            if (!passed) continue;

            // Reference search along three rays away from the background.
            bool found = false, near_opaque = false;
            double m = 0;
            const double theta = std::atan2(-uy, -ux);
            for (const double phi : {theta, theta + ray_spread, theta - ray_spread}) {
                const double cx = std::cos(phi), cy = std::sin(phi);
                double ray_prev = dist;
                int plateau = 0;
                for (int i = 1; i <= ray_steps; ++i) {
                    const std::int64_t qx = round_i(x + i * cx), qy = round_i(y + i * cy);
                    if (!P.inside(qx, qy) || P.mask(qx, qy) != 0) break;
                    const Rgb F = P.colour(qx, qy) - bg;
                    const double dF = length(F);
                    if (dF < T) break;
                    if (dF > tiny) {
                        const double proj = dot(F, D);
                        if (proj / (dist * dF) < min_cosine) break;
                        if (P.alpha(qx, qy) == 255) {
                            if (dF >= T2) {
                                const double a = proj / (dF * dF);
                                m = found ? std::min(m, a) : a;
                                found = true;
                            } else {
                                near_opaque = true;
                            }
                        }
                    }
                    if (std::fabs(dF - ray_prev) < band_width) {
                        if (plateau >= 2) break;
                        ++plateau;
                    } else {
                        plateau = 0;
                    }
                    ray_prev = dF;
                }
            }

            // Neighbourhood search for a purer reference in plain sight.
            for (std::int64_t qy = std::max<std::int64_t>(0, y - window); qy <= std::min(P.h - 1, y + window); ++qy) {
                for (std::int64_t qx = std::max<std::int64_t>(0, x - window); qx <= std::min(P.w - 1, x + window);
                     ++qx) {
                    if (P.mask(qx, qy) != 0 || P.alpha(qx, qy) != 255) continue;
                    const Rgb Q = P.colour(qx, qy) - bg;
                    const double dq = length(Q);
                    if (dq < T2) continue;
                    const double proj = dot(Q, D);
                    if (proj / (dist * dq) < min_cosine) continue;
                    const double a = proj / (dq * dq);
                    if (found && !(a < m)) continue;
                    const std::int64_t L = std::max(std::llabs(qx - x), std::llabs(qy - y));
                    bool clear = true;
                    for (std::int64_t s = 1; s < L && clear; ++s) {
                        const double f = double(s) / double(L);
                        const std::int64_t sx = round_i(x + f * double(qx - x));
                        const std::int64_t sy = round_i(y + f * double(qy - y));
                        if (P.inside(sx, sy) && P.mask(sx, sy) != 0) clear = false;
                    }
                    if (!clear) continue;
                    m = a;
                    found = true;
                }
            }
            if (!found) {
                if (!near_opaque) ++result.unresolved;
                continue;
            }

            // The pixel cannot be less covered than its distance from the background needs.
            const double Dc[3] = {D.r, D.g, D.b};
            const double Bc[3] = {bg.r, bg.g, bg.b};
            double alpha_low = 0;
            for (int c = 0; c < 3; ++c) {
                const double room = Dc[c] < 0 ? Bc[c] : 255.0 - Bc[c];
                alpha_low = std::max(alpha_low, std::fabs(Dc[c]) / (room + headroom));
            }
            const double alpha = std::min(1.0, std::max(m, alpha_low));
            if (alpha <= 0 || alpha >= full_cover) continue;

            EdgeChange change;
            change.index = idx;
            for (int c = 0; c < 3; ++c) change.rgba[c] = clamp_byte(Bc[c] + Dc[c] / alpha);
            change.rgba[3] = clamp_byte(a_px * alpha);
            result.changes.push_back(change);
        }
    }
    return result;
}

}  // namespace quorvex::artwork
