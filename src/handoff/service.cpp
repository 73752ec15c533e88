/*
 * Carries out hand-offs by chaining database lookups, file work and the program launcher, and
 * stops at the first step that fails, passing its error on unchanged. A delivery looks up all its
 * inputs, writes the files, then records them in the ledger. Opening an artwork checks the
 * program, resolves the staged file, compares its digest with the library record and then
 * launches. The remaining methods forward to the repository or the catalogue, using the database,
 * layout and search folders the service was built with.
 */
#include "handoff/service.h"

#include <fmt/format.h>

#include "base/digest.h"
#include "base/file_read.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/artwork_repo.h"
#include "db/handoff_repo.h"
#include "db/lookups.h"
#include "handoff/delivery.h"
#include "handoff/external_apps.h"

namespace quorvex::handoff {

// All four lookups finish before anything is delivered, so an unknown job, artwork or folder, or
// an unresolved staged file, ends the call before the delivery step.
Result<models::HandoffDelivery> HandoffService::handoff_job(std::string_view job_id,
                                                            std::string_view folder_id) {
    auto job = db::get_job_row(db_, job_id);
    if (!job) return fail(job.error());
    auto artwork = db::get_artwork_row(db_, job->artwork_id);
    if (!artwork) return fail(artwork.error());
    auto folders = db::list_handoff_folder_rows(db_);
    if (!folders) return fail(folders.error());
    // Points into `folders`, which must therefore stay alive and unchanged until the delivery
    // record has copied the id and path.
    const models::HandoffFolder* folder = nullptr;
    for (const auto& f : *folders) {
        if (f.id == folder_id) {
            folder = &f;
            break;
        }
    }
    if (!folder) return fail(AppError::not_found(fmt::format("handoff folder {}", folder_id)));
    auto staged = db::resolve_staged_original(layout_, job->artwork_id);
    if (!staged) return fail(staged.error());

    auto files = deliver_to_handoff_folder(folder->path, *job, *artwork, *staged);
    if (!files) return fail(files.error());

    models::HandoffDelivery delivery;
    delivery.id = new_uuid_v4();
    delivery.job_id = job->id;
    delivery.job_name = job->name;
    delivery.folder_id = folder->id;
    delivery.folder_path = folder->path;
    // Summed before the list is moved into the record, because `files` can't be relied on
    // afterwards. Files of 2000 and 500 bytes add 2500.
    for (const auto& f : *files) delivery.bytes_total += static_cast<std::int64_t>(f.bytes);
    delivery.files = std::move(*files);
    delivery.delivered_at = now_rfc3339();
    // Last, so that a ledger row is only written for a delivery that succeeded. Each call makes a
    // new id, so delivering the same job twice is recorded as two deliveries.
    if (auto stored = db::insert_handoff_delivery_row(db_, delivery); !stored) return fail(stored.error());
    return delivery;
}

Result<LaunchResult> HandoffService::open_artwork_in_external_app(std::string_view app_id,
                                                                  std::string_view artwork_id) {
    // The program first: an unknown or missing one is refused before the artwork is read whole.
    if (auto app = find_installed_app(search_, app_id); !app) return fail(app.error());
    if (auto valid = db::validate_artwork_id(artwork_id); !valid) return fail(valid.error());
    auto record = db::get_artwork_row(db_, artwork_id);
    if (!record) return fail(record.error());
    auto staged = db::resolve_staged_original(layout_, artwork_id);
    if (!staged) return fail(staged.error());
    auto bytes = read_file_bytes(*staged);
    if (!bytes) return fail(bytes.error());
    const std::string digest = sha256_hex(*bytes);
    // An exact text comparison: the recorded digest must be in the same hex form that sha256_hex
    // produces, or an intact file is refused.
    if (digest != record->sha256) {
        return fail(AppError::invalid_input(
            fmt::format("The managed artwork store is corrupt for \"{}\": the staged file hashes to {} but "
                        "the library record says {}. Nothing was handed over — re-import the artwork.",
                        record->file_name, digest, record->sha256)));
    }
    // This looks the program up again, so one removed while the file was being hashed is still
    // refused.
    return open_file_with_app(search_, app_id, lossy_utf8(staged->native()));
}

std::vector<ExternalApp> HandoffService::external_apps() const {
    return external_app_catalogue(search_);
}

Result<LaunchResult> HandoffService::open_in_external_app(std::string_view app_id,
                                                          std::string_view file_path) const {
    // No library record is involved here, so no digest is compared; the path goes on as the caller
    // gave it.
    return open_file_with_app(search_, app_id, file_path);
}

Result<std::vector<models::HandoffFolder>> HandoffService::list_folders() {
    return db::list_handoff_folder_rows(db_);
}

Result<models::HandoffFolder> HandoffService::save_folder(std::optional<std::string> id,
                                                          std::string_view name, std::string_view path,
                                                          std::optional<std::string_view> note) {
    return db::save_handoff_folder_row(db_, std::move(id), name, path, note);
}

Status HandoffService::delete_folder(std::string_view id) {
    return db::delete_handoff_folder_row(db_, id);
}

Result<std::vector<models::HandoffDelivery>> HandoffService::list_deliveries() {
    return db::list_handoff_delivery_rows(db_);
}

}  // namespace quorvex::handoff
