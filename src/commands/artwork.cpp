// The artwork store's commands: importing artwork and flattened designs, the artwork list and
// deletion, deep preflight, the pure-white census, clean-up and upscaling, the texture-image and
// white-mask stores.
#include <exception>

#include <fmt/format.h>

#include "artwork/census.h"
#include "artwork/deep_preflight.h"
#include "artwork/deletion_guard.h"
#include "artwork/design_import.h"
#include "artwork/image_store.h"
#include "artwork/process.h"
#include "artwork/store.h"
#include "artwork/upscale.h"
#include "commands/artwork.gen.h"
#include "db/artwork_repo.h"

namespace quorvex::commands {
namespace {

// The texture and white-mask commands name their own failure ("The texture image reader failed:
// {}") instead of the dispatcher's "{what} worker failed: {}".
template <typename Body>
auto naming_failure(std::string_view failed, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(AppError::message(fmt::format("{} failed: task panicked: {}", failed, e.what())));
    } catch (...) {
        return fail(AppError::message(fmt::format("{} failed: task panicked", failed)));
    }
}

}  // namespace

Result<models::ArtworkRecord> import_artwork(artwork::ArtworkService& service, ImportArtworkArgs args) {
    return artwork::import_artwork_file(service, args.path);
}

Result<std::vector<models::ArtworkRecord>> list_artwork(artwork::ArtworkService& service, ListArtworkArgs) {
    return db::list_artwork_rows(service.db());
}

Status delete_artwork(artwork::ArtworkService& service, DeleteArtworkArgs args) {
    return artwork::delete_artwork(service.ctx(), args.id);
}

Result<artwork::DeepPreflightReport> deep_preflight(artwork::ArtworkService& service, DeepPreflightArgs args) {
    return artwork::run_deep_preflight(service.ctx(), args.req);
}

Result<models::ArtworkRecord> measure_artwork_pure_white(artwork::ArtworkService& service,
                                                         MeasureArtworkPureWhiteArgs args) {
    return artwork::measure_artwork_pure_white(service.ctx(), args.id);
}

Result<artwork::ArtworkProcessResult> process_artwork(artwork::ArtworkService& service, ProcessArtworkArgs args) {
    return artwork::process_artwork_worker(service, args.id, args.ops);
}

Result<artwork::UpscalePlan> plan_upscale(artwork::ArtworkService& service, PlanUpscaleArgs args) {
    return artwork::plan_upscale(service.ctx(), args.id, args.placed_width_mm, args.placed_height_mm, args.target_dpi);
}

Result<models::ArtworkRecord> upscale_artwork(artwork::ArtworkService& service, UpscaleArtworkArgs args) {
    return artwork::upscale_artwork(service, args.id, args.placed_width_mm, args.target_dpi);
}

Result<models::ArtworkRecord> import_flattened_design(artwork::ArtworkService& service, ImportFlattenedDesignArgs args) {
    return artwork::import_flattened_design(service, args.png_bytes, args.name, args.dpi);
}

Result<std::string> import_texture_image(artwork::ArtworkService& service, ImportTextureImageArgs args) {
    return naming_failure("The texture image import",
                          [&] { return artwork::import_texture_image(service.data_dir(), args.path); });
}

Result<std::string> save_texture_mask(artwork::ArtworkService& service, SaveTextureMaskArgs args) {
    return naming_failure("The texture mask writer",
                          [&] { return artwork::save_texture_mask(service.data_dir(), args.png_bytes); });
}

Result<std::vector<std::uint8_t>> read_texture_image(artwork::ArtworkService& service, ReadTextureImageArgs args) {
    return naming_failure("The texture image reader",
                          [&] { return artwork::read_texture_image(service.data_dir(), args.sha256); });
}

Result<std::uint64_t> export_texture_file(artwork::ArtworkService& service, ExportTextureFileArgs args) {
    return naming_failure("The texture export", [&] {
        return artwork::export_texture_file(service.data_dir(), args.settings_hash, args.path);
    });
}

Result<std::vector<std::uint8_t>> read_brush_mask(artwork::ArtworkService& service, ReadBrushMaskArgs args) {
    return naming_failure("The white mask reader",
                          [&] { return artwork::read_brush_mask(service.data_dir(), args.sha256); });
}

Result<models::BrushMaskRef> save_brush_mask(artwork::ArtworkService& service, SaveBrushMaskArgs args) {
    return naming_failure("The white mask writer", [&]() -> Result<models::BrushMaskRef> {
        auto artwork = db::get_artwork_row(service.db(), args.artwork_id);
        if (!artwork) return fail(artwork.error());
        return artwork::save_brush_mask(service.data_dir(), *artwork, args.png_bytes);
    });
}

}  // namespace quorvex::commands
