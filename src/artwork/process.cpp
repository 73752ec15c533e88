/*
 * Reads and writes the removal target as JSON, and makes a cleaned copy of a stored artwork. The
 * worker loads the original, decodes it to a raster, lets the operations change that raster,
 * encodes it as PNG and hands the bytes to the service under their SHA-256. A step that fails ends
 * the run with its error, and nothing is stored before the last step.
 */
#include "artwork/process.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"
#include "db/artwork_repo.h"
#include "image/composite.h"
#include "image/decode.h"
#include "image/png_chunks.h"

namespace quorvex::json {

void Codec<artwork::RemovalTarget>::write(Writer& w, const artwork::RemovalTarget& v) {
    w.begin_object();
    w.key("kind");
    Codec<artwork::RemovalKind>::write(w, v.kind);
    if (v.kind == artwork::RemovalKind::Color) {
        w.key("hex");
        Codec<std::optional<std::string>>::write(w, v.hex);
    }
    w.end_object();
}

// Collects both members first and judges them afterwards, so "hex" may come before the "kind" that
// decides whether it is needed.
ReadResult<artwork::RemovalTarget> Codec<artwork::RemovalTarget>::read(const Node& n, ReadCtx& ctx) {
    if (n.kind != Node::Kind::Object) return invalid_type(ctx, n, "adjacently tagged enum RemovalTarget");
    const Node* kind = nullptr;
    const Node* hex = nullptr;
    for (const Member& m : n.members()) {
        const Node** slot = m.first == "kind" ? &kind : m.first == "hex" ? &hex : nullptr;
        // Members with other names are skipped without an error.
        if (!slot) continue;
        // Where the context accepts repeats, the last value wins.
        if (*slot && ctx.refuses_repeats())
            return read_error(ctx, m.second, "duplicate field `" + std::string(m.first) + "`");
        *slot = &m.second;
    }
    if (!kind) return read_error(ctx, n, "missing field `kind`");
    artwork::RemovalTarget target;
    if (kind->kind != Node::Kind::String) return invalid_type(ctx, *kind, "variant identifier");
    const auto& names = EnumTraits<artwork::RemovalKind>::names;
    const auto found = std::find(names.begin(), names.end(), kind->string());
    if (found == names.end()) {
        return read_error(ctx, *kind,
                          "unknown variant `" + std::string(kind->string()) + "`, expected " +
                              one_of(names.data(), names.size()));
    }
    // The position in the name table becomes the enum value, so the names must stay in the order
    // of the enumerators.
    target.kind = static_cast<artwork::RemovalKind>(found - names.begin());
    if (target.kind == artwork::RemovalKind::Color) {
        if (!hex) return read_error(ctx, n, "missing field `hex`");
        if (hex->kind != Node::Kind::String) return invalid_type(ctx, *hex, "a string");
        // Only the JSON type is checked here; the colour text itself is taken as it is.
        target.hex = std::string(hex->string());
    } else if (hex && !hex->is_null()) {
        // Other kinds accept a missing or null "hex": {"kind": "WHITE", "hex": null} reads, while
        // the same with "#fff" is refused.
        return invalid_type(ctx, *hex, "unit");
    }
    return target;
}

}  // namespace quorvex::json

namespace quorvex::artwork {
namespace {

// Tolerance, edge unmixing and the edge-connected setting do not count as operations: a request
// that sets only those is refused.
bool any_operation(const ArtworkProcessOps& ops) {
    return ops.remove_background || ops.feather_px > 0 || ops.defringe || ops.auto_trim ||
           ops.protect_pure_white;
}

}  // namespace

Result<ArtworkProcessResult> process_artwork_worker(ArtworkService& service, std::string_view id,
                                                    const ArtworkProcessOps& ops) {
    if (!any_operation(ops)) return fail(AppError::invalid_input("no operations selected"));
    if (auto valid = db::validate_artwork_id(id); !valid) return fail(valid.error());
    auto source = db::get_artwork_row(service.db(), id);
    if (!source) return fail(source.error());
    auto original = read_verified_original(service.layout(), *source);
    if (!original) return fail(original.error());
    // The path outlives the pixel work because a new artwork records it as its source path.
    const std::filesystem::path staged = std::move(original->path);
    std::vector<std::uint8_t> bytes = std::move(original->bytes);

    ArtworkProcessResult result;
    std::vector<std::uint8_t> png;
    {
        // The raster lives only in this block, so its pixels are released before the PNG is
        // stamped and imported.
        image::RgbaRaster raster;
        {
            // The decoded image goes out of scope once the raster is filled, and is not held
            // through editing and encoding.
            auto image = decode_stored_original(*source, bytes);
            if (!image) return fail(image.error());
            raster = {image->width(), image->height(), image::to_rgba8(*image)};
        }
        bytes = {};
        // Taken before the operations run, as trimming can change the raster's size. A 1000 × 800
        // source trimmed to 600 × 400 still reports 1000 × 800 here and 600 × 400 as the kept
        // size.
        result.source_width_px = raster.width;
        result.source_height_px = raster.height;
        auto kept = apply_artwork_ops(raster, ops);
        if (!kept) return fail(kept.error());
        result.kept_x_px = kept->x;
        result.kept_y_px = kept->y;
        result.kept_width_px = kept->width;
        result.kept_height_px = kept->height;
        auto encoded = image::encode_rgba_png(raster);
        if (!encoded) return fail(encoded.error());
        png = std::move(*encoded);
    }
    // Stamping has to precede the hash below, which covers the final file: equal pixels stamped
    // with different resolutions are different content.
    if (!source->dpi_assumed) {
        auto stamped = image::stamp_design_png_phys(png, source->dpi_x, source->dpi_y);
        if (!stamped) return fail(stamped.error());
        png = std::move(*stamped);
    }

    const std::string source_path = lossy_utf8(staged.string());
    // The import runs only when no artwork has these bytes. A matched artwork comes back as it is,
    // with its own name and source path.
    auto stored = service.find_or_import(sha256_hex(png), [&]() -> Result<models::ArtworkRecord> {
        auto record = import_artwork_from_memory(
            service, new_staging_dir("quorvex-edit"), copy_stem(source->file_name) + "-cleaned.png", png,
            [&](models::ArtworkRecord& r) { r.source_path = source_path; });
        // The import's error is noted here and still returned; errors from the earlier steps are
        // only returned.
        if (!record) {
            service.note(
                fmt::format("process_artwork(\"{}\"): {}", source->file_name, record.error().message()));
        }
        return record;
    });
    if (!stored) return fail(stored.error());
    result.artwork = std::move(*stored);
    return result;
}

}  // namespace quorvex::artwork
