/*
 * Stores design documents as opaque text and hands them back unparsed. Writing and deleting are
 * one statement each under the connection's lock. The lookup by id runs no query of its own: it
 * goes through the full listing and picks the match in memory, so both reads share one SQL text
 * and one row converter.
 */
#include "db/design_repo.h"

namespace quorvex::db {

namespace {

constexpr const char* list_sql =
    "SELECT id, name, doc_json, created_at, updated_at FROM designs ORDER BY updated_at DESC, id";

}  // namespace

// Reads by position, in the column order of `list_sql`; the error is looked at once, after the
// last column.
Result<models::SavedDesign> saved_design_from_row(const Row& row) {
    models::SavedDesign d;
    ColumnReader r{row};
    r.text(d.id);
    r.text(d.name);
    r.text(d.doc_json);
    r.text(d.created_at);
    r.text(d.updated_at);
    if (r.error) return fail(*r.error);
    return d;
}

Status upsert_design_row(Database& db, const models::SavedDesign& d) {
    auto conn = db.lock();
    // `created_at` is bound as ?4 but left out of the update part, which is how an existing row
    // keeps its first time.
    auto done = conn->execute(
        "INSERT INTO designs (id, name, doc_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) ON "
        "CONFLICT(id) DO UPDATE SET name = ?2, doc_json = ?3, updated_at = ?5",
        {d.id, d.name, d.doc_json, d.created_at, d.updated_at});
    if (!done) return fail(done.error());
    return {};
}

Result<std::vector<models::SavedDesign>> list_design_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(*conn, list_sql, {}, saved_design_from_row);
}

// Must not hold the lock, since `list_design_rows` takes it. A row that does not read fails this
// lookup too, even when it belongs to another id.
Result<models::SavedDesign> get_design_row(Database& db, std::string_view id) {
    auto all = list_design_rows(db);
    if (!all) return fail(all.error());
    for (auto& d : *all) {
        // The match is moved out of the local list, so its document text is not copied.
        if (d.id == id) return std::move(d);
    }
    return fail(AppError::not_found(fmt::format("No saved design with id \"{}\".", id)));
}

Status delete_design_row(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto done = conn->execute("DELETE FROM designs WHERE id = ?1", {std::string(id)});
    if (!done) return fail(done.error());
    return {};
}

}  // namespace quorvex::db
