#include "shop/nozzle.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/cpu_features.h"

namespace quorvex::shop {
namespace {

using models::NozzleRowResult;

constexpr double low_contrast = 12.0;
constexpr std::size_t fewest_lines = 4;

// 1000 × the luminance 0.299 R + 0.587 G + 0.114 B, exactly: keys that differ differ by at least
// 0.001 in luminance, far above the rounding of the real-number sum, so they order pixels as the
// luminance does; only pixels of one key need the real number to be ordered among themselves.
std::uint32_t luminance_key(const std::uint8_t* p) {
    return 299u * p[0] + 587u * p[1] + 114u * p[2];
}
double luminance(const std::uint8_t* p) {
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

struct Box {
    std::uint32_t x, y, w, h;
};

// Calls `visit(pixel)` for each pixel of the box, row by row from the top, left to right.
template <typename Visit>
void each_pixel(image::Rgba8Rows& rows, const Box& box, Visit&& visit) {
    for (std::uint32_t y = box.y; y < box.y + box.h; ++y) {
        const std::uint8_t* row = rows.row(y).data() + static_cast<std::size_t>(box.x) * 4;
        for (std::uint32_t i = 0; i < box.w; ++i) visit(row + static_cast<std::size_t>(i) * 4);
    }
}

// Calls `visit(pixel)` for each pixel of the box whose luminance key is `key`, in the order of
// `each_pixel`. The keys of four pixels at a time are worked out together: two multiply-adds of
// the widened bytes give red and green, then blue, of each.
template <typename Visit>
void each_pixel_of_key(image::Rgba8Rows& rows, const Box& box, std::uint32_t key, Visit&& visit) {
    const __m128i weights = _mm_setr_epi16(299, 587, 114, 0, 299, 587, 114, 0);
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t y = box.y; y < box.y + box.h; ++y) {
        const std::uint8_t* row = rows.row(y).data() + static_cast<std::size_t>(box.x) * 4;
        std::uint32_t i = 0;
        for (; i + 4 <= box.w; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t{i} * 4));
            // Per pixel two 32-bit halves: 299 r + 587 g and 114 b.
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights);
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights);
            const __m128i firsts = _mm_castps_si128(
                _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i seconds = _mm_castps_si128(
                _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i keys = _mm_add_epi32(firsts, seconds);
            int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(keys, wanted)));
            while (hits != 0) {
                const int lane = std::countr_zero(static_cast<unsigned>(hits));
                visit(row + (std::size_t{i} + lane) * 4);
                hits &= hits - 1;
            }
        }
        for (; i < box.w; ++i) {
            const std::uint8_t* p = row + std::size_t{i} * 4;
            if (luminance_key(p) == key) visit(p);
        }
    }
}

using Colour = PaperColour;

// Per luminance key: its pixels' channel sums and how many they are.
template <typename Lane>
struct KeyTally {
    Lane r, g, b, count;
};

constexpr std::size_t luminance_keys = 255001;

// calloc: the system's fresh pages are zero already, and a photo touches few of them.
template <typename Lane>
std::unique_ptr<KeyTally<Lane>, decltype(&std::free)> new_tally() {
    std::unique_ptr<KeyTally<Lane>, decltype(&std::free)> tally(
        static_cast<KeyTally<Lane>*>(std::calloc(luminance_keys, sizeof(KeyTally<Lane>))), &std::free);
    if (!tally) throw std::bad_alloc();
    return tally;
}

// Tallies the box's pixels by luminance key. With 32-bit lanes (a box of fewer than 2^24
// pixels, whose sums stay below 2^32) one 128-bit addition adds a pixel's channels and its
// count: its bytes widened, the alpha byte made the 1 to count.
template <typename Lane>
void tally_keys(image::Rgba8Rows& rows, const Box& box, KeyTally<Lane>* tally) {
    for (std::uint32_t y = box.y; y < box.y + box.h; ++y) {
        const std::uint8_t* row = rows.row(y).data() + static_cast<std::size_t>(box.x) * 4;
        for (std::uint32_t i = 0; i < box.w; ++i) {
            const std::uint8_t* p = row + std::size_t{i} * 4;
            KeyTally<Lane>& t = tally[luminance_key(p)];
            if constexpr (sizeof(Lane) == 4) {
                std::uint32_t pixel;
                std::memcpy(&pixel, p, 4);
                pixel = (pixel & 0x00FFFFFFu) | 0x01000000u;
                const __m128i zero = _mm_setzero_si128();
                const __m128i lanes = _mm_unpacklo_epi16(
                    _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pixel)), zero), zero);
                auto* at = reinterpret_cast<__m128i*>(&t);
                _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), lanes));
            } else {
                t.r += p[0];
                t.g += p[1];
                t.b += p[2];
                ++t.count;
            }
        }
    }
}

// Found by counting, without a copy of the pixels: one pass tallies the exact luminance keys with
// their channel sums, which finds the key where the tenth ends and sums every brighter key; the
// real luminance orders the colours of that one key.
template <typename Lane>
Colour brightest_tenth_with(image::Rgba8Rows& rows, const Box& box) {
    const std::uint64_t n = std::uint64_t{box.w} * box.h;
    const std::uint64_t k = std::max<std::uint64_t>(1, n / 10);
    const auto tally_memory = new_tally<Lane>();
    KeyTally<Lane>* const tally = tally_memory.get();
    tally_keys(rows, box, tally);
    // The key where the tenth ends, and how many of its pixels belong to the tenth; every key
    // above it counts whole.
    std::uint32_t edge_key = 0;
    std::uint64_t wanted = k;
    std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    for (std::uint32_t key = 255000;; --key) {
        if (tally[key].count >= wanted) {
            edge_key = key;
            break;
        }
        wanted -= tally[key].count;
        sum_r += tally[key].r;
        sum_g += tally[key].g;
        sum_b += tally[key].b;
        if (key == 0) break;
    }
    const KeyTally<Lane>& edge = tally[edge_key];
    if (wanted >= edge.count) {
        // The whole edge key belongs to the tenth, whatever the order of its colours.
        sum_r += edge.r;
        sum_g += edge.g;
        sum_b += edge.b;
    } else {
        // One pass over the edge key's pixels notes the real luminances found there. When they
        // are all one value (the usual case), the stable sort takes exactly the first `wanted`;
        // otherwise the real luminance orders the few colours of that key and a second pass
        // takes them.
        std::vector<std::pair<double, std::uint64_t>> edge_counts;
        std::uint64_t edge_r = 0, edge_g = 0, edge_b = 0, edge_taken = 0;
        each_pixel_of_key(rows, box, edge_key, [&](const std::uint8_t* p) {
            const double value = luminance(p);
            auto it = std::find_if(edge_counts.begin(), edge_counts.end(),
                                   [&](const auto& e) { return e.first == value; });
            if (it == edge_counts.end())
                edge_counts.emplace_back(value, 1);
            else
                ++it->second;
            if (edge_taken < wanted) {
                ++edge_taken;
                edge_r += p[0];
                edge_g += p[1];
                edge_b += p[2];
            }
        });
        if (edge_counts.size() == 1) {
            sum_r += edge_r;
            sum_g += edge_g;
            sum_b += edge_b;
        } else {
            std::sort(edge_counts.begin(), edge_counts.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            double edge_luminance = 0;
            for (const auto& [value, count] : edge_counts) {
                edge_luminance = value;
                if (count >= wanted) break;
                wanted -= count;
            }
            // The brighter values of the edge key whole, then `wanted` of `edge_luminance`, the
            // first met.
            each_pixel_of_key(rows, box, edge_key, [&](const std::uint8_t* p) {
                const double value = luminance(p);
                if (value > edge_luminance || (value == edge_luminance && wanted > 0 && wanted-- > 0)) {
                    sum_r += p[0];
                    sum_g += p[1];
                    sum_b += p[2];
                }
            });
        }
    }
    const double count = static_cast<double>(k);
    return {static_cast<double>(sum_r) / count, static_cast<double>(sum_g) / count,
            static_cast<double>(sum_b) / count};
}

Colour brightest_tenth(image::Rgba8Rows& rows, const Box& box) {
    if (std::uint64_t{box.w} * box.h < (std::uint64_t{1} << 24))
        return brightest_tenth_with<std::uint32_t>(rows, box);
    return brightest_tenth_with<std::uint64_t>(rows, box);
}

// The squares of a channel's distances from the paper's, by byte value: a pixel's squared
// distance is (red + green) + blue of them, the same sum and rounding as working each out.
struct SquareTables {
    std::array<double, 256> r, g, b;
    explicit SquareTables(const Colour& paper) {
        for (int v = 0; v < 256; ++v) {
            const double dr = v - paper.r, dg = v - paper.g, db = v - paper.b;
            r[v] = dr * dr;
            g[v] = dg * dg;
            b[v] = db * db;
        }
    }
};

void squared_distances(const std::uint8_t* row, std::uint32_t w, const SquareTables& t, double* out) {
    for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * 4;
        out[i] = (t.r[p[0]] + t.g[p[1]]) + t.b[p[2]];
    }
}

// Square roots (exactly rounded, as std::sqrt) of values[0, n), in place; with `into`, added to
// into[i] instead. Four at a time where the processor has AVX2, else two.
__attribute__((target("avx2"))) void roots_avx2(double* values, std::size_t n, double* into) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d root = _mm256_sqrt_pd(_mm256_loadu_pd(values + i));
        if (into)
            _mm256_storeu_pd(into + i, _mm256_add_pd(_mm256_loadu_pd(into + i), root));
        else
            _mm256_storeu_pd(values + i, root);
    }
    for (; i < n; ++i) {
        const double root = std::sqrt(values[i]);
        if (into)
            into[i] += root;
        else
            values[i] = root;
    }
}

void roots_sse2(double* values, std::size_t n, double* into) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d root = _mm_sqrt_pd(_mm_loadu_pd(values + i));
        if (into)
            _mm_storeu_pd(into + i, _mm_add_pd(_mm_loadu_pd(into + i), root));
        else
            _mm_storeu_pd(values + i, root);
    }
    for (; i < n; ++i) {
        const double root = std::sqrt(values[i]);
        if (into)
            into[i] += root;
        else
            values[i] = root;
    }
}

void roots(double* values, std::size_t n, double* into) {
    if (cpu_has_avx2())
        roots_avx2(values, n, into);
    else
        roots_sse2(values, n, into);
}

// The mean distance from the paper colour per column (or per row, along a box taller than wide);
// each sum is made across the box in collection order.
std::vector<double> contrast_profile(image::Rgba8Rows& rows, const Box& box, const Colour& paper) {
    const bool along_width = box.w >= box.h;
    std::vector<double> profile(along_width ? box.w : box.h, 0.0);
    const SquareTables tables(paper);
    std::vector<double> line(box.w);
    for (std::uint32_t j = 0; j < box.h; ++j) {
        const std::uint8_t* row = rows.row(box.y + j).data() + static_cast<std::size_t>(box.x) * 4;
        squared_distances(row, box.w, tables, line.data());
        if (along_width) {
            roots(line.data(), box.w, profile.data());
        } else {
            roots(line.data(), box.w, nullptr);
            double sum = 0;
            for (const double d : line) sum += d;
            profile[j] = sum;
        }
    }
    const double across = along_width ? box.h : box.w;
    for (double& v : profile) v /= across;
    return profile;
}

std::vector<double> smoothed(const std::vector<double>& profile) {
    const std::size_t n = profile.size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        int count = 0;
        for (std::size_t j = i == 0 ? 0 : i - 1; j <= i + 1 && j < n; ++j) {
            sum += profile[j];
            ++count;
        }
        out[i] = sum / count;
    }
    return out;
}

std::size_t rank_index(std::size_t length, double fraction) {
    return static_cast<std::size_t>(std::round(static_cast<double>(length - 1) * fraction));
}

}  // namespace

PaperColour paper_colour(const image::DecodedImage& image, const models::PhotoRect& box) {
    image::Rgba8Rows rows(image);
    return brightest_tenth(rows, Box{box.x, box.y, box.w, box.h});
}

Result<NozzleRowResult> measure_nozzle_row(const image::DecodedImage& image,
                                           const models::NozzleRowInput& row) {
    const models::PhotoRect& rect = row.rect;
    const auto saturating = [](std::uint32_t a, std::uint32_t b) {
        const std::uint64_t sum = std::uint64_t{a} + b;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    };
    const std::uint32_t x1 = std::min(image.width(), saturating(rect.x, rect.w));
    const std::uint32_t y1 = std::min(image.height(), saturating(rect.y, rect.h));
    if (x1 <= rect.x || y1 <= rect.y) {
        return fail(AppError::invalid_input(
            fmt::format("The box for \"{}\" is empty or outside the photo. Draw it again.", row.channel)));
    }
    const Box box{rect.x, rect.y, x1 - rect.x, y1 - rect.y};
    NozzleRowResult result;
    result.channel = row.channel;
    result.rect = {box.x, box.y, box.w, box.h};

    image::Rgba8Rows rows(image);
    const Colour paper = brightest_tenth(rows, box);
    const std::vector<double> profile = smoothed(contrast_profile(rows, box, paper));
    std::vector<double> sorted = profile;
    std::sort(sorted.begin(), sorted.end());
    const double lo = sorted[rank_index(sorted.size(), 0.05)];
    const double hi = sorted[rank_index(sorted.size(), 0.95)];
    if (hi - lo < low_contrast) {
        result.status = "LOW_CONTRAST";
        return result;
    }
    const double threshold = lo + 0.5 * (hi - lo);
    std::vector<double> centres;
    std::optional<std::size_t> start;
    for (std::size_t i = 0; i <= profile.size(); ++i) {
        // One value past the end, below every real number, closes a line that reaches the end.
        const bool above = i < profile.size() && profile[i] > threshold;
        if (above && !start) start = i;
        if (!above && start) {
            centres.push_back(static_cast<double>(*start + i - 1) * 0.5);
            start.reset();
        }
    }
    result.lines = static_cast<std::uint32_t>(centres.size());
    if (centres.size() < fewest_lines) {
        result.status = "TOO_FEW_LINES";
        return result;
    }
    std::vector<double> spacings;
    for (std::size_t i = 1; i < centres.size(); ++i) spacings.push_back(centres[i] - centres[i - 1]);
    std::vector<double> by_size = spacings;
    std::sort(by_size.begin(), by_size.end());
    const double pitch = by_size[(centres.size() - 1) / 2];
    for (double d : spacings) {
        if (d > 1.5 * pitch) {
            ++result.gaps;
            result.possible_missing += static_cast<std::uint32_t>(std::round(d / pitch)) - 1;
        }
    }
    result.status = "MEASURED";
    result.pitch_px = pitch;
    return result;
}

Result<std::vector<NozzleRowResult>> analyze_nozzle_rows(const image::DecodedImage& image,
                                                         const std::vector<models::NozzleRowInput>& rows) {
    if (rows.empty())
        return fail(AppError::invalid_input("Draw a box around at least one colour row first."));
    std::vector<NozzleRowResult> results;
    results.reserve(rows.size());
    for (const auto& row : rows) {
        auto result = measure_nozzle_row(image, row);
        if (!result) return fail(result.error());
        results.push_back(std::move(*result));
    }
    return results;
}

}  // namespace quorvex::shop
