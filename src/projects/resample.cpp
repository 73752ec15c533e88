#include "projects/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

#include "base/run_shares.h"

namespace quorvex::projects {
namespace {

// The Catmull-Rom cubic, B = 0 and C = 0.5, in single precision.
float catmull_rom(float x) {
    const float a = std::abs(x);
    if (a < 1.0f) return (9.0f * (a * a * a) - 15.0f * (a * a) + 6.0f) / 6.0f;
    if (a < 2.0f) return (-3.0f * (a * a * a) + 15.0f * (a * a) - 24.0f * a + 12.0f) / 6.0f;
    return 0.0f;
}

constexpr float support = 2.0f;

// The source samples one output position reads: from `first`, one normalised weight each.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

// Output position `out` of `dst` taken from `src` source positions. All arithmetic is single
// precision, in a fixed order, so every thread and every run gets the same weights.
Taps taps_for(std::uint32_t out, std::uint32_t src, std::uint32_t dst) {
    const float ratio = static_cast<float>(src) / static_cast<float>(dst);
    const float scale = ratio < 1.0f ? 1.0f : ratio;  // a shrink widens the filter
    const float reach = support * scale;
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const auto last = static_cast<std::int64_t>(src);
    const std::int64_t left = std::clamp(static_cast<std::int64_t>(std::floor(centre - reach)), std::int64_t{0}, last - 1);
    const std::int64_t right = std::clamp(static_cast<std::int64_t>(std::ceil(centre + reach)), left + 1, last);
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

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f))); }

std::size_t thread_count(unsigned asked, std::uint64_t work) {
    if (asked > 0) return asked;
    if (work < (1u << 16)) return 1;  // not worth a thread
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

}  // namespace

artwork::RgbaRaster resample_catmull_rom(const artwork::RgbaRaster& source, std::uint32_t width,
                                         std::uint32_t height, unsigned threads) {
    const std::uint32_t sw = source.width, sh = source.height;
    artwork::RgbaRaster out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    if (width == 0 || height == 0 || sw == 0 || sh == 0) return out;

    std::vector<Taps> across(width);
    for (std::uint32_t x = 0; x < width; ++x) across[x] = taps_for(x, sw, width);

    // A pass at the same size is the identity (weights exactly 1 and 0), so it is left out.
    const bool same_height = sh == height, same_width = sw == width;
    const std::size_t src_stride = std::size_t{sw} * 4;

    const auto make_rows = [&](std::uint32_t from, std::uint32_t to) {
        std::vector<float> row(src_stride);  // one output row after the vertical pass
        for (std::uint32_t y = from; y < to; ++y) {
            if (same_height) {
                const std::uint8_t* src = source.pixels.data() + std::size_t{y} * src_stride;
                for (std::size_t k = 0; k < src_stride; ++k) row[k] = static_cast<float>(src[k]);
            } else {
                const Taps down = taps_for(y, sh, height);
                std::fill(row.begin(), row.end(), 0.0f);
                for (std::size_t i = 0; i < down.weights.size(); ++i) {
                    const float w = down.weights[i];
                    const std::uint8_t* src = source.pixels.data() + (std::size_t{down.first} + i) * src_stride;
                    for (std::size_t k = 0; k < src_stride; ++k) row[k] += static_cast<float>(src[k]) * w;
                }
            }
            std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
            if (same_width) {
                for (std::size_t k = 0; k < src_stride; ++k) dst[k] = to_byte(row[k]);
                continue;
            }
            for (std::uint32_t x = 0; x < width; ++x) {
                const Taps& t = across[x];
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                const float* src = row.data() + std::size_t{t.first} * 4;
                for (std::size_t i = 0; i < t.weights.size(); ++i) {
                    const float w = t.weights[i];
                    for (int c = 0; c < 4; ++c) sum[c] += src[i * 4 + c] * w;
                }
                for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + c] = to_byte(sum[c]);
            }
        }
    };

    const std::uint64_t work = std::uint64_t{width} * height + std::uint64_t{sw} * height;
    const std::size_t n = std::min<std::size_t>(thread_count(threads, work), height);
    run_shares(n, [&](std::size_t k) {
        make_rows(static_cast<std::uint32_t>(height * k / n), static_cast<std::uint32_t>(height * (k + 1) / n));
    });
    return out;
}

}  // namespace quorvex::projects
