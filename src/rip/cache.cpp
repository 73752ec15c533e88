/*
 * Answers a request from a finished cache folder or starts a run, once the files that the settings
 * name are shown to hold the bytes recorded for them. rip_with_cache loads the three records,
 * sends the ICC profile, white mask and texture image through their check functions, and folds the
 * profile's checksum into the settings hash that selects the cache folder. probe_rip_cache then
 * decides between hit and miss. The paths returned by the checks are kept until a miss, when they
 * go into RipInputs, so the run is given the paths that were verified.
 */
#include "rip/cache.h"

#include <fstream>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "artwork/image_store.h"
#include "artwork/store.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "db/lookups.h"
#include "models/settings_hash.h"
#include "rip/job_input.h"
#include "rip/pipeline.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

// Whether the file's metadata can be read.
bool exists(const std::string& path) {
    std::error_code ec;
    // fs::exists counts a status of unknown as existing, so the error code is needed too: a file
    // whose attributes cannot be determined must come out as false.
    return fs::exists(fs::status(path, ec)) && !ec;
}

// Hex digits compared without regard to letter case.
bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds just A to Z, so the result does not depend on the locale: "3F" equals "3f", while
        // strings of different length never get this far.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What remains of a profile record once its file has been hashed: the path goes to the run, the
// checksum to both the settings hash and the run.
struct CheckedIcc {
    std::filesystem::path path;
    std::string sha256;
};

// Hashes the file on each call instead of relying on the record, so a profile changed on disk
// cannot be answered from a result made with the old bytes. A missing record, an unreadable file
// and a changed file each get their own message, because the user has to act differently on them.
Result<CheckedIcc> check_icc_profile(Guarded<db::Connection>& db, const std::string& id) {
    auto record = db::get_icc_profile_row(db, id);
    if (!record) {
        return fail(AppError::invalid_input(
            "The assigned ICC profile was deleted. Re-import the SAME profile file in Color Management to "
            "restore it (profiles are identified by content, so the job will re-link automatically), or "
            "delete this job and re-queue it from the workspace with a different profile"));
    }
    auto hash = sha256_file_hex(record->file_path);
    if (!hash) {
        return fail(AppError::invalid_input(
            fmt::format("ICC profile \"{}\" is missing from the managed store ({}) — re-import it",
                        record->name, hash.error().payload())));
    }
    if (*hash != record->sha256) {
        return fail(AppError::invalid_input(
            fmt::format("ICC profile \"{}\" on disk no longer matches its imported checksum — the managed "
                        "store is corrupt; re-import the profile",
                        record->name)));
    }
    return CheckedIcc{record->file_path, record->sha256};
}

Result<fs::path> check_white_mask(const platform::DataLayout& layout, const models::BrushMaskRef& mask,
                                  const models::ArtworkRecord& artwork) {
    // Compared before any file is touched: a mask that is intact but belongs to another artwork is
    // still refused.
    if (mask.artwork_sha256 != artwork.sha256) {
        return fail(
            AppError::invalid_input("The white mask was painted on a different artwork. Remove it in White "
                                    "Ink Underbase, or paint a new one."));
    }
    auto path = artwork::brush_masks_path(layout, mask.sha256);
    if (!path) return fail(path.error());
    auto hash = sha256_file_hex(*path);
    if (!hash) {
        return fail(
            AppError::invalid_input("The white mask file for this job is missing (masks are not carried in "
                                    "project files). Remove it in White Ink Underbase, or paint a new one."));
    }
    // The file is looked up by this hash and must also hash to it. Letter case is ignored because
    // both sides are hex text for the same digest.
    if (!same_hex(*hash, mask.sha256)) {
        return fail(AppError::invalid_input(
            "The white mask file on disk is damaged. Remove it in White Ink Underbase, or paint a new one."));
    }
    return *path;
}

// Success has two forms: an empty optional when the texture source needs no image file, and a path
// when it does. The caller must therefore test the Result first and the optional inside it
// afterwards.
Result<std::optional<fs::path>> check_texture_image(const platform::DataLayout& layout,
                                                    const models::TextureSettings& texture) {
    std::string sha256;
    if (const auto* image = std::get_if<models::texture_source::Image>(&texture.source)) {
        sha256 = image->sha256;
    } else if (const auto* mask = std::get_if<models::texture_source::BrushMask>(&texture.source)) {
        sha256 = mask->sha256;
    } else {
        return std::optional<fs::path>{};
    }
    // Image and brush mask sources differ only in where the hash comes from; both are looked up
    // through texture_images_path and verified alike.
    auto path = artwork::texture_images_path(layout, sha256);
    if (!path) return fail(path.error());
    auto hash = sha256_file_hex(*path);
    if (!hash) {
        return fail(AppError::invalid_input(
            "The raised-texture image for this job is missing (texture images are not carried in project "
            "files). Choose another source, or turn Raised texture off."));
    }
    if (!same_hex(*hash, sha256)) {
        return fail(AppError::invalid_input(
            "The raised-texture image on disk is damaged. Choose it again, or turn Raised texture off."));
    }
    return std::optional<fs::path>(*path);
}

}  // namespace

std::optional<models::RipResult> probe_rip_cache(const fs::path& folder, std::string_view settings_hash,
                                                 bool with_texture) {
    auto text = read_file_text(folder / "result.json");
    if (!text) return std::nullopt;
    auto stored = models::rip_result_from_json(*text);
    // The folder was chosen by the hash, yet the stored hash must agree as well, so a result.json
    // written for other settings is not served from here.
    if (!stored || stored->settings_hash != settings_hash) return std::nullopt;
    // These paths come out of result.json and are not built from `folder`, so the files are tested
    // where the stored result says they are.
    if (!exists(stored->payload_path) || !exists(stored->preview_total)) return std::nullopt;
    // Without a raised texture the stored texture path is not looked at, so a missing texture file
    // does not turn that request into a miss.
    if (with_texture && !exists(stored->texture_file)) return std::nullopt;
    return std::move(*stored);
}

Result<models::RipResult> rip_with_cache(Guarded<db::Connection>& db, const platform::DataLayout& layout,
                                         std::string_view artwork_id, std::string_view platen_id, double dpi,
                                         std::string_view printer_profile_id,
                                         const models::Placement& placement,
                                         const models::JobSettings& settings) {
    auto artwork = db::get_artwork_row(db, artwork_id);
    if (!artwork) return fail(artwork.error());
    auto platen = db::get_platen_row(db, platen_id);
    if (!platen) return fail(platen.error());
    auto profile = db::get_printer_profile_row(db, printer_profile_id);
    if (!profile) return fail(profile.error());

    // Every file the run would read is checked before the cache is probed, so a deleted or
    // changed profile, mask or texture image is reported even when an older result exists.
    std::optional<CheckedIcc> icc;
    // With no profile chosen `icc` stays empty, which later yields an empty checksum for the
    // settings hash and leaves the ICC fields of RipInputs untouched.
    if (settings.color.cmyk_icc_id) {
        auto checked = check_icc_profile(db, *settings.color.cmyk_icc_id);
        if (!checked) return fail(checked.error());
        icc = std::move(*checked);
    }
    std::optional<fs::path> white_mask;
    if (settings.brush_mask) {
        auto checked = check_white_mask(layout, *settings.brush_mask, *artwork);
        if (!checked) return fail(checked.error());
        white_mask = std::move(*checked);
    }
    std::optional<fs::path> texture_image;
    if (settings.texture) {
        auto checked = check_texture_image(layout, *settings.texture);
        if (!checked) return fail(checked.error());
        texture_image = std::move(*checked);
    }

    // The checksum goes into the hash, not the path, so the same profile content stored at another
    // path does not by itself change the cache entry.
    const std::optional<std::string> icc_sha256 =
        icc ? std::optional<std::string>(icc->sha256) : std::nullopt;
    auto hash = models::compute_settings_hash(artwork->sha256, placement, settings, *profile, dpi, *platen,
                                              icc_sha256);
    if (!hash) return fail(hash.error());
    const fs::path folder = layout.rip_cache_entry(*hash);
    // A hit returns before the stored artwork is read, so the cost of hashing that file falls on
    // misses alone.
    if (auto cached = probe_rip_cache(folder, *hash, settings.texture.has_value())) return std::move(*cached);

    // A miss: the stored artwork must still be the imported one.
    auto staged = db::resolve_staged_original(layout, artwork->id);
    if (!staged) return fail(staged.error());
    auto staged_hash = sha256_file_hex(*staged);
    if (!staged_hash) return fail(staged_hash.error());
    if (*staged_hash != artwork->sha256) return fail(artwork::corrupt_store_error(*artwork, *staged_hash));

    RipInputs inputs;
    // From here on the records are moved from. The hash, the folder and the artwork comparison all
    // needed them, so this block has to stay after those steps.
    inputs.artwork = std::move(*artwork);
    inputs.settings = settings;
    inputs.platen = std::move(*platen);
    inputs.printer_profile = std::move(*profile);
    inputs.placement = placement;
    inputs.dpi = dpi;
    inputs.staged_original = std::move(*staged);
    inputs.cache_folder = folder;
    if (icc) {
        inputs.icc_profile_path = icc->path;
        inputs.icc_checksum = icc->sha256;
    }
    inputs.white_mask_path = std::move(white_mask);
    inputs.texture_image_path = std::move(texture_image);
    auto run = prepare_run_input(inputs);
    if (!run) return fail(run.error());
    // Runs into a staging folder and moves it into place with "result.json" written last.
    return run_rip_into_cache(std::move(*run));
}

}  // namespace quorvex::rip
