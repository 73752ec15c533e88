#include "rip/halftone.h"
#include "base/real_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <fmt/format.h>

namespace quorvex::rip {
namespace {

constexpr std::uint8_t bayer[64] = {
    0,  32, 8,  40, 2,  34, 10, 42,  //
    48, 16, 56, 24, 50, 18, 58, 26,  //
    12, 44, 4,  36, 14, 46, 6,  38,  //
    60, 28, 52, 20, 62, 30, 54, 22,  //
    3,  35, 11, 43, 1,  33, 9,  41,  //
    51, 19, 59, 27, 49, 17, 57, 25,  //
    15, 47, 7,  39, 13, 45, 5,  37,  //
    63, 31, 55, 23, 61, 29, 53, 21,
};

constexpr double pi = 3.14159265358979323846;

std::vector<float> am_tile(double m) {
    std::vector<double> spot(4096);
    for (int n = 0; n < 4096; ++n) {
        const double fx = ((n % 64) + 0.5) / 64 - 0.5;
        const double fy = ((n / 64) + 0.5) / 64 - 0.5;
        spot[n] = m * std::cos(2 * pi * fx) + std::cos(2 * pi * fy);
    }
    std::vector<int> order(4096);
    std::iota(order.begin(), order.end(), 0);
    // Largest spot value first; ties keep ascending index (the values are finite, so the
    // ordinary order is the total order here).
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return spot[a] > spot[b]; });
    std::vector<float> tile(4096);
    for (int k = 0; k < 4096; ++k) tile[order[k]] = static_cast<float>((k + 0.5) / 4096 * 255);
    return tile;
}

double channel_offset(InkRole role) {
    switch (role) {
    case InkRole::Cyan: return -30.0;
    case InkRole::Magenta: return 30.0;
    case InkRole::Yellow: return 45.0;
    default: return 0.0;
    }
}

inline void set_dot(std::uint8_t* out, std::size_t i) { out[i >> 3] |= static_cast<std::uint8_t>(0x80u >> (i & 7)); }

// Serpentine Floyd-Steinberg over one row (left to right when `forward`): the error ahead and
// the three partial sums of the next row's errors around the pixel are kept in registers, so
// the chain from one pixel to the next goes through no memory. Every error receives the same
// float additions in the same order as when each step adds straight into the arrays.
void diffuse_row(const std::uint8_t* ink, float* cur, float* next, std::uint8_t* dots, std::ptrdiff_t width,
                 bool forward) {
    if (width <= 0) return;
    const std::ptrdiff_t d = forward ? 1 : -1;
    std::ptrdiff_t p = forward ? 0 : width - 1;
    float carry = cur[p];   // cur[p] with what the previous pixel pushed ahead
    float behind = 0.0f;    // next[p − d] so far
    float here = 0.0f;      // next[p] so far
    for (std::ptrdiff_t n = 0; n < width; ++n, p += d) {
        const float f = static_cast<float>(ink[p]) + carry;
        float g = 0.0f;
        if (f >= 128.0f) {
            set_dot(dots, static_cast<std::size_t>(p));
            g = 255.0f;
        }
        const float e = std::clamp(f - g, -255.0f, 255.0f);
        const bool ahead_inside = n + 1 < width;
        if (ahead_inside) carry = cur[p + d] + e * (7.0f / 16.0f);
        if (n > 0) next[p - d] = behind + e * (3.0f / 16.0f);
        here = here + e * (5.0f / 16.0f);
        const float ahead = ahead_inside ? 0.0f + e * (1.0f / 16.0f) : 0.0f;
        behind = here;
        here = ahead;
    }
    next[p - d] = behind;
}

}  // namespace

std::size_t packed_row_bytes(std::uint32_t width) { return (static_cast<std::size_t>(width) + 7) / 8; }

Halftoner new_halftoner(HalftoneKind kind, double cell, double angle, std::uint32_t width) {
    Halftoner h;
    h.kind = kind;
    h.cell = cell;
    h.angle = angle;
    h.width = width;
    switch (kind) {
    case HalftoneKind::AmRound: h.tile = am_tile(1.0); break;
    case HalftoneKind::AmElliptical: h.tile = am_tile(0.6); break;
    case HalftoneKind::Ordered:
        h.matrix.resize(64);
        for (int i = 0; i < 64; ++i) h.matrix[i] = static_cast<std::uint8_t>(4 * bayer[i] + 2);
        break;
    case HalftoneKind::ErrorDiffusion:
        h.current_errors.assign(width, 0.0f);
        h.next_errors.assign(width, 0.0f);
        break;
    }
    return h;
}

Result<Halftoner> build_channel_halftoner(const std::optional<ScreeningSettings>& screening, PrintQuality quality,
                                          std::uint32_t width, InkRole role, double dpi) {
    const HalftoneKind automatic = quality == PrintQuality::Draft ? HalftoneKind::Ordered : HalftoneKind::ErrorDiffusion;
    if (!screening) return new_halftoner(automatic, 0.0, 0.0, width);
    const ScreeningSettings& s = *screening;
    if (!(s.soft_feel_pct >= 0 && s.soft_feel_pct <= 90)) {
        return fail(AppError::invalid_input(fmt::format("Soft feel must be 0–{}% (got {}).", 90, real_text(s.soft_feel_pct))));
    }
    HalftoneKind kind = automatic;
    double cell = 0.0;
    double angle = 0.0;
    switch (s.method) {
    case ScreeningMethod::Auto: break;
    case ScreeningMethod::ErrorDiffusion: kind = HalftoneKind::ErrorDiffusion; break;
    case ScreeningMethod::Ordered: kind = HalftoneKind::Ordered; break;
    case ScreeningMethod::Am:
        if (!(s.lpi >= 10 && s.lpi <= 300) || !std::isfinite(s.angle_deg)) {
            return fail(AppError::invalid_input(fmt::format("AM screen needs {}–{} LPI and a finite angle (got {} LPI, {}°).",
                                                            10, 300, real_text(s.lpi), real_text(s.angle_deg))));
        }
        cell = dpi / s.lpi;
        if (!(cell >= 2)) {
            return fail(AppError::invalid_input(fmt::format(
                "{} LPI is too fine for a {} dpi raster: a dot cell would be under 2 pixels. Use at most {} LPI at "
                "this resolution.",
                real_text(s.lpi), real_text(dpi), real_text(std::floor(dpi * 0.5)))));
        }
        angle = s.angle_deg + channel_offset(role);
        kind = s.dot_shape == DotShape::Round ? HalftoneKind::AmRound : HalftoneKind::AmElliptical;
        break;
    }
    Halftoner h = new_halftoner(kind, cell, angle, width);
    if (role == InkRole::Cyan || role == InkRole::Magenta || role == InkRole::Yellow || role == InkRole::Black) {
        h.softness = 1 - s.soft_feel_pct / 100;
    }
    return h;
}

Result<std::vector<Halftoner>> build_halftoners(std::span<const InkRole> roles,
                                                const std::optional<ScreeningSettings>& screening,
                                                PrintQuality quality, std::uint32_t width, double dpi) {
    std::vector<Halftoner> out;
    for (InkRole role : roles) {
        if (role == InkRole::White2 || role == InkRole::Varnish) continue;
        auto h = build_channel_halftoner(screening, quality, width, role, dpi);
        if (!h) return fail(h.error());
        out.push_back(std::move(*h));
    }
    return out;
}

void halftone_row(Halftoner& h, std::span<const std::uint8_t> ink, std::span<std::uint8_t> out) {
    if (ink.size() != h.width) {
        std::fputs(fmt::format("halftone row length mismatch (expected {}, got {})\n", h.width, ink.size()).c_str(), stderr);
        std::abort();
    }
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    const std::uint64_t r = h.row;
    const std::size_t width = h.width;
    std::uint8_t* dots = out.data();
    switch (h.kind) {
    case HalftoneKind::Ordered: {
        const std::uint8_t* m = h.matrix.data() + (r % 8) * 8;
        for (std::size_t i = 0; i < width; ++i) {
            if (ink[i] > m[i % 8]) set_dot(dots, i);
        }
        break;
    }
    case HalftoneKind::AmRound:
    case HalftoneKind::AmElliptical: {
        const double theta = h.angle * pi / 180;
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const double ry = r + 0.5;
        for (std::size_t i = 0; i < width; ++i) {
            if (ink[i] == 0) continue;  // no threshold is below 0
            const double ix = i + 0.5;
            const double u = (c * ix + s * ry) / h.cell;
            const double v = (c * ry - s * ix) / h.cell;
            const auto a = static_cast<std::int64_t>(std::floor((u - std::floor(u)) * 64)) & 63;
            const auto b = static_cast<std::int64_t>(std::floor((v - std::floor(v)) * 64)) & 63;
            if (static_cast<float>(ink[i]) > h.tile[static_cast<std::size_t>(a * 64 + b)]) set_dot(dots, i);
        }
        break;
    }
    case HalftoneKind::ErrorDiffusion:
        diffuse_row(ink.data(), h.current_errors.data(), h.next_errors.data(), dots,
                    static_cast<std::ptrdiff_t>(width), r % 2 == 0);
        std::swap(h.current_errors, h.next_errors);
        break;
    }
    h.row += 1;
}

std::vector<std::uint8_t> halftone_row(Halftoner& h, std::span<const std::uint8_t> ink) {
    std::vector<std::uint8_t> out(packed_row_bytes(h.width));
    halftone_row(h, ink, out);
    return out;
}

}  // namespace quorvex::rip
