/*
 * Makes the background of an RGBA picture transparent in place, tidies its edges and reports the
 * rectangle kept. apply_artwork_ops runs the optional steps in a fixed order, each on the pixels
 * the one before left. Removal follows a BackgroundModel: a colour, two distance thresholds and
 * possibly a region. With unmixing, edge pixels are also split into a foreground colour and an
 * alpha, measured before the removal and applied after it. Where work is cut into bands on
 * threads, a band writes only its own pixels and reads others only from data nobody is writing.
 */
#include "artwork/edit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "base/real_text.h"
#include "base/text.h"

namespace quorvex::artwork {
namespace {

constexpr std::int64_t reach_sq = 256;             // 16 pixels
constexpr double step_drop = 4.0;                  // fall in colour distance per step toward the background
constexpr double band_width = 13.856406460551018;  // 8·√3: a difference of 8 in each channel
constexpr double tiny = 1e-9;
// The next two are about direction: a cosine of 0.97 lets a reference colour lean about 14 degrees
// from the pixel's own difference, and ray_spread, added to an atan2 angle, turns the side rays by
// about 35 degrees.
constexpr double min_cosine = 0.97;
constexpr double ray_spread = 0.61;
constexpr int ray_steps = 16;
constexpr int window = 3;
// How far a recovered channel may overshoot 0..255 before unmixed_colour raises the alpha; the
// final clamp cuts that rest off. It also keeps the divisor there above zero.
constexpr double headroom = 4.0;
constexpr double full_cover = 0.999999999;

using unmix::Rgb;
Rgb operator-(Rgb a, Rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
double dot(Rgb a, Rgb b) {
    return a.r * b.r + a.g * b.g + a.b * b.b;
}
double length(Rgb a) {
    return std::sqrt(dot(a, a));
}

// A view of the input with signed coordinates, so that a step left of or above the picture shows
// up as negative. Only inside() tests bounds; the other accessors need a position that has passed
// it or comes from clipped loops. It holds a reference and must not outlive the input.
struct Pass {
    const EdgeUnmixInput& in;
    std::int64_t w, h;

    explicit Pass(const EdgeUnmixInput& input) : in(input), w(input.width), h(input.height) {}
    bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    std::size_t at(std::int64_t x, std::int64_t y) const { return static_cast<std::size_t>(y * w + x); }
    std::uint8_t mask(std::int64_t x, std::int64_t y) const { return in.mask[at(x, y)]; }
    std::uint8_t alpha(std::int64_t x, std::int64_t y) const { return in.rgba[at(x, y) * 4 + 3]; }
    Rgb colour(std::int64_t x, std::int64_t y) const {
        const std::uint8_t* p = &in.rgba[at(x, y) * 4];
        return {double(p[0]), double(p[1]), double(p[2])};
    }
};

std::int64_t round_i(double v) {
    return static_cast<std::int64_t>(std::round(v));
}

std::uint8_t clamp_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

namespace unmix {

// Averages the masked pixels in the 3 x 3 block around (bx, by), clipped to the picture, which
// evens out noise in a single background pixel. Without a masked pixel there the result is empty,
// and unmix_band skips the edge pixel.
std::optional<Rgb> background_estimate(const EdgeUnmixInput& in, std::int64_t bx, std::int64_t by) {
    const Pass P(in);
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
    if (count == 0) return std::nullopt;
    return Rgb{sum_r / count, sum_g / count, sum_b / count};
}

// Walks up to three pixels toward the background. Reaching a masked pixel, or a distance at least
// band_width below the start, passes; leaving the picture, falling by less than step_drop in a
// step, or three steps without a decision fails. From 60 the goal is about 46.1: distances 50 and
// 44 pass, while 50 and 47 fail because 47 is above 50 - 4.
bool falls_toward_background(const EdgeUnmixInput& in, const Ray& ray) {
    const Pass P(in);
    const double T = ray.dist - band_width;
    bool passed = false, skip = false;
    double prev = ray.dist;
    for (int k = 1; k <= 3 && !passed && !skip; ++k) {
        const std::int64_t px = round_i(double(ray.x) + k * ray.ux), py = round_i(double(ray.y) + k * ray.uy);
        if (!P.inside(px, py)) {
            skip = true;
        } else if (P.mask(px, py) != 0) {
            passed = true;
        } else {
            const double dk = length(P.colour(px, py) - ray.bg);
            if (dk > prev - step_drop) {
                skip = true;
            } else if (dk <= T) {
                passed = true;
            }
            prev = dk;
        }
    }
    return passed;
}

// Looks the other way, into the foreground, for an opaque pixel clearly farther from the
// background colour than this one but in nearly the same colour direction. Three rays are walked:
// straight away from the background and turned to either side. A ray ends at the picture's edge, a
// masked pixel, a colour closer to the background than T, or a change of direction. The lowest
// coverage found on the three rays is kept.
Reference ray_reference(const EdgeUnmixInput& in, const Ray& ray) {
    const Pass P(in);
    const double T = ray.dist - band_width, T2 = ray.dist + band_width;
    Reference ref;
    const double theta = std::atan2(-ray.uy, -ray.ux);
    for (const double phi : {theta, theta + ray_spread, theta - ray_spread}) {
        const double cx = std::cos(phi), cy = std::sin(phi);
        double ray_prev = ray.dist;
        int plateau = 0;
        for (int i = 1; i <= ray_steps; ++i) {
            const std::int64_t qx = round_i(double(ray.x) + i * cx), qy = round_i(double(ray.y) + i * cy);
            if (!P.inside(qx, qy) || P.mask(qx, qy) != 0) break;
            const Rgb F = P.colour(qx, qy) - ray.bg;
            const double dF = length(F);
            if (dF < T) break;
            // T is negative for a pixel close to the background colour, so a zero difference can
            // get this far; the test keeps it out of the divisions below.
            if (dF > tiny) {
                const double proj = dot(F, ray.difference);
                if (proj / (ray.dist * dF) < min_cosine) break;
                if (P.alpha(qx, qy) == 255) {
                    if (dF >= T2) {
                        // The share of the reference's difference present in the pixel. On white,
                        // a grey of 155 differs by -100 in each channel and a black reference by
                        // -255, so a = 76500 / 195075, about 0.39, which is 100 / 255.
                        const double a = proj / (dF * dF);
                        ref.coverage = ref.found ? std::min(ref.coverage, a) : a;
                        ref.found = true;
                    } else {
                        // Opaque but not clearly stronger than the pixel itself: a sign that the
                        // pixel may already have its full colour. unmix_band then does not count
                        // it as unresolved.
                        ref.near_opaque = true;
                    }
                }
            }
            // The third step in a row with hardly any change ends the ray, since the colour has
            // levelled out. The pixel has been weighed as a reference by then, so nothing is lost
            // by stopping after it.
            if (std::fabs(dF - ray_prev) < band_width) {
                if (plateau >= 2) break;
                ++plateau;
            } else {
                plateau = 0;
            }
            ray_prev = dF;
        }
    }
    return ref;
}

// Adds what the three rays may have stepped past: it tries each pixel in the clipped 7 x 7 window
// by the same tests and replaces the reference only with a lower coverage. near_opaque stays as
// the rays left it.
void neighbourhood_reference(const EdgeUnmixInput& in, const Ray& ray, Reference& ref) {
    const Pass P(in);
    const std::int64_t x = ray.x, y = ray.y;
    const double T2 = ray.dist + band_width;
    for (std::int64_t qy = std::max<std::int64_t>(0, y - window); qy <= std::min(P.h - 1, y + window); ++qy) {
        for (std::int64_t qx = std::max<std::int64_t>(0, x - window); qx <= std::min(P.w - 1, x + window);
             ++qx) {
            if (P.mask(qx, qy) != 0 || P.alpha(qx, qy) != 255) continue;
            const Rgb Q = P.colour(qx, qy) - ray.bg;
            const double dq = length(Q);
            if (dq < T2) continue;
            const double proj = dot(Q, ray.difference);
            if (proj / (ray.dist * dq) < min_cosine) continue;
            const double a = proj / (dq * dq);
            if (ref.found && !(a < ref.coverage)) continue;
            // L is the longer of the two axis distances, so sampling L - 1 points visits the
            // pixels in between without gaps. A masked one means the candidate lies across
            // background and may belong to another shape. Direct neighbours have nothing between
            // and pass.
            const std::int64_t L = std::max(std::llabs(qx - x), std::llabs(qy - y));
            bool clear = true;
            for (std::int64_t s = 1; s < L && clear; ++s) {
                const double f = double(s) / double(L);
                const std::int64_t sx = round_i(double(x) + f * double(qx - x));
                const std::int64_t sy = round_i(double(y) + f * double(qy - y));
                if (P.inside(sx, sy) && P.mask(sx, sy) != 0) clear = false;
            }
            if (!clear) continue;
            ref.coverage = a;
            ref.found = true;
        }
    }
}

// Solves pixel = background + alpha x (colour - background) for the colour. Grey 155 on white with
// coverage 100 / 255 gives 255 - 100 / 0.392 = 0, black, and an opaque pixel gets alpha 100; laid
// over white again, it shows 155.
std::optional<std::array<std::uint8_t, 4>> unmixed_colour(Rgb bg, Rgb difference, double coverage,
                                                          double pixel_alpha) {
    const double Dc[3] = {difference.r, difference.g, difference.b};
    const double Bc[3] = {bg.r, bg.g, bg.b};
    double alpha_low = 0;
    for (int c = 0; c < 3; ++c) {
        // The room a channel has in the direction it moves. Alpha must be large enough that the
        // difference divided by it fits this room plus headroom; the neediest channel decides, and
        // it overrides a lower measured coverage.
        const double room = Dc[c] < 0 ? Bc[c] : 255.0 - Bc[c];
        alpha_low = std::max(alpha_low, std::fabs(Dc[c]) / (room + headroom));
    }
    const double alpha = std::min(1.0, std::max(coverage, alpha_low));
    // At full cover the pixel holds no background worth taking out, so it gets no change.
    if (alpha <= 0 || alpha >= full_cover) return std::nullopt;
    std::array<std::uint8_t, 4> out{};
    for (int c = 0; c < 3; ++c) out[c] = clamp_byte(Bc[c] + Dc[c] / alpha);
    out[3] = clamp_byte(pixel_alpha * alpha);
    return out;
}

}  // namespace unmix

// Returns the changes and leaves the picture alone, because later pixels and other bands still
// need the unchanged colours. Buffers too small for the stated size give an empty result, and a
// band starting past the last row simply has no rows.
EdgeBandResult unmix_band(const EdgeUnmixInput& in, std::uint32_t band, std::uint32_t rows_per_band,
                          std::uint32_t total_rows) {
    EdgeBandResult result;
    const Pass P(in);
    const std::uint64_t pixels = std::uint64_t{in.width} * in.height;
    if (in.width == 0 || in.rgba.size() < pixels * 4 || in.mask.size() < pixels ||
        in.offsets.size() < pixels * 2) {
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
            const std::int64_t dx{in.offsets[idx * 2]}, dy{in.offsets[idx * 2 + 1]};
            // A dx of -128 means that no background is in reach. The field may hold longer offsets
            // than are used here: (10, 12) has the squared length 244 and goes on, (12, 12) has
            // 288 and is skipped.
            if (dx == -128) continue;
            const std::int64_t d2 = dx * dx + dy * dy;
            if (d2 == 0 || d2 > reach_sq) continue;
            const double a_px = in.rgba[idx * 4 + 3];
            if (a_px == 0) continue;

            const auto bg = unmix::background_estimate(in, x + dx, y + dy);
            if (!bg) continue;
            const Rgb D = P.colour(x, y) - *bg;
            const double dist = length(D);
            // The reference searches divide by dist, so a pixel equal to its background estimate
            // has to stop here.
            if (dist < tiny) continue;
            const double norm = std::sqrt(double(d2));
            const unmix::Ray ray{x, y, double(dx) / norm, double(dy) / norm, *bg, D, dist};

            if (!unmix::falls_toward_background(in, ray)) continue;
            unmix::Reference ref = unmix::ray_reference(in, ray);
            unmix::neighbourhood_reference(in, ray, ref);
            if (!ref.found) {
                if (!ref.near_opaque) ++result.unresolved;
                continue;
            }
            const auto colour = unmix::unmixed_colour(*bg, D, ref.coverage, a_px);
            if (!colour) continue;
            EdgeChange change;
            change.index = idx;
            for (int c = 0; c < 4; ++c) change.rgba[c] = (*colour)[c];
            result.changes.push_back(change);
        }
    }
    return result;
}

}  // namespace quorvex::artwork

namespace quorvex::artwork {
namespace {

// Must stay below 128: offsets are stored as signed bytes, and -128 is taken as the mark for
// "none".
constexpr int max_field_offset = 48;  // the nearest-background field's reach per axis
constexpr std::uint32_t max_feather_radius = 64;
constexpr int defringe_reach = 3;  // the 7 × 7 block
constexpr std::uint8_t opaque_edge_alpha = 128;

std::uint8_t round_byte(double v) {
    // Clamping leaves NaN as it is, and converting that to an integer is undefined.
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

double distance(const std::uint8_t* p, const std::uint8_t* c) {
    const double dr = double(p[0]) - c[0], dg = double(p[1]) - c[1], db = double(p[2]) - c[2];
    return std::sqrt(dr * dr + dg * dg + db * db);
}

AppError refused(std::string text) {
    return AppError::invalid_input(std::move(text));
}

// The number of bands for `rows` rows: `threads` (0: the processors available), at most the row
// count and max_edit_threads, at least 1.
unsigned band_count(std::uint32_t rows, unsigned threads) {
    // hardware_concurrency may return 0 when the count is not known, hence the floor of 1.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, std::min({threads, max_edit_threads, std::max(rows, 1u)}));
}

// Runs work(band, first, end) for each band of `rows` on its own thread and joins them all. A
// band that throws, or a thread that cannot start, fails the whole call with `what_failed`.
template <typename Work>
void for_each_band(std::uint32_t rows, unsigned threads, const char* what_failed, Work&& work) {
    const unsigned bands = band_count(rows, threads);
    // Rounded up, so the bands cover each row, but the last ones may be short or empty: 5 rows in
    // 4 bands give 0-2, 2-4, 4-5 and 5-5. Work must accept first == end.
    const std::uint32_t per_band = (rows + bands - 1) / bands;
    std::vector<std::exception_ptr> errors(bands);
    std::vector<std::thread> workers;
    bool spawn_failed = false;
    for (unsigned b = 0; b < bands; ++b) {
        const std::uint32_t first = std::min<std::uint64_t>(std::uint64_t{b} * per_band, rows);
        const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t{first} + per_band, rows);
        // An exception leaving a thread's function would end the process, so it is parked in the
        // band's own slot and looked at after the joins. Work and errors are captured by
        // reference, which holds because the threads are joined before this function returns.
        auto run = [&work, &errors, b, first, end] {
            try {
                work(b, first, end);
            } catch (...) {
                errors[b] = std::current_exception();
            }
        };
        if (b + 1 == bands) {
            run();  // the calling thread takes the last band
            break;
        }
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            spawn_failed = true;
            break;
        }
    }
    for (auto& t : workers) t.join();
    // Thrown only after the joins, since destroying a joinable thread ends the process. By then
    // some bands may have changed their pixels, and the caller gets a C++ exception here, not a
    // failed Result.
    if (spawn_failed) throw std::runtime_error("failed to spawn thread");
    for (const auto& e : errors) {
        if (e) throw std::runtime_error(what_failed);
    }
}

// Finds the background colour from the picture's outermost pixels. They are grouped by the top
// four bits of each channel, and the largest group wins if it holds at least 35% of the pixels
// counted; its mean is the answer. With ok false, the returned colour means nothing and error
// holds the reason.
std::array<std::uint8_t, 3> auto_edge_colour_or_error(const image::RgbaRaster& r, AppError& error, bool& ok) {
    struct Bin {
        std::uint64_t count = 0, r = 0, g = 0, b = 0;
    };
    std::vector<Bin> bins(4096);
    std::uint64_t total = 0;
    const auto count = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &r.pixels[(std::size_t{y} * r.width + x) * 4];
        if (p[3] < opaque_edge_alpha) return;
        // Sixteen levels per channel give 4096 groups: (200, 100, 50) becomes 12, 6 and 3 and goes
        // to 12 x 256 + 6 x 16 + 3 = 3171.
        Bin& bin = bins[(p[0] >> 4) * 256 + (p[1] >> 4) * 16 + (p[2] >> 4)];
        ++bin.count;
        bin.r += p[0];
        bin.g += p[1];
        bin.b += p[2];
        ++total;
    };
    if (r.width > 0 && r.height > 0) {
        for (std::uint32_t x = 0; x < r.width; ++x) count(x, 0);
        if (r.height > 1) {
            for (std::uint32_t x = 0; x < r.width; ++x) count(x, r.height - 1);
        }
        // The corners were counted with the top and bottom rows, so the sides leave them out; the
        // height and width tests likewise keep a single row or column from counting twice.
        for (std::uint32_t y = 1; y + 1 < r.height; ++y) {
            count(0, y);
            if (r.width > 1) count(r.width - 1, y);
        }
    }
    ok = false;
    if (total == 0) {
        error = refused(
            "Automatic background detection found no opaque edge pixels. The image may already have a "
            "transparent background.");
        return {};
    }
    std::size_t winner = 0;
    for (std::size_t i = 1; i < bins.size(); ++i) {
        if (bins[i].count >= bins[winner].count) winner = i;  // ties go to the higher index
    }
    const Bin& w = bins[winner];
    if (w.count * 100 < total * 35) {
        error = refused(fmt::format(
            "Automatic background detection found no single dominant edge colour (largest group: {:.0f}% of "
            "opaque edge pixels). Choose a specific colour or turn background removal off.",
            double(w.count) / double(total) * 100.0));
        return {};
    }
    ok = true;
    // Integer division rounded to nearest by adding half the count first. The winner cannot be
    // empty here, because total is above zero.
    const auto mean = [&w](std::uint64_t sum) {
        return static_cast<std::uint8_t>((sum + w.count / 2) / w.count);
    };
    return {mean(w.r), mean(w.g), mean(w.b)};
}

// 4-connected scanline fill over the candidates from the border seeds.
std::vector<std::uint8_t> border_connected_region(const image::RgbaRaster& r, const std::uint8_t* colour,
                                                  double outer) {
    const std::uint32_t w = r.width, h = r.height;
    std::vector<std::uint8_t> region(std::size_t{w} * h, 0);
    if (w == 0 || h == 0) return region;
    // Pixels already filled are no candidates, which is what makes the fill end. Neither are fully
    // transparent ones, so they block its way just as foreground does. The outer threshold is used
    // so that the region takes in the soft edge as well as the clear background.
    const auto candidate = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = std::size_t{y} * w + x;
        const std::uint8_t* p = &r.pixels[i * 4];
        return region[i] == 0 && p[3] != 0 && distance(p, colour) < outer;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    for (std::uint32_t x = 0; x < w; ++x) {
        stack.emplace_back(x, 0);
        stack.emplace_back(x, h - 1);
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        stack.emplace_back(0, y);
        stack.emplace_back(w - 1, y);
    }
    while (!stack.empty()) {
        const auto [sx, sy] = stack.back();
        stack.pop_back();
        // A pixel can be on the stack more than once and may have been filled since it was pushed,
        // so it is tested again.
        if (!candidate(sx, sy)) continue;
        std::uint32_t left = sx, right = sx;
        while (left > 0 && candidate(left - 1, sy)) --left;
        while (right + 1 < w && candidate(right + 1, sy)) ++right;
        std::fill(region.begin() + std::ptrdiff_t(std::size_t{sy} * w + left),
                  region.begin() + std::ptrdiff_t(std::size_t{sy} * w + right + 1), 1);
        for (const int dy : {-1, 1}) {
            if ((dy < 0 && sy == 0) || (dy > 0 && sy + 1 == h)) continue;
            const std::uint32_t ny = sy + dy;
            // Pushes one seed for each run of candidates touching the filled span, not one per
            // pixel; the inner loop jumps to the run's end. The seed's own turn widens it to the
            // whole run, even beyond this span.
            for (std::uint32_t x = left; x <= right; ++x) {
                if (!candidate(x, ny)) continue;
                stack.emplace_back(x, ny);
                while (x + 1 <= right && candidate(x + 1, ny)) ++x;
            }
        }
    }
    return region;
}

// An empty region means that removal is not tied to the border, so each pixel qualifies.
bool removable(const BackgroundModel& m, std::size_t i) {
    return m.region.empty() || m.region[i] == 1;
}

// Two-pass 8-neighbour sweep: per pixel the offset to the nearest core pixel it found, each
// component within ±48; dx -128 where none is in reach.
std::vector<std::int8_t> nearest_background_field(const std::vector<std::uint8_t>& core, std::uint32_t w,
                                                  std::uint32_t h) {
    std::vector<std::int8_t> field(std::size_t{w} * h * 2, 0);
    for (std::size_t i = 0; i < core.size(); ++i) field[i * 2] = core[i] ? 0 : -128;
    const auto propose = [&](std::int64_t x, std::int64_t y, int sx, int sy) {
        if (core[static_cast<std::size_t>(y * w + x)]) return;  // (0, 0) cannot be beaten
        const std::int64_t nx = x + sx, ny = y + sy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
        const std::size_t n = static_cast<std::size_t>(ny * w + nx);
        if (field[n * 2] == -128) return;
        // The neighbour's offset plus the step to that neighbour. If the left pixel holds (-1, 0),
        // this one is offered (-2, 0) and takes it only if it has none yet or its present squared
        // length is above 4.
        const int cx = field[n * 2] + sx, cy = field[n * 2 + 1] + sy;
        if (std::abs(cx) > max_field_offset || std::abs(cy) > max_field_offset) return;
        const std::size_t p = static_cast<std::size_t>(y * w + x);
        const bool none = field[p * 2] == -128;
        const int px{field[p * 2]}, py{field[p * 2 + 1]};
        if (none || cx * cx + cy * cy < px * px + py * py) {
            field[p * 2] = static_cast<std::int8_t>(cx);
            field[p * 2 + 1] = static_cast<std::int8_t>(cy);
        }
    };
    // The order carries the offsets along: going down, a row draws on the finished row above, then
    // on its left and, in the return run, on its right; going up mirrors this. A band could not
    // start before the rows it draws on are done, so this runs on one thread.
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            propose(x, y, -1, -1);
            propose(x, y, 0, -1);
            propose(x, y, 1, -1);
            propose(x, y, -1, 0);
        }
        for (std::int64_t x = std::int64_t{w} - 1; x >= 0; --x) propose(x, y, 1, 0);
    }
    for (std::int64_t y = std::int64_t{h} - 1; y >= 0; --y) {
        for (std::int64_t x = std::int64_t{w} - 1; x >= 0; --x) {
            propose(x, y, 1, 1);
            propose(x, y, 0, 1);
            propose(x, y, -1, 1);
            propose(x, y, 1, 0);
        }
        for (std::int64_t x = 0; x < w; ++x) propose(x, y, -1, 0);
    }
    return field;
}

// The 7 × 7 window sums of one defringe pass: per column the sums over the window's rows of
// alpha × R, G, B and alpha, then a running sum across 7 columns.
// Every sum is exact: 49 × 255 × 255 fits 32 bits.
struct ColumnSums {
    std::vector<std::uint32_t> sums;  // 4 per column
    explicit ColumnSums(std::uint32_t w) : sums(std::size_t{w} * 4, 0) {}
    void add(const std::uint8_t* row, std::uint32_t w) {
        for (std::size_t i = 0; i < std::size_t{w} * 4; i += 4) {
            const std::uint32_t a = row[i + 3];
            sums[i] += a * row[i], sums[i + 1] += a * row[i + 1], sums[i + 2] += a * row[i + 2],
                sums[i + 3] += a;
        }
    }
    // Needs exactly the bytes that add was given for this row; with recoloured pixels instead, the
    // sums would drift from the window's true content.
    void remove(const std::uint8_t* row, std::uint32_t w) {
        for (std::size_t i = 0; i < std::size_t{w} * 4; i += 4) {
            const std::uint32_t a = row[i + 3];
            sums[i] -= a * row[i], sums[i + 1] -= a * row[i + 1], sums[i + 2] -= a * row[i + 2],
                sums[i + 3] -= a;
        }
    }
};

// The rows a band of one defringe pass reads but other bands write: copied before any band starts.
struct Halo {
    std::uint32_t above_first = 0;  // rows [above_first, first) of `above`
    std::vector<std::uint8_t> above;
    std::vector<std::uint8_t> below;  // rows [end, end + 3) clipped
};

Halo copy_halo(const image::RgbaRaster& r, std::uint32_t first, std::uint32_t end) {
    const std::size_t row_bytes = std::size_t{r.width} * 4;
    Halo halo;
    halo.above_first = first >= defringe_reach ? first - defringe_reach : 0;
    const auto rows = [&](std::uint32_t from, std::uint32_t to) {
        return std::vector<std::uint8_t>(r.pixels.begin() + std::ptrdiff_t(from * row_bytes),
                                         r.pixels.begin() + std::ptrdiff_t(to * row_bytes));
    };
    halo.above = rows(halo.above_first, first);
    halo.below = rows(end, std::min<std::uint32_t>(r.height, end + defringe_reach));
    return halo;
}

// One defringe pass over rows [first, end), in place. Every read is of the pass's original
// pixels: rows of other bands come from the halo, rows of this band already rewritten from a ring
// of their originals (the window reaches 3 rows back), the others from the raster itself.
void defringe_rows(image::RgbaRaster& r, const Halo& halo, std::uint32_t first, std::uint32_t end) {
    if (first >= end) return;
    const std::uint32_t w = r.width, h = r.height;
    const std::size_t row_bytes = std::size_t{w} * 4;
    constexpr std::uint32_t ring_rows = defringe_reach + 1;
    std::vector<std::uint8_t> ring(ring_rows * row_bytes);
    std::uint32_t next = first;  // the next row to be rewritten
    // The window reaches three rows back, and a fourth is needed when the oldest row is taken out,
    // so the ring holds four. Its slot is y % 4, which makes the ring valid only for the last four
    // rows rewritten.
    const auto original = [&](std::uint32_t y) -> const std::uint8_t* {
        if (y < first) return halo.above.data() + (y - halo.above_first) * row_bytes;
        if (y >= end) return halo.below.data() + (y - end) * row_bytes;
        if (y < next) return ring.data() + (y % ring_rows) * row_bytes;
        return r.pixels.data() + y * row_bytes;
    };
    ColumnSums cols(w);
    for (std::uint32_t y = halo.above_first; y <= std::min(h - 1, first + defringe_reach); ++y)
        cols.add(original(y), w);
    for (std::uint32_t y = first; y < end; ++y) {
        if (y > first) {
            // Must come before this row is copied into the ring: row y - 4 shares its slot. At y =
            // 10, row 6 is still in slot 2 and is overwritten a few lines below.
            if (y >= defringe_reach + 1) cols.remove(original(y - defringe_reach - 1), w);
            if (y + defringe_reach < h) cols.add(original(y + defringe_reach), w);
        }
        std::uint8_t* row = r.pixels.data() + y * row_bytes;
        std::copy(row, row + row_bytes, ring.data() + (y % ring_rows) * row_bytes);
        next = y + 1;
        std::uint32_t win[4] = {0, 0, 0, 0};
        for (std::uint32_t x = 0; x < std::min<std::uint32_t>(w, defringe_reach); ++x) {
            for (int c = 0; c < 4; ++c) win[c] += cols.sums[std::size_t{x} * 4 + c];
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            // Column x + 3 enters and column x - 4 leaves, so after both steps the window spans x
            // - 3 to x + 3, clipped at the sides: columns 0-3 at x = 0 and 1-7 at x = 4.
            if (x + defringe_reach < w) {
                for (int c = 0; c < 4; ++c) win[c] += cols.sums[std::size_t{x + defringe_reach} * 4 + c];
            }
            if (x >= defringe_reach + 1) {
                for (int c = 0; c < 4; ++c) win[c] -= cols.sums[std::size_t{x - defringe_reach - 1} * 4 + c];
            }
            std::uint8_t* p = row + std::size_t{x} * 4;  // still original: only its own colour changes below
            if (p[3] == 255) continue;
            // The other 48 pixels: the window less the pixel itself.
            const std::uint32_t a = p[3];
            // What remains is weighted by alpha, so transparent neighbours have no say in the
            // colour. Two neighbours with red 200 at alpha 255 and red 100 at alpha 85 give (51000
            // + 8500) / 340 = 175. With no visible neighbour the pixel keeps its colour.
            const std::uint32_t alpha_sum = win[3] - a;
            if (alpha_sum == 0) continue;
            std::uint8_t recoloured[3];
            for (int c = 0; c < 3; ++c)
                recoloured[c] = round_byte(double(win[c] - a * p[c]) / double(alpha_sum));
            std::copy(recoloured, recoloured + 3, p);
        }
    }
}

}  // namespace

std::optional<std::uint8_t> parse_hex_byte(std::string_view text, std::size_t position) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (position + 2 > text.size()) return std::nullopt;
    const int hi = digit(text[position]), lo = digit(text[position + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

Result<BackgroundModel> resolve_background_model(const image::RgbaRaster& raster, const RemovalTarget& target,
                                                 bool edge_connected_only, double tolerance) {
    if (!std::isfinite(tolerance) || tolerance < 0.0 || tolerance > 100.0) {
        return fail(
            refused(fmt::format("Tolerance must be between 0 and 100, got {}", real_text(tolerance))));
    }
    BackgroundModel m;
    // A tolerance of 20 puts inner at a fifth and outer at a quarter of max_colour_distance. At 0
    // both are zero and, as the tests use "less than", not even an exact match is removed.
    m.inner = tolerance / 100.0 * max_colour_distance;
    m.outer = 1.25 * m.inner;
    switch (target.kind) {
        case RemovalKind::White:
            m.colour[0] = m.colour[1] = m.colour[2] = 255;
            break;
        case RemovalKind::Color: {
            const std::string_view hex = target.hex ? std::string_view(*target.hex) : std::string_view();
            const auto bad = [&] {
                return refused(fmt::format("Invalid colour \"{}\": expected \"#rgb\" or \"#rrggbb\"", hex));
            };
            const bool ascii = std::all_of(hex.begin(), hex.end(), [](char c) { return (c & 0x80) == 0; });
            if (!ascii || hex.empty() || hex[0] != '#' || (hex.size() != 4 && hex.size() != 7))
                return fail(bad());
            for (int c = 0; c < 3; ++c) {
                std::optional<std::uint8_t> v;
                if (hex.size() == 4) {
                    // The short form doubles each digit: "#f80" reads as ff, 88 and 00, giving
                    // 255, 136 and 0.
                    const char d[2] = {hex[1 + c], hex[1 + c]};
                    v = parse_hex_byte(std::string_view(d, 2), 0);  // d × 17
                } else {
                    v = parse_hex_byte(hex, 1 + 2 * std::size_t(c));
                }
                if (!v) return fail(bad());
                m.colour[c] = *v;
            }
            break;
        }
        case RemovalKind::AutoEdge: {
            AppError error = refused("");
            bool ok = false;
            const auto colour = auto_edge_colour_or_error(raster, error, ok);
            if (!ok) return fail(error);
            std::copy(colour.begin(), colour.end(), m.colour);
            break;
        }
    }
    // Comes last because it needs the final colour and outer distance. The region is indexed by
    // pixel position, so the model fits only a raster of these dimensions.
    if (edge_connected_only) m.region = border_connected_region(raster, m.colour, m.outer);
    return m;
}

void remove_background_pixels(const BackgroundModel& m, image::RgbaRaster& raster, unsigned threads) {
    const std::size_t w = raster.width;
    for_each_band(raster.height, threads, "removal worker panicked",
                  [&](unsigned, std::uint32_t first, std::uint32_t end) {
                      for (std::size_t i = first * w; i < end * w; ++i) {
                          std::uint8_t* p = &raster.pixels[i * 4];
                          if (p[3] == 0 || !removable(m, i)) continue;
                          const double d = distance(p, m.colour);
                          // Below inner a pixel vanishes; between the thresholds its alpha shrinks
                          // in proportion. With inner 40, outer 50 and distance 45, alpha 200
                          // becomes 100. The colour bytes stay, even under alpha 0.
                          if (d < m.inner) {
                              p[3] = 0;
                          } else if (d < m.outer) {
                              p[3] = round_byte(p[3] * (d - m.inner) / (m.outer - m.inner));
                          }
                      }
                  });
}

// Measures first and changes later: the core mask, the offset field and the edge colours all come
// from the untouched picture, then the plain removal runs, and only then are the edge changes
// merged in. Removing earlier would hide the alphas that unmix_band reads.
void remove_background_with_unmix(const BackgroundModel& m, image::RgbaRaster& raster, unsigned threads) {
    const std::uint32_t w = raster.width, h = raster.height;
    const std::size_t n = std::size_t{w} * h;
    std::vector<std::uint8_t> core(n, 0);
    for_each_band(h, threads, "unmix worker panicked", [&](unsigned, std::uint32_t first, std::uint32_t end) {
        for (std::size_t i = std::size_t{first} * w; i < std::size_t{end} * w; ++i) {
            const std::uint8_t* p = &raster.pixels[i * 4];
            // The same test by which the plain removal clears a pixel, so core marks just those
            // about to vanish. One byte per pixel lets threads write neighbouring entries without
            // sharing storage.
            core[i] = p[3] != 0 && removable(m, i) && distance(p, m.colour) < m.inner;
        }
    });
    if (std::find(core.begin(), core.end(), 1) == core.end()) {
        remove_background_pixels(m, raster, threads);
        return;
    }
    const std::vector<std::int8_t> field = nearest_background_field(core, w, h);
    // Passing this count on to for_each_band yields the same number again, as it is already within
    // all limits. Hence results has a slot for each band, and the rows unmix_band works out from
    // per_band match the split.
    const unsigned bands = band_count(h, threads);
    const std::uint32_t per_band = (h + bands - 1) / bands;
    std::vector<EdgeBandResult> results(bands);
    const EdgeUnmixInput input{raster.pixels, core, field, w, h};
    for_each_band(h, bands, "unmix worker panicked", [&](unsigned band, std::uint32_t, std::uint32_t) {
        results[band] = unmix_band(input, band, per_band, h);
    });
    remove_background_pixels(m, raster, threads);
    for (const EdgeBandResult& band : results) {
        for (const EdgeChange& change : band.changes) {
            std::uint8_t* p = &raster.pixels[change.index * 4];
            const std::uint8_t now = p[3];
            // The lower alpha wins. If removal left 100 and unmixing found 60, all four bytes are
            // taken; if it found 140, only the colour is, and 100 stays. A pixel that removal
            // cleared is not brought back.
            if (change.rgba[3] < now) {
                std::copy(change.rgba, change.rgba + 4, p);
            } else if (now > 0 && now < 255) {
                std::copy(change.rgba, change.rgba + 3, p);
            }
        }
    }
}

void protect_pure_white(image::RgbaRaster& raster) {
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        std::uint8_t* p = &raster.pixels[i];
        // Only visible pixels with all three channels at 255 change; (255, 255, 254) stays as it
        // is.
        if (p[3] != 0 && p[0] == 255 && p[1] == 255 && p[2] == 255) p[0] = p[1] = p[2] = 254;
    }
}

void defringe(image::RgbaRaster& raster, unsigned threads) {
    if (raster.width == 0 || raster.height == 0) return;
    const unsigned bands = band_count(raster.height, threads);
    const std::uint32_t per_band = (raster.height + bands - 1) / bands;
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass reads the picture as it was when the pass began; no band starts before every
        // band's halo is copied.
        std::vector<Halo> halos(bands);
        // The second pass works on the first one's output, so the halos are copied afresh each
        // time, with the same split that for_each_band makes.
        for (unsigned b = 0; b < bands; ++b) {
            const std::uint32_t first = std::min<std::uint64_t>(std::uint64_t{b} * per_band, raster.height);
            halos[b] = copy_halo(raster, first,
                                 std::min<std::uint64_t>(std::uint64_t{first} + per_band, raster.height));
        }
        for_each_band(raster.height, bands, "defringe worker panicked",
                      [&](unsigned band, std::uint32_t first, std::uint32_t end) {
                          defringe_rows(raster, halos[band], first, end);
                      });
    }
}

void feather(image::RgbaRaster& raster, std::uint32_t radius, unsigned threads) {
    const std::uint32_t r = std::min(radius, max_feather_radius);
    const std::uint32_t w = raster.width, h = raster.height;
    if (r == 0 || w == 0 || h == 0) return;
    // Rows first: the row means are kept as reals (prefix sums of the alphas are exact).
    std::vector<double> across(std::size_t{w} * h);
    for_each_band(
        h, threads, "feather worker panicked", [&](unsigned, std::uint32_t first, std::uint32_t end) {
            std::vector<std::uint64_t> prefix(std::size_t{w} + 1);
            for (std::uint32_t y = first; y < end; ++y) {
                const std::uint8_t* row = &raster.pixels[std::size_t{y} * w * 4];
                for (std::uint32_t x = 0; x < w; ++x) prefix[x + 1] = prefix[x] + row[std::size_t{x} * 4 + 3];
                for (std::uint32_t x = 0; x < w; ++x) {
                    // The window is cut at the picture's edge and divided by the pixels really in
                    // it, so borders do not fade. With r = 1, a row of 0, 255, 255 gives 127.5,
                    // 170 and 255.
                    const std::uint32_t lo = x >= r ? x - r : 0, hi = std::min<std::uint32_t>(w, x + r + 1);
                    across[std::size_t{y} * w + x] = double(prefix[hi] - prefix[lo]) / double(hi - lo);
                }
            }
        });
    // Then columns, each with its own prefix sums from the top, split by bands of columns.
    for_each_band(
        w, threads, "feather worker panicked", [&](unsigned, std::uint32_t first, std::uint32_t end) {
            // Element 0 is never written and stays zero, so the buffer can serve one column after
            // another. Reads come from across alone, and only alphas in the band's own columns are
            // written, so bands cannot disturb each other.
            std::vector<double> prefix(std::size_t{h} + 1);
            for (std::uint32_t x = first; x < end; ++x) {
                for (std::uint32_t y = 0; y < h; ++y)
                    prefix[y + 1] = prefix[y] + across[std::size_t{y} * w + x];
                for (std::uint32_t y = 0; y < h; ++y) {
                    const std::uint32_t lo = y >= r ? y - r : 0, hi = std::min<std::uint32_t>(h, y + r + 1);
                    raster.pixels[(std::size_t{y} * w + x) * 4 + 3] =
                        round_byte((prefix[hi] - prefix[lo]) / double(hi - lo));
                }
            }
        });
}

// Removal goes first, while the colours are still those of the input, and trimming last, when the
// alphas are final. Errors come back as a failed Result, but exceptions from the worker threads
// pass through. The raster is changed in place and is not restored on failure.
Result<KeptRegion> apply_artwork_ops(image::RgbaRaster& raster, const ArtworkProcessOps& ops,
                                     unsigned threads) {
    if (ops.remove_background) {
        auto model =
            resolve_background_model(raster, *ops.remove_background, ops.edge_connected_only, ops.tolerance);
        if (!model) return fail(model.error());
        if (ops.unmix_edges) {
            remove_background_with_unmix(*model, raster, threads);
        } else {
            remove_background_pixels(*model, raster, threads);
        }
    }
    if (ops.protect_pure_white) protect_pure_white(raster);
    if (ops.defringe) defringe(raster, threads);
    if (ops.feather_px > 0) feather(raster, ops.feather_px, threads);
    KeptRegion kept{0, 0, raster.width, raster.height};
    if (!ops.auto_trim) return kept;
    std::uint32_t x0 = raster.width, y0 = raster.height, x1 = 0, y1 = 0;
    bool any = false;
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        for (std::uint32_t x = 0; x < raster.width; ++x) {
            if (raster.pixels[(std::size_t{y} * raster.width + x) * 4 + 3] == 0) continue;
            any = true;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (!any) return fail(refused("processing removed everything — lower the tolerance"));
    // The bounds are inclusive, hence the + 1: columns 3 to 7 make a width of 5. The rectangle is
    // in the coordinates of the raster as it was passed in, not of the cropped one.
    kept = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    // Equal dimensions mean that x0 and y0 are both 0, so there is nothing to copy.
    if (kept.width != raster.width || kept.height != raster.height) {
        image::RgbaRaster cropped{kept.width, kept.height,
                                  std::vector<std::uint8_t>(std::size_t{kept.width} * kept.height * 4)};
        for (std::uint32_t y = 0; y < kept.height; ++y) {
            const auto* from = &raster.pixels[(std::size_t{y0 + y} * raster.width + x0) * 4];
            std::copy(from, from + std::size_t{kept.width} * 4,
                      &cropped.pixels[std::size_t{y} * kept.width * 4]);
        }
        raster = std::move(cropped);
    }
    return kept;
}

}  // namespace quorvex::artwork
