/*
 * Stores encoded sheets and tiles as artworks keyed by the SHA-256 of their PNG. Both tile
 * functions end in store_sheet_png, which gives the service an import to run only when that
 * content is new. CopiesAhead makes the scaled copies on another thread in the meantime and offers
 * them to the import through a callback.
 */
#include "artwork/sheet_store.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "artwork/design_import.h"
#include "artwork/service.h"
#include "artwork/store.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "image/composite.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;

Result<StoredSheet> store_sheet_png(ArtworkService& service, std::span<const std::uint8_t> png,
                                    std::string_view name, const image::RgbaRaster* pixels,
                                    const std::function<const ScaledCopies*()>& copies) {
    // Set inside the import, so it stays false when an existing artwork is returned.
    bool created = false;
    auto record = service.find_or_import(sha256_hex(png), [&]() -> Result<models::ArtworkRecord> {
        const fs::path staging = new_staging_dir(sheet_staging_prefix);
        const std::string file_name = design_file_name(name, "gang-sheet");
        const std::string staged = lossy_utf8((staging / file_name).string());
        const auto finish = [&](models::ArtworkRecord& r) { r.source_path = staged; };
        // `copies` is used only together with `pixels`; without them the PNG alone is imported.
        auto imported = pixels ? import_encoded_png(service, staging, file_name, png, *pixels, finish, copies)
                               : import_artwork_from_memory(service, staging, file_name, png, finish);
        created = imported.has_value();
        return imported;
    });
    if (!record) return fail(record.error());
    return StoredSheet{std::move(*record), created};
}

// The thread reads `canvas` by reference, so the canvas must outlive this object and stay
// unchanged meanwhile.
CopiesAhead::CopiesAhead(const image::RgbaRaster& canvas, double dpi) {
    try {
        made_ = std::async(std::launch::async, [&canvas, dpi]() -> Result<ScaledCopies> {
                    try {
                        return make_scaled_copies(canvas, dpi);
                    } catch (const std::bad_alloc&) {
                        // Turned into an error result, as an exception left in the future would be
                        // thrown again by get().
                        return fail(
                            AppError::image("no memory for the scaled copies"));  // the import makes its own
                    }
                }).share();
    } catch (const std::system_error&) {
        // No thread to spare: the import makes its own.
    }
}

CopiesAhead::~CopiesAhead() {
    // No future is held when the thread could not be started, and there is then nothing to wait
    // for.
    if (made_.valid()) made_.wait();
}

// The returned function uses this object, and its pointer refers into the shared result: neither
// may be used after the object is gone.
std::function<const ScaledCopies*()> CopiesAhead::handover() const {
    return [this]() -> const ScaledCopies* {
        if (!made_.valid()) return nullptr;
        const auto& made = made_.get();
        return made ? &*made : nullptr;
    };
}

Result<StoredSheet> store_encoded_tile(ArtworkService& service, const image::RgbaRaster& canvas,
                                       std::span<const std::uint8_t> png, std::string_view name,
                                       const CopiesAhead& copies) {
    // When the content already exists the callback is not called, and the copies go unused.
    return store_sheet_png(service, png, name, &canvas, copies.handover());
}

Result<StoredSheet> store_tile_artwork(ArtworkService& service, const image::RgbaRaster& canvas, double dpi,
                                       std::string_view name) {
    auto png = image::stamp_png_phys(canvas, dpi);
    if (!png) return fail(png.error());
    // No canvas is passed on, so a new artwork is imported from the PNG bytes alone.
    return store_sheet_png(service, *png, name);
}

}  // namespace quorvex::artwork
