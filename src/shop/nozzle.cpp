#include "shop/nozzle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

using Colour = PaperColour;

// Found by counting, without a copy of the pixels: a histogram of the exact luminance keys finds
// the key where the tenth ends; the real luminance orders the colours of that one key.
Colour brightest_tenth(image::Rgba8Rows& rows, const Box& box) {
    const std::uint64_t n = std::uint64_t{box.w} * box.h;
    const std::uint64_t k = std::max<std::uint64_t>(1, n / 10);
    std::vector<std::uint64_t> per_key(255001, 0);
    each_pixel(rows, box, [&](const std::uint8_t* p) { ++per_key[luminance_key(p)]; });
    // The key where the tenth ends, and how many of its pixels belong to the tenth.
    std::uint32_t edge_key = 0;
    std::uint64_t wanted = k;
    for (std::uint32_t key = 255000;; --key) {
        if (per_key[key] >= wanted) {
            edge_key = key;
            break;
        }
        wanted -= per_key[key];
        if (key == 0) break;
    }
    // One pass sums the pixels above the edge key and the first `wanted` of the edge key, and
    // notes the real luminances found there. When they are all one value (the usual case), the
    // stable sort takes exactly those first pixels; otherwise the real luminance orders the few
    // colours of that key and a second pass takes them.
    // The few real luminances of one key, each with its count (a key holds a handful of colours).
    std::vector<std::pair<double, std::uint64_t>> edge_counts;
    std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    std::uint64_t edge_r = 0, edge_g = 0, edge_b = 0, edge_taken = 0;
    each_pixel(rows, box, [&](const std::uint8_t* p) {
        const std::uint32_t key = luminance_key(p);
        if (key > edge_key) {
            sum_r += p[0];
            sum_g += p[1];
            sum_b += p[2];
        } else if (key == edge_key) {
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
        // The brighter values of the edge key whole, then `wanted` of `edge_luminance`, the first met.
        each_pixel(rows, box, [&](const std::uint8_t* p) {
            if (luminance_key(p) != edge_key) return;
            const double value = luminance(p);
            if (value > edge_luminance || (value == edge_luminance && wanted > 0 && wanted-- > 0)) {
                sum_r += p[0];
                sum_g += p[1];
                sum_b += p[2];
            }
        });
    }
    const double count = static_cast<double>(k);
    return {static_cast<double>(sum_r) / count, static_cast<double>(sum_g) / count,
            static_cast<double>(sum_b) / count};
}

double distance(const std::uint8_t* p, const Colour& paper) {
    const double dr = p[0] - paper.r, dg = p[1] - paper.g, db = p[2] - paper.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// The mean distance from the paper colour per column (or per row, along a box taller than wide);
// each sum is made across the box in collection order.
std::vector<double> contrast_profile(image::Rgba8Rows& rows, const Box& box, const Colour& paper) {
    const bool along_width = box.w >= box.h;
    std::vector<double> profile(along_width ? box.w : box.h, 0.0);
    for (std::uint32_t j = 0; j < box.h; ++j) {
        const std::uint8_t* row = rows.row(box.y + j).data() + static_cast<std::size_t>(box.x) * 4;
        if (along_width) {
            for (std::uint32_t i = 0; i < box.w; ++i) profile[i] += distance(row + std::size_t{i} * 4, paper);
        } else {
            double sum = 0;
            for (std::uint32_t i = 0; i < box.w; ++i) sum += distance(row + std::size_t{i} * 4, paper);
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
