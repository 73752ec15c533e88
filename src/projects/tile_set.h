#pragma once
// "build_tile_set": one large library design cut into a grid of overlapping tiles, each with an
// optional 6 mm margin for crop marks, overlap marks and its label ("A1", "B3"), each tile an
// artwork and a PREPARING job. Lengths are millimetres, rasters pixels at the request's DPI.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "image/raster.h"
#include "models/settings.h"
#include "models/shop.h"
#include "projects/sheet_request.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::artwork {
class ArtworkService;
}

namespace quorvex::projects {

struct TileSetRequest {
    std::string name;  // trimmed; the tile jobs are "<name> - tile <label> (<k> of <n>)"
    std::string artwork_id;
    double design_width_mm = 0.0;  // the design's placed size, filled whatever its aspect ratio
    double design_height_mm = 0.0;
    double rotation_deg = 0.0;  // tiles are cut upright only: a whole number of turns
    double dpi = 0.0;           // 72..600
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    double overlap_mm = 0.0;  // the strip two neighbours share
    bool registration_marks = false;
    bool labels = false;
    std::string printer_profile_id;
    models::PrintQuality quality = models::PrintQuality::Production;
    std::optional<CombineTarget> target;      // none: DTF film tiles
    std::optional<models::PrintMedia> media;  // the film's

    bool operator==(const TileSetRequest&) const = default;
};

// One column (or row) of the grid within the design raster, in pixels.
struct TileSpan {
    std::uint32_t start = 0;
    std::uint32_t length = 0;

    bool operator==(const TileSpan&) const = default;
};

// The spans of `count` tiles over `total` pixels, neighbours sharing `overlap` pixels: all of
// one length L = ceil((total + overlap × (count − 1)) / count) but the last, which may be shorter.
// Refused (InvalidInput) for no tile or no length, an overlap as long as a tile, and a last tile
// that would be nothing but overlap.
Result<std::vector<TileSpan>> check_tile_overlap(std::uint32_t total, std::uint32_t count,
                                                 std::uint32_t overlap);

// The label of the tile in row `row` and column `col` (both from 0): "A1", "C12".
std::string tile_label(std::uint32_t row, std::uint32_t col);

// A tile as planned before anything is written: where it lies in the design raster, its sheet
// (for the profile check and the job) and that check's outcome (the target platen, if any).
struct TilePlan {
    std::string label;
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    TileSpan across;
    TileSpan down;
    GangSheetRequest sheet;
    std::optional<models::PlatenData> target_platen;
};

// The whole set's geometry: the design raster's size, the overlap and the margin in pixels, and
// the tiles in plan order (row by row from the top, left to right within a row).
struct TileGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t overlap = 0;
    std::uint32_t margin = 0;
    std::vector<TilePlan> tiles;
};

// Every check of the request and every tile's profile check, in order; writes nothing.
Result<TileGrid> plan_tile_set(Guarded<db::Connection>& db, const TileSetRequest& request);

// The tile's piece of the W × H design, resampled from `source` (the stored picture at any size):
// the same pixels the whole design resampled would have there, on `threads` threads (0: one per
// core).
image::RgbaRaster tile_piece(const image::RgbaRaster& source, const TileGrid& grid, const TilePlan& tile,
                             unsigned threads = 0);

// The tile's canvas: its `piece` (from `tile_piece`) at (M, M) on a transparent canvas M pixels
// larger on each side, with the marks and the label the request asks for.
image::RgbaRaster tile_canvas(const image::RgbaRaster& piece, const TileGrid& grid, const TilePlan& tile,
                              const TileSetRequest& request);

// The tile's share of its canvas: (w × h) / ((w + 2M) × (h + 2M)); 1 without a margin.
double tile_utilization(const TileGrid& grid, const TilePlan& tile);

// Undoes a failed set: deletes the outputs' jobs (a job that cannot be deleted is logged and
// skipped), then the artworks this call created, through the guarded artwork deletion (an artwork
// still used by a job stays; one whose files could not be removed is logged). Never fails.
void rollback_gang_sheet_outputs(artwork::ArtworkService& service, std::span<const SheetResult> outputs,
                                 std::span<const std::string> new_artwork_ids);

// Called after each tile's artwork is stored, with how many are stored so far (tests hold the
// process there).
using TileStoredHook = std::function<void(std::size_t stored)>;

// The whole command: the plan, the design loaded, each tile's piece resampled and its artwork
// stored in plan order (the next tiles' canvases, PNGs and scaled copies are made on other threads
// meanwhile, only the storing goes one tile after another), then all the tile jobs put in the queue together
// in one transaction at consecutive positions. A failure removes the artworks this call created and leaves no
// job; a crash before the jobs' transaction leaves no job either (the stored artworks stay as library
// artworks). The results are in plan order.
Result<std::vector<SheetResult>> build_tile_set(artwork::ArtworkService& service,
                                                const TileSetRequest& request,
                                                const TileStoredHook& on_stored = {});

}  // namespace quorvex::projects

namespace quorvex::json {

template <>
struct RecordTraits<projects::TileSetRequest> {
    using R = projects::TileSetRequest;
    static constexpr std::string_view name = "TileSetRequest";
    static constexpr unsigned trailing = default_if_missing | omit_if_none;
    static constexpr auto fields = std::make_tuple(
        field("name", &R::name), field("artworkId", &R::artwork_id),
        field("designWidthMm", &R::design_width_mm), field("designHeightMm", &R::design_height_mm),
        field("rotationDeg", &R::rotation_deg, default_if_missing), field("dpi", &R::dpi),
        field("cols", &R::cols), field("rows", &R::rows), field("overlapMm", &R::overlap_mm),
        field("registrationMarks", &R::registration_marks), field("labels", &R::labels),
        field("printerProfileId", &R::printer_profile_id), field("quality", &R::quality),
        field("target", &R::target, trailing), field("media", &R::media, trailing));
};

}  // namespace quorvex::json
