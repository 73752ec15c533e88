#include "rip/halftone.h"
#include "base/cpu_features.h"
#include "base/real_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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
        const int column = n % 64, row = n / 64;
        const double fx = (column + 0.5) / 64 - 0.5;
        const double fy = (row + 0.5) / 64 - 0.5;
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
        case InkRole::Cyan:
            return -30.0;
        case InkRole::Magenta:
            return 30.0;
        case InkRole::Yellow:
            return 45.0;
        default:
            return 0.0;
    }
}

inline void set_dot(std::uint8_t* out, std::size_t i) {
    out[i >> 3] |= static_cast<std::uint8_t>(0x80u >> (i & 7));
}

// Serpentine Floyd-Steinberg over one row (left to right when `forward`): the error ahead and
// the three partial sums of the next row's errors around the pixel are kept in registers, so
// the chain from one pixel to the next goes through no memory. Every error receives the same
// float additions in the same order as when each step adds straight into the arrays.
void diffuse_row(const std::uint8_t* ink, float* cur, float* next, std::uint8_t* dots, std::ptrdiff_t width,
                 bool forward) {
    if (width <= 0) return;
    const std::ptrdiff_t d = forward ? 1 : -1;
    std::ptrdiff_t p = forward ? 0 : width - 1;
    float carry = cur[p];  // cur[p] with what the previous pixel pushed ahead
    float behind = 0.0f;   // next[p − d] so far
    float here = 0.0f;     // next[p] so far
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

#if defined(__SSE2__)
// diffuse_row for four channels at once, lane j of each vector holding channel j. The error of a
// pixel, clamp(f − g, −255, 255) with g 255 where a dot prints and 0 elsewhere, is taken as
// max(f, −255) where no dot prints (f < 128 keeps it below 255) and min(f − 255, 255) where one
// does (f − 255 ≥ −127): the same values, with the comparison off the chain from pixel to pixel.
// `ink` and `dots` hold four rows each; the dot bits of up to eight pixels gather in a register,
// one byte per lane, and each byte is stored whole once its last pixel is screened.
void diffuse_row4(const std::uint8_t* const ink[4], const float* cur, float* next,
                  std::uint8_t* const dots[4], std::size_t lanes, std::ptrdiff_t width, bool forward) {
    if (width <= 0) return;
    // Lane j's bit of a movemask moved to bit 0 of byte j.
    static constexpr std::uint32_t spread[16] = {
        0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001, 0x00010100, 0x00010101,
        0x01000000, 0x01000001, 0x01000100, 0x01000101, 0x01010000, 0x01010001, 0x01010100, 0x01010101,
    };
    const std::ptrdiff_t d = forward ? 1 : -1;
    std::ptrdiff_t p = forward ? 0 : width - 1;
    const __m128 zero = _mm_setzero_ps();
    const __m128 k7 = _mm_set1_ps(7.0f / 16.0f);
    const __m128 k3 = _mm_set1_ps(3.0f / 16.0f);
    const __m128 k5 = _mm_set1_ps(5.0f / 16.0f);
    const __m128 k1 = _mm_set1_ps(1.0f / 16.0f);
    const __m128 threshold = _mm_set1_ps(128.0f);
    const __m128 full = _mm_set1_ps(255.0f);
    const __m128 floor = _mm_set1_ps(-255.0f);
    const __m128i zero_i = _mm_setzero_si128();
    __m128 carry = _mm_loadu_ps(cur + 4 * p);
    __m128 behind = zero;
    __m128 here = zero;
    std::uint32_t bits = 0;
    for (std::ptrdiff_t n = 0; n < width; ++n, p += d) {
        const std::uint32_t packed = ink[0][p] | (std::uint32_t{ink[1][p]} << 8) |
                                     (std::uint32_t{ink[2][p]} << 16) | (std::uint32_t{ink[3][p]} << 24);
        const __m128i wide = _mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packed)), zero_i), zero_i);
        const __m128 f = _mm_add_ps(_mm_cvtepi32_ps(wide), carry);
        const __m128 dot = _mm_cmpge_ps(f, threshold);
        const __m128 e_dot = _mm_min_ps(_mm_sub_ps(f, full), full);
        const __m128 e_blank = _mm_max_ps(f, floor);
        const __m128 e = _mm_or_ps(_mm_and_ps(dot, e_dot), _mm_andnot_ps(dot, e_blank));
        const bool ahead_inside = n + 1 < width;
        if (ahead_inside) carry = _mm_add_ps(_mm_loadu_ps(cur + 4 * (p + d)), _mm_mul_ps(e, k7));
        if (n > 0) _mm_storeu_ps(next + 4 * (p - d), _mm_add_ps(behind, _mm_mul_ps(e, k3)));
        here = _mm_add_ps(here, _mm_mul_ps(e, k5));
        const __m128 ahead = ahead_inside ? _mm_add_ps(zero, _mm_mul_ps(e, k1)) : zero;
        behind = here;
        here = ahead;
        bits |= spread[_mm_movemask_ps(dot)] << (7 - (p & 7));
        if ((forward ? (p & 7) == 7 : (p & 7) == 0) || !ahead_inside) {
            for (std::size_t j = 0; j < lanes; ++j)
                dots[j][p >> 3] = static_cast<std::uint8_t>(bits >> (8 * j));
            bits = 0;
        }
    }
    _mm_storeu_ps(next + 4 * (p - d), behind);
}
#endif

#if defined(__x86_64__)
// Eight ink rows of `width` pixels laid side by side, pixel by pixel: out[8p + j] = ink[j][p].
__attribute__((target("avx2"))) void interleave8(const std::uint8_t* const ink[8], std::size_t width,
                                                 std::uint8_t* out) {
    std::size_t p = 0;
    for (; p + 16 <= width; p += 16) {
        __m128i r[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink[j] + p));
        // Pairs of rows, then fours, then all eight.
        const __m128i p01l = _mm_unpacklo_epi8(r[0], r[1]), p01h = _mm_unpackhi_epi8(r[0], r[1]);
        const __m128i p23l = _mm_unpacklo_epi8(r[2], r[3]), p23h = _mm_unpackhi_epi8(r[2], r[3]);
        const __m128i p45l = _mm_unpacklo_epi8(r[4], r[5]), p45h = _mm_unpackhi_epi8(r[4], r[5]);
        const __m128i p67l = _mm_unpacklo_epi8(r[6], r[7]), p67h = _mm_unpackhi_epi8(r[6], r[7]);
        const __m128i q0 = _mm_unpacklo_epi16(p01l, p23l), q1 = _mm_unpackhi_epi16(p01l, p23l);
        const __m128i q2 = _mm_unpacklo_epi16(p01h, p23h), q3 = _mm_unpackhi_epi16(p01h, p23h);
        const __m128i q4 = _mm_unpacklo_epi16(p45l, p67l), q5 = _mm_unpackhi_epi16(p45l, p67l);
        const __m128i q6 = _mm_unpacklo_epi16(p45h, p67h), q7 = _mm_unpackhi_epi16(p45h, p67h);
        auto* o = reinterpret_cast<__m128i*>(out + 8 * p);
        _mm_storeu_si128(o + 0, _mm_unpacklo_epi32(q0, q4));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(q0, q4));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(q1, q5));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(q1, q5));
        _mm_storeu_si128(o + 4, _mm_unpacklo_epi32(q2, q6));
        _mm_storeu_si128(o + 5, _mm_unpackhi_epi32(q2, q6));
        _mm_storeu_si128(o + 6, _mm_unpacklo_epi32(q3, q7));
        _mm_storeu_si128(o + 7, _mm_unpackhi_epi32(q3, q7));
    }
    for (; p < width; ++p) {
        for (int j = 0; j < 8; ++j) out[8 * p + j] = ink[j][p];
    }
}

// The dot rows of `lanes` channels from one dot mask per pixel (bit j for channel j): bit
// 7 − (p mod 8) of byte p / 8 of row j is bit j of masks[p]. `masks` holds whole bytes of
// pixels, zero past the width.
__attribute__((target("avx2"))) void gather_dots8(const std::uint8_t* masks, std::size_t bytes,
                                                  std::uint8_t* const dots[8], std::size_t lanes) {
    // Pixel order reversed within each byte's eight pixels, so that a byte's first pixel lands
    // on its highest bit.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::size_t b = 0;
    for (; b + 4 <= bytes; b += 4) {
        __m256i v =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + 8 * b)), reverse);
        // Lane j's bit moved to bit 7 of each byte, lane by lane from the highest.
        v = _mm256_slli_epi16(v, static_cast<int>(8 - lanes));
        for (std::size_t j = lanes; j-- > 0;) {
            const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
            std::memcpy(dots[j] + b, &bits, 4);
            v = _mm256_slli_epi16(v, 1);
        }
    }
    for (; b < bytes; ++b) {
        for (std::size_t j = 0; j < lanes; ++j) {
            std::uint8_t byte = 0;
            for (int i = 0; i < 8; ++i)
                byte = static_cast<std::uint8_t>(byte | (((masks[8 * b + i] >> j) & 1u) << (7 - i)));
            dots[j][b] = byte;
        }
    }
}

// diffuse_row4 for eight channels, lane j of each vector of eight floats holding channel j, from
// the inks interleaved by interleave8; each pixel's dots go to `masks` (bit j for channel j).
// Each lane makes diffuse_row4's float operations in the same order (the AVX2 target has no
// fused multiply-add), so the dots and errors are the same; one chain from pixel to pixel then
// carries twice the channels.
//
// With `Clamped` false the upper clamp of a dot's error, one step of the chain from pixel to
// pixel, is left out: it changes nothing unless a value reaches above 510 (a dot's error,
// value − 255, is exact from 127.5 up to 510), which the errors' bounds all but rule out. The
// row then returns false when some value did (checked beside the chain, not in it), and must be
// made again clamped, from the same `cur`, overwriting `next` and `masks`.
template <bool Clamped>
__attribute__((target("avx2"))) bool diffuse_row8_chain(const std::uint8_t* inks, const float* cur,
                                                        float* next, std::uint8_t* masks,
                                                        std::ptrdiff_t width, bool forward) {
    if (width <= 0) return true;
    const std::ptrdiff_t d = forward ? 1 : -1;
    std::ptrdiff_t p = forward ? 0 : width - 1;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 k7 = _mm256_set1_ps(7.0f / 16.0f);
    const __m256 k3 = _mm256_set1_ps(3.0f / 16.0f);
    const __m256 k5 = _mm256_set1_ps(5.0f / 16.0f);
    const __m256 k1 = _mm256_set1_ps(1.0f / 16.0f);
    const __m256 threshold = _mm256_set1_ps(128.0f);
    const __m256 full = _mm256_set1_ps(255.0f);
    const __m256 floor = _mm256_set1_ps(-255.0f);
    __m256 carry = _mm256_loadu_ps(cur + 8 * p);
    __m256 behind = zero;
    __m256 here = zero;
    __m256 beyond = zero;  // lanes where value − 255 exceeded 255 (unclamped only)
    for (std::ptrdiff_t n = 0; n < width; ++n, p += d) {
        const __m256i wide =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inks + 8 * p)));
        const __m256 f = _mm256_add_ps(_mm256_cvtepi32_ps(wide), carry);
        const __m256 dot = _mm256_cmp_ps(f, threshold, _CMP_GE_OQ);
        __m256 e_dot = _mm256_sub_ps(f, full);
        if constexpr (Clamped) {
            e_dot = _mm256_min_ps(e_dot, full);
        } else {
            beyond = _mm256_or_ps(beyond, _mm256_cmp_ps(e_dot, full, _CMP_GT_OQ));
        }
        const __m256 e_blank = _mm256_max_ps(f, floor);
        const __m256 e = _mm256_blendv_ps(e_blank, e_dot, dot);
        const bool ahead_inside = n + 1 < width;
        if (ahead_inside) carry = _mm256_add_ps(_mm256_loadu_ps(cur + 8 * (p + d)), _mm256_mul_ps(e, k7));
        if (n > 0) _mm256_storeu_ps(next + 8 * (p - d), _mm256_add_ps(behind, _mm256_mul_ps(e, k3)));
        here = _mm256_add_ps(here, _mm256_mul_ps(e, k5));
        const __m256 ahead = ahead_inside ? _mm256_add_ps(zero, _mm256_mul_ps(e, k1)) : zero;
        behind = here;
        here = ahead;
        masks[p] = static_cast<std::uint8_t>(_mm256_movemask_ps(dot));
    }
    _mm256_storeu_ps(next + 8 * (p - d), behind);
    return _mm256_movemask_ps(beyond) == 0;
}
#endif

}  // namespace

std::size_t max_diffusion_lanes() {
#if defined(__x86_64__)
    if (cpu_has_avx2()) return 8;
#endif
    return 4;
}

std::size_t packed_row_bytes(std::uint32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
}

Halftoner new_halftoner(HalftoneKind kind, double cell, double angle, std::uint32_t width) {
    Halftoner h;
    h.kind = kind;
    h.cell = cell;
    h.angle = angle;
    h.width = width;
    switch (kind) {
        case HalftoneKind::AmRound:
            h.tile = am_tile(1.0);
            break;
        case HalftoneKind::AmElliptical:
            h.tile = am_tile(0.6);
            break;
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

Result<Halftoner> build_channel_halftoner(const std::optional<ScreeningSettings>& screening,
                                          PrintQuality quality, std::uint32_t width, InkRole role,
                                          double dpi) {
    const HalftoneKind automatic =
        quality == PrintQuality::Draft ? HalftoneKind::Ordered : HalftoneKind::ErrorDiffusion;
    if (!screening) return new_halftoner(automatic, 0.0, 0.0, width);
    const ScreeningSettings& s = *screening;
    if (!(s.soft_feel_pct >= 0 && s.soft_feel_pct <= 90)) {
        return fail(AppError::invalid_input(
            fmt::format("Soft feel must be 0–{}% (got {}).", 90, real_text(s.soft_feel_pct))));
    }
    HalftoneKind kind = automatic;
    double cell = 0.0;
    double angle = 0.0;
    switch (s.method) {
        case ScreeningMethod::Auto:
            break;
        case ScreeningMethod::ErrorDiffusion:
            kind = HalftoneKind::ErrorDiffusion;
            break;
        case ScreeningMethod::Ordered:
            kind = HalftoneKind::Ordered;
            break;
        case ScreeningMethod::Am:
            if (!(s.lpi >= 10 && s.lpi <= 300) || !std::isfinite(s.angle_deg)) {
                return fail(AppError::invalid_input(
                    fmt::format("AM screen needs {}–{} LPI and a finite angle (got {} LPI, {}°).", 10, 300,
                                real_text(s.lpi), real_text(s.angle_deg))));
            }
            cell = dpi / s.lpi;
            if (!(cell >= 2)) {
                return fail(AppError::invalid_input(
                    fmt::format("{} LPI is too fine for a {} dpi raster: a dot cell would be under 2 pixels. "
                                "Use at most {} LPI at this resolution.",
                                real_text(s.lpi), real_text(dpi), real_text(std::floor(dpi * 0.5)))));
            }
            angle = s.angle_deg + channel_offset(role);
            kind = s.dot_shape == DotShape::Round ? HalftoneKind::AmRound : HalftoneKind::AmElliptical;
            break;
    }
    Halftoner h = new_halftoner(kind, cell, angle, width);
    if (role == InkRole::Cyan || role == InkRole::Magenta || role == InkRole::Yellow ||
        role == InkRole::Black) {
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
        std::fputs(
            fmt::format("halftone row length mismatch (expected {}, got {})\n", h.width, ink.size()).c_str(),
            stderr);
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
            const double ry = static_cast<double>(r) + 0.5;
            for (std::size_t i = 0; i < width; ++i) {
                if (ink[i] == 0) continue;  // no threshold is below 0
                const double ix = static_cast<double>(i) + 0.5;
                const double u = (c * ix + s * ry) / h.cell;
                const double v = (c * ry - s * ix) / h.cell;
                const auto a = static_cast<std::int64_t>(std::floor((u - std::floor(u)) * 64)) & 63;
                const auto b = static_cast<std::int64_t>(std::floor((v - std::floor(v)) * 64)) & 63;
                if (static_cast<float>(ink[i]) > h.tile[static_cast<std::size_t>(a * 64 + b)])
                    set_dot(dots, i);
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

DiffusionGroup start_diffusion_group(std::vector<Halftoner*> members, std::size_t lanes) {
    if (lanes == 0) lanes = max_diffusion_lanes();
    if (members.empty() || members.size() > lanes || lanes > max_diffusion_lanes() ||
        (lanes != 4 && lanes != 8))
        std::abort();
    const std::uint32_t width = members.front()->width;
    for (const Halftoner* h : members) {
        if (h->kind != HalftoneKind::ErrorDiffusion || h->width != width || h->row != members.front()->row)
            std::abort();
    }
    DiffusionGroup g;
    g.members = std::move(members);
    g.stride = lanes;
    g.current_errors.assign(std::size_t{width} * g.stride, 0.0f);
    g.next_errors.assign(std::size_t{width} * g.stride, 0.0f);
    for (std::size_t j = 0; j < g.members.size(); ++j) {
        for (std::size_t i = 0; i < width; ++i)
            g.current_errors[i * g.stride + j] = g.members[j]->current_errors[i];
    }
    return g;
}

void diffuse_group_row(DiffusionGroup& g, std::span<const std::span<const std::uint8_t>> inks,
                       std::span<const std::span<std::uint8_t>> outs) {
    const std::size_t lanes = g.members.size();
    const std::uint32_t width = g.members.front()->width;
    if (inks.size() != lanes || outs.size() != lanes) std::abort();
    for (std::size_t j = 0; j < lanes; ++j) {
        if (inks[j].size() != width || outs[j].size() != packed_row_bytes(width)) {
            std::fputs(
                fmt::format("halftone row length mismatch (expected {}, got {})\n", width, inks[j].size())
                    .c_str(),
                stderr);
            std::abort();
        }
    }
    const bool forward = g.members.front()->row % 2 == 0;
#if defined(__SSE2__)
    // Lanes without a member read a blank row and write nowhere: their errors stay 0.
    thread_local std::vector<std::uint8_t> blank;
    if (blank.size() < width) blank.assign(width, 0);
    const std::uint8_t* ink[8];
    std::uint8_t* dots[8];
    for (std::size_t j = 0; j < 8; ++j) {
        ink[j] = j < lanes ? inks[j].data() : blank.data();
        dots[j] = j < lanes ? outs[j].data() : nullptr;
    }
#if defined(__x86_64__)
    if (g.stride == 8) {
        thread_local std::vector<std::uint8_t> interleaved, masks;
        interleaved.resize(group_interleaved_bytes(width));
        masks.resize(group_mask_bytes(width));
        interleave_group_inks(inks, width, interleaved);
        diffuse_group_interleaved(g, interleaved, masks);
        gather_group_dots(masks, width, outs);
        return;
    }
#endif
    {
        diffuse_row4(ink, g.current_errors.data(), g.next_errors.data(), dots, lanes,
                     static_cast<std::ptrdiff_t>(width), forward);
    }
    std::swap(g.current_errors, g.next_errors);
    for (Halftoner* h : g.members) h->row += 1;
#else
    // One channel at a time through the members' own rows.
    end_diffusion_group(g);
    for (std::size_t j = 0; j < lanes; ++j) halftone_row(*g.members[j], inks[j], outs[j]);
    g = start_diffusion_group(std::move(g.members));
#endif
}

std::size_t group_interleaved_bytes(std::uint32_t width) {
    return std::size_t{width} * 8;
}

std::size_t group_mask_bytes(std::uint32_t width) {
    return packed_row_bytes(width) * 8;
}

namespace {

[[noreturn]] void split_group_misuse(const char* what) {
    std::fputs(fmt::format("eight-lane diffusion: {}\n", what).c_str(), stderr);
    std::abort();
}

}  // namespace

void interleave_group_inks(std::span<const std::span<const std::uint8_t>> inks, std::uint32_t width,
                           std::span<std::uint8_t> interleaved) {
#if defined(__x86_64__)
    if (inks.empty() || inks.size() > 8 || interleaved.size() != group_interleaved_bytes(width) ||
        !cpu_has_avx2()) {
        split_group_misuse("bad inks or buffer");
    }
    thread_local std::vector<std::uint8_t> blank;
    if (blank.size() < width) blank.assign(width, 0);
    const std::uint8_t* ink[8];
    for (std::size_t j = 0; j < 8; ++j) {
        if (j < inks.size() && inks[j].size() != width) split_group_misuse("ink row of another width");
        ink[j] = j < inks.size() ? inks[j].data() : blank.data();
    }
    interleave8(ink, width, interleaved.data());
#else
    (void)inks;
    (void)width;
    (void)interleaved;
    split_group_misuse("needs AVX2");
#endif
}

void diffuse_group_interleaved(DiffusionGroup& g, std::span<const std::uint8_t> interleaved,
                               std::span<std::uint8_t> masks) {
#if defined(__x86_64__)
    const std::uint32_t width = g.members.front()->width;
    if (g.stride != 8 || interleaved.size() != group_interleaved_bytes(width) ||
        masks.size() != group_mask_bytes(width)) {
        split_group_misuse("bad group or buffer");
    }
    // Pixels past the width are no dots.
    std::fill(masks.begin() + width, masks.end(), std::uint8_t{0});
    const bool forward = g.members.front()->row % 2 == 0;
    if (!diffuse_row8_chain<false>(interleaved.data(), g.current_errors.data(), g.next_errors.data(),
                                   masks.data(), static_cast<std::ptrdiff_t>(width), forward)) {
        diffuse_row8_chain<true>(interleaved.data(), g.current_errors.data(), g.next_errors.data(),
                                 masks.data(), static_cast<std::ptrdiff_t>(width), forward);
    }
    std::swap(g.current_errors, g.next_errors);
    for (Halftoner* h : g.members) h->row += 1;
#else
    (void)g;
    (void)interleaved;
    (void)masks;
    split_group_misuse("needs AVX2");
#endif
}

void gather_group_dots(std::span<const std::uint8_t> masks, std::uint32_t width,
                       std::span<const std::span<std::uint8_t>> outs) {
#if defined(__x86_64__)
    const std::size_t bytes = packed_row_bytes(width);
    if (outs.empty() || outs.size() > 8 || masks.size() != group_mask_bytes(width))
        split_group_misuse("bad dots");
    std::uint8_t* dots[8] = {};
    for (std::size_t j = 0; j < outs.size(); ++j) {
        if (outs[j].size() != bytes) split_group_misuse("dot row of another width");
        dots[j] = outs[j].data();
    }
    gather_dots8(masks.data(), bytes, dots, outs.size());
#else
    (void)masks;
    (void)width;
    (void)outs;
    split_group_misuse("needs AVX2");
#endif
}

void end_diffusion_group(DiffusionGroup& g) {
    const std::size_t width = g.current_errors.size() / g.stride;
    for (std::size_t j = 0; j < g.members.size(); ++j) {
        std::vector<float>& errors = g.members[j]->current_errors;
        for (std::size_t i = 0; i < width; ++i) errors[i] = g.current_errors[i * g.stride + j];
    }
}

}  // namespace quorvex::rip
