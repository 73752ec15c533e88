// The artwork store's commands: importing artwork and flattened designs, the artwork list and
// deletion, deep preflight, the pure-white census, clean-up and upscaling, the texture-image and
// white-mask stores.
#include "artwork/census.h"
#include "artwork/deep_preflight.h"
#include "artwork/deletion_guard.h"
#include "artwork/design_import.h"
#include "artwork/image_store.h"
#include "artwork/process.h"
#include "artwork/store.h"
#include "artwork/upscale.h"
#include "commands/artwork.gen.h"

namespace quorvex::commands {

// Hands over a path, not bytes: the file is opened further down, so the path must be readable by
// this process.
Result<models::ArtworkRecord> import_artwork(artwork::ArtworkService& service, ImportArtworkArgs args) {
    return artwork::import_artwork_file(service, args.path);
}

// One of the two commands here that call a method of the service itself; the others go to free
// functions of the artwork module.
Result<std::vector<models::ArtworkRecord>> list_artwork(artwork::ArtworkService& service, ListArtworkArgs) {
    return service.list_artwork();
}

// The artwork:: qualifier picks the module's function, not this wrapper of the same name. Success
// carries no value, only the Status.
Status delete_artwork(artwork::ArtworkService& service, DeleteArtworkArgs args) {
    return artwork::delete_artwork(service, args.id);
}

Result<artwork::DeepPreflightReport> deep_preflight(artwork::ArtworkService& service,
                                                    DeepPreflightArgs args) {
    return artwork::run_deep_preflight(service, args.req);
}

// The reply is a whole artwork record, so the caller can replace the one it holds without listing
// again.
Result<models::ArtworkRecord> measure_artwork_pure_white(artwork::ArtworkService& service,
                                                         MeasureArtworkPureWhiteArgs args) {
    return artwork::measure_artwork_pure_white(service, args.id);
}

// The operations travel with the id in one call, and the result has its own type instead of a
// plain artwork record.
Result<artwork::ArtworkProcessResult> process_artwork(artwork::ArtworkService& service,
                                                      ProcessArtworkArgs args) {
    return artwork::process_artwork_worker(service, args.id, args.ops);
}

// Planning gets only the database, not the whole service, and takes both placed sides in
// millimetres.
Result<artwork::UpscalePlan> plan_upscale(artwork::ArtworkService& service, PlanUpscaleArgs args) {
    return artwork::plan_upscale(service.db(), args.id, args.placed_width_mm, args.placed_height_mm,
                                 args.target_dpi);
}

// Unlike the plan, this takes the placed width without a height, so a caller passes the same width
// and target_dpi to both to keep them in step.
Result<models::ArtworkRecord> upscale_artwork(artwork::ArtworkService& service, UpscaleArtworkArgs args) {
    return artwork::upscale_artwork(service, args.id, args.placed_width_mm, args.target_dpi);
}

// The picture arrives as PNG bytes with its name and dpi as separate arguments, so no source path
// is involved.
Result<models::ArtworkRecord> import_flattened_design(artwork::ArtworkService& service,
                                                      ImportFlattenedDesignArgs args) {
    return artwork::import_flattened_design(service, args.png_bytes, args.name, args.dpi);
}

// The texture commands work from the service's layout alone and pass it no artwork id.
Result<std::string> import_texture_image(artwork::ArtworkService& service, ImportTextureImageArgs args) {
    return artwork::import_texture_image(service.layout(), args.path);
}

Result<std::string> save_texture_mask(artwork::ArtworkService& service, SaveTextureMaskArgs args) {
    return artwork::save_texture_mask(service.layout(), args.png_bytes);
}

// Looks the image up by its sha256, so the caller needs no path.
Result<std::vector<std::uint8_t>> read_texture_image(artwork::ArtworkService& service,
                                                     ReadTextureImageArgs args) {
    return artwork::read_texture_image(service.layout(), args.sha256);
}

// Keyed by settings_hash, not by the sha256 that read_texture_image takes; the two are not
// interchangeable.
Result<std::uint64_t> export_texture_file(artwork::ArtworkService& service, ExportTextureFileArgs args) {
    return artwork::export_texture_file(service.layout(), args.settings_hash, args.path);
}

Result<std::vector<std::uint8_t>> read_brush_mask(artwork::ArtworkService& service, ReadBrushMaskArgs args) {
    return artwork::read_brush_mask(service.layout(), args.sha256);
}

// Needs the artwork's id as well as the PNG bytes, and returns a reference to the mask;
// read_brush_mask later takes a sha256 alone.
Result<models::BrushMaskRef> save_brush_mask(artwork::ArtworkService& service, SaveBrushMaskArgs args) {
    return service.save_brush_mask(args.artwork_id, args.png_bytes);
}

}  // namespace quorvex::commands
