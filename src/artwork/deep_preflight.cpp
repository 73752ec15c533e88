/*
 * Answers a preflight request from a cache where it can and decodes the picture only on a miss.
 * The artwork's row supplies the content hash, which forms the cache key together with the placed
 * size and target resolution. A fresh report is written to the cache before it is returned, and
 * the outer function only adds a log entry for failures.
 */
#include "artwork/deep_preflight.h"

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "image/decode.h"

namespace quorvex::artwork {
namespace {

Result<DeepPreflightReport> preflight(ArtworkService& service, const DeepPreflightRequest& request) {
    const double width_mm = request.placement.width_mm, height_mm = request.placement.height_mm;
    // Written so that NaN fails too.
    if (!(width_mm > 0.0) || !(height_mm > 0.0)) {
        return fail(AppError::invalid_input(
            "Deep preflight needs a placed size — set the artwork's print size first"));
    }
    auto artwork = db::get_artwork_row(service.db(), request.artwork_id);
    if (!artwork) return fail(artwork.error());
    const double target_dpi = models::output_dpi(request.settings.quality);
    // The key is built from the content hash and not from the artwork id, so two artworks with
    // identical content share one report.
    auto key = preflight_inputs_hash(artwork->sha256, width_mm, height_mm, target_dpi);
    if (!key) return fail(key.error());

    const auto cache_dir = service.layout().preflight_cache();
    if (auto cached = read_preflight_cache(cache_dir, *key)) return std::move(*cached);

    auto original = db::resolve_staged_original(service.layout(), request.artwork_id);
    if (!original) return fail(original.error());
    auto bytes = read_file_bytes(*original);
    if (!bytes) return fail(bytes.error());
    auto image = decode_stored_original(*artwork, *bytes);
    if (!image) return fail(image.error());
    // The encoded bytes have served their purpose once decoded; clear alone would keep the
    // capacity, so shrink_to_fit asks for the memory back before the analysis.
    bytes->clear();
    bytes->shrink_to_fit();
    auto report = analyze_deep_preflight(*image, artwork->sha256, width_mm, height_mm, target_dpi);
    if (!report) return fail(report.error());
    write_preflight_cache(cache_dir, *report);
    return report;
}

}  // namespace

Result<DeepPreflightReport> run_deep_preflight(ArtworkService& service, const DeepPreflightRequest& request) {
    auto report = preflight(service, request);
    if (!report) {
        service.note(fmt::format("deep_preflight('{}'): {}", request.artwork_id, report.error().message()));
    }
    return report;
}

}  // namespace quorvex::artwork
