/*
 * Judges whether an artwork has enough pixels for its placed width, works out the pixel size that
 * would reach a target resolution, and makes the resampled copy. Planning and resampling share the
 * same size calculation, but a plan reads only the database record, whereas the real run also
 * verifies, decodes, resizes and encodes the stored file. The copy's record keeps the path of the
 * file it was made from, and a later run follows that path back to the original picture instead of
 * resampling the copy. Missing placement and sufficient resolution are answered with a text, which
 * a plan shows as a note and a run returns as an error.
 */
#include "artwork/upscale.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/real_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "db/artwork_repo.h"
#include "image/decode.h"
#include "image/png_chunks.h"

namespace quorvex::artwork {
namespace {

constexpr double mm_per_inch = 25.4;

// Half away from zero, clamped to 0..2^32-1 (NaN as 0), at least 1.
std::uint32_t side(double v) {
    const double r = std::round(v);
    // The negated comparison also catches NaN, which a plain r < 1.0 would let through to the
    // cast.
    if (!(r >= 1.0)) return 1;
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

bool placed(double placed_width_mm) {
    // Zero, negative, infinite and NaN widths all mean that the artwork has not been placed.
    return std::isfinite(placed_width_mm) && placed_width_mm > 0.0;
}

double effective_dpi(std::uint32_t width, double placed_width_mm) {
    // 0 stands for "no resolution known", and the callers test for it before comparing with the
    // threshold.
    if (!placed(placed_width_mm) || width == 0) return 0.0;
    // Pixels over inches: 3000 px placed 254 mm wide is 3000 / 10 = 300 dpi.
    return width / (placed_width_mm / mm_per_inch);
}

// A resolution below the soft threshold as shown, in whole dots per inch: rounded, but never up to
// the threshold itself, so the figure agrees with the comparison made on the exact value (149.7 dpi
// is below 150 and shows as 149, not "150 dpi … below the 150 dpi").
double shown_below_threshold(double dpi) {
    return std::min(std::nearbyint(dpi), std::ceil(soft_threshold_dpi) - 1);
}

std::string verdict(double dpi) {
    if (dpi > 0.0 && dpi < soft_threshold_dpi) {
        return fmt::format(
            "{:.0f} dpi at this size — below the {:.0f} dpi where garment prints start to read as soft. "
            "Resampling can stop the driver scaling it badly, but it CANNOT add detail the file does not "
            "contain. The fixes that actually work are a larger original, or printing it smaller.",
            shown_below_threshold(dpi), soft_threshold_dpi);
    }
    if (dpi >= soft_threshold_dpi) {
        return fmt::format(
            "{:.0f} dpi at this size, which is at or above the {:.0f} dpi floor for garment work.", dpi,
            soft_threshold_dpi);
    }
    // Reached with 0, the value that stands for an artwork without a usable placed width.
    return "This artwork has no placed size yet, so it has no effective resolution. Place it on the platen "
           "to find out whether it is sharp enough at the size it will print.";
}

Result<models::ArtworkRecord> resample_and_store(ArtworkService& service, const models::ArtworkRecord& source,
                                                 const std::filesystem::path& staged,
                                                 const UpscaleTarget& target) {
    std::vector<std::uint8_t> png;
    {
        auto bytes = read_file_bytes(staged);
        if (!bytes) return fail(bytes.error());
        // The bytes are checked against the library record before they are decoded, so a file that
        // changed on disk is reported as such and never becomes the source of a new artwork.
        if (const std::string digest = sha256_hex(*bytes); digest != source.sha256) {
            return fail(AppError::invalid_input(
                fmt::format("The managed artwork store is corrupt for \"{}\": staged file hashes to {} but "
                            "the library record says {}. Re-import the artwork.",
                            source.file_name, digest, source.sha256)));
        }
        auto image = decode_stored_original(source, *bytes);
        if (!image) return fail(image.error());
        *bytes = {};
        auto resampled =
            image::resize_image(*image, target.width, target.height, image::ResizeKernel::Lanczos3);
        if (!resampled) return fail(resampled.error());
        auto encoded = image::encode_png(*resampled);
        if (!encoded) return fail(encoded.error());
        // Only the encoded PNG leaves this scope; the file bytes, the decoded image and the
        // resampled raster are released before the stamping and import below.
        png = std::move(*encoded);
    }
    // The copy keeps the source's physical width: its resolution grows with its pixel width. The
    // encoder's own pHYs chunk goes first, so the copy carries exactly one.
    const double factor = double(target.width) / double(std::max(source.width_px, 1u));
    auto stamped = image::stamp_design_png_phys(image::strip_png_phys(png), source.dpi_x * factor,
                                                source.dpi_y * factor);
    if (!stamped) return fail(stamped.error());

    const std::string source_path = lossy_utf8(staged.string());
    // The lookup key is the hash of the stamped bytes, the same bytes the import receives. Hashing
    // the PNG before stamping would never match a stored copy.
    return service.find_or_import(sha256_hex(*stamped), [&]() -> Result<models::ArtworkRecord> {
        auto record = import_artwork_from_memory(service, new_staging_dir("quorvex-upscale"),
                                                 copy_stem(source.file_name) + "-resampled.png", *stamped,
                                                 [&](models::ArtworkRecord& r) {
                                                     // copied_from depends on this path to find the
                                                     // original again, so it must keep pointing at the
                                                     // file inside the artwork store.
                                                     r.source_path = source_path;
                                                     // Scaling a resolution that was only assumed does
                                                     // not make it a measured one, so the flag is carried
                                                     // over.
                                                     r.dpi_assumed = source.dpi_assumed;
                                                 });
        if (!record) {
            // Only a failed import is noted here; errors from the earlier steps go back to the
            // caller without a log entry.
            service.note(
                fmt::format("upscale_artwork(\"{}\"): {}", source.file_name, record.error().message()));
        }
        return record;
    });
}

}  // namespace

std::variant<UpscaleTarget, std::string> upscale_target_size(std::uint32_t width, std::uint32_t height,
                                                             double placed_width_mm, double target_dpi) {
    // This test comes first because a current resolution of 0 would end up as the divisor of the
    // scale.
    if (width == 0 || !placed(placed_width_mm)) {
        return std::string("This artwork has no placed size, so there is no target to resample towards.");
    }
    const double current = effective_dpi(width, placed_width_mm);
    if (current >= target_dpi) {
        return fmt::format(
            "Already {:.0f} dpi at this size, at or above the {:.0f} dpi target. More pixels would not be "
            "visible on fabric.",
            current, target_dpi);
    }
    // 1000×500 px placed 254 mm wide is 100 dpi, so a target of 300 gives scale 3 and 3000×1500
    // px.
    const double scale = target_dpi / current;
    const std::uint32_t full_w = side(width * scale), full_h = side(height * scale);
    const std::uint32_t longer = std::max(full_w, full_h);
    UpscaleTarget t;
    if (longer > upscale_long_side_cap) {
        // Both sides shrink by the same ratio to keep the proportions: a full target of
        // 24000×18000 gives k = 0.5 and 12000×9000. A capped result therefore stays below the
        // requested resolution, which the note explains.
        const double k = double(upscale_long_side_cap) / double(longer);
        t.width = side(full_w * k);
        t.height = side(full_h * k);
        t.capped = true;
        t.note = fmt::format(
            "Resampling {}×{} towards {:.0f} dpi, CAPPED at {} px on the long side — the full target would "
            "have been {}×{}. The cap is this app's memory policy, not a limit of the printer. This adds no "
            "detail: it lays the same picture on more dots so the driver does not scale it with an unknown "
            "kernel.",
            width, height, target_dpi, upscale_long_side_cap, full_w, full_h);
    } else {
        t.width = full_w;
        t.height = full_h;
        t.note = fmt::format(
            "Resampling {}×{} to {}×{} for {:.0f} dpi at this placement. This adds no detail — it lays the "
            "same picture on more dots so the driver does not scale it with an unknown kernel.",
            width, height, t.width, t.height, target_dpi);
    }
    return t;
}

Result<UpscalePlan> plan_upscale(Guarded<db::Connection>& db, std::string_view id, double placed_width_mm,
                                 double placed_height_mm, double target_dpi) {
    // NaN and infinity are refused here, before any database access, so they cannot reach the
    // scale calculation or the notes.
    if (!std::isfinite(target_dpi) || !(target_dpi > 0.0)) {
        return fail(AppError::invalid_input(fmt::format(
            "A target of {} dpi is not a resolution to resample towards.", real_text(target_dpi))));
    }
    if (auto valid = db::validate_artwork_id(id); !valid) return fail(valid.error());
    auto record = db::get_artwork_row(db, id);
    if (!record) return fail(record.error());

    UpscalePlan plan;
    plan.target_dpi = target_dpi;
    plan.report.source_width_px = record->width_px;
    plan.report.source_height_px = record->height_px;
    plan.report.placed_width_mm = placed_width_mm;
    plan.report.placed_height_mm = placed_height_mm;
    plan.report.effective_dpi = effective_dpi(record->width_px, placed_width_mm);
    // The first comparison keeps an unplaced artwork, whose resolution is 0, from being flagged as
    // soft.
    plan.report.below_soft_threshold =
        plan.report.effective_dpi > 0.0 && plan.report.effective_dpi < soft_threshold_dpi;
    plan.report.verdict = verdict(plan.report.effective_dpi);
    auto target = upscale_target_size(record->width_px, record->height_px, placed_width_mm, target_dpi);
    if (auto* t = std::get_if<UpscaleTarget>(&target)) {
        // The optional target sizes are set only on this path, so they are present exactly when
        // will_resample is true.
        plan.will_resample = true;
        plan.target_width_px = t->width;
        plan.target_height_px = t->height;
        plan.capped = t->capped;
        plan.note = std::move(t->note);
    } else {
        // A refusal is still a successful plan: its text becomes the note and will_resample stays
        // false.
        plan.note = std::move(std::get<std::string>(target));
    }
    return plan;
}

namespace {

// Must match the ending resample_and_store puts on its file names, otherwise copies are no longer
// recognised.
constexpr std::string_view copy_suffix = "-resampled";

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The library artwork a resampled copy was made from: its record names the original's file in
// the artwork store as its source. None for any other artwork, or when that one is gone.
std::optional<models::ArtworkRecord> copied_from(ArtworkService& service,
                                                 const models::ArtworkRecord& record) {
    // The name alone proves nothing, since any imported file may end this way; the path checks
    // below decide.
    if (!ends_with(copy_stem(record.file_name), copy_suffix)) return std::nullopt;
    const std::filesystem::path source(record.source_path);
    const std::filesystem::path folder = source.parent_path();
    // The path must have the form store/ID/file, with the store exactly two levels above the file.
    // A source path elsewhere on disk is turned away here.
    if (folder.parent_path() != service.layout().artwork_store()) return std::nullopt;
    const std::string origin = folder.filename().string();
    // A record naming its own folder would lead back to itself, and a folder name that is not a
    // valid id must not reach the query.
    if (origin == record.id || !db::validate_artwork_id(origin)) return std::nullopt;
    auto row = db::get_artwork_row(service.db(), origin);
    // A failed lookup is treated as "no original", so the caller goes on with the copy itself
    // instead of stopping.
    if (!row) return std::nullopt;
    return std::move(*row);
}

}  // namespace

Result<models::ArtworkRecord> upscale_artwork(ArtworkService& service, std::string_view id,
                                              double placed_width_mm, double target_dpi) {
    if (auto valid = db::validate_artwork_id(id); !valid) return fail(valid.error());
    auto source = db::get_artwork_row(service.db(), id);
    if (!source) return fail(source.error());
    // A copy of a resampled copy is made from the picture that copy came from: resampling twice
    // only softens it, and the library would fill with "-resampled-resampled" files. Without that
    // picture the copy is resampled itself, under the name the first copy had.
    if (auto origin = copied_from(service, *source)) {
        source = std::move(*origin);
        // The id has to follow the record: the file resolved below must be the original's, or the
        // hash check in resample_and_store would reject it. The view points into source, which
        // lives until the function returns.
        id = source->id;
    } else if (const std::string stem = copy_stem(source->file_name); ends_with(stem, copy_suffix)) {
        // Only this local record changes. "cat-resampled.png" becomes "cat.png", and the new copy
        // is then named "cat-resampled.png" again.
        source->file_name = stem.substr(0, stem.size() - copy_suffix.size()) + ".png";
    }
    auto staged = db::resolve_staged_original(service.layout(), id);
    if (!staged) return fail(staged.error());
    // The size is computed after the switch to the original, so it starts from the original's
    // pixel count and not from the copy's.
    auto target = upscale_target_size(source->width_px, source->height_px, placed_width_mm, target_dpi);
    if (auto* refusal = std::get_if<std::string>(&target)) {
        return fail(AppError::invalid_input("Nothing to resample. " + *refusal));
    }
    return resample_and_store(service, *source, *staged, std::get<UpscaleTarget>(target));
}

}  // namespace quorvex::artwork
