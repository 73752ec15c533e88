/*
 * Judges how a picture will print at a given size and resolution, and keeps finished reports as
 * JSON files. analyze_deep_preflight hashes its inputs first, then runs the blur, pure-white and
 * transparency measurements on helper threads while the thin-line work stays on the calling
 * thread. The thin-line path reduces the picture to a grid of ink flags, labels the connected
 * features, erodes them to estimate their stroke widths and marks the narrow ones. Both heat maps
 * go through HeatAccumulator at the same size, so their cells line up. The inputs hash is stored
 * in the report and also names its cache file; the analysis itself neither reads nor writes the
 * cache.
 */
#include "artwork/preflight.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/export_writer.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/log.h"
#include "base/time.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;
namespace {

// Used twice: as the lowest alpha that counts as ink, and as the threshold for the pixels counted
// along the four picture edges.
constexpr std::uint8_t ink_min_alpha = 8;
// Pixels brighter than this are taken as paper: pure white comes to 255 and is no ink, a grey of
// 240 is.
constexpr double ink_max_luminance = 250.0;
// Limits the widths that can be told apart: a feature removed in pass 6 is estimated at 2 * 6 - 1
// = 11 grid pixels, and a wider one gets no estimate.
constexpr int max_erosions = 6;
constexpr double thin_limit_dots = 4.0;
// With fewer Laplacian samples than this, blur() leaves the classification at its default.
constexpr std::uint32_t min_blur_samples = 32;
constexpr double sharp_variance = 150.0;
constexpr double soft_variance = 50.0;
constexpr int near_opaque_reach = 2;  // pixels on each axis

// Half away from zero.
double nearest(double v) {
    return std::round(v);
}

// nearest(v) clamped to 0..2^32-1 (NaN as 0), then at least 1.
std::uint32_t grid_side(double v) {
    // The negated test also catches NaN, for which each comparison is false; the cast at the end
    // would be undefined for NaN or a value out of range.
    const double r = nearest(v);
    if (!(r >= 1.0)) return 1;
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

// Weighted brightness of the stored R, G and B bytes, 0 to 255. Alpha is not considered here.
double luminance(const std::uint8_t* p) {
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

// The colour is judged as stored, not blended over white, so a black pixel with alpha 8 is ink
// although it would look almost white.
bool is_ink(const std::uint8_t* p) {
    return p[3] >= ink_min_alpha && luminance(p) <= ink_max_luminance;
}

// Empty when there is nothing to take a share of, which keeps "no pixels" apart from a true 0 %.
std::optional<double> share_pct(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return std::nullopt;
    return double(part) * 100.0 / double(whole);
}

// Counts hits and pixels per heat cell while mask rows arrive in any order.
class HeatAccumulator {
public:
    HeatAccumulator(std::uint32_t mask_width, std::uint32_t mask_height, std::uint32_t heat_width,
                    std::uint32_t heat_height)
        : mask_height_(mask_height),
          heat_width_(heat_width),
          heat_height_(heat_height),
          column_cell_(mask_width),
          pixels_(std::size_t{heat_width} * heat_height),
          hits_(std::size_t{heat_width} * heat_height) {
        // Maps each mask column to its heat cell once, for use by every row. With 10 columns and 4
        // cells, columns 0-2 go to cell 0, 3-4 to 1, 5-7 to 2 and 8-9 to 3. The product is taken
        // in 64 bits so that it cannot wrap.
        for (std::uint32_t x = 0; x < mask_width; ++x) {
            column_cell_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * heat_width / mask_width);
        }
    }

    // Row y of the mask: one 0/1 byte per column.
    void add_row(std::uint32_t y, std::span<const std::uint8_t> row) {
        // Needs y below mask_height_, otherwise the cell row would lie outside the grid.
        const std::size_t cell_row = static_cast<std::size_t>(std::uint64_t{y} * heat_height_ / mask_height_);
        std::uint64_t* pixels = pixels_.data() + cell_row * heat_width_;
        std::uint64_t* hits = hits_.data() + cell_row * heat_width_;
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::uint32_t cell = column_cell_[x];
            ++pixels[cell];
            hits[cell] += row[x] == 1 ? 1 : 0;
        }
    }

    // Turns the counts into bytes: 0 for a cell without hits, otherwise 64 to 255 by the share of
    // hits, so a single hit stays visible. One hit in 100 pixels gives 1.91 + 64, rounded to 66;
    // 100 of 100 give 255.
    std::vector<std::uint8_t> cells() const {
        std::vector<std::uint8_t> out(pixels_.size(), 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Also guards the division: when the heat grid is finer than the mask, some cells
            // receive no pixels at all, and those have no hits either.
            if (hits_[i] == 0) continue;
            const double v = nearest(double(hits_[i]) * 191.0 / double(pixels_[i]) + 64.0);
            out[i] = static_cast<std::uint8_t>(std::min(255.0, v));
        }
        return out;
    }

private:
    std::uint32_t mask_height_;
    std::uint32_t heat_width_;
    std::uint32_t heat_height_;
    std::vector<std::uint32_t> column_cell_;
    std::vector<std::uint64_t> pixels_;
    std::vector<std::uint64_t> hits_;
};

struct Grid {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Print width in dots at the target resolution, before the grid was reduced. Divided by
    // `width` it gives the dots that one grid pixel stands for.
    double target_w = 1;
    bool downsampled = false;
};

// One grid pixel per printed dot, unless the longer side would exceed preflight_grid_max_side. A
// width of 254 mm at 300 dpi is 254 / 25.4 * 300 = 3000 dots. The sizes must be finite;
// analyze_deep_preflight makes sure of that through the inputs hash.
Grid analysis_grid(double width_mm, double height_mm, double target_dpi) {
    Grid g;
    g.target_w = std::max(nearest(width_mm / 25.4 * target_dpi), 1.0);
    const double target_h = std::max(nearest(height_mm / 25.4 * target_dpi), 1.0);
    const double longer = std::max(g.target_w, target_h);
    // The same factor applies to both sides, which keeps the proportions, and it never exceeds 1.
    const double scale =
        longer <= double(preflight_grid_max_side) ? 1.0 : double(preflight_grid_max_side) / longer;
    g.width = grid_side(g.target_w * scale);
    g.height = grid_side(target_h * scale);
    g.downsampled = scale < 1.0;
    return g;
}

// Source columns [first, end) covered by analysis column x (or rows, with the heights).
struct Span {
    std::uint32_t first, end;
};
// Needs source and grid above 0 and x below grid. Reducing 10 columns to 4 gives [0,2), [2,5),
// [5,7) and [7,10), with no gap or overlap. Enlarging 2 columns to 4 gives [0,1), [0,1), [1,2) and
// [1,2), so source columns repeat.
Span covered(std::uint32_t x, std::uint32_t source, std::uint32_t grid) {
    const auto x0 =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(source - 1, std::uint64_t{x} * source / grid));
    const auto upper =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x + 1} * source / grid, source));
    // When enlarging, `upper` can equal x0; the maximum keeps the span at one column or more, so
    // that no analysis pixel is left without a source.
    return {x0, std::max(x0 + 1, upper)};
}

// One byte per analysis pixel: 1 when any covered source pixel is ink. A box's scan stops at its
// first ink pixel.
std::vector<std::uint8_t> ink_mask(const image::DecodedImage& image, const Grid& grid) {
    const std::uint32_t W = image.width(), H = image.height();
    std::vector<std::uint8_t> mask(std::size_t{grid.width} * grid.height, 0);
    // Must come before covered(), where source - 1 would wrap for an empty picture.
    if (W == 0 || H == 0) return mask;
    std::vector<Span> columns(grid.width);
    for (std::uint32_t x = 0; x < grid.width; ++x) columns[x] = covered(x, W, grid.width);
    image::Rgba8Rows rows(image);
    for (std::uint32_t y = 0; y < grid.height; ++y) {
        const Span rs = covered(y, H, grid.height);
        std::uint8_t* out = mask.data() + std::size_t{y} * grid.width;
        // Row numbers never go down over the whole loop, but the same row is asked for again when
        // the grid is taller than the source.
        for (std::uint32_t r = rs.first; r < rs.end; ++r) {
            const std::uint8_t* row = rows.row(r).data();
            for (std::uint32_t x = 0; x < grid.width; ++x) {
                // One ink pixel is enough for the whole box, so a hairline survives the reduction
                // instead of being averaged away.
                if (out[x]) continue;
                for (std::uint32_t c = columns[x].first; c < columns[x].end; ++c) {
                    if (is_ink(row + std::size_t{c} * 4)) {
                        out[x] = 1;
                        break;
                    }
                }
            }
        }
    }
    return mask;
}

struct Components {
    std::vector<std::uint32_t> labels;        // per pixel, 0 = no ink
    std::vector<std::uint64_t> pixel_counts;  // per label - 1
};

// 8-connected components, numbered from 1 in the scan order of their first pixel. Runs of ink
// are joined to the runs they touch in the row above through a union-find over runs (iterative,
// no recursion), then every pixel gets its component's number.
Components label_components(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h) {
    struct Run {
        std::uint32_t y, first, end;  // columns [first, end)
    };
    // Kept in scan order, by row and then by column. The walk along the row above and the
    // numbering of the components both rely on it.
    std::vector<Run> runs;
    std::vector<std::uint32_t> parent;
    // Finds the representative of a run's set and halves the path on the way. A parent index is
    // never larger than its child's, so the walk ends.
    const auto root = [&parent](std::uint32_t r) {
        while (parent[r] != r) {
            parent[r] = parent[parent[r]];
            r = parent[r];
        }
        return r;
    };
    std::size_t above_begin = 0, above_end = 0;  // the previous row's runs
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = mask.data() + std::size_t{y} * w;
        const std::size_t row_begin = runs.size();
        // Only moves forward within a row, since a run above that ends before this run also ends
        // before the later ones.
        std::size_t above = above_begin;
        for (std::uint32_t x = 0; x < w;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const std::uint32_t first = x;
            while (x < w && row[x]) ++x;
            const auto id = static_cast<std::uint32_t>(runs.size());
            runs.push_back({y, first, x});
            parent.push_back(id);
            // Runs above that touch [first - 1, x] (diagonals count).
            while (above < above_end && runs[above].end + 1 <= first) ++above;
            // Walks with its own index because one run above may touch several runs here. With
            // [2,8) above and [1,4) and [6,9) in this row, both join it and so become one
            // component.
            for (std::size_t k = above; k < above_end && runs[k].first <= x; ++k) {
                const std::uint32_t a = root(static_cast<std::uint32_t>(k)), b = root(id);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);  // the earlier run stays the root
            }
        }
        // A row without ink leaves this range empty, so components never join across a blank row.
        above_begin = row_begin;
        above_end = runs.size();
    }
    Components c;
    c.labels.assign(mask.size(), 0);
    // 0 means that the root has no number yet; numbers are given as the runs are met in scan
    // order.
    std::vector<std::uint32_t> label_of_root(runs.size(), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::uint32_t r = root(static_cast<std::uint32_t>(i));
        if (label_of_root[r] == 0) {
            c.pixel_counts.push_back(0);
            label_of_root[r] = static_cast<std::uint32_t>(c.pixel_counts.size());
        }
        const std::uint32_t label = label_of_root[r];
        const Run& run = runs[i];
        c.pixel_counts[label - 1] += run.end - run.first;
        std::fill_n(c.labels.begin() + static_cast<std::ptrdiff_t>(std::size_t{run.y} * w + run.first),
                    run.end - run.first, label);
    }
    return c;
}

// Per label, the erosion pass (1..6) that removed it, or 0 when it outlasted all six. `mask` is
// consumed as the first current mask.
std::vector<std::uint32_t> erosion_depths(std::vector<std::uint8_t> current, const Components& comps,
                                          std::uint32_t w, std::uint32_t h) {
    // A stroke 3 px wide shrinks to 1 px in pass 1 and is gone in pass 2, so its depth is 2. What
    // counts is the widest part of a feature: it stays alive while one of its pixels does, even if
    // the erosion splits it into pieces.
    const std::size_t labels = comps.pixel_counts.size();
    std::vector<std::uint32_t> depth(labels, 0);
    std::vector<std::uint8_t> across(current.size()), eroded(current.size()), survived(labels + 1);
    for (int k = 1; k <= max_erosions; ++k) {
        // 3 × 3 minimum as a row pass then a column pass; border rows and columns become 0.
        std::fill(eroded.begin(), eroded.end(), 0);
        // On a grid narrower or lower than 3 px nothing is written, so each feature disappears in
        // pass 1.
        if (w >= 3 && h >= 3) {
            for (std::uint32_t y = 0; y < h; ++y) {
                const std::uint8_t* in = current.data() + std::size_t{y} * w;
                std::uint8_t* out = across.data() + std::size_t{y} * w;
                // With 0/1 bytes the bitwise AND is the minimum. Columns 0 and w - 1 of `across`
                // are not written, and the column pass does not read them.
                for (std::uint32_t x = 1; x + 1 < w; ++x) out[x] = in[x - 1] & in[x] & in[x + 1];
            }
            for (std::uint32_t y = 1; y + 1 < h; ++y) {
                const std::uint8_t* up = across.data() + std::size_t{y - 1} * w;
                const std::uint8_t* mid = up + w;
                const std::uint8_t* down = mid + w;
                std::uint8_t* out = eroded.data() + std::size_t{y} * w;
                for (std::uint32_t x = 1; x + 1 < w; ++x) out[x] = up[x] & mid[x] & down[x];
            }
        }
        std::fill(survived.begin(), survived.end(), 0);
        for (std::size_t p = 0; p < eroded.size(); ++p) {
            // Erosion only clears pixels, so one that is left was ink from the start and its label
            // is not 0.
            if (eroded[p]) survived[comps.labels[p]] = 1;
        }
        bool any_left = false;
        for (std::size_t l = 0; l < labels; ++l) {
            // The first pass that removed a label is kept; later passes must not overwrite it.
            if (depth[l] != 0) continue;
            if (survived[l + 1]) {
                any_left = true;
            } else {
                depth[l] = static_cast<std::uint32_t>(k);
            }
        }
        if (!any_left) break;
        // The old mask becomes the scratch buffer, which the next pass clears before writing to
        // it.
        current.swap(eroded);
    }
    return depth;
}

// Inverts the erosion: each pass takes one pixel from either side of a stroke. Depth 2 gives 3 px,
// which is exact for a 3 px stroke and one too few for a 4 px stroke. Depth 0 would wrap around,
// so callers skip it first.
std::uint32_t estimated_width_px(std::uint32_t depth) {
    return 2 * depth - 1;
}

// Fills the report and also `thin_map`, one 0/1 byte per grid pixel, from which the caller builds
// the heat map. Features that outlasted the erosion count in total_features but have no width.
ThinLineReport thin_lines(const image::DecodedImage& image, const Grid& grid, double width_mm,
                          double target_dpi, std::vector<std::uint8_t>& thin_map) {
    ThinLineReport r;
    r.target_dpi = target_dpi;
    r.analysis_width_px = grid.width;
    r.analysis_height_px = grid.height;
    r.downsampled = grid.downsampled;
    r.source_undersampled = image.width() > grid.width || image.height() > grid.height;
    // 1 while the grid was not reduced; a 6000 dot width on a 3000 px grid gives 2. The horizontal
    // ratio serves for strokes in both directions.
    const double dots_per_px = grid.target_w / double(grid.width);
    const double mm_per_px = width_mm / double(grid.width);

    std::vector<std::uint8_t> mask = ink_mask(image, grid);
    for (const std::uint8_t v : mask) r.total_ink_px += v;
    const Components comps = label_components(mask, grid.width, grid.height);
    r.total_features = static_cast<std::uint32_t>(comps.pixel_counts.size());
    const std::vector<std::uint32_t> depth = erosion_depths(std::move(mask), comps, grid.width, grid.height);

    // Slot 0 belongs to the background and stays 0, so pixels without ink are never marked below.
    std::vector<std::uint8_t> thin(depth.size() + 1, 0);  // by label
    for (std::size_t l = 0; l < depth.size(); ++l) {
        if (depth[l] == 0) continue;
        const double width_px = estimated_width_px(depth[l]);
        const double stroke_mm = width_px * mm_per_px;
        // Taken over all features with an estimate, thin or not; it stays empty when there are
        // none.
        if (!r.min_stroke_width_mm || stroke_mm < *r.min_stroke_width_mm) r.min_stroke_width_mm = stroke_mm;
        // Strictly below 4 dots. At 1 dot per pixel the widths of 1 and 3 px are thin and 5 px is
        // not; at 2 dots per pixel only 1 px is.
        thin[l + 1] = width_px * dots_per_px < thin_limit_dots ? 1 : 0;
    }
    thin_map.resize(comps.labels.size());
    for (std::size_t p = 0; p < thin_map.size(); ++p) thin_map[p] = thin[comps.labels[p]];

    // The bands overlap: a feature counted under 2 dots is counted again under 4.
    r.band_2_dots =
        measure_thin_line_band(2, depth, comps.pixel_counts, dots_per_px, target_dpi, r.total_ink_px);
    r.band_4_dots =
        measure_thin_line_band(4, depth, comps.pixel_counts, dots_per_px, target_dpi, r.total_ink_px);
    return r;
}

// Measures sharpness as the variance of a 4-neighbour Laplacian around ink: crisp edges give large
// values of both signs, soft ones stay near 0. The only failure comes from the resize.
Result<BlurReport> blur(const image::DecodedImage& image) {
    BlurReport r;
    const std::uint32_t W = image.width(), H = image.height();
    std::optional<image::DecodedImage> small;
    // Larger pictures are reduced first, smaller ones are never enlarged.
    if (std::max(W, H) > preflight_blur_max_side) {
        const double ratio =
            std::min(double(preflight_blur_max_side) / W, double(preflight_blur_max_side) / H);
        const auto w = static_cast<std::uint32_t>(std::max(nearest(W * ratio), 1.0));
        const auto h = static_cast<std::uint32_t>(std::max(nearest(H * ratio), 1.0));
        auto resized = image::resize_image(image, w, h, image::ResizeKernel::Linear);
        if (!resized) return fail(resized.error());
        small = std::move(*resized);
    }
    const image::DecodedImage& src = small ? *small : image;
    const std::uint32_t w = src.width(), h = src.height();
    r.analysis_max_side_px = std::max(w, h);
    // No pixel would have all its neighbours. Leaving here also keeps w - 2 and h - 2 from being 0
    // in the percentage below.
    if (w < 3 || h < 3) return r;

    // Grey over white, and the ink flag, per pixel.
    std::vector<double> grey(std::size_t{w} * h);
    std::vector<std::uint8_t> ink(grey.size());
    image::Rgba8Rows rows(src);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* p = rows.row(y).data();
        for (std::uint32_t x = 0; x < w; ++x, p += 4) {
            const double a = p[3] / 255.0;
            // The part of white that shows through. At alpha 0 the grey is 255 whatever colour is
            // stored, so hidden colours create no edges.
            const double under = (1.0 - a) * 255.0;
            grey[std::size_t{y} * w + x] =
                0.2126 * (p[0] * a + under) + 0.7152 * (p[1] * a + under) + 0.0722 * (p[2] * a + under);
            ink[std::size_t{y} * w + x] = is_ink(p) ? 1 : 0;
        }
    }
    // Valid only for x in 1..w-2 and y in 1..h-2, as it reads the neighbours unchecked. Without
    // ink in the 3 × 3 block there is no sample, so blank paper does not dilute the variance.
    auto sample_at = [&](std::uint32_t x, std::uint32_t y) -> std::optional<double> {
        bool near_ink = false;
        for (std::uint32_t yy = y - 1; yy <= y + 1 && !near_ink; ++yy) {
            const std::uint8_t* row = ink.data() + std::size_t{yy} * w;
            near_ink = row[x - 1] | row[x] | row[x + 1];
        }
        if (!near_ink) return std::nullopt;
        const double* g = grey.data() + std::size_t{y} * w + x;
        // 0 on a flat area; a black pixel amid white gives 4 * 0 - 4 * 255 = -1020. The cast is
        // needed because negating the unsigned w would wrap to a huge index.
        return 4.0 * g[0] - g[-1] - g[1] - g[-std::ptrdiff_t(w)] - g[w];
    };
    // Two passes in the same order: the sum, then the squared deviations.
    std::uint64_t n = 0;
    double sum = 0.0;
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
        for (std::uint32_t x = 1; x + 1 < w; ++x) {
            if (const auto s = sample_at(x, y)) {
                ++n;
                sum += *s;
            }
        }
    }
    if (n > 0) {
        const double mean = sum / double(n);
        double squares = 0.0;
        for (std::uint32_t y = 1; y + 1 < h; ++y) {
            for (std::uint32_t x = 1; x + 1 < w; ++x) {
                if (const auto s = sample_at(x, y)) squares += (*s - mean) * (*s - mean);
            }
        }
        r.variance_of_laplacian = squares / double(n);
    }
    r.ink_sample_px = static_cast<std::uint32_t>(n);
    r.ink_sample_pct = double(n) * 100.0 / (double(w - 2) * double(h - 2));
    if (n >= min_blur_samples) {
        // The limits belong to the better class: 150 is Sharp, 50 is Soft, 49.9 is LikelyBlurry.
        r.classification = r.variance_of_laplacian >= sharp_variance  ? BlurClassification::Sharp
                           : r.variance_of_laplacian >= soft_variance ? BlurClassification::Soft
                                                                      : BlurClassification::LikelyBlurry;
    }
    return r;
}

// Transparency figures, edge counts and the semi-transparent heat map in one pass over the
// source. The near-opaque test needs rows two above and below, so each row is judged two rows
// after it was read. Per row, `opaque_near` marks columns with alpha 255 within 2 columns; per
// column, `window` counts the marked rows among the (up to) five rows around the judged one.
VisualPreflightReport transparency(const image::DecodedImage& image, HeatAccumulator& semi_heat) {
    VisualPreflightReport v;
    const std::uint32_t W = image.width(), H = image.height();
    v.source_width_px = W;
    v.source_height_px = H;
    if (W == 0 || H == 0) return v;
    constexpr std::uint32_t reach = near_opaque_reach;
    // Row t lives in slot t % 5 of `alpha` and `opaque_near`, just enough for the judged row and
    // two rows on either side.
    constexpr std::uint32_t ring = 2 * reach + 1;
    std::vector<std::uint8_t> alpha(std::size_t{ring} * W), opaque_near(std::size_t{ring} * W), semi(W);
    // Holds 0 to 5 per column, so a byte suffices.
    std::vector<std::uint8_t> window(W, 0);
    image::Rgba8Rows rows(image);
    // The extra steps read nothing and only judge the last rows: with H = 10, row 9 is judged at t
    // = 11.
    for (std::uint32_t t = 0; t < H + reach; ++t) {
        if (t < H) {
            const std::uint8_t* row = rows.row(t).data();
            std::uint8_t* a = alpha.data() + std::size_t{t % ring} * W;
            std::uint8_t* near = opaque_near.data() + std::size_t{t % ring} * W;
            std::uint32_t opaque_in_reach = 0;  // alpha 255 within columns x - 2 .. x + 2
            for (std::uint32_t x = 0; x < W + reach; ++x) {
                if (x < W) {
                    a[x] = row[std::size_t{x} * 4 + 3];
                    opaque_in_reach += a[x] == 255;
                    v.non_transparent_px += a[x] != 0;
                    v.semi_transparent_px += a[x] != 0 && a[x] != 255;
                }
                // Column x has just been added, so the count now spans the five columns around x -
                // 2. At x = 6 near[4] covers columns 2..6, then column 2 leaves before column 7
                // comes in.
                if (x >= reach) near[x - reach] = opaque_in_reach > 0;
                if (x >= 2 * reach && a[x - 2 * reach] == 255) --opaque_in_reach;
            }
            for (std::uint32_t x = 0; x < W; ++x) window[x] += near[x];
            const auto edge = [&](std::uint32_t x) -> std::uint32_t { return a[x] >= ink_min_alpha ? 1 : 0; };
            if (t == 0 || t == H - 1) {
                std::uint32_t count = 0;
                for (std::uint32_t x = 0; x < W; ++x) count += edge(x);
                // Two separate tests, because in a picture one row high the same row is both top
                // and bottom.
                if (t == 0) v.edge_top_px = count;
                if (t == H - 1) v.edge_bottom_px = count;
            }
            v.edge_left_px += edge(0);
            v.edge_right_px += edge(W - 1);
        }
        if (t < reach) continue;
        const std::uint32_t c = t - reach;
        // Rows c - 2 .. c + 2 are in the window now; row c - 3 left it before row c + 2 came.
        const std::uint8_t* a = alpha.data() + std::size_t{c % ring} * W;
        for (std::uint32_t x = 0; x < W; ++x) {
            semi[x] = a[x] != 0 && a[x] != 255;
            // A semi-transparent pixel counts as soft only without an opaque one in the 5 × 5
            // block around it, so the smoothed rim of solid artwork stays out.
            v.soft_area_px += semi[x] && window[x] == 0;
        }
        semi_heat.add_row(c, semi);
        // Row c - 2 shares its slot with row c + 3, which the next step writes, so it must be
        // subtracted now or the count would be lost.
        if (c >= reach) {
            const std::uint8_t* leaving = opaque_near.data() + std::size_t{(c - reach) % ring} * W;
            for (std::uint32_t x = 0; x < W; ++x) window[x] -= leaving[x];
        }
    }
    v.semi_transparent_pct = share_pct(v.semi_transparent_px, v.non_transparent_px);
    v.soft_area_pct = share_pct(v.soft_area_px, v.non_transparent_px);
    return v;
}

}  // namespace

// The key order, the number format and the version are all part of the hashed text. Changing one
// of them gives new hashes, and cache files written under the old ones are no longer found.
Result<std::string> preflight_inputs_hash(std::string_view artwork_sha256, double width_mm, double height_mm,
                                          double target_dpi) {
    json::Writer w(false);
    w.begin_object();
    w.key("artwork_sha256");
    w.string(artwork_sha256);
    for (const auto& [key, value] : {std::pair{"width_mm", width_mm}, std::pair{"height_mm", height_mm},
                                     std::pair{"target_dpi", target_dpi}}) {
        if (!std::isfinite(value)) {
            return fail(
                AppError::serialization(fmt::format("{} is not a finite number and cannot be hashed", key)));
        }
        w.key(key);
        w.number(value);
    }
    w.key("algorithm_version");
    w.number(std::int64_t{preflight_algorithm_version});
    w.end_object();
    return sha256_hex(std::string_view(w.take()));
}

ThinLineBand measure_thin_line_band(std::uint32_t max_dots, std::span<const std::uint32_t> depths,
                                    std::span<const std::uint64_t> pixel_counts, double dots_per_px,
                                    double target_dpi, std::uint64_t total_ink_px) {
    ThinLineBand band;
    band.max_dots = max_dots;
    // 2 dots at 254 dpi are 2 / 254 * 25.4 = 0.2 mm.
    band.max_width_mm = double(max_dots) / target_dpi * 25.4;
    std::uint64_t area = 0;
    for (std::size_t l = 0; l < depths.size() && l < pixel_counts.size(); ++l) {
        if (depths[l] == 0) continue;
        // Strict, so a feature exactly max_dots wide is not counted. At 1 dot per pixel an
        // estimate of 3 px misses the 2 dot band and falls in the 4 dot band.
        if (double(max_dots) > double(estimated_width_px(depths[l])) * dots_per_px) {
            ++band.feature_count;
            area += pixel_counts[l];
        }
    }
    band.ink_area_pct = total_ink_px == 0 ? 0.0 : double(area) * 100.0 / double(total_ink_px);
    return band;
}

std::vector<std::uint8_t> build_heat_grid(std::span<const std::uint8_t> mask, std::uint32_t mask_width,
                                          std::uint32_t mask_height, std::uint32_t heat_width,
                                          std::uint32_t heat_height) {
    // An empty or too short mask gives an all-zero grid of the requested size; this also keeps the
    // accumulator from dividing by a zero mask side.
    if (mask_width == 0 || mask_height == 0 || mask.size() < std::size_t{mask_width} * mask_height) {
        return std::vector<std::uint8_t>(std::size_t{heat_width} * heat_height, 0);
    }
    HeatAccumulator heat(mask_width, mask_height, heat_width, heat_height);
    for (std::uint32_t y = 0; y < mask_height; ++y)
        heat.add_row(y, mask.subspan(std::size_t{y} * mask_width, mask_width));
    return heat.cells();
}

// Fails when an input is not finite or the blur copy cannot be made; a blur failure discards the
// other results too.
Result<DeepPreflightReport> analyze_deep_preflight(const image::DecodedImage& image,
                                                   std::string_view artwork_sha256, double width_mm,
                                                   double height_mm, double target_dpi) {
    // The hash only fails on a size or resolution that is not finite; taking it first spares
    // the whole analysis in that case and changes no figure.
    auto inputs_hash = preflight_inputs_hash(artwork_sha256, width_mm, height_mm, target_dpi);
    if (!inputs_hash) return fail(inputs_hash.error());

    DeepPreflightReport report;
    report.artwork_sha256 = std::string(artwork_sha256);
    report.inputs_hash = std::move(*inputs_hash);

    // The four measurements read the picture and share nothing else, so they run side by side:
    // the blur copy, the census and the transparency pass on helper threads, the thin lines here.
    // Each is computed in one fixed order, so the report never depends on the scheduling.
    auto blurred = std::async(std::launch::async, [&image] { return blur(image); });
    // The tasks hold references to `image`. The futures from std::async wait in their destructors,
    // so an early return or an exception cannot leave a task running on a picture that is gone.
    auto census = std::async(std::launch::async, [&image] { return image::count_pure_white(image); });
    const std::uint32_t W = image.width(), H = image.height();
    // Avoids a division by zero for an empty picture; the heat sides below are then 1 × 1.
    const std::uint32_t longer = std::max(W, H) == 0 ? 1 : std::max(W, H);
    const double heat_scale = std::min(double(preflight_heat_max_side) / longer, 1.0);
    const auto heat_w = static_cast<std::uint32_t>(std::max(nearest(W * heat_scale), 1.0));
    const auto heat_h = static_cast<std::uint32_t>(std::max(nearest(H * heat_scale), 1.0));
    auto visual = std::async(std::launch::async, [&image, heat_w, heat_h] {
        // The sides are raised to 1 because the constructor and add_row divide by them. For an
        // empty picture transparency() returns before adding a row, and the cell stays 0.
        HeatAccumulator semi_heat(std::max(image.width(), 1u), std::max(image.height(), 1u), heat_w, heat_h);
        VisualPreflightReport v = transparency(image, semi_heat);
        v.heat_width = heat_w;
        v.heat_height = heat_h;
        v.heat_semi_transparent = semi_heat.cells();
        return v;
    });

    const Grid grid = analysis_grid(width_mm, height_mm, target_dpi);
    std::vector<std::uint8_t> thin_map;
    report.thin_lines = thin_lines(image, grid, width_mm, target_dpi, thin_map);
    std::vector<std::uint8_t> heat_thin_lines =
        build_heat_grid(thin_map, grid.width, grid.height, heat_w, heat_h);
    thin_map = {};

    report.pure_white = census.get();
    report.visual = visual.get();
    // Must follow visual.get(), whose assignment replaces the whole visual part and would wipe
    // this map.
    report.visual.heat_thin_lines = std::move(heat_thin_lines);
    auto blur_report = blurred.get();
    if (!blur_report) return fail(blur_report.error());
    report.blur = *blur_report;

    // Not part of the inputs hash, so equal inputs keep the same cache name whenever they are
    // analysed.
    report.generated_at = now_rfc3339();
    return report;
}

// An unreadable file, text that does not parse and a foreign report all count as a miss. Comparing
// the stored hash rejects a report that sits under the wrong name.
std::optional<DeepPreflightReport> read_preflight_cache(const fs::path& cache_dir,
                                                        std::string_view inputs_hash) {
    auto text = read_file_text(cache_dir / fmt::format("{}.json", inputs_hash));
    if (!text) return std::nullopt;
    auto report = json::from_text<DeepPreflightReport>(*text);
    if (!report || report->inputs_hash != inputs_hash) return std::nullopt;
    return std::move(*report);
}

// A failed write is only logged and the caller is not told, so a report stays usable without its
// cache file.
void write_preflight_cache(const fs::path& cache_dir, const DeepPreflightReport& report) {
    const auto failed = [](const std::string& why) {
        log::get("artwork::preflight")->warn("deep-preflight cache write failed: {}", why);
    };
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    if (ec) return failed(ec.message());
    const std::string text = json::to_pretty_text(report);
    // Named by the report's own hash, which read_preflight_cache checks again. An earlier report
    // for the same inputs is replaced.
    auto written =
        write_file_atomic(cache_dir / fmt::format("{}.json", report.inputs_hash), text, OnExisting::Replace);
    if (written) return;
    const int error = written.error().error;
    failed(std::error_code(error, std::generic_category()).message());
}

}  // namespace quorvex::artwork
