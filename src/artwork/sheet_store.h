#pragma once
// Laid-out sheets and tiles stored in the managed artwork store: their PNG (carrying its
// resolution) imported through a staging folder in the system's temporary folder, or the identical
// earlier artwork reused. Neither touches jobs.
#include <cstdint>
#include <functional>
#include <future>
#include <span>
#include <string_view>

#include "artwork/store.h"
#include "base/app_error.h"
#include "image/raster.h"
#include "models/artwork.h"

namespace quorvex::artwork {

class ArtworkService;

// The staging folder of a new sheet artwork: "gangsheet-stage-<uuid>" (start-up removes one a
// crash left behind).
inline constexpr std::string_view sheet_staging_prefix = "gangsheet-stage";

// A sheet's artwork and whether this call made it (false: an artwork of the same content existed).
struct StoredSheet {
    models::ArtworkRecord artwork;
    bool created = false;
};

// `png` as an artwork named after `name` ("<slug>.png", "gang-sheet.png" when nothing of the name
// is left), or the newest artwork of the same content. Holds that content's import lock, so two
// identical sheets stored at once make one artwork. `pixels`, when given, is the canvas `png`
// was encoded from: a new artwork is measured and scaled from it rather than from the file
// decoded again, and `copies`, when given, hands over its thumbnail and preview made meanwhile
// (see import_encoded_png).
Result<StoredSheet> store_sheet_png(ArtworkService& service, std::span<const std::uint8_t> png,
                                    std::string_view name, const image::RgbaRaster* pixels = nullptr,
                                    const std::function<const ScaledCopies*()>& copies = {});

// The scaled copies of a sheet's canvas (see make_scaled_copies), made on a thread of their own
// from construction on; the destructor waits for them, as they read the canvas.
class CopiesAhead {
public:
    CopiesAhead(const image::RgbaRaster& canvas, double dpi);
    CopiesAhead(const CopiesAhead&) = delete;
    CopiesAhead& operator=(const CopiesAhead&) = delete;
    ~CopiesAhead();

    // Waits for the copies; null when they could not be made.
    std::function<const ScaledCopies*()> handover() const;

private:
    std::shared_future<Result<ScaledCopies>> made_;
};

// A tile canvas stored as above, its PNG carrying `dpi` in its pHYs chunk.
Result<StoredSheet> store_tile_artwork(ArtworkService& service, const image::RgbaRaster& canvas, double dpi,
                                       std::string_view name);

// A tile canvas whose PNG (from stamp_png_phys at `dpi`) is already encoded: a new artwork is
// measured from the canvas and takes `copies`' thumbnail and preview, the same files and record
// as store_tile_artwork's.
Result<StoredSheet> store_encoded_tile(ArtworkService& service, const image::RgbaRaster& canvas,
                                       std::span<const std::uint8_t> png, std::string_view name,
                                       const CopiesAhead& copies);

}  // namespace quorvex::artwork
