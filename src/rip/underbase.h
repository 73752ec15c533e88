#pragma once
// The white underbase: a streaming stage that turns sampled artwork rows (and the optional
// painted white-mask rows) into 8-bit white rows, with the optional choke (minimum) and spread
// (maximum) of the white shape. Finished rows come out a few rows late; `drain_underbase`
// returns the rest. One builder per run, used from one thread; the batch form spreads its
// per-pixel work over the cores and gives the same bytes as row-by-row pushing.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "models/settings.h"

namespace quorvex::rip {

// The stage reads the job's underbase settings record as it is (percentages, millimetres).
using models::UnderbaseSettings;
using models::UnderbaseSource;

// A square minimum (choke) or maximum (spread) filter of side 2r + 1 over a stream of rows, the
// raster padded with zeros on every side. Both passes cost a constant number of comparisons per
// pixel whatever the radius (van Herk/Gil-Werman block prefix and suffix extremes); the
// vertical pass holds at most 2 (2r + 1) rows.
class MorphWindow {
public:
    enum class Kind : std::uint8_t { Min, Max };

    MorphWindow(Kind kind, std::uint32_t radius, std::uint32_t width);

    Kind kind() const { return kind_; }
    std::uint32_t radius() const { return radius_; }
    std::uint32_t width() const { return width_; }
    // Horizontal pass of one row into `out` (both `width` bytes). Thread-safe.
    void filter_row(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;
    // Vertical pass: takes a horizontally filtered row; returns output row `emitted` once row
    // emitted + r has arrived.
    std::optional<std::vector<std::uint8_t>> push_filtered(std::vector<std::uint8_t> row);
    // Both passes.
    std::optional<std::vector<std::uint8_t>> push_row(std::span<const std::uint8_t> row);
    // The remaining rows, the raster cut at the last pushed row.
    std::vector<std::vector<std::uint8_t>> drain();
    std::uint64_t rows_pushed() const { return pushed_; }

private:
    std::optional<std::vector<std::uint8_t>> arrive(std::vector<std::uint8_t> row);
    void combine(std::uint8_t* acc, const std::uint8_t* other) const;

    Kind kind_;
    std::uint32_t radius_;
    std::uint32_t width_;
    std::uint64_t block_;        // 2r + 1
    std::uint64_t arrived_ = 0;  // rows through the vertical pass, the r leading zero rows included
    std::uint64_t pushed_ = 0;
    std::uint64_t emitted_ = 0;
    std::vector<std::vector<std::uint8_t>> current_;  // rows of the block being filled
    std::vector<std::vector<std::uint8_t>> suffix_;   // suffix extremes of the previous block
    std::vector<std::uint8_t> prefix_;                // prefix extreme of the block being filled
};

// Values derived once per run from the settings.
struct UnderbaseBuilder {
    std::vector<MorphWindow> windows;                     // choke first, then spread
    std::deque<std::vector<std::uint8_t>> pending_masks;  // empty entry: nothing to knock out
    double alpha_exponent = 1.0;
    double gamma_exponent = 1.0;
    double density_factor = 1.0;
    double min_white = 0.0;
    double max_white = 255.0;
    std::uint8_t threshold = 0;
    bool enabled = false;
    bool black_knockout = false;
    bool highlight_white = false;
    UnderbaseSource source = UnderbaseSource::Transparency;
    std::uint32_t width = 0;
    std::uint64_t rows_pushed = 0;
    std::uint64_t rows_emitted = 0;
    // The white of every (alpha, luma) pair, filled by build_underbase: a pixel's white before
    // the mask depends on nothing else. Indexed alpha × 256 + luma; 256 entries (luma 0 only)
    // when the settings never read the luma. Empty: computed per pixel.
    std::vector<std::uint8_t> white_table;
};

struct WhiteRow {
    std::uint32_t index = 0;
    std::vector<std::uint8_t> white;
};

UnderbaseBuilder build_underbase(const UnderbaseSettings& params, std::uint32_t width, double dpi);

// Mask blue erases artwork: alpha = ((255 − B) × alpha + 127) / 255 where B is non-zero.
void erase_by_mask(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> mask);

// Pushes one artwork row (width × 4 bytes) and its mask row (empty span: none).
std::optional<WhiteRow> push_underbase_row(UnderbaseBuilder& builder, std::span<const std::uint8_t> rgba,
                                           std::span<const std::uint8_t> mask = {});
// Pushes several consecutive rows at once (masks empty or one per row); returns the rows that
// finished, in order. Same output as pushing them one by one.
std::vector<WhiteRow> push_underbase_rows(UnderbaseBuilder& builder,
                                          const std::vector<std::span<const std::uint8_t>>& rgba,
                                          const std::vector<std::span<const std::uint8_t>>& masks);
// The same as push_underbase_rows for rows whose row-parallel work the caller has already done
// on its own threads: `rows` are compute_white_row's output, already through the first
// window's filter_row when there is a window; `knockout_masks` are the mask rows (one per row,
// empty where the mask row knocks nothing out, see mask_knocks_out).
std::vector<WhiteRow> push_prepared_white_rows(UnderbaseBuilder& builder,
                                               std::vector<std::vector<std::uint8_t>> rows,
                                               std::vector<std::vector<std::uint8_t>> knockout_masks);
// Whether a mask row (width × 4 bytes) knocks any white out.
bool mask_knocks_out(std::span<const std::uint8_t> mask);

// The remaining rows, in order. Called once after the last push.
std::vector<WhiteRow> drain_underbase(UnderbaseBuilder& builder);

// The white of one pixel before the mask from its alpha and luma (the rounded Rec. 601 sum).
std::uint8_t white_of_pixel(const UnderbaseBuilder& builder, unsigned alpha, unsigned luma);

// The white of one row before choke, spread and mask knock-out. Thread-safe.
void compute_white_row(const UnderbaseBuilder& builder, std::span<const std::uint8_t> rgba,
                       std::span<const std::uint8_t> mask, std::span<std::uint8_t> out);

}  // namespace quorvex::rip
