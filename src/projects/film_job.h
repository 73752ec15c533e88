#pragma once
// A laid-out sheet checked against its printer profile (and, for a combined sheet, its target
// platen), then stored: its PNG as an artwork (or the identical earlier one), the platen it goes
// on, and one PREPARING job at the end of the queue. Each database step takes the connection's
// lock for its own statement only; the caller must not hold it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "artwork/store.h"
#include "base/app_error.h"
#include "base/guarded.h"
#include "image/raster.h"
#include "models/artwork.h"
#include "models/job.h"
#include "models/shop.h"
#include "projects/sheet_request.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::artwork {
class ArtworkService;
}

namespace quorvex::projects {

// The smallest sheet side a gang sheet may have, in millimetres.
inline constexpr double gang_sheet_min_side_mm = 50.0;

// A sheet size as the film platen's id, name and notes write it: a whole number when within 1e-9
// of one ("600" for 600.0000000001), else the shortest decimal ("558.8").
std::string sheet_number_text(double mm);

// The platen a W × H mm film sheet goes on: "film-WxH", "DTF Film W x H", no margins.
models::PlatenData film_platen(double width_mm, double height_mm);

// The settings of every film-sheet job: DTF with the film's white underbase, the request's
// quality and media.
models::JobSettings film_job_settings(const GangSheetRequest& request);

// The target's settings with the request's quality, without the brush mask, and with a texture
// only when it comes from the artwork's luminance.
models::JobSettings combined_job_settings(const GangSheetRequest& request);

// Checks the name, the DPI (72..600), the sheet's sides (`min_side_mm` up to 1000 mm, or 10000 mm
// for roll film) and the printer profile's modes and bed or media width; a combined sheet is
// measured against its target platen instead, which is returned. Writes nothing. Refusals are
// InvalidInput; the profile's and platen's lookup errors come back unchanged.
Result<std::optional<models::PlatenData>> check_gang_sheet_profile(Guarded<db::Connection>& db,
                                                                   const GangSheetRequest& request,
                                                                   double min_side_mm);

// The sheet's job on `target_platen` or on the film platen of its size (found or added as below),
// filled but not yet in the queue: the caller puts it there (`db::insert_jobs_at_end`). Fails when
// the sheet's placement does not lie on that platen.
Result<models::JobData> sheet_job(Guarded<db::Connection>& db, const GangSheetRequest& request,
                                  std::optional<models::PlatenData> target_platen,
                                  std::string_view artwork_id);

// Stores a checked sheet: `png` (already carrying its resolution) as an artwork named after the
// request, unless an artwork of the same content exists (concurrent identical sheets make one);
// then the platen (`target_platen`, or the film platen: one of that name and printable size is
// reused, a row that holds the film platen's id for another size is never overwritten) and the
// job. Nothing is undone when a later step fails: the artwork and a new film platen stay.
// `pixels`, when given, is the canvas `png` was encoded from, and `copies` its scaled copies (see
// store_sheet_png).
Result<std::pair<models::ArtworkRecord, models::JobData>> create_dtf_film_job(
    artwork::ArtworkService& artwork, const GangSheetRequest& request,
    std::optional<models::PlatenData> target_platen, std::span<const std::uint8_t> png,
    const image::RgbaRaster* pixels = nullptr,
    const std::function<const artwork::ScaledCopies*()>& copies = {});

}  // namespace quorvex::projects
