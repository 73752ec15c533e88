/*
 * Keeps the list of folders that deliveries go to, and a ledger of the deliveries made. A folder
 * is checked against the file system when it is saved, before the lock is taken, so a slow disk
 * does not hold up other users of the connection. A delivery's file list travels as JSON text: it
 * is serialized before the insert takes the lock and parsed after the listing has released it. One
 * ledger row that does not parse fails the listing.
 */
#include "db/handoff_repo.h"

#include <filesystem>
#include <system_error>

#include "base/time.h"
#include "base/utf8.h"

namespace quorvex::db {

namespace {

// The order of the reads is that of the SELECT in `list_handoff_folder_rows`; `note` is the one
// column that may be NULL.
Result<models::HandoffFolder> folder_from_row(const Row& row) {
    models::HandoffFolder f;
    ColumnReader r{row};
    r.text(f.id);
    r.text(f.name);
    r.text(f.path);
    r.optional_text(f.note);
    r.text(f.created_at);
    if (r.error) return fail(*r.error);
    return f;
}

// A ledger row as read under the lock; its files are parsed after the lock is released.
struct RawDeliveryRow {
    // Its `files` stays empty until `list_handoff_delivery_rows` has parsed `files_json`, so this
    // half-built value stays inside this source file.
    models::HandoffDelivery delivery;
    std::string files_json;
};

// Column six goes to `files_json` beside the delivery, not into it; the reads must keep the order
// of the ledger's SELECT.
Result<RawDeliveryRow> delivery_from_row(const Row& row) {
    RawDeliveryRow raw;
    auto& d = raw.delivery;
    ColumnReader r{row};
    r.text(d.id);
    r.text(d.job_id);
    r.text(d.job_name);
    r.text(d.folder_id);
    r.text(d.folder_path);
    r.text(raw.files_json);
    r.int64(d.bytes_total);
    r.text(d.delivered_at);
    if (r.error) return fail(*r.error);
    return raw;
}

}  // namespace

Result<std::vector<models::HandoffFolder>> list_handoff_folder_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(*conn,
                        "SELECT id, name, path, note, created_at FROM handoff_folders ORDER BY name, id", {},
                        folder_from_row);
}

Result<models::HandoffFolder> save_handoff_folder_row(Database& db, std::optional<std::string> id,
                                                      std::string_view name, std::string_view path,
                                                      std::optional<std::string_view> note) {
    models::HandoffFolder folder;
    // Trimming comes before the check, so a name made only of white space counts as empty and is
    // refused.
    folder.name = std::string(trim_unicode_whitespace(name));
    if (folder.name.empty()) {
        return fail(AppError::invalid_input(
            "A handoff folder needs a name — it is how deliveries are told apart later."));
    }
    // The trimmed path is what gets checked and stored: "  /srv/out " becomes "/srv/out". An empty
    // path needs no test of its own, because it is not absolute and the next check refuses it.
    folder.path = std::string(trim_unicode_whitespace(path));
    // A relative path would name a different folder depending on where the program was started.
    if (!std::filesystem::path(folder.path).is_absolute()) {
        return fail(AppError::invalid_input(fmt::format(
            "\"{}\" is not an absolute folder path. Pick the folder the receiving software actually watches "
            "with the folder picker — a relative path depends on where this app was started.",
            folder.path)));
    }
    // With an error code the check does not throw: a path that cannot be examined gives false and
    // is refused like a missing one. The code itself is not reported.
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(folder.path), ec)) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not an existing directory on this machine. Pick the folder the receiving "
                        "software actually watches — this app will not create one.",
                        folder.path)));
    }
    folder.id = id ? std::move(*id) : new_uuid_v4();
    // No note and a blank note end the same way, with `folder.note` unset and NULL in the column.
    // On a re-save this clears an earlier note.
    if (note) {
        const auto trimmed = trim_unicode_whitespace(*note);
        if (!trimmed.empty()) folder.note = std::string(trimmed);
    }
    folder.created_at = now_rfc3339();

    auto conn = db.lock();
    // ?5 is used by the insert part alone. Saving an existing id therefore changes name, path and
    // note in the row, while the returned `folder` is the local value and is not read back.
    auto done = conn->execute(
        "INSERT INTO handoff_folders (id, name, path, note, created_at) VALUES (?1, ?2, ?3, ?4, ?5) ON "
        "CONFLICT(id) DO UPDATE SET name = ?2, path = ?3, note = ?4",
        {folder.id, folder.name, folder.path, nullable(folder.note), folder.created_at});
    if (!done) return fail(done.error());
    return folder;
}

Status delete_handoff_folder_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto done = conn->execute("DELETE FROM handoff_folders WHERE id = ?1", {std::string(id)});
    if (!done) return fail(done.error());
    return {};
}

Status insert_handoff_delivery_row(Database& db, const models::HandoffDelivery& d) {
    // Made before the lock is taken, so a long file list does not lengthen the hold.
    const std::string files_json = json::to_text(d.files);
    auto conn = db.lock();
    auto done = conn->execute(
        "INSERT INTO handoff_deliveries (id, job_id, job_name, folder_id, folder_path, files_json, "
        "bytes_total, delivered_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {d.id, d.job_id, d.job_name, d.folder_id, d.folder_path, files_json, d.bytes_total, d.delivered_at});
    if (!done) return fail(done.error());
    return {};
}

Result<std::vector<models::HandoffDelivery>> list_handoff_delivery_rows(Database& db) {
    // The lambda exists to limit the lock: `conn` is released when it returns, and the JSON
    // parsing below runs without it.
    auto raw = [&] {
        auto conn = db.lock();
        return query_all_on(*conn,
                            "SELECT id, job_id, job_name, folder_id, folder_path, files_json, bytes_total, "
                            "delivered_at FROM handoff_deliveries ORDER BY delivered_at DESC, id",
                            {}, delivery_from_row);
    }();
    if (!raw) return fail(raw.error());
    std::vector<models::HandoffDelivery> out;
    out.reserve(raw->size());
    for (auto& row : *raw) {
        auto files = json::from_text<std::vector<models::DeliveredFile>>(row.files_json);
        if (!files) {
            // The parse error goes into the message as its cause, next to the row's id, so the
            // damaged row can be found. Rows parsed before it are dropped with `out`.
            return fail(AppError::message(
                fmt::format("Handoff ledger row {} has corrupt files_json ({}); refusing to return partial "
                            "delivery evidence.",
                            row.delivery.id, AppError::serialization(files.error()).message())));
        }
        row.delivery.files = std::move(*files);
        out.push_back(std::move(row.delivery));
    }
    return out;
}

}  // namespace quorvex::db
