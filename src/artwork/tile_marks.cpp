/*
 * Draws crop bars, overlap ticks and a text label into the margin around the art of a raster tile.
 * Marks and label are broken into rectangles that all go through one fill routine, which clips to
 * the raster and skips art pixels, so the callers can pass ranges that are empty or reach too far.
 * Sizes come from the resolution through the weight and gap functions, while positions follow from
 * the margin and the art's size. The label and the ticks share the top margin by taking different
 * halves of it.
 */
#include "artwork/tile_marks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvex::artwork {
namespace {

// Rows top to bottom; bit 4 is the leftmost column.
constexpr std::array<std::array<std::uint8_t, 7>, 36> glyphs{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
}};

// Paints rows [r0, r1) × columns [c0, c1) black where the pixel is inside the raster and
// outside the art. All coordinates are signed so empty and negative ranges simply draw nothing.
void fill(image::RgbaRaster& t, const ArtRect& art, std::int64_t r0, std::int64_t r1, std::int64_t c0,
          std::int64_t c1) {
    // Widening the margin to 64 bits first keeps sums such as m + art.height from wrapping at 32
    // bits.
    const std::int64_t m = art.margin;
    // Clipping has to precede the casts to size_t below, where a negative coordinate would become
    // a huge index.
    r0 = std::max<std::int64_t>(r0, 0);
    c0 = std::max<std::int64_t>(c0, 0);
    r1 = std::min<std::int64_t>(r1, t.height);
    c1 = std::min<std::int64_t>(c1, t.width);
    for (std::int64_t y = r0; y < r1; ++y) {
        const bool art_row = y >= m && y < m + art.height;
        for (std::int64_t x = c0; x < c1; ++x) {
            // The test is made per pixel because a rectangle may cross the art, for instance when
            // a weight exceeds the art's height or width.
            if (art_row && x >= m && x < m + art.width) continue;
            std::uint8_t* p =
                &t.pixels[(static_cast<std::size_t>(y) * t.width + static_cast<std::size_t>(x)) * 4];
            p[0] = 0;
            p[1] = 0;
            p[2] = 0;
            p[3] = 255;
        }
    }
}

std::int64_t px_from(double value) {
    // NaN counts as 0 and so becomes 1; very large values saturate.
    if (std::isnan(value)) return 1;
    const double r = std::round(value);
    if (r < 1) return 1;
    // Converting a double beyond the int64 range is undefined, and infinity arrives here too. The
    // limit also leaves ample room for the sums built from weights and gaps.
    if (r > 1e12) return static_cast<std::int64_t>(1e12);
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::int64_t mark_weight_px(double dpi) {
    // The factor is 0.3 / 25.4: 300 dpi gives 3.54, hence 4 pixels.
    return px_from(dpi * 0.011811023622047244);
}
std::int64_t mark_gap_px(double dpi) {
    // The factor is 1 / 25.4: 300 dpi gives 11.81, hence 12 pixels.
    return px_from(dpi * 0.03937007874015748);
}

void draw_tile_marks(image::RgbaRaster& tile, const ArtRect& art,
                     std::span<const std::uint32_t> column_offsets,
                     std::span<const std::uint32_t> row_offsets, double dpi) {
    const std::int64_t e = mark_weight_px(dpi);
    const std::int64_t g = mark_gap_px(dpi);
    const std::int64_t m = art.margin, W = art.width, H = art.height;
    const std::int64_t R = tile.width, B = tile.height;
    // Bars on the left and top stop g pixels short of the art. With m = 60 and g = 12 they fill
    // 0..47 and leave 48..59 blank; a margin no wider than the gap gives n = 0 and no such bars.
    const std::int64_t n = std::max<std::int64_t>(0, m - g);
    // First row below the art and first column to its right. Bars on those sides start g pixels
    // further on and run to the raster's edge, however far it extends past the art.
    const std::int64_t t = m + H, r = m + W;

    // Crop bars: each lies on the art's outermost e rows or columns, extended into the margin.
    fill(tile, art, m, m + e, 0, n);                                 // top edge, left
    fill(tile, art, m, m + e, r + g, R);                             // top edge, right
    fill(tile, art, std::max<std::int64_t>(0, t - e), t, 0, n);      // bottom edge, left
    fill(tile, art, std::max<std::int64_t>(0, t - e), t, r + g, R);  // bottom edge, right
    fill(tile, art, 0, n, m, m + e);                                 // left edge, top
    fill(tile, art, t + g, B, m, m + e);                             // left edge, bottom
    fill(tile, art, 0, n, std::max<std::int64_t>(0, r - e), r);      // right edge, top
    fill(tile, art, t + g, B, std::max<std::int64_t>(0, r - e), r);  // right edge, bottom

    // Overlap ticks, clamped so a tick at the far edge stays e wide inside the art's span.
    const std::int64_t k = m / 2;
    for (const std::uint32_t x : column_offsets) {
        // With W = 1000 and e = 4, an offset of 1000 becomes 996, so the tick covers the art's
        // last four columns. Art narrower than e clamps to offset 0.
        const std::int64_t c = m + std::min<std::int64_t>(x, std::max<std::int64_t>(0, W - e));
        fill(tile, art, 0, k, c, c + e);
        fill(tile, art, B - k, B, c, c + e);
    }
    for (const std::uint32_t y : row_offsets) {
        const std::int64_t rr = m + std::min<std::int64_t>(y, std::max<std::int64_t>(0, H - e));
        fill(tile, art, rr, rr + e, 0, k);
        fill(tile, art, rr, rr + e, R - k, R);
    }
}

void draw_tile_label(image::RgbaRaster& tile, const ArtRect& art, std::string_view label, double dpi) {
    const std::int64_t m = art.margin;
    const std::int64_t g = mark_gap_px(dpi);
    // Seven font rows must fit the inner half of the margin less the gap. At 300 dpi with m = 300
    // that is (150 - 12) / 7 = 19 pixels per font dot, so the text covers rows 150..282. Small
    // margins fall back to one pixel per dot.
    const std::int64_t s = std::max<std::int64_t>(1, std::max<std::int64_t>(0, m / 2 - g) / 7);
    const std::int64_t top = m / 2;
    // Starting two gaps in from the art's left edge keeps the text clear of the crop bar drawn at
    // that edge.
    std::int64_t pen = m + 2 * g;
    for (char ch : label) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        int index;
        if (ch >= '0' && ch <= '9') {
            // Digits take entries 0..9 of the table and letters 10..35, so its order must match
            // this mapping.
            index = ch - '0';
        } else if (ch >= 'A' && ch <= 'Z') {
            index = 10 + (ch - 'A');
        } else {
            // A skipped character does not move the pen: "A-1" is drawn exactly like "A1".
            continue;
        }
        const auto& glyph = glyphs[static_cast<std::size_t>(index)];
        for (std::int64_t row = 0; row < 7; ++row) {
            for (std::int64_t col = 0; col < 5; ++col) {
                if (!(glyph[static_cast<std::size_t>(row)] & (0x10 >> col))) continue;
                fill(tile, art, top + s * row, top + s * row + s, pen + s * col, pen + s * col + s);
            }
        }
        // Five font columns plus one blank column between characters.
        pen += 6 * s;
    }
}

}  // namespace quorvex::artwork
