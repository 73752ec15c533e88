#pragma once
// Compositing a gang sheet: the placed pictures drawn, in list order, onto one transparent RGBA
// canvas of the whole sheet at its resolution. Memory only: no file, no database.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "image/raster.h"

namespace quorvex::projects {

// The largest canvas side, in pixels.
inline constexpr std::int64_t sheet_canvas_limit_px = 12000;

// One item ready to draw. Items of one artwork share its decoded picture (8-bit RGBA at the
// artwork's own size); the compositing never changes it.
struct PlacedSheetItem {
    std::shared_ptr<const image::RgbaRaster> picture;
    std::string artwork_id;
    double x_mm = 0.0;
    double y_mm = 0.0;
    double width_mm = 0.0;  // footprint on the sheet, after the turn
    double height_mm = 0.0;
    double rotation_deg = 0.0;  // within 1e-9 of 0 or of 90 (a quarter turn clockwise)
};

// Millimetres at `dpi` as whole pixels, halves away from zero, saturating.
std::int64_t sheet_pixels(double mm, double dpi);

// How many bytes of resampled pictures are made ahead of the drawing at most (one picture may
// pass it alone).
inline constexpr std::size_t sheet_resample_batch_bytes = std::size_t{256} << 20;

// A transparent canvas for a sheet, made ahead of the compositing (the pages of a large buffer
// take a while to come in), e.g. while the pictures load.
struct BlankSheetCanvas {
    std::vector<std::uint8_t> pixels;  // all zero
};

// The blank canvas of the W × H mm sheet at `dpi`; an empty one where compositing would refuse
// the sheet.
BlankSheetCanvas blank_sheet_canvas(double width_mm, double height_mm, double dpi);

// The W × H mm sheet at `dpi` with every item drawn over the ones before it (straight alpha; a
// partly transparent pixel blends in single precision). Each picture is resampled to its
// footprint once per size and turn, however many items use it, and let go once its last item is
// drawn. Refusals (InvalidInput): the sheet's DPI, size and canvas limit, then the first item,
// by index from 0, with a bad turn, footprint or position; nothing is drawn before every item
// has passed. The resampling runs on `threads` threads (0: one per core), several pictures at
// once in batches of up to `batch_bytes` in the order of their first items; the drawing follows
// in item order, bands of rows on those threads at once, so the canvas never depends on either.
// `blank` is used as the canvas when it has the canvas's size (see blank_sheet_canvas).
Result<image::RgbaRaster> composite_gang_sheet(std::vector<PlacedSheetItem> items, double width_mm,
                                               double height_mm, double dpi, unsigned threads = 0,
                                               std::size_t batch_bytes = sheet_resample_batch_bytes,
                                               BlankSheetCanvas blank = {});

}  // namespace quorvex::projects
