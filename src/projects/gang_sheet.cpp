#include "projects/gang_sheet.h"

#include <algorithm>
#include <map>
#include <memory>

#include "artwork/decode.h"
#include "artwork/service.h"
#include "artwork/sheet_png.h"
#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "projects/film_job.h"
#include "projects/sheet_composite.h"

namespace quorvex::projects {

Result<artwork::RgbaRaster> load_sheet_artwork(const platform::DataLayout& layout, const models::ArtworkRecord& record) {
    auto original = artwork::read_verified_original(layout, record);
    if (!original) return fail(original.error());
    auto image = artwork::decode_sniffed_bytes(original->bytes);
    if (!image) return fail(image.error());
    original->bytes = {};  // the file's bytes go before the RGBA copy is made
    return artwork::RgbaRaster{image->width(), image->height(), artwork::to_rgba8(*image)};
}

double sheet_utilization(const GangSheetRequest& request) {
    double covered = 0.0;
    for (const auto& item : request.items) covered += item.width_mm * item.height_mm;
    return std::min(1.0, covered / (request.sheet_width_mm * request.sheet_height_mm));
}

Result<SheetResult> build_gang_sheet(artwork::ArtworkService& service, const GangSheetRequest& request) {
    if (request.items.empty()) return fail(AppError::invalid_input("A gang sheet needs at least one placed item"));
    auto target_platen = check_gang_sheet_profile(service.db(), request, gang_sheet_min_side_mm);
    if (!target_platen) return fail(target_platen.error());

    // Each artwork is read, checked and decoded once, at its first item; its items share it.
    std::vector<PlacedSheetItem> placed;
    placed.reserve(request.items.size());
    {
        std::map<std::string, std::shared_ptr<const artwork::RgbaRaster>> loaded;
        for (const auto& item : request.items) {
            auto& picture = loaded[item.artwork_id];
            if (!picture) {
                auto record = db::get_artwork_row(service.db(), item.artwork_id);
                if (!record) return fail(record.error());
                auto pixels = load_sheet_artwork(service.layout(), *record);
                if (!pixels) return fail(pixels.error());
                picture = std::make_shared<const artwork::RgbaRaster>(std::move(*pixels));
            }
            placed.push_back(PlacedSheetItem{picture, item.artwork_id, item.x_mm, item.y_mm, item.width_mm,
                                             item.height_mm, item.rotation_deg});
        }
    }  // from here the items hold the only references, so each picture goes after its last item

    auto canvas = composite_gang_sheet(std::move(placed), request.sheet_width_mm, request.sheet_height_mm, request.dpi);
    if (!canvas) return fail(canvas.error());
    auto png = artwork::encode_sheet_png(*canvas, request.dpi);
    if (!png) return fail(png.error());
    // A new artwork is measured and scaled from the canvas rather than from its PNG decoded again.
    auto stored = create_dtf_film_job(service, request, std::move(*target_platen), *png, &*canvas);
    if (!stored) return fail(stored.error());
    return SheetResult{std::move(stored->first), std::move(stored->second), sheet_utilization(request)};
}

}  // namespace quorvex::projects
