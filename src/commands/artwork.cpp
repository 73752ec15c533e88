// The artwork store's commands: importing artwork and flattened designs, deep preflight, the
// pure-white census, clean-up and upscaling, the texture-image and white-mask stores. All of them run their work on the blocking pool.
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "artwork/census.h"
#include "artwork/deep_preflight.h"
#include "artwork/design_import.h"
#include "artwork/image_store.h"
#include "artwork/process.h"
#include "artwork/store.h"
#include "artwork/upscale.h"
#include "commands/dispatcher.h"
#include "commands/handlers.h"
#include "db/artwork_repo.h"
#include "state/app_ctx.h"

namespace quorvex::commands {
namespace {
namespace fs = std::filesystem;

// The texture and white-mask commands name their own failure ("The texture image reader failed:
// {}") instead of the dispatcher's "{what} worker failed: {}".
template <typename Body>
Reply naming_failure(std::string_view failed, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return Reply::error(fmt::format("{} failed: task panicked: {}", failed, e.what()));
    } catch (...) {
        return Reply::error(fmt::format("{} failed: task panicked", failed));
    }
}

Reply json_string(const Result<std::string>& result) {
    if (!result) return Reply::error(result.error());
    return Reply::value(json::Value(*result));
}

Reply raw_bytes(const Result<std::vector<std::uint8_t>>& result) {
    if (!result) return Reply::error(result.error());
    return Reply::bytes(*result);
}

Reply import_artwork(Call& call) {
    QUORVEX_ARG(path_text, call.text("path"));
    QUORVEX_ARG(ctx, call.app_ctx());
    const fs::path path(path_text);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return Reply::error(AppError::not_found(fmt::format("Artwork file not found: {}", path_text)));
    }
    auto sha256 = artwork::sha256_file_hex(path);
    if (!sha256) {
        state::push_activity_log(*ctx,
                                 fmt::format("Artwork hashing failed for {}: {}", path_text, sha256.error().message()));
        return Reply::error(sha256.error());
    }
    return Reply::of(artwork::find_or_import(*ctx, *sha256, [&]() -> Result<models::ArtworkRecord> {
        auto record = artwork::import_artwork_from_path(path, ctx->data_dir / "artwork");
        if (!record) {
            state::push_activity_log(
                *ctx, fmt::format("Artwork import failed for {}: {}", path_text, record.error().message()));
            return record;
        }
        if (auto inserted = artwork::insert_artwork_row(ctx->db, *record); !inserted) {
            // The folder without its row would be an orphan nobody lists or deletes.
            (void)artwork::remove_artwork_dir(ctx->data_dir / "artwork", record->id);
            return fail(inserted.error());
        }
        return record;
    }));
}

Reply list_artwork(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(db::list_artwork_rows(ctx->db));
}

Reply deep_preflight(Call& call) {
    QUORVEX_ARG(request, call.read<artwork::DeepPreflightRequest>("req"));
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(artwork::run_deep_preflight(*ctx, request));
}

Reply measure_artwork_pure_white(Call& call) {
    QUORVEX_ARG(id, call.text("id"));
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(artwork::measure_artwork_pure_white(*ctx, id));
}

Reply process_artwork(Call& call) {
    QUORVEX_ARG(id, call.text("id"));
    QUORVEX_ARG(ops, call.read<artwork::ArtworkProcessOps>("ops"));
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(artwork::process_artwork_worker(*ctx, id, ops));
}

Reply plan_upscale(Call& call) {
    QUORVEX_ARG(id, call.text("id"));
    QUORVEX_ARG(placed_width_mm, call.f64("placedWidthMm"));
    QUORVEX_ARG(placed_height_mm, call.f64("placedHeightMm"));
    QUORVEX_ARG(target_dpi, call.f64("targetDpi"));
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(artwork::plan_upscale(*ctx, id, placed_width_mm, placed_height_mm, target_dpi));
}

Reply upscale_artwork(Call& call) {
    QUORVEX_ARG(id, call.text("id"));
    QUORVEX_ARG(placed_width_mm, call.f64("placedWidthMm"));
    QUORVEX_ARG(target_dpi, call.f64("targetDpi"));
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(artwork::upscale_artwork(*ctx, id, placed_width_mm, target_dpi));
}

Reply import_flattened_design(Call& call) {
    QUORVEX_ARG(png, call.bytes("pngBytes"));
    QUORVEX_ARG(name, call.text("name"));
    QUORVEX_ARG(dpi, call.f64("dpi"));
    QUORVEX_ARG(ctx, call.app_ctx());
    return Reply::of(artwork::import_flattened_design(*ctx, png, name, dpi));
}

Reply import_texture_image(Call& call) {
    QUORVEX_ARG(path, call.text("path"));
    return naming_failure("The texture image import", [&] {
        QUORVEX_ARG(ctx, call.app_ctx());
        return json_string(artwork::import_texture_image(ctx->data_dir, path));
    });
}

Reply save_texture_mask(Call& call) {
    QUORVEX_ARG(png, call.bytes("pngBytes"));
    return naming_failure("The texture mask writer", [&] {
        QUORVEX_ARG(ctx, call.app_ctx());
        return json_string(artwork::save_texture_mask(ctx->data_dir, png));
    });
}

Reply read_texture_image(Call& call) {
    QUORVEX_ARG(sha256, call.text("sha256"));
    return naming_failure("The texture image reader", [&] {
        QUORVEX_ARG(ctx, call.app_ctx());
        return raw_bytes(artwork::read_texture_image(ctx->data_dir, sha256));
    });
}

Reply export_texture_file(Call& call) {
    QUORVEX_ARG(settings_hash, call.text("settingsHash"));
    QUORVEX_ARG(path, call.text("path"));
    return naming_failure("The texture export", [&] {
        QUORVEX_ARG(ctx, call.app_ctx());
        return Reply::of(artwork::export_texture_file(ctx->data_dir, settings_hash, path));
    });
}

Reply read_brush_mask(Call& call) {
    QUORVEX_ARG(sha256, call.text("sha256"));
    return naming_failure("The white mask reader", [&] {
        QUORVEX_ARG(ctx, call.app_ctx());
        return raw_bytes(artwork::read_brush_mask(ctx->data_dir, sha256));
    });
}

Reply save_brush_mask(Call& call) {
    QUORVEX_ARG(artwork_id, call.text("artworkId"));
    QUORVEX_ARG(png, call.bytes("pngBytes"));
    return naming_failure("The white mask writer", [&] {
        QUORVEX_ARG(ctx, call.app_ctx());
        auto artwork = db::get_artwork_row(ctx->db, artwork_id);
        if (!artwork) return Reply::error(artwork.error());
        return Reply::of(artwork::save_brush_mask(ctx->data_dir, *artwork, png));
    });
}

}  // namespace

void register_artwork_handlers(HandlerTable& table) {
    table.set(CommandId::import_artwork, &import_artwork);
    table.set(CommandId::list_artwork, &list_artwork);
    table.set(CommandId::deep_preflight, &deep_preflight);
    table.set(CommandId::measure_artwork_pure_white, &measure_artwork_pure_white);
    table.set(CommandId::process_artwork, &process_artwork);
    table.set(CommandId::plan_upscale, &plan_upscale);
    table.set(CommandId::upscale_artwork, &upscale_artwork);
    table.set(CommandId::import_flattened_design, &import_flattened_design);
    table.set(CommandId::import_texture_image, &import_texture_image);
    table.set(CommandId::save_texture_mask, &save_texture_mask);
    table.set(CommandId::read_texture_image, &read_texture_image);
    table.set(CommandId::export_texture_file, &export_texture_file);
    table.set(CommandId::read_brush_mask, &read_brush_mask);
    table.set(CommandId::save_brush_mask, &save_brush_mask);
}

}  // namespace quorvex::commands
