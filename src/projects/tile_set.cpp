#include "projects/tile_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "artwork/deletion_guard.h"
#include "artwork/service.h"
#include "artwork/sheet_store.h"
#include "artwork/tile_marks.h"
#include "base/log.h"
#include "base/real_text.h"
#include "base/utf8.h"
#include "db/artwork_repo.h"
#include "db/job_repo.h"
#include "db/job_writes.h"
#include "image/composite.h"
#include "image/decode.h"
#include "projects/film_job.h"
#include "projects/gang_sheet.h"
#include "projects/resample.h"

namespace quorvex::projects {
namespace {

constexpr double tile_min_dpi = 72.0;
constexpr double tile_max_dpi = 600.0;
constexpr std::uint64_t max_rows = 26;
constexpr std::uint64_t max_cols = 99;
constexpr std::uint64_t max_tiles = 50;
// Tiles are rendered one at a time from the stored design, so the ceiling is a tile's side; the
// design itself may be as large as its tiles allow.
constexpr std::int64_t max_tile_side = 12'000;
constexpr double margin_mm = 6.0;
// The smallest tile side the profile check accepts, in millimetres.
constexpr double min_tile_side_mm = 1.0;

Status tile_refuse(std::string text) {
    return fail(AppError::invalid_input(std::move(text)));
}

// The nearest integer, halves away from zero, saturating at the ends of 64 bits (NaN counts as 0).
std::int64_t nearest(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// A length in millimetres as pixels at `dpi`.
std::int64_t px_at(double mm, double dpi) {
    return nearest(mm / 25.4 * dpi);
}

bool is_upright(double rotation_deg) {
    double r = std::fmod(rotation_deg, 360.0);
    if (r < 0.0) r += 360.0;
    return !(std::abs(r) > 1e-9);
}

Status check_request(const TileSetRequest& request, std::string_view name) {
    if (name.empty()) return tile_refuse("The tile set needs a name");
    if (!is_upright(request.rotation_deg)) {
        return tile_refuse("Tiles are cut from the design upright \u2014 set the rotation to 0 first.");
    }
    if (!(request.dpi >= tile_min_dpi && request.dpi <= tile_max_dpi)) {
        return tile_refuse(fmt::format("Tile DPI must be between {} and {} (got {})", real_text(tile_min_dpi),
                                       real_text(tile_max_dpi), real_text(request.dpi)));
    }
    const std::uint64_t cols = request.cols, rows = request.rows;
    if (rows > max_rows || cols > max_cols || cols * rows > max_tiles) {
        return tile_refuse(
            fmt::format("{} \u00d7 {} tiles is too many \u2014 at most 26 rows, 99 columns and {} tiles.",
                        cols, rows, max_tiles));
    }
    if (request.overlap_mm < 0.0 || !(request.design_width_mm > 0.0) || !(request.design_height_mm > 0.0)) {
        return tile_refuse("Design size must be positive and overlap not negative");
    }
    return {};
}

}  // namespace

Result<std::vector<TileSpan>> check_tile_overlap(std::uint32_t total, std::uint32_t count,
                                                 std::uint32_t overlap) {
    if (total == 0 || count == 0)
        return fail(AppError::invalid_input("A tile grid needs at least one tile and a design size"));
    const std::uint64_t t = total, n = count, v = overlap;
    const std::uint64_t length = (t + v * (n - 1) + n - 1) / n;
    if (n == 1) return std::vector<TileSpan>{TileSpan{0, total}};
    if (length <= v) {
        return fail(AppError::invalid_input(
            "The overlap is as large as a tile \u2014 use a smaller overlap or fewer tiles."));
    }
    const std::uint64_t step = length - v;
    std::vector<TileSpan> spans;
    spans.reserve(count);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t start = i * step;
        const std::uint64_t left = start < t ? t - start : 0;
        spans.push_back(TileSpan{static_cast<std::uint32_t>(std::min(start, t)),
                                 static_cast<std::uint32_t>(std::min(length, left))});
    }
    if (spans.back().length <= v) {
        return fail(AppError::invalid_input(
            "That many tiles leaves an edge tile with nothing but overlap \u2014 use fewer tiles."));
    }
    return spans;
}

std::string tile_label(std::uint32_t row, std::uint32_t col) {
    return fmt::format("{}{}", static_cast<char>('A' + row), col + 1);
}

Result<TileGrid> plan_tile_set(Guarded<db::Connection>& db, const TileSetRequest& request) {
    const std::string name(trim_unicode_whitespace(request.name));
    if (auto ok = check_request(request, name); !ok) return fail(ok.error());

    const double dpi = request.dpi;
    const std::int64_t w = px_at(request.design_width_mm, dpi), h = px_at(request.design_height_mm, dpi);
    if (w < 1 || h < 1) {
        return fail(
            AppError::invalid_input(fmt::format("At {:.0f} dpi the design is {} \u00d7 {} px, too small to "
                                                "cut into tiles. Raise the DPI or the design size.",
                                                dpi, w, h)));
    }
    // A side past what the spans count in holds a tile past the ceiling whatever the grid (at most
    // 99 columns and 26 rows by now); every other size is weighed tile by tile below.
    constexpr std::int64_t max_side = std::numeric_limits<std::uint32_t>::max();
    if (w > max_side || h > max_side) {
        return fail(AppError::invalid_input(
            fmt::format("At {:.0f} dpi the design is {} \u00d7 {} px, so a tile of {} \u00d7 {} would be "
                        "more than {} px per side. Use more tiles or a lower DPI.",
                        dpi, w, h, request.cols, request.rows, max_tile_side)));
    }
    TileGrid grid;
    grid.width = static_cast<std::uint32_t>(w);
    grid.height = static_cast<std::uint32_t>(h);
    grid.overlap = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
        px_at(request.overlap_mm, dpi), 0, std::numeric_limits<std::uint32_t>::max()));
    auto across = check_tile_overlap(grid.width, request.cols, grid.overlap);
    if (!across) return fail(across.error());
    auto down = check_tile_overlap(grid.height, request.rows, grid.overlap);
    if (!down) return fail(down.error());
    grid.margin = request.registration_marks || request.labels
                      ? static_cast<std::uint32_t>(nearest(dpi * margin_mm / 25.4))
                      : 0;

    const std::uint32_t count = request.cols * request.rows;  // at most 50 by now
    const std::int64_t m2 = 2 * std::int64_t{grid.margin};
    grid.tiles.reserve(count);
    for (std::uint32_t row = 0; row < request.rows; ++row) {
        for (std::uint32_t col = 0; col < request.cols; ++col) {
            TilePlan tile;
            tile.col = col;
            tile.row = row;
            tile.across = (*across)[col];
            tile.down = (*down)[row];
            const std::int64_t tw = tile.across.length + m2, th = tile.down.length + m2;
            if (tw > max_tile_side || th > max_tile_side) {
                return fail(
                    AppError::invalid_input(fmt::format("One tile would be {} \u00d7 {} px \u2014 more than "
                                                        "{} px per side. Use more tiles or a lower DPI.",
                                                        tw, th, max_tile_side)));
            }
            tile.label = tile_label(row, col);
            GangSheetRequest& sheet = tile.sheet;
            sheet.name =
                fmt::format("{} - tile {} ({} of {})", name, tile.label, grid.tiles.size() + 1, count);
            sheet.printer_profile_id = request.printer_profile_id;
            sheet.sheet_width_mm = static_cast<double>(tw) * 25.4 / dpi;
            sheet.sheet_height_mm = static_cast<double>(th) * 25.4 / dpi;
            sheet.quality = request.quality;
            sheet.dpi = dpi;
            sheet.media = request.media;
            sheet.target = request.target;
            auto checked = check_gang_sheet_profile(db, sheet, min_tile_side_mm);
            if (!checked) {
                return fail(AppError::invalid_input(
                    fmt::format("Tile {}: {}", tile.label, checked.error().message())));
            }
            tile.target_platen = std::move(*checked);
            grid.tiles.push_back(std::move(tile));
        }
    }
    return grid;
}

image::RgbaRaster tile_piece(const image::RgbaRaster& source, const TileGrid& grid, const TilePlan& tile,
                             unsigned threads) {
    return resample_catmull_rom_window(
        source, grid.width, grid.height,
        CatmullRomResize::Window{tile.across.start, tile.down.start, tile.across.length, tile.down.length},
        threads);
}

namespace {

// A transparent canvas of the tile's size with its content at (M, M), row y of the content from
// row(y) (at least w pixels).
template <typename Row>
image::RgbaRaster content_canvas(const TileGrid& grid, const TilePlan& tile, Row&& row) {
    const std::uint32_t m = grid.margin, w = tile.across.length, h = tile.down.length;
    image::RgbaRaster canvas{w + 2 * m, h + 2 * m, {}};
    canvas.pixels.assign(std::size_t{canvas.width} * canvas.height * 4, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* to = canvas.pixels.data() + ((std::size_t{m} + y) * canvas.width + m) * 4;
        std::memcpy(to, row(y), std::size_t{w} * 4);
    }
    return canvas;
}

// The marks and the label the request asks for, in the canvas's margin.
void draw_tile_margin(image::RgbaRaster& canvas, const TileGrid& grid, const TilePlan& tile,
                      const TileSetRequest& request) {
    const std::uint32_t w = tile.across.length, h = tile.down.length;
    const artwork::ArtRect art{grid.margin, w, h};
    if (request.registration_marks) {
        std::vector<std::uint32_t> seams_across, seams_down;
        if (grid.overlap > 0) {
            if (tile.col > 0) seams_across.push_back(grid.overlap);
            if (tile.col + 1 < request.cols) seams_across.push_back(w - grid.overlap);
            if (tile.row > 0) seams_down.push_back(grid.overlap);
            if (tile.row + 1 < request.rows) seams_down.push_back(h - grid.overlap);
        }
        artwork::draw_tile_marks(canvas, art, seams_across, seams_down, request.dpi);
    }
    if (request.labels) artwork::draw_tile_label(canvas, art, tile.label, request.dpi);
}

}  // namespace

image::RgbaRaster tile_canvas(const image::RgbaRaster& piece, const TileGrid& grid, const TilePlan& tile,
                              const TileSetRequest& request) {
    image::RgbaRaster canvas = content_canvas(
        grid, tile, [&](std::uint32_t y) { return piece.pixels.data() + std::size_t{y} * piece.width * 4; });
    draw_tile_margin(canvas, grid, tile, request);
    return canvas;
}

double tile_utilization(const TileGrid& grid, const TilePlan& tile) {
    const double m2 = 2.0 * grid.margin, w = tile.across.length, h = tile.down.length;
    return (w * h) / ((w + m2) * (h + m2));
}

void rollback_gang_sheet_outputs(artwork::ArtworkService& service, std::span<const SheetResult> outputs,
                                 std::span<const std::string> new_artwork_ids) {
    const auto log = log::get("quorvex::commands::gangsheet");
    for (const auto& output : outputs) {
        if (auto deleted = db::delete_job_row(service.db(), output.job.id); !deleted) {
            log->warn("tile rollback: job {} not removed: {}", output.job.id, deleted.error().message());
        }
    }
    // The jobs went first, so no job of this call keeps its artwork. The guarded deletion sets the
    // folder aside before the row goes, so whatever fails the store stays consistent (the start-up
    // sweep finishes an interrupted one); an artwork another job now uses stays.
    // A refusal (a job of another call now uses the artwork) or a row already gone is no fault of
    // the rollback's and passes silently; files that could not be removed are told.
    for (const auto& id : new_artwork_ids) {
        auto deleted = artwork::delete_artwork(service, id);
        if (!deleted && deleted.error().kind() == AppError::Kind::Io) {
            log->warn("tile rollback: staged files of {} not removed: {}", id, deleted.error().message());
        }
    }
}

namespace {

// A tile ready to store: its canvas, the canvas's PNG and its scaled copies in the making (which
// read the canvas, so they go first).
struct ReadyTile {
    image::RgbaRaster canvas;
    Result<std::vector<std::uint8_t>> png;
    std::unique_ptr<artwork::CopiesAhead> copies;
};

// The stored design: at the set's size its rows are read where they were decoded (the
// resampler's passes would be the identity), otherwise as an RGBA picture to resample from.
struct TileSource {
    std::optional<image::DecodedImage> decoded;
    image::RgbaRaster raster;
};

Result<TileSource> load_tile_source(const platform::DataLayout& layout, const models::ArtworkRecord& record,
                                    const TileGrid& grid) {
    auto picture = load_sheet_picture(layout, record);
    if (!picture) return fail(picture.error());
    TileSource source;
    if (picture->width() == grid.width && picture->height() == grid.height) {
        source.decoded.emplace(std::move(*picture));
    } else {
        source.raster = image::RgbaRaster{picture->width(), picture->height(), image::to_rgba8(*picture)};
    }
    return source;
}

std::unique_ptr<ReadyTile> make_ready_tile(const TileSource& design, const TileGrid& grid,
                                           const TilePlan& tile, const TileSetRequest& request,
                                           unsigned piece_threads) {
    auto ready = std::make_unique<ReadyTile>();
    if (design.decoded) {
        // The same rows to_rgba8 would copy out, each taken as it is needed.
        image::Rgba8Rows rows(*design.decoded);
        ready->canvas = content_canvas(grid, tile, [&](std::uint32_t y) {
            return rows.row(tile.down.start + y).data() + std::size_t{tile.across.start} * 4;
        });
        draw_tile_margin(ready->canvas, grid, tile, request);
    } else {
        ready->canvas =
            tile_canvas(tile_piece(design.raster, grid, tile, piece_threads), grid, tile, request);
    }
    ready->copies = std::make_unique<artwork::CopiesAhead>(ready->canvas, request.dpi);
    ready->png = image::stamp_png_phys(ready->canvas, request.dpi);
    return ready;
}

// Bytes that the tiles in the making or waiting to be stored may hold at once (one tile always
// may). A tile holds about three times its canvas meanwhile: the canvas, the scaled copies'
// working pictures and the PNG's.
constexpr std::uint64_t tiles_ahead_budget_bytes = std::uint64_t{448} << 20;

// How many tiles are made ready at once: one per two cores (a tile's PNG and its copies each keep
// a thread busy), at most 8, within the budget for the largest tile.
std::size_t tiles_made_ahead(const TileGrid& grid) {
    std::uint64_t largest = 1;
    for (const TilePlan& tile : grid.tiles) {
        const std::uint64_t w = tile.across.length + 2 * std::uint64_t{grid.margin},
                            h = tile.down.length + 2 * std::uint64_t{grid.margin};
        largest = std::max(largest, 3 * w * h * 4);
    }
    const std::size_t by_cores = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
    const std::size_t by_memory =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, tiles_ahead_budget_bytes / largest));
    return std::max<std::size_t>(1, std::min({by_cores, by_memory, grid.tiles.size()}));
}

// The tile made on a thread of its own, or when no thread can be had, here when it is asked for.
template <typename Make>
std::future<std::unique_ptr<ReadyTile>> start_ready_tile(const Make& make, const TilePlan& tile) {
    try {
        return std::async(std::launch::async, make, std::cref(tile));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, make, std::cref(tile));
    }
}

}  // namespace

Result<std::vector<SheetResult>> build_tile_set(artwork::ArtworkService& service,
                                                const TileSetRequest& request,
                                                const TileStoredHook& on_stored) {
    auto grid = plan_tile_set(service.db(), request);
    if (!grid) return fail(grid.error());
    auto record = db::get_artwork_row(service.db(), request.artwork_id);
    if (!record) return fail(record.error());
    // The stored picture at its own size; each tile's piece of the W × H design is resampled from
    // it when that tile is made, so the whole design is never held at once.
    auto design = load_tile_source(service.layout(), *record, *grid);
    if (!design) return fail(design.error());

    std::vector<std::string> new_artwork_ids;
    std::vector<models::ArtworkRecord> artworks;
    std::vector<models::JobData> jobs;
    artworks.reserve(grid->tiles.size());
    jobs.reserve(grid->tiles.size());
    const auto undo = [&](const AppError& error) -> Result<std::vector<SheetResult>> {
        rollback_gang_sheet_outputs(service, {}, new_artwork_ids);  // no job of the set is in the queue
        return fail(error);
    };
    // Every tile's artwork first, stored one at a time in plan order; the jobs wait until all are
    // stored. The PNG of a tile is one deflate stream on one thread, so the next tiles are made
    // ready meanwhile, as many as the cores and the memory for their canvases allow.
    const std::size_t ahead = tiles_made_ahead(*grid);
    const unsigned piece_threads =
        static_cast<unsigned>(std::max<std::size_t>(1, std::thread::hardware_concurrency() / ahead));
    const auto make = [&](const TilePlan& tile) {
        return make_ready_tile(*design, *grid, tile, request, piece_threads);
    };
    std::deque<std::future<std::unique_ptr<ReadyTile>>> making;
    std::size_t next = 0;
    const auto start_more = [&] {
        for (; next < grid->tiles.size() && making.size() < ahead; ++next) {
            making.push_back(start_ready_tile(make, grid->tiles[next]));
        }
    };
    for (const TilePlan& tile : grid->tiles) {
        start_more();
        std::unique_ptr<ReadyTile> ready = making.front().get();
        making.pop_front();
        start_more();
        auto stored = [&]() -> Result<artwork::StoredSheet> {
            if (!ready->png) return fail(ready->png.error());
            return artwork::store_encoded_tile(service, ready->canvas, *ready->png, tile.sheet.name,
                                               *ready->copies);
        }();
        ready.reset();
        if (!stored) return undo(stored.error());
        if (stored->created) new_artwork_ids.push_back(stored->artwork.id);
        artworks.push_back(std::move(stored->artwork));
        if (on_stored) on_stored(artworks.size());
        auto job = sheet_job(service.db(), tile.sheet, tile.target_platen, artworks.back().id);
        if (!job) return undo(job.error());
        jobs.push_back(std::move(*job));
    }
    *design = {};
    if (auto queued = db::insert_jobs_at_end(service.db(), jobs); !queued) return undo(queued.error());

    std::vector<SheetResult> results;
    results.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        results.push_back(
            SheetResult{std::move(artworks[i]), std::move(jobs[i]), tile_utilization(*grid, grid->tiles[i])});
    }
    return results;
}

}  // namespace quorvex::projects
