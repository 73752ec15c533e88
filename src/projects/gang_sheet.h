#pragma once
// "build_gang_sheet": several library artworks laid on one sheet become one artwork and one
// PREPARING job ready to RIP.
#include <span>

#include "base/app_error.h"
#include "image/decode.h"
#include "image/raster.h"
#include "models/artwork.h"
#include "platform/data_layout.h"
#include "projects/sheet_request.h"

namespace quorvex::artwork {
class ArtworkService;
}

namespace quorvex::projects {

// The artwork's stored original decoded, after checking it against the record's hash (nothing is
// decoded from a file that fails it). Reads only; no lock.
Result<image::DecodedImage> load_sheet_picture(const platform::DataLayout& layout,
                                               const models::ArtworkRecord& record);

// That picture as 8-bit RGBA at its own size (image::to_rgba8).
Result<image::RgbaRaster> load_sheet_artwork(const platform::DataLayout& layout,
                                             const models::ArtworkRecord& record);

// The items' footprints (width × height, in list order) over the sheet's area, at most 1.
double sheet_utilization(const GangSheetRequest& request);

// The whole command, in order: at least one item, the profile check, each distinct artwork looked
// up and loaded once (the first failure ends the call, before any compositing refusal), the
// composite at the request's DPI, its PNG with that resolution, then the artwork, platen and job.
// Nothing is written before the last step; what that step added stays when it fails part-way.
Result<SheetResult> build_gang_sheet(artwork::ArtworkService& artwork, const GangSheetRequest& request);

}  // namespace quorvex::projects
