/*
 * Checks the white layer printed under artwork: its value per pixel, the edits made by a painted
 * mask, and the choke and spread filters that shrink and grow it. The filters work on a stream, so
 * a pushed row may come out later or not until the drain; the tests therefore collect rows from
 * both, in that order, before comparing. A slow filter written straight from the definition is the
 * reference for the sliding window. Other tests compare two routes to the same bytes: table
 * against formula, single rows against bands, and prepared rows against pushed ones.
 */
#include "rip/underbase.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>
#include <omp.h>

namespace quorvex::rip {
namespace {

using Image = std::vector<std::vector<std::uint8_t>>;

// The definition: the extreme over the (2r+1)² square, the raster padded with zeros.
Image naive_filter(const Image& in, MorphWindow::Kind kind, int r) {
    // The raster needs at least one row, since the width is taken from the first.
    const int h = static_cast<int>(in.size());
    const int w = static_cast<int>(in[0].size());
    Image out(h, std::vector<std::uint8_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each start value is the one that cannot win: 0 for a maximum, 255 for a minimum.
            int best = kind == MorphWindow::Kind::Max ? 0 : 255;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    // Zeros outside the raster leave a spread unchanged but pull a choke down to 0
                    // within r pixels of every edge. The bounds are tested before the pixel is
                    // read.
                    const int v = (yy < 0 || yy >= h || xx < 0 || xx >= w) ? 0 : in[yy][xx];
                    best = kind == MorphWindow::Kind::Max ? std::max(best, v) : std::min(best, v);
                }
            }
            out[y][x] = static_cast<std::uint8_t>(best);
        }
    }
    return out;
}

// Overlapping filled squares, clipped to the raster, with values from 100 to 255. The same seed
// and size give the same picture, so a failing case can be repeated.
Image blobs(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Image img(h, std::vector<std::uint8_t>(w, 0));
    for (int n = 0; n < 6; ++n) {
        const int cx = rng() % w, cy = rng() % h, rad = 1 + rng() % 6;
        const auto v = static_cast<std::uint8_t>(100 + rng() % 156);
        for (int y = std::max(0, cy - rad); y < std::min(h, cy + rad); ++y) {
            for (int x = std::max(0, cx - rad); x < std::min(w, cx + rad); ++x) img[y][x] = v;
        }
    }
    // Single pixels go in last, so they also punch pinholes into the squares and leave specks
    // outside them, the details a choke or spread changes most.
    for (int n = 0; n < 40; ++n) img[rng() % h][rng() % w] = static_cast<std::uint8_t>(rng());
    return img;
}

// A row's result depends on rows below it, so a push may return nothing yet. The drain gives the
// rows still held at the end; appending them after the pushed ones keeps the order from top to
// bottom.
Image stream(MorphWindow& window, const Image& in) {
    Image out;
    for (const auto& row : in) {
        if (auto o = window.push_row(row)) out.push_back(std::move(*o));
    }
    for (auto& o : window.drain()) out.push_back(std::move(o));
    return out;
}

TEST(MorphWindow, MatchesTheNaiveSquareFilter) {
    for (auto kind : {MorphWindow::Kind::Min, MorphWindow::Kind::Max}) {
        for (int r : {1, 2, 3, 5, 9}) {
            // The sizes include rasters smaller than the window: radius 9 spans 19 pixels, more
            // than either side of 7 × 4. The single row and single column leave one direction with
            // nothing but padding around it.
            for (auto [w, h] : {std::pair{23, 31}, std::pair{7, 4}, std::pair{40, 1}, std::pair{1, 12}}) {
                SCOPED_TRACE(::testing::Message() << (kind == MorphWindow::Kind::Min ? "choke" : "spread")
                                                  << " r=" << r << " " << w << "x" << h);
                const Image img = blobs(w, h, static_cast<unsigned>(r * 100 + w + h));
                MorphWindow window(kind, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(w));
                EXPECT_EQ(stream(window, img), naive_filter(img, kind, r));
            }
        }
    }
}

std::vector<std::uint8_t> rgba_row(const std::vector<std::array<std::uint8_t, 4>>& pixels) {
    std::vector<std::uint8_t> out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// With neither choke nor spread set, nothing has to wait for later rows, so the single push must
// return its row at once. The fallback of 0 avoids reading a missing row after the check has
// failed.
std::uint8_t white_of(const UnderbaseSettings& p, std::array<std::uint8_t, 4> px) {
    UnderbaseBuilder b = build_underbase(p, 1, 720);
    auto row = push_underbase_row(b, rgba_row({px}));
    EXPECT_TRUE(row.has_value());
    return row ? row->white[0] : 0;
}

TEST(Underbase, WhiteOfOnePixel) {
    struct Case {
        const char* name;
        UnderbaseSettings p;
        std::array<std::uint8_t, 4> px;
        std::uint8_t white;
    };
    UnderbaseSettings base;
    // Each case starts from a fresh copy of the defaults, so one case's edit cannot leak into the
    // next.
    auto with = [&](auto edit) {
        UnderbaseSettings p = base;
        edit(p);
        return p;
    };
    // Some expected values worked out: full compensation takes the square root of coverage, 255 ×
    // √(128/255) = 180.7, so 181. Gamma 2 does the same to alpha 64, giving 127.7, so 128; gamma 9
    // unclamped would give about 219. A minimum of 20 percent lifts alpha 10 to 51 but leaves 0 at
    // 0.
    const Case cases[] = {
        {"opaque grey gives full white", base, {128, 128, 128, 255}, 255},
        {"transparent gives none", base, {128, 128, 128, 0}, 0},
        {"half alpha", base, {0, 0, 0, 128}, 128},
        {"transparency compensation 100",
         with([](auto& p) { p.transparency_compensation = 100; }),
         {0, 0, 0, 128},
         181},
        {"below threshold", with([](auto& p) { p.threshold = 129; }), {0, 0, 0, 128}, 0},
        {"black knockout on black", with([](auto& p) { p.black_knockout = true; }), {0, 0, 0, 255}, 0},
        {"black knockout at y = 32 halves",
         with([](auto& p) { p.black_knockout = true; }),
         {32, 32, 32, 255},
         128},
        {"highlight white at density 50",
         with([](auto& p) {
             p.highlight_white = true;
             p.density = 50;
         }),
         {255, 255, 255, 255},
         255},
        {"density 50", with([](auto& p) { p.density = 50; }), {255, 255, 255, 255}, 128},
        {"min white lifts", with([](auto& p) { p.min_white = 20; }), {0, 0, 0, 10}, 51},
        {"min white leaves none alone", with([](auto& p) { p.min_white = 20; }), {0, 0, 0, 0}, 0},
        // 50 × 2.55 is 127.49999999999999 in double precision.
        {"max white caps", with([](auto& p) { p.max_white = 50; }), {0, 0, 0, 255}, 127},
        {"luminance source",
         with([](auto& p) { p.source = UnderbaseSource::Luminance; }),
         {100, 100, 100, 255},
         100},
        {"gamma 2", with([](auto& p) { p.gamma = 2; }), {0, 0, 0, 64}, 128},
        {"gamma out of range clamps", with([](auto& p) { p.gamma = 9; }), {0, 0, 0, 64}, 128},
        {"disabled", with([](auto& p) { p.enabled = false; }), {0, 0, 0, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(white_of(c.p, c.px), c.white);
    }
}

TEST(Underbase, MaskPaintsKnocksOutAndErases) {
    UnderbaseSettings p;
    p.density = 80;
    UnderbaseBuilder b = build_underbase(p, 4, 720);
    // Artwork: opaque everywhere but pixel 3 (transparent).
    auto art = rgba_row({{10, 10, 10, 255}, {10, 10, 10, 255}, {10, 10, 10, 255}, {0, 0, 0, 0}});
    const auto mask = rgba_row({{0, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}});
    // Erasing must come before the push, because the white is computed from the artwork's alpha.
    // Pixel 2 then has alpha 0 and gets no white.
    erase_by_mask(art, mask);
    EXPECT_EQ(art[3], 255);
    EXPECT_EQ(art[11], 0);  // blue erased the artwork
    auto row = push_underbase_row(b, art, mask);
    ASSERT_TRUE(row);
    // 0.8 × 255 = 204 plain; green removes; blue removed; red paints outside the artwork.
    EXPECT_EQ(row->white, (std::vector<std::uint8_t>{204, 0, 0, 204}));

    UnderbaseBuilder off = build_underbase({.enabled = false}, 4, 720);
    auto none = push_underbase_row(off, art, mask);
    ASSERT_TRUE(none);
    // A disabled underbase still returns a row for each push, filled with zeros, even where the
    // mask paints red.
    EXPECT_EQ(none->white, std::vector<std::uint8_t>(4, 0));
    EXPECT_TRUE(drain_underbase(off).empty());
}

TEST(Underbase, RadiiFromMillimetres) {
    struct Case {
        double choke, spread, dpi;
        std::vector<std::uint32_t> radii;
    };
    // A radius is millimetres × dpi / 25.4, rounded: 0.5 mm at 720 dpi is 14.17, so 14, and 1 mm
    // at 1440 dpi is 56.7, so 57. A radius that rounds to 0 adds no window, 1000 mm is capped at
    // 2048, and a NaN length or negative resolution adds none either.
    for (const Case& c : {Case{0.5, 0, 720, {14}}, Case{0, 0.5, 720, {14}}, Case{0.5, 1, 1440, {28, 57}},
                          Case{0.01, 0, 720, {}}, Case{1000, 0, 720, {2048}}, Case{NAN, 1, -5, {}}}) {
        SCOPED_TRACE(::testing::Message() << c.choke << " " << c.spread << " " << c.dpi);
        const UnderbaseBuilder b = build_underbase({.choke_mm = c.choke, .spread_mm = c.spread}, 8, c.dpi);
        std::vector<std::uint32_t> radii;
        // The order matters as well as the sizes: the choke's window comes before the spread's.
        for (const auto& w : b.windows) radii.push_back(w.radius());
        EXPECT_EQ(radii, c.radii);
    }
}

// Choke and spread through the builder, pushed row by row and in bands on several threads, give
// the naive composition, every row exactly once and in order.
TEST(Underbase, ChokeThenSpreadStreamsEveryRowOnce) {
    const int w = 37;
    // Three rows are fewer than the five that choke and spread hold back together, so there every
    // row must come from the drain. The other heights also end in an incomplete band of 16.
    for (int h : {3, 29, 70}) {
        SCOPED_TRACE(h);
        const Image shape = blobs(w, h, static_cast<unsigned>(h));
        std::vector<std::vector<std::uint8_t>> art;
        Image alpha(h, std::vector<std::uint8_t>(w));
        for (int y = 0; y < h; ++y) {
            std::vector<std::uint8_t> row(w * 4, 0);
            for (int x = 0; x < w; ++x) {
                // Colour stays black and alpha carries the shape. Under the default settings white
                // equals alpha, so the naive filters can run on alpha directly.
                row[x * 4 + 3] = shape[y][x];
                alpha[y][x] = shape[y][x];
            }
            art.push_back(row);
        }
        // 25.4 dpi: 1 px per mm.
        const UnderbaseSettings p{.choke_mm = 2, .spread_mm = 3};
        // The order cannot be swapped: choking first removes small specks for good, while
        // spreading first would grow them enough to survive.
        const Image expected =
            naive_filter(naive_filter(alpha, MorphWindow::Kind::Min, 2), MorphWindow::Kind::Max, 3);

        UnderbaseBuilder single = build_underbase(p, w, 25.4);
        std::vector<WhiteRow> rows;
        for (const auto& row : art) {
            if (auto out = push_underbase_row(single, row)) rows.push_back(std::move(*out));
        }
        // A finished row needs 2 rows below it for the choke and 3 more for the spread. Of 29
        // rows, at most 24 may come out before the drain; more would mean a row left before its
        // neighbours were known.
        EXPECT_LE(rows.size(), static_cast<std::size_t>(std::max(0, h - 5)));
        for (auto& out : drain_underbase(single)) rows.push_back(std::move(out));
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(rows[y].index, static_cast<std::uint32_t>(y));
            EXPECT_EQ(rows[y].white, expected[y]) << "row " << y;
        }

        // Asks for four threads whatever the machine has, so that the bands are split. The setting
        // outlasts this block, which is why it is put back after the drain.
        omp_set_num_threads(4);
        UnderbaseBuilder banded = build_underbase(p, w, 25.4);
        std::vector<WhiteRow> band_rows;
        for (int y0 = 0; y0 < h; y0 += 16) {
            std::vector<std::span<const std::uint8_t>> spans;
            // The spans only refer to the rows in art, which must stay alive and unmoved until the
            // push returns.
            for (int y = y0; y < std::min(h, y0 + 16); ++y) spans.emplace_back(art[y]);
            for (auto& out : push_underbase_rows(banded, spans, {})) band_rows.push_back(std::move(out));
        }
        for (auto& out : drain_underbase(banded)) band_rows.push_back(std::move(out));
        omp_set_num_threads(omp_get_num_procs());
        ASSERT_EQ(band_rows.size(), rows.size());
        for (int y = 0; y < h; ++y) EXPECT_EQ(band_rows[y].white, rows[y].white);
    }
}

// 0.5 mm at 720 dpi is 14 pixels: a 10-pixel line vanishes and the raster's edges are eaten.
TEST(Underbase, HalfMillimetreChokeAt720) {
    const int w = 80, h = 60;
    UnderbaseBuilder b = build_underbase({.choke_mm = 0.5}, w, 720);
    std::vector<WhiteRow> rows;
    for (int y = 0; y < h; ++y) {
        std::vector<std::uint8_t> row(w * 4, 0);
        // The shape is a full-width block in rows 0 to 39, with a 10-pixel line in columns 35 to
        // 44 running on below it to the last row.
        for (int x = 0; x < w; ++x) row[x * 4 + 3] = (x >= 35 && x < 45) ? 255 : (y < 40 ? 255 : 0);
        if (auto out = push_underbase_row(b, row)) rows.push_back(std::move(*out));
    }
    for (auto& out : drain_underbase(b)) rows.push_back(std::move(out));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        // The window reaches 14 pixels each way. Row 25 still sees nothing below row 39, but row
        // 26 reaches row 40, where the pixels beside the line are empty. Further down, the
        // 29-pixel window is wider than the line, so nothing is left.
        const bool inside = y >= 14 && y < 40 - 14;
        for (int x = 0; x < w; ++x) {
            const bool white = inside && x >= 14 && x < w - 14;
            ASSERT_EQ(rows[y].white[x], white ? 255 : 0) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace quorvex::rip

namespace quorvex::rip {
namespace {

TEST(Underbase, TabledWhiteMatchesThePerPixelFormula) {
    UnderbaseSettings base;
    struct Case {
        const char* name;
        UnderbaseSettings p;
    };
    const auto with = [&](auto edit) {
        UnderbaseSettings p = base;
        edit(p);
        return p;
    };
    const Case cases[] = {
        {"defaults", base},
        {"compensation, gamma, density, limits, threshold", with([](auto& p) {
             p.transparency_compensation = 40;
             p.gamma = 1.7;
             p.density = 85;
             p.min_white = 12;
             p.max_white = 93;
             p.threshold = 30;
         })},
        {"luminance with knockout", with([](auto& p) {
             p.source = UnderbaseSource::Luminance;
             p.black_knockout = true;
             p.gamma = 0.6;
         })},
        {"highlight white", with([](auto& p) {
             p.highlight_white = true;
             p.density = 50;
         })},
        {"black knockout", with([](auto& p) { p.black_knockout = true; })},
    };
    // Every alpha against a spread of colours, so that every (alpha, luma) pair a row can hold
    // comes up.
    const std::uint32_t w = 256 * 16;
    std::vector<std::uint8_t> rgba(w * 4);
    std::mt19937 rng(3);
    for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c)
            rgba[x * 4 + c] = static_cast<std::uint8_t>(x % 16 == 0 ? x / 256 * 17 : rng());
        rgba[x * 4 + 3] = static_cast<std::uint8_t>(x % 256);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnderbaseBuilder tabled = build_underbase(c.p, w, 720);
        // Without a table in the first builder, both calls could take the same route and the
        // comparison would prove nothing.
        ASSERT_FALSE(tabled.white_table.empty());
        // Copying the finished builder and dropping its table leaves the other derived values
        // identical, so a difference can come only from the table.
        UnderbaseBuilder direct = tabled;
        direct.white_table.clear();
        std::vector<std::uint8_t> a(w), b(w);
        compute_white_row(tabled, rgba, {}, a);
        compute_white_row(direct, rgba, {}, b);
        ASSERT_EQ(a, b);
    }
}

TEST(Underbase, PreparedRowsGiveThePushedRowsBytes) {
    const std::uint32_t w = 40;
    std::mt19937 rng(8);
    // The masks are copied while the artwork is still zero, so they start empty and have the same
    // size.
    std::vector<std::vector<std::uint8_t>> art(70, std::vector<std::uint8_t>(w * 4)), masks = art;
    for (auto& row : art) {
        for (auto& b : row) b = static_cast<std::uint8_t>(rng());
    }
    for (std::size_t y = 0; y < masks.size(); ++y) {
        // Some mask rows knock out, some only paint, some are empty.
        for (std::uint32_t x = 0; x < w; ++x) {
            masks[y][x * 4] = static_cast<std::uint8_t>(y % 3 == 0 ? rng() : 0);
            masks[y][x * 4 + 1] = static_cast<std::uint8_t>(y % 3 == 1 && x % 7 == 0 ? rng() : 0);
            masks[y][x * 4 + 2] = static_cast<std::uint8_t>(y % 5 == 0 ? rng() : 0);
        }
    }
    // At 254 dpi there are 10 pixels per mm, so the cases are no window, a choke of 3, and a choke
    // of 2 followed by a spread of 4.
    for (const UnderbaseSettings& p : {UnderbaseSettings{}, UnderbaseSettings{.choke_mm = 0.3},
                                       UnderbaseSettings{.choke_mm = 0.2, .spread_mm = 0.4}}) {
        UnderbaseBuilder pushed = build_underbase(p, w, 254);
        UnderbaseBuilder prepared = build_underbase(p, w, 254);
        std::vector<WhiteRow> a, b;
        for (std::size_t y0 = 0; y0 < art.size(); y0 += 16) {
            const std::size_t n = std::min<std::size_t>(16, art.size() - y0);
            std::vector<std::span<const std::uint8_t>> rows, mask_rows;
            std::vector<std::vector<std::uint8_t>> whites(n), knockouts(n);
            for (std::size_t i = 0; i < n; ++i) {
                rows.emplace_back(art[y0 + i]);
                mask_rows.emplace_back(masks[y0 + i]);
                whites[i].resize(w);
                compute_white_row(prepared, art[y0 + i], masks[y0 + i], whites[i]);
                // Prepared rows are expected to have been through the first window's pass along
                // the row already, as a square filter can be split into a pass along rows and one
                // down columns. With no window the white goes in as computed.
                if (!prepared.windows.empty()) {
                    std::vector<std::uint8_t> filtered(w);
                    prepared.windows.front().filter_row(whites[i], filtered);
                    whites[i] = filtered;
                }
                // A mask that knocks nothing out leaves its entry empty, while the entry itself
                // stays so that the index still matches the row.
                if (mask_knocks_out(masks[y0 + i])) knockouts[i] = masks[y0 + i];
            }
            for (auto& r : push_underbase_rows(pushed, rows, mask_rows)) a.push_back(std::move(r));
            for (auto& r : push_prepared_white_rows(prepared, whites, knockouts)) b.push_back(std::move(r));
        }
        // Rows held back at the end of one band come out in later ones, so the drain runs once,
        // after the last band. Draining between bands would filter each band as if the raster
        // ended there.
        for (auto& r : drain_underbase(pushed)) a.push_back(std::move(r));
        for (auto& r : drain_underbase(prepared)) b.push_back(std::move(r));
        ASSERT_EQ(a.size(), art.size());
        ASSERT_EQ(b.size(), art.size());
        for (std::size_t y = 0; y < a.size(); ++y) {
            EXPECT_EQ(b[y].index, a[y].index);
            EXPECT_EQ(b[y].white, a[y].white) << "row " << y;
        }
    }
}

}  // namespace
}  // namespace quorvex::rip
