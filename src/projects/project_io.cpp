/*
 * Saves one job as a self-contained project file and opens such a file as a new job. Saving
 * gathers the job's rows and the artwork's original, checks that original against its recorded
 * hash, and writes one JSON text with the original spliced in as Base64. Loading runs the other
 * way: text, schema gate, typed record, artwork found or imported by hash, then platen and profile
 * matched with local rows. Those two are first only decided on, as `Reconciled` values; their rows
 * are written once the placement fits, and the job comes last because it refers to the ids of all
 * three.
 */
#include "projects/project_io.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/atomic_write.h"
#include "base/base64.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/time.h"
#include "base/utf8.h"
#include "config/app_config.h"
#include "db/artwork_repo.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/printer_profile_repo.h"

namespace quorvex::projects {
namespace fs = std::filesystem;

namespace {

// A lookup's not-found refusal reworded for the save; other failures pass unchanged.
template <typename T>
Result<T> reworded_not_found(Result<T> found, std::string text) {
    // Only NotFound is reworded, so a database failure is not reported as a missing row.
    if (!found && found.error().kind() == AppError::Kind::NotFound)
        return fail(AppError::not_found(std::move(text)));
    return found;
}

struct StagedOriginal {
    fs::path path;
    std::vector<std::uint8_t> bytes;
};

// The artwork's stored original, the first in path order of its folder's candidates, read whole
// and checked against the library's hash.
Result<StagedOriginal> read_staged_original(const platform::DataLayout& layout,
                                            const models::ArtworkRecord& record) {
    const fs::path folder = layout.artwork_folder(record.id);
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    // Any failure to open the folder, a refused permission as well as a missing folder, is
    // reported as NotFound with the system's reason.
    if (ec) {
        return fail(AppError::not_found(fmt::format(
            "Managed artwork directory {} is missing or unreadable: {}", folder.string(), ec.message())));
    }
    // Each call moves `listing` past the entry it returns, so the loop ends when the folder does.
    std::vector<fs::path> candidates;
    while (auto found = find_original_in_dir(listing)) candidates.push_back(std::move(*found));
    if (candidates.empty()) {
        return fail(
            AppError::not_found(fmt::format("No staged original.* file found under {} — the artwork must be "
                                            "re-imported before it can be embedded in a project",
                                            folder.string())));
    }
    // Directory order is unspecified; sorting makes the choice repeatable. With original.jpg and
    // original.png both present, original.jpg is taken.
    std::sort(candidates.begin(), candidates.end());
    StagedOriginal original{candidates.front(), {}};
    auto bytes = read_file_bytes(original.path);
    if (!bytes) return fail(bytes.error());
    original.bytes = std::move(*bytes);
    // The hash is taken over the very bytes that will be embedded, so the file is not read again
    // after the check.
    const std::string computed = sha256_hex(original.bytes);
    if (computed != record.sha256) {
        return fail(AppError::invalid_input(
            fmt::format("Staged artwork file {} hashes to {} but the library record says {}. The managed "
                        "artwork store is corrupt for artwork {}; re-import the artwork.",
                        original.path.string(), computed, record.sha256, record.id)));
    }
    return original;
}

}  // namespace

// Everything is read and checked before the single write at the end, so a refusal leaves a file
// already at `path` as it was. An original that is missing or fails its hash refuses the save,
// although the format allows a project without an embedded copy.
Status save_project_file(Guarded<db::Connection>& db, const platform::DataLayout& layout,
                         const std::string& path, const std::string& job_id) {
    // The job comes first because its row supplies the ids for the three lookups after it.
    auto job = reworded_not_found(db::get_job_row(db, job_id), fmt::format("Job {} not found", job_id));
    if (!job) return fail(job.error());
    auto artwork =
        reworded_not_found(db::get_artwork_row(db, job->artwork_id),
                           fmt::format("Artwork {} referenced by job {} not found", job->artwork_id, job_id));
    if (!artwork) return fail(artwork.error());
    auto platen =
        reworded_not_found(db::get_platen_row(db, job->platen_id),
                           fmt::format("Platen {} referenced by job {} not found", job->platen_id, job_id));
    if (!platen) return fail(platen.error());
    auto profile = reworded_not_found(
        db::get_printer_profile_row(db, job->printer_profile_id),
        fmt::format("Printer profile {} referenced by job {} not found", job->printer_profile_id, job_id));
    if (!profile) return fail(profile.error());
    auto original = read_staged_original(layout, *artwork);
    if (!original) return fail(original.error());

    QuorvexProject project;
    project.schema_version = project_schema_version;
    project.app_version = std::string(config::version);
    project.saved_at = now_rfc3339();
    project.name = job->name;
    project.quantity = job->quantity;
    project.placement = job->placement;
    project.settings = job->settings;
    // Both records go in whole, ids included: loading looks up local rows by those ids.
    project.platen = std::move(*platen);
    project.printer_profile = std::move(*profile);
    // `embedded` is set to an empty text rather than left without a value, because the splice
    // below searches for exactly that empty member.
    project.artwork = QuorvexProjectArtwork{.file_name = artwork->file_name,
                                            .sha256 = artwork->sha256,
                                            .width_px = artwork->width_px,
                                            .height_px = artwork->height_px,
                                            .dpi_x = artwork->dpi_x,
                                            .dpi_y = artwork->dpi_y,
                                            .dpi_assumed = artwork->dpi_assumed,
                                            .has_alpha = artwork->has_alpha,
                                            .format = artwork->format,
                                            .embedded = std::string()};
    // The document is written with an empty embedded text, and the original is encoded straight
    // into its place in the final text: the bytes, their encoding and the document are never all
    // in memory at once, and the size is known before any of it is encoded.
    const std::string frame = write_project_json(project);
    project = {};
    constexpr std::string_view empty_embedded = "\"embedded\": \"\"";
    // `artwork` is the project's last member and `embedded` the artwork's last, hence the search
    // from the end. A name containing the same characters cannot match, since JSON escapes quotes
    // inside strings. The pattern relies on the writer putting one space after the colon.
    const std::size_t at = frame.rfind(empty_embedded);
    if (at == std::string::npos)
        return fail(AppError::serialization("the project document has no embedded member"));
    // The pattern is 14 characters long, so the split falls 13 past its start: the opening quote
    // stays in the first part and the closing quote begins the second.
    const std::size_t split = at + empty_embedded.size() - 1;  // just inside the empty text's quotes
    // The sum is exact: the frame already has both quotes, and Base64 needs no JSON escaping. A
    // 2,000-byte frame with a 300-byte original gives 2,000 + 400 = 2,400.
    const std::size_t size = frame.size() + base64_encoded_size(original->bytes.size());
    if (size > project_size_limit) {
        return fail(AppError::invalid_input(
            fmt::format("The project would be {} bytes, past the {}-byte limit this app will read into "
                        "memory when opening a project; nothing was written.",
                        size, project_size_limit)));
    }
    std::string text;
    // Reserving the full size keeps the appends from regrowing the text, which would hold the old
    // and new buffers together.
    text.reserve(size);
    text.append(frame, 0, split);
    base64_append(original->bytes, text);
    original->bytes = {};
    text.append(frame, split);
    if (auto written = write_file_atomic(path, text, OnExisting::Replace); !written) {
        return fail(AppError::io(written.error().text()));
    }
    return {};
}

namespace {

// Reads the file whole, refusing one past the limit from its size before reading any of it.
Result<std::string> read_project_text(const std::string& path) {
    auto text = read_whole_file(path, project_size_limit);
    if (!text) {
        const FileReadError& e = text.error();
        const AppError too_large = AppError::invalid_input(fmt::format(
            "{} is {} bytes, past the {}-byte limit this app will read into memory for a project. The limit "
            "is a responsiveness policy of this app, not a property of the format; nothing was read.",
            path, e.size, project_size_limit));
        return fail(file_read_error(path, e, too_large));
    }
    // Checked before parsing, so every string taken from the document comes from valid text.
    if (!is_valid_utf8(*text)) return fail(AppError::io("stream did not contain valid UTF-8"));
    return std::move(*text);
}

// What a load writes once every check has passed: a copy to add, or nothing when a local row is used.
template <typename Record>
struct Reconciled {
    Record record;      // what the job uses
    bool copy = false;  // write `record` as a new row
};

// With `fresh_id` false the copy keeps the document's id, so loading the same file again finds
// that row and adds no second one. With `fresh_id` true the differing local row still holds the
// document's id, so each further load adds another copy.
Reconciled<models::PlatenData> as_copy(models::PlatenData record, bool fresh_id) {
    if (fresh_id) record.id = new_uuid_v4();
    record.name += " (from project)";
    record.builtin = false;
    return {std::move(record), true};
}
Reconciled<models::PrinterProfileData> as_copy(models::PrinterProfileData record, bool fresh_id) {
    if (fresh_id) record.id = new_uuid_v4();
    record.name += " (from project)";
    record.builtin = false;
    return {std::move(record), true};
}

// Within 0.01 mm; a difference that is not a number is not equivalent.
bool close(double a, double b) {
    // 400 and 400.005 count as equal, 400 and 400.02 do not. Two equal infinities also fail, as
    // their difference is not a number.
    return std::fabs(a - b) <= 0.01;
}

// Only the geometry counts. A local platen that was merely renamed still matches, and the job then
// uses it under its local name.
bool equivalent(const models::PlatenData& local, const models::PlatenData& doc) {
    return close(local.width_mm, doc.width_mm) && close(local.height_mm, doc.height_mm) &&
           close(local.margin_left_mm, doc.margin_left_mm) && close(local.margin_top_mm, doc.margin_top_mm) &&
           close(local.margin_right_mm, doc.margin_right_mm) &&
           close(local.margin_bottom_mm, doc.margin_bottom_mm) && close(local.origin_x_mm, doc.origin_x_mm) &&
           close(local.origin_y_mm, doc.origin_y_mm);
}
// Only the bed size is compared; whatever else differs, the job takes the local profile's values.
bool equivalent(const models::PrinterProfileData& local, const models::PrinterProfileData& doc) {
    return close(local.bed_width_mm, doc.bed_width_mm) && close(local.bed_height_mm, doc.bed_height_mm);
}

// The local row of the document's id when equivalent, else a copy under the document's id (no
// row has it) or a fresh one.
template <typename Record>
Result<Reconciled<Record>> reconcile(Result<Record> local, const Record& doc) {
    // Only NotFound means the id is free. Any other lookup error ends the load, since a row might
    // exist that could not be read.
    if (!local) {
        if (local.error().kind() == AppError::Kind::NotFound) return as_copy(doc, false);
        return fail(local.error());
    }
    if (equivalent(*local, doc)) return Reconciled<Record>{std::move(*local), false};
    // The local row with this id is left untouched for whatever already uses it; the document's
    // version is added beside it.
    return as_copy(doc, true);
}

}  // namespace

Result<models::JobData> load_project_file(Guarded<db::Connection>& db, artwork::ArtworkService& artwork,
                                          const std::string& path) {
    auto text = read_project_text(path);
    if (!text) return fail(text.error());
    auto document = json::parse_node(*text, project_max_values);
    if (!document) {
        return fail(AppError::invalid_input(
            fmt::format("Not a valid .quorvex file (JSON parse failed): {}", document.error())));
    }
    // The parsed document now holds the embedded original too, so the text goes before the typed
    // read makes a further copy. Nothing below may point into it.
    text->clear();
    text->shrink_to_fit();
    // The gate runs before the typed read so that a file of schema version 2 gets the advice to
    // update, not a complaint about some member that version changed.
    if (auto gate = check_project_schema(document->root()); !gate) return fail(gate.error());
    auto project = project_from_document(*document);
    if (!project) return fail(project.error());
    *document = json::Document();

    // This step may already import the artwork, which stays in the library if a later check
    // refuses the file; the next try finds it by its hash.
    auto artwork_id = restore_project_artwork(artwork, project->artwork);
    if (!artwork_id) return fail(artwork_id.error());
    auto platen = reconcile(db::get_platen_row(db, project->platen.id), project->platen);
    if (!platen) return fail(platen.error());
    auto profile =
        reconcile(db::get_printer_profile_row(db, project->printer_profile.id), project->printer_profile);
    if (!profile) return fail(profile.error());
    // Checked against the platen the job would use, before any copy is written: a refused file
    // adds no rows however often it is tried.
    if (auto fits = db::check_placement_on_platen(project->placement, platen->record); !fits)
        return fail(fits.error());

    // Nothing here takes back an earlier write when a later one fails. A platen copy left under
    // the document's id is simply found and used by the next load.
    if (platen->copy) {
        if (auto ok = db::insert_platen_row(db, platen->record); !ok) return fail(ok.error());
    }
    // The id is either one just found to have no row or a new one, so this adds a row rather than
    // replacing one.
    if (profile->copy) {
        if (auto ok = db::upsert_printer_profile_row(db, profile->record); !ok) return fail(ok.error());
    }
    // The job starts afresh with an id of its own. The project carries no progress, so a job saved
    // at 7 of 20 opens as 0 of 20.
    models::JobData job;
    job.id = new_uuid_v4();
    job.name = project->name;
    job.artwork_id = *artwork_id;
    // Both ids come from the reconciled records, as the document's id may belong to a different
    // local row.
    job.platen_id = platen->record.id;
    job.printer_profile_id = profile->record.id;
    job.placement = project->placement;
    job.settings = std::move(project->settings);
    job.status = models::JobStatus::Ready;
    job.quantity = project->quantity;
    job.completed_quantity = 0;
    job.created_at = now_rfc3339();
    job.updated_at = job.created_at;
    if (auto ok = db::insert_job_at_end(db, job); !ok) return fail(ok.error());
    return job;
}

// The lambda is the import half, for an artwork the library lacks. Only the manifest's name, hash
// and embedded text are used; its pixel size and DPI are not applied to the library's record.
Result<std::string> restore_project_artwork(artwork::ArtworkService& service,
                                            const QuorvexProjectArtwork& manifest) {
    auto record = service.find_or_import(manifest.sha256, [&]() -> Result<models::ArtworkRecord> {
        // Tested only inside the import, so a project without an embedded copy still opens where
        // the library has the artwork.
        if (!manifest.embedded) {
            return fail(
                AppError::not_found(fmt::format("Artwork \"{}\" (sha256 {}) is not in the library and this "
                                                "project file has no embedded copy of it",
                                                manifest.file_name, manifest.sha256)));
        }
        auto bytes = base64_decode_strict(*manifest.embedded);
        if (!bytes) return fail(bytes.error());
        // Compared before the import call, so data that does not match its manifest never reaches
        // the library.
        const std::string computed = sha256_hex(*bytes);
        if (computed != manifest.sha256) {
            return fail(AppError::invalid_input(
                fmt::format("Embedded artwork failed the integrity check: the project manifest declares "
                            "sha256 {} but the embedded data hashes to {}. The project file is corrupt or "
                            "was modified; refusing to import it.",
                            manifest.sha256, computed)));
        }
        const fs::path staging = artwork::new_staging_dir(restore_staging_prefix);
        // The name is reduced to one component, "designs/logo.png" to "logo.png". An absolute name
        // would otherwise replace the staging folder when the two paths are joined.
        const std::string name = restore_file_name(manifest.file_name);
        // The decoded bytes are this call's own and hashed above: imported in place, not staged.
        return artwork::import_hashed_bytes(
            service, staging, name, *bytes, computed,
            [&](models::ArtworkRecord& r) { r.source_path = lossy_utf8((staging / name).string()); });
    });
    if (!record) return fail(record.error());
    // Covers a found record as well as an imported one: the job is attached only to an artwork
    // with the declared hash.
    if (record->sha256 != manifest.sha256) {
        return fail(AppError::invalid_input(
            fmt::format("Restaged artwork reports sha256 {} but the project manifest declares {}. The "
                        "restore is inconsistent; refusing to attach this artwork to a job.",
                        record->sha256, manifest.sha256)));
    }
    return record->id;
}

}  // namespace quorvex::projects
