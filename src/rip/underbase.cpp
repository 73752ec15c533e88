/*
 * Computes an 8-bit white value for each artwork pixel and hands the rows on as a stream. A row
 * runs through compute_white_row, then the optional choke and spread windows, and last
 * finish_rows, which numbers it and applies the mask row queued when it was pushed. The windows
 * hold rows back until later ones arrive, so the builder carries state between calls: window
 * blocks, queued masks and row counters. Call build_underbase first, push rows from top to bottom,
 * then call drain_underbase once for the rows still held.
 */
#include "rip/underbase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rip/common.h"

namespace quorvex::rip {
namespace {

// The finite test comes first because std::clamp passes a NaN through unchanged, and it would then
// spread into every derived value.
double clamp_or(double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Millimetres to a radius in pixels: 0.1 mm at 300 dpi is about 1.18 and gives 1. A result of 0
// makes build_underbase leave the window out. The cap of 2048 bounds a window's block to 4097
// rows.
std::uint32_t radius_for(double mm, double dpi) {
    if (!std::isfinite(mm) || mm <= 0 || !std::isfinite(dpi) || dpi <= 0) return 0;
    return std::min<std::uint32_t>(round_to_u32(mm / 25.4 * dpi), 2048);
}

// Green or blue counts as knock-out. Red is ignored here because compute_white_row uses it to add
// white. The length must be a multiple of 4, as i + 1 and i + 2 are read without a check.
bool mask_has_knockout(std::span<const std::uint8_t> mask) {
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        if (mask[i + 1] != 0 || mask[i + 2] != 0) return true;
    }
    return false;
}

void apply_knockout(std::vector<std::uint8_t>& white, const std::vector<std::uint8_t>& mask) {
    for (std::size_t x = 0; x < white.size(); ++x) {
        const unsigned g = mask[x * 4 + 1];
        const unsigned b = mask[x * 4 + 2];
        if (g == 0 && b == 0) continue;
        // White times both remaining shares, divided by 255 × 255 with half of that added to
        // round. White 200 with green 128 and blue 0 gives (127 × 200 × 255 + 32512) / 65025 =
        // 100. The largest product, 255 cubed, fits in 32 bits.
        white[x] = static_cast<std::uint8_t>(((255 - g) * white[x] * (255 - b) + 32512) / 65025);
    }
}

// Pending mask knock-out and numbering of rows leaving the last window.
std::vector<WhiteRow> finish_rows(UnderbaseBuilder& b, std::vector<std::vector<std::uint8_t>> rows) {
    std::vector<WhiteRow> out(rows.size());
    std::vector<std::vector<std::uint8_t>> masks(rows.size());
    // Kept serial because the queue and the counter depend on order: the n-th row to leave takes
    // the n-th mask pushed, however many rows the windows hold back.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!b.pending_masks.empty()) {
            masks[i] = std::move(b.pending_masks.front());
            b.pending_masks.pop_front();
        }
        out[i].index = static_cast<std::uint32_t>(b.rows_emitted++);
        out[i].white = std::move(rows[i]);
    }
    // Rows without a mask need no more work, so the parallel loop below is worth its start-up only
    // if some mask is there.
    const bool any_mask = std::any_of(masks.begin(), masks.end(), [](const auto& m) { return !m.empty(); });
#pragma omp parallel for schedule(static) if (any_mask && rows.size() * b.width >= parallel_min_pixels)
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!masks[i].empty()) apply_knockout(out[i].white, masks[i]);
    }
    return out;
}

// Runs rows through the windows in order: horizontal passes on the cores, vertical in order.
std::vector<std::vector<std::uint8_t>> through_windows(std::vector<MorphWindow>& windows, std::size_t first,
                                                       std::vector<std::vector<std::uint8_t>> rows) {
    // Each window takes the previous window's output. filter_row changes no member and can run on
    // several threads, but push_filtered advances the window's block state and must see the rows
    // from top to bottom.
    for (std::size_t w = first; w < windows.size(); ++w) {
        MorphWindow& window = windows[w];
        std::vector<std::vector<std::uint8_t>> filtered(rows.size());
#pragma omp parallel for schedule(static) if (rows.size() * window.width() >= parallel_min_pixels)
        for (std::size_t i = 0; i < rows.size(); ++i) {
            filtered[i].resize(rows[i].size());
            window.filter_row(rows[i], filtered[i]);
        }
        std::vector<std::vector<std::uint8_t>> next;
        next.reserve(rows.size());
        for (auto& row : filtered) {
            // A window gives nothing until enough rows have arrived, so `next` can be shorter than
            // `rows`, or empty, and the following window must cope with that.
            if (auto out = window.push_filtered(std::move(row))) next.push_back(std::move(*out));
        }
        rows = std::move(next);
    }
    return rows;
}

// Must stay in step with white_of_pixel, which sets the luma to 0 in the remaining case. That is
// what lets the table shrink to one entry per alpha.
bool white_reads_luma(const UnderbaseBuilder& b) {
    return b.source == UnderbaseSource::Luminance || b.black_knockout || b.highlight_white;
}

}  // namespace

MorphWindow::MorphWindow(Kind kind, std::uint32_t radius, std::uint32_t width)
    : kind_(kind), radius_(radius), width_(width), block_(2ull * radius + 1) {
    // Sized before the first arrive, which stores into current_ by index. The leading zero rows go
    // through arrive and not push_filtered, so pushed_ counts raster rows alone. They number r,
    // fewer than the 2r + 1 needed for an output, so none comes out here.
    current_.resize(block_);
    // The rows above the raster count as 0.
    for (std::uint32_t i = 0; i < radius_; ++i) arrive(std::vector<std::uint8_t>(width_, 0));
}

void MorphWindow::combine(std::uint8_t* acc, const std::uint8_t* other) const {
    // The width in a local: bytes written through `acc` could alias the member, which would
    // keep the loops from being vectorised.
    const std::uint32_t width = width_;
    if (kind_ == Kind::Max) {
        for (std::uint32_t x = 0; x < width; ++x) acc[x] = std::max(acc[x], other[x]);
    } else {
        for (std::uint32_t x = 0; x < width; ++x) acc[x] = std::min(acc[x], other[x]);
    }
}

namespace {

// The horizontal pass for one kind of extreme, so that the loops carry no test of the kind.
template <typename Op>
void filter_row_with(Op op, std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t r,
                     std::size_t w, std::size_t width) {
    // Padded row of width + 2r (zeros outside); window [x, x + 2r] of the padded row is the
    // window [x − r, x + r] of the row. Blocks of 2r + 1: g is the extreme from the block start,
    // h the extreme to the block end; any window is one h and one g.
    const std::size_t len = width + 2 * r;
    thread_local std::vector<std::uint8_t> padded, g, h;
    // The buffers keep the bytes of the last row on this thread, so both margins must be cleared
    // again for each row. `in` must hold exactly `width` bytes to fill the middle.
    padded.resize(len);
    std::fill(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(r), std::uint8_t{0});
    std::copy(in.begin(), in.end(), padded.begin() + static_cast<std::ptrdiff_t>(r));
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(r + in.size()), padded.end(), std::uint8_t{0});
    g.resize(len);
    h.resize(len);
    const std::uint8_t* p = padded.data();
    std::uint8_t* gp = g.data();
    std::uint8_t* hp = h.data();
    // Example for Min with r = 1 and the row 5 9 9 9: padded is 0 5 9 | 9 9 0, g is 0 0 0 | 9 9 0
    // and h is 0 5 9 | 0 0 0. Taking min(h[x], g[x + 2]) gives 0 5 9 0. The last block may be
    // shorter than w, hence the min for `end`.
    for (std::size_t start = 0; start < len; start += w) {
        const std::size_t end = std::min(start + w, len);
        gp[start] = p[start];
        for (std::size_t x = start + 1; x < end; ++x) gp[x] = op(gp[x - 1], p[x]);
        hp[end - 1] = p[end - 1];
        for (std::size_t x = end - 1; x > start; --x) hp[x - 1] = op(hp[x], p[x - 1]);
    }
    const std::uint8_t* g_ahead = gp + 2 * r;
    std::uint8_t* o = out.data();
    for (std::size_t x = 0; x < width; ++x) o[x] = op(hp[x], g_ahead[x]);
}

}  // namespace

void MorphWindow::filter_row(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
    if (kind_ == Kind::Max) {
        filter_row_with([](std::uint8_t a, std::uint8_t b) { return std::max(a, b); }, in, out, radius_,
                        block_, width_);
    } else {
        filter_row_with([](std::uint8_t a, std::uint8_t b) { return std::min(a, b); }, in, out, radius_,
                        block_, width_);
    }
}

// Takes the next row of the vertical pass, zero rows included, and returns an output row once a
// full window has arrived. With r = 1, arrival 2 yields row 0 from the prefix alone; arrival 3
// yields row 1 from suffix_[1], covering arrivals 1 and 2, and the new prefix, covering arrival 3.
std::optional<std::vector<std::uint8_t>> MorphWindow::arrive(std::vector<std::uint8_t> row) {
    const std::uint64_t t = arrived_++;
    const std::uint64_t pos = t % block_;
    if (pos == 0) {
        // Copied, because the row itself is moved into current_ below.
        prefix_ = row;
    } else {
        combine(prefix_.data(), row.data());
    }
    current_[pos] = std::move(row);
    if (pos == block_ - 1) {
        // The block is complete: turn its rows into suffix extremes, in place.
        for (std::uint64_t j = block_ - 1; j > 0; --j) combine(current_[j - 1].data(), current_[j].data());
        // The swap comes when n falls on a block start, the one case that doesn't read suffix_.
        // Rows needing the older suffixes have thus already gone out. The resize matters the first
        // time, when suffix_ was still empty.
        std::swap(current_, suffix_);
        current_.resize(block_);
    }
    if (t + 1 < block_) return std::nullopt;
    // Output row n covers arrivals n … n + 2r, the last of which is t.
    const std::uint64_t n = t + 1 - block_;
    ++emitted_;
    // Here the window is exactly the block just completed, so the prefix already covers it.
    if (n % block_ == 0) return prefix_;
    std::vector<std::uint8_t> out = suffix_[n % block_];
    combine(out.data(), prefix_.data());
    return out;
}

// Counts the row as part of the raster; drain compares this count with emitted_ to know when to
// stop.
std::optional<std::vector<std::uint8_t>> MorphWindow::push_filtered(std::vector<std::uint8_t> row) {
    ++pushed_;
    return arrive(std::move(row));
}

std::optional<std::vector<std::uint8_t>> MorphWindow::push_row(std::span<const std::uint8_t> row) {
    std::vector<std::uint8_t> filtered(width_);
    filter_row(row, filtered);
    return push_filtered(std::move(filtered));
}

// Feeds zero rows until as many rows have come out as went in, which takes r of them. The counters
// are not reset, so a drained window can't begin another raster.
std::vector<std::vector<std::uint8_t>> MorphWindow::drain() {
    std::vector<std::vector<std::uint8_t>> out;
    // The rows below the raster count as 0.
    while (emitted_ < pushed_) {
        if (auto row = arrive(std::vector<std::uint8_t>(width_, 0))) out.push_back(std::move(*row));
    }
    current_.assign(block_, {});
    suffix_.clear();
    return out;
}

UnderbaseBuilder build_underbase(const UnderbaseSettings& p, std::uint32_t width, double dpi) {
    UnderbaseBuilder b;
    // Compensation of 0 to 100 lowers the alpha exponent from 1 to 0.5, which lifts
    // half-transparent pixels: alpha 64 stays 64 at 0 and becomes about 128 at 100.
    const double tc = clamp_or(p.transparency_compensation, 0, 100, 0);
    b.alpha_exponent = 1 + (tc / 100) * (-0.5);
    b.gamma_exponent = 1 / clamp_or(p.gamma, 0.5, 2.0, 1.0);
    b.density_factor = clamp_or(p.density, 0, 100, 100) / 100;
    b.min_white = clamp_or(p.min_white, 0, 100, 0) * 2.55;
    b.max_white = clamp_or(p.max_white, 0, 100, 100) * 2.55;
    b.threshold = p.threshold;
    b.enabled = p.enabled;
    b.black_knockout = p.black_knockout;
    b.highlight_white = p.highlight_white;
    b.source = p.source;
    b.width = width;
    // A disabled builder gets neither windows nor a table, so its rows come straight back as
    // zeros.
    if (p.enabled) {
        // Choke runs before spread, so specks that the minimum removes are gone before the maximum
        // widens what is left.
        if (const auto r = radius_for(p.choke_mm, dpi); r >= 1)
            b.windows.emplace_back(MorphWindow::Kind::Min, r, width);
        if (const auto r = radius_for(p.spread_mm, dpi); r >= 1)
            b.windows.emplace_back(MorphWindow::Kind::Max, r, width);
        // Two powers per pixel cost more than the whole table for any raster worth speeding up.
        const unsigned lumas = white_reads_luma(b) ? 256 : 1;
        b.white_table.resize(std::size_t{256} * lumas);
        // white_of_pixel reads the exponents, limits and flags set above, so the table must be
        // filled after them and no longer holds if one of them changes later.
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned y = 0; y < lumas; ++y) b.white_table[a * lumas + y] = white_of_pixel(b, a, y);
        }
    }
    return b;
}

void erase_by_mask(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> mask) {
    const std::size_t n = std::min(rgba.size(), mask.size());
    // Alpha alone is changed. The bound i + 3 < n skips an incomplete last pixel, and the shorter
    // of the two spans sets the end.
    for (std::size_t i = 0; i + 3 < n; i += 4) {
        const unsigned b = mask[i + 2];
        if (b == 0) continue;
        rgba[i + 3] = static_cast<std::uint8_t>(((255 - b) * rgba[i + 3] + 127) / 255);
    }
}

std::uint8_t white_of_pixel(const UnderbaseBuilder& b, unsigned a, unsigned luma) {
    if (!b.enabled || a < b.threshold) return 0;
    const bool luminance = b.source == UnderbaseSource::Luminance;
    double l = std::pow(a / 255.0, b.alpha_exponent) * 255;
    unsigned y = luma;
    bool knock = false;
    if (luminance) {
        // In luminance mode the white also scales with brightness, so black artwork gets none even
        // without the knock-out.
        l = l * y / 255;
        knock = b.black_knockout;
    } else if (b.black_knockout || b.highlight_white) {
        knock = b.black_knockout;
    } else {
        y = 0;
    }
    // A ramp rather than a cut: luma 32 keeps half the white, and from 64 upwards nothing is taken
    // away.
    const double base = (knock && y < 64) ? l * y / 64 : l;
    double o = std::pow(base / 255, b.gamma_exponent) * 255 * b.density_factor;
    // The lower limit applies only where there is some white already; otherwise empty pixels would
    // be lifted to min_white. The highlight value is added after density and gamma, so neither
    // reduces it.
    if (o > 0) {
        if (b.highlight_white) o = std::max(o, static_cast<double>(y) * a / 255);
        o = std::max(o, b.min_white);
    }
    // Applied last, so max_white wins if the settings put the minimum above it.
    o = std::min(o, b.max_white);
    return round_to_u8(o);
}

void compute_white_row(const UnderbaseBuilder& b, std::span<const std::uint8_t> rgba,
                       std::span<const std::uint8_t> mask, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (!b.enabled) return;
    const bool luma = white_reads_luma(b);
    // A builder whose table is empty or of the wrong size for its flags falls back to computing
    // each pixel.
    const bool tabled = b.white_table.size() == (luma ? 65536u : 256u);
    for (std::uint32_t x = 0; x < b.width; ++x) {
        const std::uint8_t* px = rgba.data() + static_cast<std::size_t>(x) * 4;
        const unsigned a = px[3];
        if (tabled && !luma) {
            out[x] = b.white_table[a];
            continue;
        }
        // The weights add up to 1000 and 500 rounds to nearest, so the result stays within 0 to
        // 255 and is a valid table index.
        const unsigned y = (299 * px[0] + 587 * px[1] + 114 * px[2] + 500) / 1000;
        out[x] = tabled ? b.white_table[a * 256 + y] : white_of_pixel(b, a, y);
    }
    if (mask.empty()) return;
    for (std::uint32_t x = 0; x < b.width; ++x) {
        const std::uint8_t* m = mask.data() + static_cast<std::size_t>(x) * 4;
        // Red paints white, weakened by blue and scaled by density: red 200 with blue 55 gives 200
        // × 200 / 255, about 157 at full density. The maximum below means paint never lowers the
        // artwork's own white.
        if (m[0] == 0) continue;
        const double t =
            std::min((255 - m[2]) * static_cast<double>(m[0]) / 255 * b.density_factor, b.max_white);
        out[x] = round_to_u8(std::max(static_cast<double>(out[x]), t));
    }
}

std::vector<WhiteRow> push_underbase_rows(UnderbaseBuilder& b,
                                          const std::vector<std::span<const std::uint8_t>>& rgba,
                                          const std::vector<std::span<const std::uint8_t>>& masks) {
    const std::size_t n = rgba.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The pixel loops read through raw pointers by width, so a row of another size must stop
        // here.
        if (rgba[i].size() != static_cast<std::size_t>(b.width) * 4) {
            std::fputs("underbase: RGBA row must be width*4 bytes\n", stderr);
            std::abort();
        }
    }
    // Bytes rather than a vector of bool, whose packed bits could not be written by several
    // threads at once.
    std::vector<std::uint8_t> knockout(n, 0);
#pragma omp parallel for schedule(static) if (n * b.width >= parallel_min_pixels)
    for (std::size_t i = 0; i < n; ++i) {
        knockout[i] =
            (b.enabled && i < masks.size() && !masks[i].empty() && mask_has_knockout(masks[i])) ? 1 : 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        ++b.rows_pushed;
        // Every row queues an entry, even an empty one, or later masks would shift onto the wrong
        // rows. The bytes are copied because the row may leave in a later call, when the caller's
        // span could be gone.
        if (knockout[i]) {
            b.pending_masks.emplace_back(masks[i].begin(), masks[i].end());
        } else {
            b.pending_masks.emplace_back();
        }
    }
    std::vector<std::vector<std::uint8_t>> rows(n);
#pragma omp parallel for schedule(dynamic, 4) if (n * b.width >= parallel_min_pixels)
    for (std::size_t i = 0; i < n; ++i) {
        rows[i].resize(b.width);
        compute_white_row(b, rgba[i], i < masks.size() ? masks[i] : std::span<const std::uint8_t>{}, rows[i]);
    }
    return finish_rows(b, through_windows(b.windows, 0, std::move(rows)));
}

bool mask_knocks_out(std::span<const std::uint8_t> mask) {
    return mask_has_knockout(mask);
}

std::vector<WhiteRow> push_prepared_white_rows(UnderbaseBuilder& b,
                                               std::vector<std::vector<std::uint8_t>> rows,
                                               std::vector<std::vector<std::uint8_t>> knockout_masks) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ++b.rows_pushed;
        b.pending_masks.push_back(i < knockout_masks.size() && b.enabled ? std::move(knockout_masks[i])
                                                                         : std::vector<std::uint8_t>{});
    }
    // The caller has already done the first window's horizontal pass, so that window gets only
    // push_filtered, while later windows run both passes.
    if (b.windows.empty()) return finish_rows(b, std::move(rows));
    std::vector<std::vector<std::uint8_t>> next;
    next.reserve(rows.size());
    for (auto& row : rows) {
        if (auto out = b.windows.front().push_filtered(std::move(row))) next.push_back(std::move(*out));
    }
    return finish_rows(b, through_windows(b.windows, 1, std::move(next)));
}

std::optional<WhiteRow> push_underbase_row(UnderbaseBuilder& b, std::span<const std::uint8_t> rgba,
                                           std::span<const std::uint8_t> mask) {
    std::vector<std::span<const std::uint8_t>> masks;
    if (!mask.empty()) masks.push_back(mask);
    auto rows = push_underbase_rows(b, {rgba}, masks);
    // One row in releases at most one row out, so taking the front loses nothing.
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::vector<WhiteRow> drain_underbase(UnderbaseBuilder& b) {
    std::vector<std::vector<std::uint8_t>> out;
    // Each window is emptied into the ones after it before they are drained themselves. Draining a
    // later window first would close it while rows were still on their way to it.
    for (std::size_t w = 0; w < b.windows.size(); ++w) {
        if (b.windows[w].rows_pushed() == 0) continue;
        auto rest = through_windows(b.windows, w + 1, b.windows[w].drain());
        for (auto& row : rest) out.push_back(std::move(row));
    }
    return finish_rows(b, std::move(out));
}

}  // namespace quorvex::rip
