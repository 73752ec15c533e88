/*
 * Stores ICC profile records and the optional links that tie a profile to a printer profile, an
 * ink set and a substrate. The links live in a table of their own with at most one row per
 * profile; a profile without links has no row there. Reads share one select helper, except the
 * final read after a link change, which uses the lookup by id. Link writes go through one function
 * that works on an already locked connection, so it can run inside the import's transaction or
 * under a plain hold of the lock.
 */
#include "db/icc_profiles.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "db/lookups.h"

namespace quorvex::db {
namespace {

// Unicode white space at either end goes (a no-break space too); nothing left means no link.
std::optional<std::string> trimmed_link(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    // The view points into `value`, so the result is copied into a new string before the parameter
    // goes away.
    const std::string_view trimmed = trim_unicode_whitespace(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Gives an absent link as SQL NULL; an empty string would be stored as a value.
SqlValue or_null(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    return *value;
}

// Takes the lock itself and keeps it until the rows are converted, so callers must not hold it. A
// row that does not convert fails the whole select instead of being left out.
Result<std::vector<models::IccProfileRecord>> select_profiles(Guarded<Connection>& db, const std::string& sql,
                                                              const std::vector<SqlValue>& params) {
    std::vector<models::IccProfileRecord> out;
    auto conn = db.lock();
    auto stmt = conn->prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(params); !bound) return fail(bound.error());
    auto each = stmt->for_each([&](const Row& row) -> Status {
        auto record = icc_profile_row_to_record(row);
        if (!record) return fail(record.error());
        out.push_back(std::move(*record));
        return {};
    });
    if (!each) return fail(each.error());
    return out;
}

}  // namespace

Result<std::optional<models::IccProfileRecord>> find_icc_profile_by_sha256(Guarded<Connection>& db,
                                                                           std::string_view sha256) {
    // The WHERE part uses the alias `p`, so `icc_profile_from` must keep that name for the
    // profiles table; the ORDER BY in `list_icc_profiles` relies on it too.
    auto rows = select_profiles(
        db, fmt::format("SELECT {} FROM {} WHERE p.sha256 = ?1", icc_profile_columns, icc_profile_from),
        {std::string(sha256)});
    if (!rows) return fail(rows.error());
    // An unknown hash is a normal answer, none, and not a NotFound error; a failure here means the
    // query itself failed.
    if (rows->empty()) return std::optional<models::IccProfileRecord>{};
    return std::optional<models::IccProfileRecord>(std::move(rows->front()));
}

// The three links are replaced as a set, not merged. The caller must hold the lock, and must pass
// blanks as none, since an empty string counts as a link here.
Status replace_icc_profile_links(Connection& conn, std::string_view id,
                                 const std::optional<std::string>& printer_profile_id,
                                 const std::optional<std::string>& ink_set,
                                 const std::optional<std::string>& substrate_id) {
    // No links at all means no row, so the old one is deleted instead of being filled with three
    // NULLs. Deleting where there was none also succeeds.
    if (!printer_profile_id && !ink_set && !substrate_id) {
        auto deleted =
            conn.execute("DELETE FROM icc_profile_links WHERE icc_profile_id = ?1", {std::string(id)});
        if (!deleted) return fail(deleted.error());
        return {};
    }
    // Passing only an ink set stores it and sets the other two columns to NULL, even if they had
    // values before.
    auto upserted = conn.execute(
        "INSERT INTO icc_profile_links (icc_profile_id, printer_profile_id, ink_set, substrate_id) VALUES "
        "(?1, ?2, ?3, ?4) ON CONFLICT (icc_profile_id) DO UPDATE SET printer_profile_id = "
        "excluded.printer_profile_id, ink_set = excluded.ink_set, substrate_id = excluded.substrate_id",
        {std::string(id), or_null(printer_profile_id), or_null(ink_set), or_null(substrate_id)});
    if (!upserted) return fail(upserted.error());
    return {};
}

// The profile row and its link state are written together: if either statement fails, neither
// change stays. Unlike the upserts elsewhere, an id already in use is not replaced.
Status insert_icc_profile_row(Guarded<Connection>& db, const models::IccProfileRecord& r) {
    auto conn = db.lock();
    // Deferred, as the connection begins by default; the destructor rolls back on any failure.
    auto tx = Transaction::begin(*conn, false);
    if (!tx) return fail(tx.error());
    auto inserted = conn->execute(
        "INSERT INTO icc_profiles (id, name, file_name, file_path, color_space, size_bytes, sha256, "
        "imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {r.id, r.name, r.file_name, r.file_path, r.color_space, r.size_bytes, r.sha256, r.imported_at});
    if (!inserted) return fail(inserted.error());
    // Three absent links take the delete branch, so a new profile starts without links even if a
    // row for the same id was already there.
    if (auto links = replace_icc_profile_links(*conn, r.id, std::nullopt, std::nullopt, std::nullopt);
        !links) {
        return fail(links.error());
    }
    // The commit's own status is the result, so a commit that fails is reported as a failed
    // insert.
    return tx->commit();
}

Result<models::IccProfileRecord> store_icc_profile_links(Guarded<Connection>& db, std::string_view id,
                                                         std::optional<std::string> printer_profile_id,
                                                         std::optional<std::string> ink_set,
                                                         std::optional<std::string> substrate_id) {
    // Trimmed before the all-absent test in `replace_icc_profile_links`: three values of only
    // spaces become none and remove the row, and " matte " is stored as "matte".
    printer_profile_id = trimmed_link(std::move(printer_profile_id));
    ink_set = trimmed_link(std::move(ink_set));
    substrate_id = trimmed_link(std::move(substrate_id));
    {
        // The check and the write share one hold of the lock, so the profile cannot be deleted
        // through this connection between them. The block ends that hold before
        // `get_icc_profile_row`, which is given the guarded connection and not the locked one.
        auto conn = db.lock();
        auto stmt = conn->prepare("SELECT EXISTS (SELECT 1 FROM icc_profiles WHERE id = ?1)");
        if (!stmt) return fail(stmt.error());
        if (auto bound = stmt->bind(1, std::string(id)); !bound) return fail(bound.error());
        auto more = stmt->step();
        if (!more) return fail(more.error());
        // EXISTS yields one row holding 0 or 1, so the value decides; the test for no row only
        // guards the read of column 0.
        if (!*more || stmt->row().int64(0) == 0)
            return fail(AppError::not_found(fmt::format("ICC profile '{}'", id)));
        if (auto st = replace_icc_profile_links(*conn, id, printer_profile_id, ink_set, substrate_id); !st) {
            return fail(st.error());
        }
    }
    // Reads the record again, so the caller gets the links as stored, after trimming.
    return get_icc_profile_row(db, id);
}

// An unknown id is not an error: the result is false when no row was deleted and true when one
// was.
Result<bool> delete_icc_profile_row(Guarded<Connection>& db, std::string_view id) {
    auto conn = db.lock();
    auto deleted = conn->execute("DELETE FROM icc_profiles WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    return *deleted > 0;
}

// Names compare with ASCII letters folded, so "alpha" comes before "Beta"; equal names keep a
// fixed order by rowid.
Result<std::vector<models::IccProfileRecord>> list_icc_profiles(Guarded<Connection>& db) {
    return select_profiles(db,
                           fmt::format("SELECT {} FROM {} ORDER BY p.name COLLATE NOCASE ASC, p.rowid ASC",
                                       icc_profile_columns, icc_profile_from),
                           {});
}

}  // namespace quorvex::db
