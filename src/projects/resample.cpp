#include "projects/resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <thread>

#include "base/run_shares.h"

namespace quorvex::projects {
namespace {

using Taps = CatmullRomResize::Taps;

// The Catmull-Rom cubic, B = 0 and C = 0.5, in single precision.
float catmull_rom(float x) {
    const float a = std::abs(x);
    if (a < 1.0f) return (9.0f * (a * a * a) - 15.0f * (a * a) + 6.0f) / 6.0f;
    if (a < 2.0f) return (-3.0f * (a * a * a) + 15.0f * (a * a) - 24.0f * a + 12.0f) / 6.0f;
    return 0.0f;
}

constexpr float support = 2.0f;

// Output position `out` of `dst` taken from `src` source positions. All arithmetic is single
// precision, in a fixed order, so every thread and every run gets the same weights.
Taps taps_for(std::uint32_t out, std::uint32_t src, std::uint32_t dst) {
    const float ratio = static_cast<float>(src) / static_cast<float>(dst);
    const float scale = ratio < 1.0f ? 1.0f : ratio;  // a shrink widens the filter
    const float reach = support * scale;
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const auto last = static_cast<std::int64_t>(src);
    const std::int64_t left =
        std::clamp(static_cast<std::int64_t>(std::floor(centre - reach)), std::int64_t{0}, last - 1);
    const std::int64_t right =
        std::clamp(static_cast<std::int64_t>(std::ceil(centre + reach)), left + 1, last);
    const float at = centre - 0.5f;
    Taps taps;
    taps.first = static_cast<std::uint32_t>(left);
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
        const float w = catmull_rom((static_cast<float>(i) - at) / scale);
        taps.weights.push_back(w);
        sum += w;
    }
    for (float& w : taps.weights) w /= sum;
    return taps;
}

// The vector forms below do, lane by lane, the same single-precision multiplications and
// additions in the same order as the plain loops would, so they give the same bits.

// Four floats from four bytes.
__m128 floats_of(__m128i four_bytes_low) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(four_bytes_low, zero), zero));
}

// std::round(std::clamp(v, 0, 255)) for four lanes: halves away from zero, exactly (the
// fraction v − trunc(v) of a float below 2^23 is exact, where v + 0.5 could round up).
__m128i rounded(__m128 v) {
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
    return _mm_sub_epi32(whole, up);  // a true lane is −1
}

// Four lanes of 0..255 as four bytes at `dst`.
void store_bytes(std::uint8_t* dst, __m128i lanes) {
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    const int four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(dst, &four, 4);
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f)));
}

// row[k] = Σ_i weights[i] × source row (first + i) at k, summed from zero in tap order, for the
// first `count` bytes of each row from `source` on (rows `stride` bytes apart).
void vertical_pass(const std::uint8_t* source, std::size_t stride, std::size_t count, const Taps& down,
                   float* row) {
    const std::size_t n = down.weights.size();
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const std::uint8_t* src = source + std::size_t{down.first} * stride + k;
        for (std::size_t i = 0; i < n; ++i, src += stride) {
            const __m128 w = _mm_set1_ps(down.weights[i]);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i zero = _mm_setzero_si128();
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), w));
            acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), w));
            acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), w));
            acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), w));
        }
        for (std::size_t q = 0; q < 4; ++q) _mm_storeu_ps(row + k + 4 * q, acc[q]);
    }
    for (; k < count; k += 4) {  // a row is whole pixels: the rest comes four bytes at a time
        __m128 acc = _mm_setzero_ps();
        const std::uint8_t* src = source + std::size_t{down.first} * stride + k;
        for (std::size_t i = 0; i < n; ++i, src += stride) {
            int four;
            std::memcpy(&four, src, 4);
            acc =
                _mm_add_ps(acc, _mm_mul_ps(floats_of(_mm_cvtsi32_si128(four)), _mm_set1_ps(down.weights[i])));
        }
        _mm_storeu_ps(row + k, acc);
    }
}

std::size_t thread_count(unsigned asked, std::uint64_t work) {
    if (asked > 0) return asked;
    if (work < (1u << 16)) return 1;  // not worth a thread
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

}  // namespace

CatmullRomResize::CatmullRomResize(const image::RgbaRaster& source, std::uint32_t width, std::uint32_t height)
    : CatmullRomResize(source, width, height, Window{0, 0, width, height}) {}

CatmullRomResize::CatmullRomResize(const image::RgbaRaster& source, std::uint32_t width, std::uint32_t height,
                                   Window window)
    : source_(source),
      full_width_(width),
      full_height_(height),
      window_(window),
      out_{window.width, window.height,
           std::vector<std::uint8_t>(std::size_t{window.width} * window.height * 4)} {
    if (window.width == 0 || window.height == 0 || source.width == 0 || source.height == 0) return;
    if (source.width == width) {
        first_column_ = window.x;
        columns_ = window.width;
        return;
    }
    across_.resize(window.width);
    std::uint32_t end = 0;
    for (std::uint32_t x = 0; x < window.width; ++x) {
        across_[x] = taps_for(window.x + x, source.width, width);
        end = std::max<std::uint32_t>(
            end, across_[x].first + static_cast<std::uint32_t>(across_[x].weights.size()));
    }
    first_column_ = across_.front().first;
    columns_ = end - first_column_;
}

void CatmullRomResize::make_rows(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t sw = source_.width, sh = source_.height, width = out_.width, height = out_.height;
    if (width == 0 || height == 0 || sw == 0 || sh == 0) return;
    // A pass at the same size is the identity (weights exactly 1 and 0), so it is left out.
    const bool same_height = sh == full_height_, same_width = sw == full_width_;
    const std::size_t src_stride = std::size_t{sw} * 4, count = std::size_t{columns_} * 4;
    const std::uint8_t* columns = source_.pixels.data() + std::size_t{first_column_} * 4;
    std::vector<float> row(count);  // one output row after the vertical pass, over the columns read
    for (std::uint32_t y = from; y < to; ++y) {
        const std::uint32_t at = window_.y + y;
        std::uint8_t* dst = out_.pixels.data() + std::size_t{y} * width * 4;
        if (same_height) {
            const std::uint8_t* src = columns + std::size_t{at} * src_stride;
            if (same_width) {
                std::memcpy(dst, src, count);
                continue;
            }
            for (std::size_t k = 0; k < count; ++k) row[k] = static_cast<float>(src[k]);
        } else {
            vertical_pass(columns, src_stride, count, taps_for(at, sh, full_height_), row.data());
        }
        if (same_width) {
            std::size_t k = 0;
            for (; k + 4 <= count; k += 4) store_bytes(dst + k, rounded(_mm_loadu_ps(row.data() + k)));
            for (; k < count; ++k) dst[k] = to_byte(row[k]);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& t = across_[x];
            __m128 sum = _mm_setzero_ps();
            const float* src = row.data() + std::size_t{t.first - first_column_} * 4;
            for (std::size_t i = 0; i < t.weights.size(); ++i) {
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(src + i * 4), _mm_set1_ps(t.weights[i])));
            }
            store_bytes(dst + std::size_t{x} * 4, rounded(sum));
        }
    }
}

image::RgbaRaster resample_catmull_rom(const image::RgbaRaster& source, std::uint32_t width,
                                       std::uint32_t height, unsigned threads) {
    CatmullRomResize resize(source, width, height);
    if (width == 0 || height == 0) return resize.take();
    const std::uint64_t work = std::uint64_t{width} * height + std::uint64_t{source.width} * height;
    const std::size_t n = std::min<std::size_t>(thread_count(threads, work), height);
    run_shares(n, [&](std::size_t k) {
        resize.make_rows(static_cast<std::uint32_t>(height * k / n),
                         static_cast<std::uint32_t>(height * (k + 1) / n));
    });
    return resize.take();
}

image::RgbaRaster resample_catmull_rom_window(const image::RgbaRaster& source, std::uint32_t width,
                                              std::uint32_t height, CatmullRomResize::Window window,
                                              unsigned threads) {
    CatmullRomResize resize(source, width, height, window);
    if (window.width == 0 || window.height == 0) return resize.take();
    const std::uint64_t work =
        std::uint64_t{window.width} * window.height + std::uint64_t{source.width} * window.height;
    const std::size_t n = std::min<std::size_t>(thread_count(threads, work), window.height);
    run_shares(n, [&](std::size_t k) {
        const std::uint64_t h = window.height;
        resize.make_rows(static_cast<std::uint32_t>(h * k / n), static_cast<std::uint32_t>(h * (k + 1) / n));
    });
    return resize.take();
}

}  // namespace quorvex::projects
