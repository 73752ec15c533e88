// Tile sets against a real migrated database and artwork store: the spans, the plan and its
// refusals, the tile canvases put back together, the request's reading rules, and the rollback.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projects/coded_picture.h"

#include "artwork/pictures.h"
#include "artwork/service.h"
#include "artwork/sheet_store.h"
#include "artwork/store.h"
#include "base/json.h"
#include "base/record.h"
#include "db/artwork_repo.h"
#include "db/job_repo.h"
#include "db/job_writes.h"
#include "db/log_capture.h"
#include "image/composite.h"
#include "projects/film_job.h"
#include "projects/gang_sheet.h"
#include "projects/tile_set.h"
#include "shop/service.h"

namespace quorvex::projects::tile_set_tests {
namespace {
namespace fs = std::filesystem;
using image::RgbaRaster;

// Every test builds its own Shop, so each starts from a fresh database and artwork store. The two
// profiles differ only in id, name and print mode: "dtf" can print a tile's film job, while
// "garment" lists DTG alone and is there to be refused. Member order matters, because the shop
// service is constructed from the database and layout held by data.
struct Shop {
    artwork::testpics::DataDir data;
    shop::ShopService shop{data.ctx->db, data.layout()};

    Shop() {
        models::PrinterProfileData p;
        p.id = "dtf";
        p.name = "Film printer";
        p.bed_width_mm = 1000;
        p.bed_height_mm = 1000;
        p.supported_modes = {models::PrintMode::Dtf};
        EXPECT_TRUE(shop.save_printer_profile(p));
        p.id = "garment";
        p.name = "Garment";
        p.supported_modes = {models::PrintMode::Dtg};
        EXPECT_TRUE(shop.save_printer_profile(p));
    }
    // The counts are read from the database on every call, so a test can take one before an
    // operation and compare it with one taken afterwards.
    std::size_t artworks() { return db::list_artwork_rows(data.ctx->db).value().size(); }
    std::size_t jobs() { return db::list_jobs(data.ctx->db).value().size(); }
};

// The worked example: 600 × 400 mm at 150 dpi, 3 × 2 tiles, 10 mm overlap, marks on.
TileSetRequest banner(std::string artwork_id = "") {
    // Each field is set explicitly, so a test that changes one of them knows all the others. Tests
    // that only plan leave the artwork id at its default, since planning is expected to succeed
    // before any design has been imported.
    TileSetRequest r;
    r.name = "Banner";
    r.artwork_id = std::move(artwork_id);
    r.design_width_mm = 600;
    r.design_height_mm = 400;
    r.dpi = 150;
    r.cols = 3;
    r.rows = 2;
    r.overlap_mm = 10;
    r.registration_marks = true;
    r.labels = true;
    r.printer_profile_id = "dtf";
    r.quality = models::PrintQuality::Production;
    return r;
}

template <typename F>
TileSetRequest with(TileSetRequest r, F change) {
    // The request is taken by value, so the change touches only this copy. That lets a table of
    // cases derive each entry from the same base in one expression, without one case leaking into
    // the next.
    change(r);
    return r;
}

const auto coded = testpics::coded_picture;

const std::uint8_t* at(const RgbaRaster& r, std::size_t x, std::size_t y) {
    // The index is worked out in std::size_t because y already has that type, so large rasters do
    // not wrap. Nothing checks the bounds, and the pointer is good only while the raster lives and
    // its pixel vector is not resized.
    return r.pixels.data() + (y * r.width + x) * 4;
}

TEST(TileOverlap, SpansAndRefusals) {
    // A null refusal means the spans must match exactly. With a refusal set, the spans stay empty
    // and only the message is compared.
    struct Case {
        std::uint32_t total, count, overlap;
        std::vector<TileSpan> spans;
        const char* refusal;
    };
    const char* none = "Invalid input: A tile grid needs at least one tile and a design size";
    const char* as_large =
        "Invalid input: The overlap is as large as a tile \u2014 use a smaller overlap or fewer tiles.";
    const char* edge =
        "Invalid input: That many tiles leaves an edge tile with nothing but overlap \u2014 use fewer tiles.";
    // A tile's length is the total plus all overlaps, divided by the count and rounded up; the
    // last tile takes what is left. For 1000, 3 and 50 that is 1100 / 3, so 367, with starts 317
    // apart and 366 left at 634. For 10, 4 and 4 the length is 6 and the step 2, so the fourth
    // tile would start at 6 with 4 pixels, all of them shared with the third: the edge refusal.
    const Case cases[] = {
        {1000, 3, 50, {{0, 367}, {317, 367}, {634, 366}}, nullptr},
        {100, 2, 50, {{0, 75}, {25, 75}}, nullptr},
        {10, 4, 4, {}, edge},
        {100, 2, 100, {}, as_large},
        {3543, 1, 4000, {{0, 3543}}, nullptr},  // one column is the whole length, whatever the overlap
        {3543, 3, 59, {{0, 1221}, {1162, 1221}, {2324, 1219}}, nullptr},
        {2362, 2, 59, {{0, 1211}, {1152, 1210}}, nullptr},
        {100, 0, 0, {}, none},
        {0, 3, 0, {}, none},
        {4294967295u, 2, 4294967295u, {}, as_large},  // sums past 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.total << ", " << c.count << ", " << c.overlap);
        const auto spans = check_tile_overlap(c.total, c.count, c.overlap);
        if (c.refusal) {
            ASSERT_FALSE(spans);
            EXPECT_EQ(spans.error().message(), c.refusal);
        } else {
            ASSERT_TRUE(spans) << spans.error().message();
            // Comparing whole vectors checks the number of tiles as well as each start and length.
            EXPECT_EQ(*spans, c.spans);
        }
    }
}

TEST(TileSetPlan, TheWorkedExample) {
    Shop s;
    // Sizes are rounded to the nearest pixel: 600 mm at 150 dpi is 3543.3, so 3543; 400 mm is
    // 2362.2, so 2362; the 10 mm overlap is 59.06, so 59.
    const auto grid = plan_tile_set(s.data.ctx->db, banner());
    ASSERT_TRUE(grid) << grid.error().message();
    EXPECT_EQ(grid->width, 3543u);
    EXPECT_EQ(grid->height, 2362u);
    EXPECT_EQ(grid->overlap, 59u);
    EXPECT_EQ(grid->margin, 35u);
    ASSERT_EQ(grid->tiles.size(), 6u);
    const std::vector<std::string> labels = {"A1", "A2", "A3", "B1", "B2", "B3"};
    // Tiles are listed row by row, and the "k of 6" in the sheet name is the position in that list
    // counted from one. The name carries the label too, so this order must not change without
    // changing the labels.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(grid->tiles[k].label, labels[k]);
        EXPECT_EQ(grid->tiles[k].sheet.name,
                  "Banner - tile " + labels[k] + " (" + std::to_string(k + 1) + " of 6)");
        EXPECT_FALSE(grid->tiles[k].target_platen);
    }
    // The sheet is the tile's content plus a margin on both sides. Across, 1221 + 2 × 35 is 1291
    // px, and 1291 × 25.4 / 150 gives 218.609 mm. The size comes from whole pixels, not from
    // dividing the design's millimetres.
    const TilePlan& a1 = grid->tiles[0];
    EXPECT_EQ(a1.across, (TileSpan{0, 1221}));
    EXPECT_EQ(a1.down, (TileSpan{0, 1211}));
    EXPECT_NEAR(a1.sheet.sheet_width_mm, 218.609, 0.0005);   // 1291 px
    EXPECT_NEAR(a1.sheet.sheet_height_mm, 216.916, 0.0005);  // 1281 px
    // Utilization is content area over sheet area: 1221 × 1211 / (1291 × 1281), about 0.8941. The
    // margins are all that keeps it below one.
    EXPECT_NEAR(tile_utilization(*grid, a1), 0.8941, 0.00005);
    // The last tile must end exactly on the design's edge: 2324 + 1219 is 3543 across and 1152 +
    // 1210 is 2362 down.
    EXPECT_EQ(grid->tiles[5].across, (TileSpan{2324, 1219}));
    EXPECT_EQ(grid->tiles[5].down, (TileSpan{1152, 1210}));
    EXPECT_EQ(grid->tiles[4].sheet.name, "Banner - tile B2 (5 of 6)");

    struct Margin {
        double dpi;
        std::uint32_t px;
    };
    // The margin follows the resolution, not the design size. All four expected values agree with
    // 6 mm rounded to the nearest pixel; at 300 dpi, for example, 6 mm is 70.87, so 71.
    for (const Margin c : {Margin{72.0, 17u}, Margin{150.0, 35u}, Margin{300.0, 71u}, Margin{600.0, 142u}}) {
        SCOPED_TRACE(c.dpi);
        const auto at_dpi = plan_tile_set(s.data.ctx->db, with(banner(), [&](auto& r) {
                                              r.dpi = c.dpi;
                                              r.design_width_mm = 100;
                                              r.design_height_mm = 100;
                                              r.registration_marks =
                                                  false;  // the label alone still takes the margin
                                          }));
        ASSERT_TRUE(at_dpi) << at_dpi.error().message();
        EXPECT_EQ(at_dpi->margin, c.px);
    }
    // With both marks and labels off there is nothing to print outside the content, so the margin
    // drops to zero. Sheet and content are then the same size, and the ratio can be compared with
    // 1.0 exactly.
    const auto bare = plan_tile_set(s.data.ctx->db,
                                    with(banner(), [](auto& r) { r.registration_marks = r.labels = false; }));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->margin, 0u);
    EXPECT_EQ(tile_utilization(*bare, bare->tiles[0]), 1.0);
}

TEST(TileSetPlan, LabelsGoRowLetterThenColumnNumber) {
    // Row and column are counted from zero, so row 2 and column 11 read "C12". Z99 is the last
    // label the limits of 26 rows and 99 columns allow, which is why one letter is enough for the
    // row.
    EXPECT_EQ(tile_label(2, 11), "C12");
    EXPECT_EQ(tile_label(0, 0), "A1");
    EXPECT_EQ(tile_label(25, 98), "Z99");
    Shop s;
    const auto grid = plan_tile_set(s.data.ctx->db, with(banner(), [](auto& r) { r.cols = 4, r.rows = 3; }));
    ASSERT_TRUE(grid) << grid.error().message();
    // With four columns, index 8 is row 2, column 0, since 2 × 4 + 0 is 8. A plan that ran down
    // the columns first would put another label here.
    EXPECT_EQ(grid->tiles[8].label, "C1");
    EXPECT_EQ(grid->tiles[8].sheet.name, "Banner - tile C1 (9 of 12)");
}

TEST(TileSetPlan, RefusalsWriteNothing) {
    Shop s;
    // The lambda writes the picture and returns its path before the import runs. The picture is
    // only 60 × 40 px while the requests ask for hundreds of millimetres, because the size of a
    // set comes from the request and not from the stored picture.
    const std::string design =
        artwork::import_artwork_file(*s.data.artwork,
                                     [&] {
                                         const fs::path file = s.data.dir.path() / "design.png";
                                         artwork::testpics::write_file(
                                             file, image::encode_rgba_png(coded(60, 40)).value());
                                         return file.string();
                                     }())
            .value()
            .id;
    struct Case {
        const char* name;
        TileSetRequest request;
        const char* message;  // null: the set is planned
    };
    // The limits are tried from both sides: 17 × 3 is 51 tiles and refused, 10 × 5 is exactly 50
    // and planned, and 1 × 27 has few tiles but one row too many. 65536 × 65536 is 2^32, which
    // would become 0 in 32-bit arithmetic and slip under the limit. Whole turns such as 360 and
    // -720 count as upright.
    const Case cases[] = {
        {"blank name", with(banner(design), [](auto& r) { r.name = " \u3000 "; }),
         "Invalid input: The tile set needs a name"},
        {"rotation 90", with(banner(design), [](auto& r) { r.rotation_deg = 90; }),
         "Invalid input: Tiles are cut from the design upright \u2014 set the rotation to 0 first."},
        {"rotation 360", with(banner(design), [](auto& r) { r.rotation_deg = 360; }), nullptr},
        {"rotation -720", with(banner(design), [](auto& r) { r.rotation_deg = -720; }), nullptr},
        {"dpi 71.9", with(banner(design), [](auto& r) { r.dpi = 71.9; }),
         "Invalid input: Tile DPI must be between 72 and 600 (got 71.9)"},
        {"dpi 600.5", with(banner(design), [](auto& r) { r.dpi = 600.5; }),
         "Invalid input: Tile DPI must be between 72 and 600 (got 600.5)"},
        {"17 x 3", with(banner(design), [](auto& r) { r.cols = 17, r.rows = 3; }),
         "Invalid input: 17 \u00d7 3 tiles is too many \u2014 at most 26 rows, 99 columns and 50 tiles."},
        {"1 x 27", with(banner(design), [](auto& r) { r.cols = 1, r.rows = 27; }),
         "Invalid input: 1 \u00d7 27 tiles is too many \u2014 at most 26 rows, 99 columns and 50 tiles."},
        {"10 x 5", with(banner(design), [](auto& r) { r.cols = 10, r.rows = 5, r.overlap_mm = 1; }), nullptr},
        {"huge counts do not wrap", with(banner(design), [](auto& r) { r.cols = 65536, r.rows = 65536; }),
         "Invalid input: 65536 \u00d7 65536 tiles is too many \u2014 at most 26 rows, 99 columns and 50 "
         "tiles."},
        {"no columns", with(banner(design), [](auto& r) { r.cols = 0; }),
         "Invalid input: A tile grid needs at least one tile and a design size"},
        {"negative overlap", with(banner(design), [](auto& r) { r.overlap_mm = -1; }),
         "Invalid input: Design size must be positive and overlap not negative"},
        {"no height", with(banner(design), [](auto& r) { r.design_height_mm = 0; }),
         "Invalid input: Design size must be positive and overlap not negative"},
        // Far more pixels than one raster holds, each tile well within one.
        {"1000 x 500 mm at 600 dpi",
         with(banner(design),
              [](auto& r) { r.design_width_mm = 1000, r.design_height_mm = 500, r.dpi = 600; }),
         nullptr},
        {"a banner of 1219 x 914 mm at 300 dpi",
         with(banner(design),
              [](auto& r) {
                  // At 300 dpi the design is 14398 px wide, over the side limit, but that limit
                  // applies to a tile. Half the width with a 118 px overlap is 7258, and two 71 px
                  // margins make 7400; the single row is 10795 + 142, so 10937 px high.
                  r.design_width_mm = 1219, r.design_height_mm = 914, r.dpi = 300, r.cols = 2, r.rows = 1;
              }),
         nullptr},
        {"a design too large for its grid",
         with(banner(design), [](auto& r) { r.design_width_mm = 3000, r.dpi = 600; }),
         "Invalid input: One tile would be 24064 \u00d7 5127 px \u2014 more than 12000 px per side. Use more "
         "tiles or a lower DPI."},
        {"a design of many kilometres", with(banner(design), [](auto& r) { r.design_width_mm = 1e9; }),
         "Invalid input: At 150 dpi the design is 5905511811 \u00d7 2362 px, so a tile of 3 \u00d7 2 would "
         "be more than 12000 px per side. Use more tiles or a lower DPI."},
        {"a design of a few microns", with(banner(design), [](auto& r) { r.design_width_mm = 0.001; }),
         "Invalid input: At 150 dpi the design is 0 \u00d7 2362 px, too small to cut into tiles. Raise the "
         "DPI or the design size."},
        {"one tile over 12000 px",
         with(banner(design),
              [](auto& r) {
                  // The margins count towards the side limit. 520 mm at 600 dpi is 12283 px, and
                  // two margins of 142 px make the 12567 in the message. With one tile the overlap
                  // adds nothing.
                  r.design_width_mm = 520, r.design_height_mm = 100, r.dpi = 600, r.cols = 1, r.rows = 1;
              }),
         "Invalid input: One tile would be 12567 \u00d7 2646 px \u2014 more than 12000 px per side. Use more "
         "tiles or a lower DPI."},
        {"a profile without DTF", with(banner(design), [](auto& r) { r.printer_profile_id = "garment"; }),
         "Invalid input: Tile A1: Invalid input: A gang sheet is always a DTF film job, but the printer "
         "profile \"Garment\" does not list DTF among its print modes (DTG). Choose a DTF-capable profile, "
         "or edit that profile if this machine does run DTF."},
        {"a missing profile", with(banner(design), [](auto& r) { r.printer_profile_id = "gone"; }),
         "Invalid input: Tile A1: Not found: printer profile 'gone'"},
        {"a missing design", banner("6f1d2c3b-0000-4000-8000-000000000000"),
         "Not found: artwork '6f1d2c3b-0000-4000-8000-000000000000'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t artworks = s.artworks();
        // The plan runs for every case, but its result is looked at only where the set should be
        // accepted. Accepted sets are not built, so the very large ones cost no pixel work.
        const auto planned = plan_tile_set(s.data.ctx->db, c.request);
        if (!c.message) {
            EXPECT_TRUE(planned) << planned.error().message();
            continue;
        }
        // Refused requests go through the build, not just the plan, because the build is what
        // could write something. It is also where a design that is not in the store comes to
        // light, since plans succeed with no artwork imported.
        const auto built = build_tile_set(*s.data.artwork, c.request);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), c.message);
        // The count is compared with the one taken at the start of this iteration, so a leftover
        // is reported under the case that caused it. No case may ever leave a job, so that count
        // is simply zero.
        EXPECT_EQ(s.artworks(), artworks);
        EXPECT_EQ(s.jobs(), 0u);
    }
}

// Every tile's content put back at its span gives the design; neighbours agree on their shared
// strips; outside the content there is only transparent or opaque black.
TEST(TileSetCanvas, TilesReassembleIntoTheDesign) {
    // No artwork is imported here: the plan, the cutting and the drawing are run directly on a
    // raster in memory, so a difference can only come from those steps and not from storing or
    // decoding.
    Shop s;
    struct Case {
        const char* name;
        bool marks, labels;
        std::uint32_t cols, rows;
        double overlap_mm;
    };
    // Together the cases cover each combination of marks and labels, and both a real overlap and
    // none. Three rows in the labels-only case bring in the letters A, B and C, and the bare case
    // has no margin at all, so every canvas pixel is content.
    for (const Case c :
         {Case{"marks and labels", true, true, 3, 2, 10}, Case{"labels only", false, true, 2, 3, 5},
          Case{"bare", false, false, 4, 1, 0}, Case{"marks, no overlap", true, false, 2, 2, 0}}) {
        SCOPED_TRACE(c.name);
        TileSetRequest request = with(banner(), [&](auto& r) {
            r.registration_marks = c.marks, r.labels = c.labels, r.cols = c.cols, r.rows = c.rows;
            r.overlap_mm = c.overlap_mm;
        });
        const auto grid = plan_tile_set(s.data.ctx->db, request);
        ASSERT_TRUE(grid) << grid.error().message();
        // The picture is made at the grid's own pixel size, so nothing is resampled and the
        // rebuilt pixels can be compared byte for byte.
        const RgbaRaster design = coded(grid->width, grid->height);
        // The value 7 in all four bytes means that nothing has been placed here yet. The loop
        // below relies on it to tell a first write from a strip shared with a neighbour.
        RgbaRaster rebuilt{grid->width, grid->height, std::vector<std::uint8_t>(design.pixels.size(), 7)};
        const std::uint32_t m = grid->margin;
        for (const auto& tile : grid->tiles) {
            const RgbaRaster canvas = tile_canvas(tile_piece(design, *grid, tile), *grid, tile, request);
            ASSERT_EQ(canvas.width, tile.across.length + 2 * m);
            ASSERT_EQ(canvas.height, tile.down.length + 2 * m);
            std::size_t black = 0, top_black = 0;
            // Millions of pixels: the row found once and each pixel copied by memcpy keep this
            // loop cheap in the suites' unoptimised code under the sanitizers.
            for (std::uint32_t y = 0; y < canvas.height; ++y) {
                const std::uint8_t* row = at(canvas, 0, y);
                for (std::uint32_t x = 0; x < canvas.width; ++x) {
                    const std::uint8_t* p = row + std::size_t{x} * 4;
                    // The margin has the same width on all four sides, so the content is the
                    // rectangle of the tile's size starting at (M, M).
                    const bool content =
                        x >= m && y >= m && x < m + tile.across.length && y < m + tile.down.length;
                    if (content) {
                        // The subtraction is unsigned, and the content test above guarantees that
                        // x and y are at least M, so it cannot wrap. For tile A2 of the first
                        // case, with M at 35 and a start of 1162, canvas column 35 goes to design
                        // column 1162.
                        const std::size_t dx = tile.across.start + x - m, dy = tile.down.start + y - m;
                        std::uint8_t* q = rebuilt.pixels.data() + (dy * rebuilt.width + dx) * 4;
                        // A pixel already placed by a neighbour (the shared strip) must be the same.
                        if (q[0] != 7 || q[1] != 7 || q[2] != 7 || q[3] != 7) {
                            ASSERT_TRUE(std::equal(p, p + 4, q)) << tile.label << " at " << x << "," << y;
                        }
                        std::memcpy(q, p, 4);
                        continue;
                    }
                    const bool clear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
                    const bool mark = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
                    // Marks and labels have hard edges: partly transparent black fails here as
                    // well. The assertion is fatal, so one wrong pixel ends the test instead of
                    // producing a message for each of millions.
                    ASSERT_TRUE(clear || mark) << tile.label << " at " << x << "," << y;
                    // The comma keeps both steps under the one if, so top_black counts only black
                    // pixels, and it can never exceed black.
                    if (mark) ++black, top_black += y < m;
                }
            }
            if (!c.marks && !c.labels) {
                EXPECT_EQ(black, 0u);
            }
            if (!c.marks && c.labels) {
                // Equal counts mean that no black pixel lies in the side or bottom margins. This
                // can be asked only without crop marks, because those lie in the side margins too.
                EXPECT_EQ(black, top_black) << "a label lies in the top margin only";
            }
            if (c.labels) {
                EXPECT_GT(top_black, 0u);
                // The label's first letter starts at (M + 2g, M / 2), one font pixel a pixel at 150
                // dpi; the top row of "A" and "C" leaves its first column clear, that of "B" does not.
                const std::uint32_t g = 6;
                // At 150 dpi M is 35, so the letter starts at column 47, row 17. The row above it
                // must be clear, which pins the label's height position and not just its presence.
                EXPECT_EQ(at(canvas, m + 2 * g, m / 2)[3], tile.label[0] == 'B' ? 255 : 0);
                EXPECT_EQ(at(canvas, m + 2 * g + 1, m / 2)[3], 255);
                EXPECT_EQ(at(canvas, m + 2 * g + 1, m / 2 - 1)[3], 0);
            }
            if (c.marks) {
                // The top-left crop mark: rows M..M+t of the left margin, stopping g short of the content.
                const std::uint32_t t = 2, g = 6;  // 0.3 mm and 1 mm at 150 dpi
                // With M 35, the mark covers columns 0 to 28 of rows 35 and 36. The four probes
                // take its first and last pixel and the first clear pixel beyond it on each axis,
                // so a shift or a wrong thickness by one pixel shows.
                EXPECT_EQ(at(canvas, 0, m)[3], 255);
                EXPECT_EQ(at(canvas, m - g - 1, m + t - 1)[3], 255);
                EXPECT_EQ(at(canvas, m - g, m)[3], 0);
                EXPECT_EQ(at(canvas, 0, m + t)[3], 0);
            }
        }
        // This catches gaps as well as wrong pixels: a place no tile covered would still hold the
        // filler value.
        EXPECT_EQ(rebuilt.pixels, design.pixels);
    }
}

TEST(TileSetRequestReading, MembersFollowTheReadingRules) {
    // The closing brace is left off on purpose, so that a case can append further members before
    // closing the object. Cases that replace a member cut the text at its key and continue from
    // the next one.
    const std::string object =
        R"({"name":"Banner","artworkId":"a","designWidthMm":600,"designHeightMm":400,"dpi":150,"cols":3,"rows":2,)"
        R"("overlapMm":10,"registrationMarks":true,"labels":false,"printerProfileId":"p","quality":"PHOTO")";
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // part of the reader's message; null when the request reads
    };
    // The array form lists the values in a fixed order, with the rotation fifth, and may stop
    // before target and media. It also gives the quality as an object with a null value, which
    // must read the same as the plain string. 4294967296 is one more than the largest 32-bit
    // unsigned number.
    const Case cases[] = {
        {"object", object + "}", nullptr},
        {"array without target and media",
         R"(["Banner","a",600,400,0,150,3,2,10,true,false,"p",{"PHOTO":null}])", nullptr},
        {"cols 2.5",
         object.substr(0, object.find("\"cols\":3")) + R"("cols":2.5)" +
             object.substr(object.find(",\"rows\"")) + "}",
         "invalid type: floating point `2.5`, expected u32"},
        {"cols -1",
         object.substr(0, object.find("\"cols\":3")) + R"("cols":-1)" +
             object.substr(object.find(",\"rows\"")) + "}",
         "invalid value: integer `-1`, expected u32"},
        {"cols 2^32",
         object.substr(0, object.find("\"cols\":3")) + R"("cols":4294967296)" +
             object.substr(object.find(",\"rows\"")) + "}",
         "invalid value: integer `4294967296`, expected u32"},
        {"a member twice", object + R"(,"dpi":300})", "duplicate field `dpi`"},
        {"no labels",
         object.substr(0, object.find(",\"labels\"")) + R"(,"printerProfileId":"p","quality":"PHOTO"})",
         "missing field `labels`"},
        {"lower-case quality", object.substr(0, object.find("\"PHOTO\"")) + R"("photo"})",
         "unknown variant `photo`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every text is well-formed JSON, so parsing must succeed even for the repeated member.
        // The refusals come from the second step, which reads the node into a request.
        auto node = json::parse_node(c.text);
        ASSERT_TRUE(node) << node.error();
        const auto read = json::from_argument<TileSetRequest>(*node);
        if (!c.refusal) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->cols, 3u);
            // The object form leaves the rotation out and the array form gives 0, so this also
            // checks the default.
            EXPECT_EQ(read->rotation_deg, 0.0);
            EXPECT_EQ(read->quality, models::PrintQuality::Photo);
            EXPECT_FALSE(read->target);
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().find(c.refusal), std::string::npos) << read.error();
        }
    }
}

// The rollback deletes the jobs it is given (one already gone: one warning) and then the artworks
// the call made, through the guarded deletion; an artwork made before, or used by another job, stays.
// The set makes several tiles at once and stores them in turn: each tile's stored file is the PNG
// of its canvas made on its own, in plan order, and an identical tile reuses the first one's
// artwork. Both a design at the set's size and one resampled to it.
TEST(TileSetBuild, EachTileIsItsCanvasMadeOnItsOwn) {
    Shop s;
    // The stored picture's size is independent of the set's size, which the request below fixes at
    // 100 × 50 mm. Whether the build has to resample follows from comparing the two.
    struct Case {
        const char* name;
        std::uint32_t design_w, design_h;  // the stored picture
        std::uint32_t cols, rows;
        bool blank;        // every pixel transparent: tiles of one size without marks are the same
        bool rgb = false;  // stored without alpha: its rows are made RGBA as they are read
    };
    // At 150 dpi, 100 × 50 mm is 591 × 295 px, so three of the pictures fit as they are and the
    // 200 × 130 one must be resampled.
    for (const Case c :
         {Case{"at the set's size", 591, 295, 3, 2, false}, Case{"resampled", 200, 130, 4, 3, false},
          Case{"blank", 591, 295, 3, 3, true}, Case{"RGB at the set's size", 591, 295, 2, 2, false, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = s.data.dir.path() / (std::string(c.name) + ".png");
        RgbaRaster picture = coded(c.design_w, c.design_h);
        if (c.blank) std::fill(picture.pixels.begin(), picture.pixels.end(), 0);
        if (c.rgb) {
            std::vector<std::uint8_t> rgb;
            // Each step skips four bytes and copies three, dropping the alpha. The picture then
            // reaches the store as RGB and must be given an alpha channel while it is read.
            for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
                rgb.insert(rgb.end(), picture.pixels.begin() + i, picture.pixels.begin() + i + 3);
            artwork::testpics::write_file(file, image::encode_rgb_png(c.design_w, c.design_h, rgb).value());
        } else {
            artwork::testpics::write_file(file, image::encode_rgba_png(picture).value());
        }
        const auto design = artwork::import_artwork_file(*s.data.artwork, file.string());
        ASSERT_TRUE(design) << design.error().message();
        // The blank case turns marks and labels off because a printed label would make every tile
        // different. With a 12 px overlap its nine tiles are 205 px wide and 107, 107 and 105 px
        // high by row, so only two different contents remain.
        const TileSetRequest request = with(banner(design->id), [&](auto& r) {
            r.design_width_mm = 100, r.design_height_mm = 50, r.cols = c.cols, r.rows = c.rows;
            r.overlap_mm = 2, r.registration_marks = r.labels = !c.blank;
        });
        const auto grid = plan_tile_set(s.data.ctx->db, request);
        ASSERT_TRUE(grid) << grid.error().message();
        // This guards the table above: if the rounding ever changed, the cases meant to need no
        // resampling would quietly start to resample.
        ASSERT_EQ(grid->width, 591u);
        // The expected tiles are cut from the design as it comes back from the store, so import
        // and decoding are the same on both sides of the comparison.
        const auto source = load_sheet_artwork(s.data.layout(), *design);
        ASSERT_TRUE(source) << source.error().message();

        std::vector<std::size_t> stored_counts;
        const auto built = build_tile_set(*s.data.artwork, request,
                                          [&](std::size_t stored) { stored_counts.push_back(stored); });
        ASSERT_TRUE(built) << built.error().message();
        ASSERT_EQ(built->size(), grid->tiles.size());
        for (std::size_t k = 0; k < grid->tiles.size(); ++k) {
            SCOPED_TRACE(grid->tiles[k].label);
            // The callback reports a running total after each tile in plan order, and a tile that
            // reuses an earlier artwork still counts.
            EXPECT_EQ(stored_counts[k], k + 1);
            const auto& tile = grid->tiles[k];
            const auto expected = image::stamp_png_phys(
                tile_canvas(tile_piece(*source, *grid, tile, 1), *grid, tile, request), request.dpi);
            ASSERT_TRUE(expected);
            const auto stored = artwork::read_verified_original(s.data.layout(), (*built)[k].artwork);
            ASSERT_TRUE(stored) << stored.error().message();
            // The bytes are compared inside EXPECT_TRUE, so a mismatch does not print two whole
            // PNG files. Byte equality also covers the resolution stamped into the file.
            EXPECT_TRUE(stored->bytes == *expected);
            EXPECT_EQ((*built)[k].job.name, tile.sheet.name);
            EXPECT_EQ((*built)[k].job.artwork_id, (*built)[k].artwork.id);
            // Only the blank case enters this loop. It looks for the first earlier tile of the
            // same size and stops there; in the 3 × 3 grid, B1 must share the artwork of A1, while
            // C1 is two pixels shorter and has no earlier match.
            for (std::size_t j = 0; c.blank && j < k; ++j) {
                const auto& other = grid->tiles[j];
                if (other.across.length == tile.across.length && other.down.length == tile.down.length) {
                    EXPECT_EQ((*built)[k].artwork.id, (*built)[j].artwork.id)
                        << "the same as " << other.label;
                    break;
                }
            }
        }
    }
}

// The rollback works from two lists, the job outputs and the ids of the artworks the call created.
// The test fills them by hand to reach states a plain build would not: a job deleted early, an
// artwork taken by another job, and a reused one.
TEST(TileSetRollback, RemovesJobsThenNewArtworksAndWarnsOnlyForAJobAlreadyGone) {
    Shop s;
    auto& service = *s.data.artwork;
    const RgbaRaster older = coded(30, 20);
    const auto before = artwork::store_tile_artwork(service, older, 150, "Older");
    ASSERT_TRUE(before && before->created);
    const auto grid = plan_tile_set(
        s.data.ctx->db, with(banner(), [](auto& r) { r.design_width_mm = 100, r.design_height_mm = 50; }));
    ASSERT_TRUE(grid) << grid.error().message();
    std::vector<SheetResult> outputs;
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        // The widths 40, 41 and 42 make the contents differ, so each store call creates a new
        // artwork instead of reusing one.
        const auto stored = artwork::store_tile_artwork(service, coded(40 + i, 20), 150, "New");
        ASSERT_TRUE(stored && stored->created);
        made.push_back(stored->artwork.id);
        auto job = sheet_job(s.data.ctx->db, grid->tiles[0].sheet, std::nullopt, stored->artwork.id);
        ASSERT_TRUE(job) << job.error().message();
        std::vector<models::JobData> one{*job};
        ASSERT_TRUE(db::insert_jobs_at_end(s.data.ctx->db, one));
        // The result is taken from the list after the insertion, so it holds the job as the
        // insertion left it and not the one built before it.
        outputs.push_back(SheetResult{stored->artwork, one[0], 1.0});
    }
    // An artwork of the call that a job of another call took up meanwhile stays, without a word.
    const auto taken = artwork::store_tile_artwork(service, coded(60, 20), 150, "Taken");
    ASSERT_TRUE(taken && taken->created);
    // The id goes into the list of created artworks, but its job stays out of the outputs. The
    // rollback therefore tries to delete this artwork and must be held back by the job that uses
    // it.
    made.push_back(taken->artwork.id);
    auto other = sheet_job(s.data.ctx->db, grid->tiles[0].sheet, std::nullopt, taken->artwork.id);
    ASSERT_TRUE(other);
    std::vector<models::JobData> others{*other};
    ASSERT_TRUE(db::insert_jobs_at_end(s.data.ctx->db, others));
    // The older artwork is reused by a tile of the same content: not the call's to remove.
    const auto reused = artwork::store_tile_artwork(service, older, 150, "Reused");
    ASSERT_TRUE(reused);
    EXPECT_FALSE(reused->created);
    EXPECT_EQ(reused->artwork.id, before->artwork.id);
    // The middle job goes first, so the rollback meets the failure with one job still to come and
    // must carry on to the last.
    ASSERT_TRUE(db::delete_job_row(s.data.ctx->db, outputs[1].job.id));

    db::fixture::LogCapture log("quorvex::commands::gangsheet");
    rollback_gang_sheet_outputs(service, outputs, made);
    const auto lines = log.lines();
    // One line in all: the job already gone is reported, while the artwork kept for another job is
    // passed over silently.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "tile rollback: job " + outputs[1].job.id + " not removed: Not found: job '" +
                            outputs[1].job.id + "'");
    // What remains is the other call's job and two artworks, the older one and the taken one.
    EXPECT_EQ(s.jobs(), 1u);
    EXPECT_EQ(s.artworks(), 2u);
    // The artwork of the job that was already gone must be removed too, so a failed job deletion
    // may not skip its artwork. Indices 0 to 2 are the call's own; index 3 is the taken one.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(fs::exists(s.data.layout().artwork_folder(made[i]))) << i;
    for (const auto& kept : {before->artwork.id, taken->artwork.id}) {
        EXPECT_TRUE(fs::exists(s.data.layout().artwork_folder(kept)));
    }
    // Walking the store itself finds leftovers that the database rows would not show, such as a
    // folder whose row has been deleted.
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(s.data.store())) {
        ++left;
        EXPECT_TRUE(entry.path().filename() == before->artwork.id ||
                    entry.path().filename() == taken->artwork.id)
            << entry.path() << ": nothing else is left in the store";
    }
    EXPECT_EQ(left, 2u);
}

}  // namespace
}  // namespace quorvex::projects::tile_set_tests
