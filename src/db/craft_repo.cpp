/*
 * Stores and reads craft materials, owned machines, and craft projects with their saved versions.
 * Reads of materials and machines run in two stages: the columns are copied out as raw rows, then
 * enum names and JSON id lists are decoded once the query is done, so a stored value that does not
 * decode fails the read. Saves are upserts that keep the first created_at. Where several
 * statements belong together, as when a machine becomes the default, a material is deleted or a
 * project is saved, they share one lock and one transaction, so either all of them take effect or
 * none.
 */
#include "db/craft_repo.h"

#include <string>
#include <utility>

#include <fmt/format.h>

namespace quorvex::db {

namespace {

// One order serves three places: the SELECT lists, the INSERT column list and the reads in
// material_row_to_raw. A new column has to go to the same position in all of them, and in the
// bound values and numbered parameters of the upsert.
constexpr std::string_view material_columns =
    "id, name, category, manufacturer, product_line, color_hex, color_name, finish, width_mm, "
    "remaining_length_mm, sheet_length_mm, thickness_mm, notes, settings_notes, tool_ids, created_at, "
    "updated_at";

// Shared in the same way by the machine queries, the machine upsert and machine_row_to_raw.
constexpr std::string_view machine_columns =
    "id, profile_id, nickname, is_default, notes, favorite_material_ids, created_at, updated_at";

// A stored JSON array of ids (tool ids, favourites): one array of strings and nothing but white
// space after it, or a Serialization error with the reader's description.
Result<std::vector<std::string>> id_list_from_json(std::string_view text) {
    auto ids = json::from_text<std::vector<std::string>>(text);
    if (!ids) return fail(AppError::serialization(std::move(ids.error())));
    return std::move(*ids);
}

// A `craft_materials` row as read under the lock; its category and tool ids are read after.
struct RawMaterialRow {
    models::CraftMaterial material;
    std::string category;
    std::string tool_ids;
};

// The reads carry no column index, so their order is the only link to material_columns; swapping
// two text reads would swap two fields without an error. Failures are checked once, after the last
// read.
Result<RawMaterialRow> material_row_to_raw(const Row& row) {
    RawMaterialRow raw;
    models::CraftMaterial& m = raw.material;
    ColumnReader r{row};
    r.text(m.id);
    r.text(m.name);
    r.text(raw.category);
    r.text(m.manufacturer);
    r.text(m.product_line);
    r.optional_text(m.color_hex);
    r.text(m.color_name);
    r.text(m.finish);
    r.optional_real(m.width_mm);
    r.optional_real(m.remaining_length_mm);
    r.optional_real(m.sheet_length_mm);
    r.optional_real(m.thickness_mm);
    r.text(m.notes);
    r.text(m.settings_notes);
    r.text(raw.tool_ids);
    r.text(m.created_at);
    r.text(m.updated_at);
    if (r.error) return fail(*r.error);
    return raw;
}

// Takes the raw row by value so its strings can be moved into the record. The category is decoded
// first, so a row with both a bad category and a bad id list reports the category.
Result<models::CraftMaterial> complete_material(RawMaterialRow raw) {
    auto category = json::enum_from_name<models::CraftMaterialCategory>(raw.category);
    if (!category) return fail(AppError::serialization(std::move(category.error())));
    raw.material.category = *category;
    auto tools = id_list_from_json(raw.tool_ids);
    if (!tools) return fail(tools.error());
    raw.material.tool_ids = std::move(*tools);
    return std::move(raw.material);
}

// `favorites` holds the JSON text of favorite_material_ids until complete_machine decodes it.
struct RawMachineRow {
    models::OwnedMachine machine;
    std::string favorites;
};

// Follows machine_columns position by position, like the material reader above.
Result<RawMachineRow> machine_row_to_raw(const Row& row) {
    RawMachineRow raw;
    models::OwnedMachine& m = raw.machine;
    ColumnReader r{row};
    r.text(m.id);
    r.text(m.profile_id);
    r.text(m.nickname);
    r.boolean(m.is_default);
    r.text(m.notes);
    r.text(raw.favorites);
    r.text(m.created_at);
    r.text(m.updated_at);
    if (r.error) return fail(*r.error);
    return raw;
}

Result<models::OwnedMachine> complete_machine(RawMachineRow raw) {
    auto favorites = id_list_from_json(raw.favorites);
    if (!favorites) return fail(favorites.error());
    raw.machine.favorite_material_ids = std::move(*favorites);
    return std::move(raw.machine);
}

// Rows are collected under the lock and read into records after it is released; the first that
// does not read fails the whole list.
template <typename ToRaw, typename Complete>
auto read_all(Database& db, const std::string& sql, ToRaw to_raw, Complete complete) -> Result<
    std::vector<typename decltype(complete(std::move(*to_raw(std::declval<const Row&>()))))::value_type>> {
    // The lambda exists for its scope: the lock ends with it, so other users of the database do
    // not wait while the JSON and enum names are decoded.
    auto raw = [&] {
        auto conn = db.lock();
        return query_all_on(*conn, sql, {}, to_raw);
    }();
    if (!raw) return fail(raw.error());
    // The element type is whatever `complete` yields inside its Result, so one template serves
    // both materials and machines. The decltype expression is never evaluated, so front() is not
    // called on an empty list.
    std::vector<typename decltype(complete(std::move(raw->front())))::value_type> out;
    out.reserve(raw->size());
    for (auto& row : *raw) {
        auto done = complete(std::move(row));
        if (!done) return fail(done.error());
        out.push_back(std::move(*done));
    }
    return out;
}

// The row with `id`, read as the list reads it; NotFound "<label> '<id>'" when there is none.
template <typename ToRaw, typename Complete>
auto read_one(Database& db, const std::string& sql, std::string_view label, std::string_view id, ToRaw to_raw,
              Complete complete) -> decltype(complete(std::move(*to_raw(std::declval<const Row&>())))) {
    // The lookup and its NotFound come back as they are; only a row that was found goes on to be
    // decoded.
    auto raw = lookup_one(db, sql, label, id, to_raw);
    if (!raw) return fail(raw.error());
    return complete(std::move(*raw));
}

SqlValue json_ids(const std::vector<std::string>& ids) {
    return json::to_text(ids);
}

// Removes the material from one machine's favourites when it is there as a whole element.
Status drop_favorite(Connection& conn, const std::string& machine_id, std::string_view favorites_json,
                     std::string_view material_id) {
    // A list that does not parse is an error rather than being treated as empty, so the caller's
    // transaction rolls back and the stored text is not overwritten.
    auto favorites = id_list_from_json(favorites_json);
    if (!favorites) return fail(favorites.error());
    std::vector<std::string> kept;
    kept.reserve(favorites->size());
    for (auto& id : *favorites) {
        // Compares whole ids and drops repeated ones too. Removing "a1" from ["a1","a12","a1"]
        // keeps ["a12"], so the size goes from 3 to 1 and the row is written. For ["a12"] alone
        // the size stays 1 and nothing is written.
        if (id != material_id) kept.push_back(std::move(id));
    }
    // The text matched only inside a longer id: the row stays as it is.
    if (kept.size() == favorites->size()) return {};
    auto updated = conn.execute("UPDATE owned_machines SET favorite_material_ids = ?2 WHERE id = ?1",
                                {machine_id, json_ids(kept)});
    if (!updated) return fail(updated.error());
    return {};
}

// One DELETE of the row with `id`; how many rows went is not looked at.
Status delete_by_id(Database& db, std::string_view sql, std::string_view id) {
    auto conn = db.lock();
    auto done = conn->execute(sql, {std::string(id)});
    if (!done) return fail(done.error());
    return {};
}

// The order project_from_row reads in. The version query lists its own seven columns and has to
// match it as well.
constexpr std::string_view project_columns = "id, name, kind, doc_json, meta_json, created_at, updated_at";

// A stored kind that names no enum value becomes a Serialization error and fails the read of the
// row.
Result<models::CraftProjectKind> project_kind(std::string_view text) {
    auto kind = json::enum_from_name<models::CraftProjectKind>(text);
    if (!kind) return fail(AppError::serialization(std::move(kind.error())));
    return *kind;
}

// The seven columns of a project in record order: from `craft_projects`, or a snapshot joined to
// its project.
Result<models::StoredCraftProject> project_from_row(const Row& row) {
    models::StoredCraftProject p;
    std::string kind;
    ColumnReader r{row};
    r.text(p.id);
    r.text(p.name);
    r.text(kind);
    r.text(p.doc_json);
    r.text(p.meta_json);
    r.text(p.created_at);
    r.text(p.updated_at);
    if (r.error) return fail(*r.error);
    auto k = project_kind(kind);
    if (!k) return fail(k.error());
    p.kind = *k;
    return p;
}

// Reads four columns, in the order list_craft_project_rows selects them, and leaves out both JSON
// texts, so a list does not load whole documents.
Result<models::CraftProjectSummary> project_summary_from_row(const Row& row) {
    models::CraftProjectSummary p;
    std::string kind;
    ColumnReader r{row};
    r.text(p.id);
    r.text(p.name);
    r.text(kind);
    r.text(p.updated_at);
    if (r.error) return fail(*r.error);
    auto k = project_kind(kind);
    if (!k) return fail(k.error());
    p.kind = *k;
    return p;
}

// The order is version_id, saved_at, name, as in the SELECT of list_craft_project_version_rows.
Result<models::CraftProjectVersionSummary> version_summary_from_row(const Row& row) {
    models::CraftProjectVersionSummary v;
    ColumnReader r{row};
    r.int64(v.version_id);
    r.text(v.saved_at);
    r.text(v.name);
    if (r.error) return fail(*r.error);
    return v;
}

}  // namespace

// Names sort without regard to ASCII case, so "acrylic" comes before "Birch". The rowid settles
// equal names, which keeps their order the same from one call to the next.
Result<std::vector<models::CraftMaterial>> list_craft_material_rows(Database& db) {
    return read_all(db,
                    fmt::format("SELECT {} FROM craft_materials ORDER BY name COLLATE NOCASE ASC, rowid ASC",
                                material_columns),
                    material_row_to_raw, complete_material);
}

Result<models::CraftMaterial> get_craft_material_row(Database& db, std::string_view id) {
    return read_one(db, fmt::format("SELECT {} FROM craft_materials WHERE id = ?1", material_columns),
                    "craft material", id, material_row_to_raw, complete_material);
}

// Also updates: when the id exists, the row takes the new values, written as `excluded.` in the
// SQL. created_at is missing from the SET list on purpose of that rule, so an update keeps the
// stored one whatever `m` carries.
Status insert_craft_material_row(Database& db, const models::CraftMaterial& m) {
    // Position decides the parameter: the first entry is ?1 and the seventeenth, updated_at, is
    // ?17. The list is built before the lock is taken, so encoding the ids does not hold up
    // others.
    const std::vector<SqlValue> values{m.id,
                                       m.name,
                                       std::string(json::enum_name(m.category)),
                                       m.manufacturer,
                                       m.product_line,
                                       nullable(m.color_hex),
                                       m.color_name,
                                       m.finish,
                                       nullable(m.width_mm),
                                       nullable(m.remaining_length_mm),
                                       nullable(m.sheet_length_mm),
                                       nullable(m.thickness_mm),
                                       m.notes,
                                       m.settings_notes,
                                       json_ids(m.tool_ids),
                                       m.created_at,
                                       m.updated_at};
    auto conn = db.lock();
    auto done = conn->execute(
        fmt::format(
            "INSERT INTO craft_materials ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
            "?13, ?14, ?15, ?16, ?17) ON CONFLICT(id) DO UPDATE SET name = excluded.name, category = "
            "excluded.category, manufacturer = excluded.manufacturer, product_line = excluded.product_line, "
            "color_hex = excluded.color_hex, color_name = excluded.color_name, finish = excluded.finish, "
            "width_mm = excluded.width_mm, remaining_length_mm = excluded.remaining_length_mm, "
            "sheet_length_mm = excluded.sheet_length_mm, thickness_mm = excluded.thickness_mm, notes = "
            "excluded.notes, settings_notes = excluded.settings_notes, tool_ids = excluded.tool_ids, "
            "updated_at = excluded.updated_at",
            material_columns),
        values);
    if (!done) return fail(done.error());
    return {};
}

// Deletes the material and takes its id out of the machines' favourites in one transaction, so a
// failure halfway leaves both as they were. An id with no material row is no error; the favourites
// are still gone through.
Status delete_craft_material_row(Database& db, std::string_view id) {
    const std::string material_id(id);
    auto conn = db.lock();
    // Declared after `conn`, so it is destroyed first: a rollback on an early return runs while
    // the lock is still held.
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // The transaction rolls back on every return below but the committed one.
    if (auto deleted = conn->execute("DELETE FROM craft_materials WHERE id = ?1", {material_id}); !deleted) {
        return fail(deleted.error());
    }
    // instr() is only a pre-filter on the JSON text; each candidate's list is read whole below.
    struct Candidate {
        std::string id;
        std::string favorites;
    };
    // The candidates are collected completely before the first UPDATE, so no SELECT is still
    // stepping through owned_machines while its rows change.
    auto candidates = query_all_on(
        *conn,
        "SELECT id, favorite_material_ids FROM owned_machines WHERE instr(favorite_material_ids, ?1) > 0",
        {material_id}, [](const Row& row) -> Result<Candidate> {
            Candidate c;
            ColumnReader r{row};
            r.text(c.id);
            r.text(c.favorites);
            if (r.error) return fail(*r.error);
            return c;
        });
    if (!candidates) return fail(candidates.error());
    for (const auto& machine : *candidates) {
        if (auto dropped = drop_favorite(*conn, machine.id, machine.favorites, material_id); !dropped) {
            return fail(dropped.error());
        }
    }
    return tx->commit();
}

// is_default is stored as 0 or 1, so descending order puts the default machine first and the
// others follow by nickname, ignoring ASCII case.
Result<std::vector<models::OwnedMachine>> list_owned_machine_rows(Database& db) {
    return read_all(
        db,
        fmt::format(
            "SELECT {} FROM owned_machines ORDER BY is_default DESC, nickname COLLATE NOCASE ASC, rowid ASC",
            machine_columns),
        machine_row_to_raw, complete_machine);
}

Result<models::OwnedMachine> get_owned_machine_row(Database& db, std::string_view id) {
    return read_one(db, fmt::format("SELECT {} FROM owned_machines WHERE id = ?1", machine_columns),
                    "owned machine", id, machine_row_to_raw, complete_machine);
}

// Upserts the machine and, when it is the default, takes that flag from the previous holder.
// Saving a machine that is not the default touches no other row, so it is possible to end up with
// no default at all.
Status save_owned_machine_row(Database& db, const models::OwnedMachine& m) {
    const SqlValue favorites = json_ids(m.favorite_material_ids);
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // The old default goes first, so the partial unique index never holds two.
    if (m.is_default) {
        // If B is saved as default while A holds the flag, A goes to 0 here and B is written with
        // 1 below. A also gets B's updated_at, since its row has changed. Should the upsert fail,
        // the rollback gives A its flag back.
        auto cleared = conn->execute(
            "UPDATE owned_machines SET is_default = 0, updated_at = ?2 WHERE is_default = 1 AND id <> ?1",
            {m.id, m.updated_at});
        if (!cleared) return fail(cleared.error());
    }
    // As with materials, created_at is used only for a new row; an existing one keeps its own.
    auto upserted = conn->execute(
        fmt::format("INSERT INTO owned_machines ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) "
                    "DO UPDATE SET profile_id = excluded.profile_id, nickname = excluded.nickname, "
                    "is_default = excluded.is_default, notes = excluded.notes, favorite_material_ids = "
                    "excluded.favorite_material_ids, updated_at = excluded.updated_at",
                    machine_columns),
        {m.id, m.profile_id, m.nickname, sql_flag(m.is_default), m.notes, favorites, m.created_at,
         m.updated_at});
    if (!upserted) return fail(upserted.error());
    return tx->commit();
}

Status delete_owned_machine_row(Database& db, std::string_view id) {
    return delete_by_id(db, "DELETE FROM owned_machines WHERE id = ?1", id);
}

// Newest change first, with the id deciding between equal times so the order stays fixed. Unlike
// read_all, the rows become finished records while the lock is held.
Result<std::vector<models::CraftProjectSummary>> list_craft_project_rows(Database& db) {
    auto conn = db.lock();
    return query_all_on(
        *conn, "SELECT id, name, kind, updated_at FROM craft_projects ORDER BY updated_at DESC, id ASC", {},
        project_summary_from_row);
}

Result<models::StoredCraftProject> get_craft_project_row(Database& db, std::string_view id) {
    return lookup_one(db, fmt::format("SELECT {} FROM craft_projects WHERE id = ?1", project_columns),
                      "craft project", id, project_from_row);
}

// Fetches the one column, so the project's document is not loaded for it. A value that is not
// text, NULL included, fails the read.
Result<std::string> get_craft_project_created_at(Database& db, std::string_view id) {
    return lookup_one(db, "SELECT created_at FROM craft_projects WHERE id = ?1", "craft project", id,
                      [](const Row& row) { return row.checked_text(0); });
}

// Writes the project, adds a snapshot of it to the history, trims that history and returns the
// snapshot's version id. The snapshot is taken after the upsert, so the newest version holds the
// state just saved, not the one it replaced.
Result<std::int64_t> save_craft_project_row(Database& db, const models::StoredCraftProject& p) {
    const std::string kind(json::enum_name(p.kind));
    auto conn = db.lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // The transaction rolls back on every return below but the committed one.
    auto upserted = conn->execute(
        fmt::format("INSERT INTO craft_projects ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(id) DO "
                    "UPDATE SET name = excluded.name, kind = excluded.kind, doc_json = excluded.doc_json, "
                    "meta_json = excluded.meta_json, updated_at = excluded.updated_at",
                    project_columns),
        {p.id, p.name, kind, p.doc_json, p.meta_json, p.created_at, p.updated_at});
    if (!upserted) return fail(upserted.error());
    // The snapshot copies the row just written, so the two texts are not bound a second time.
    auto snapshot = conn->execute(
        "INSERT INTO craft_project_versions (project_id, saved_at, name, kind, doc_json, meta_json) SELECT "
        "id, updated_at, name, kind, doc_json, meta_json FROM craft_projects WHERE id = ?1",
        {p.id});
    if (!snapshot) return fail(snapshot.error());
    // Has to follow the snapshot insert directly: the connection remembers only its latest insert,
    // and that rowid is used as the version id.
    const std::int64_t version_id = conn->last_insert_rowid();
    // Newest by version id, never by saved_at: times tie within a clock tick and step back when
    // the clock is corrected.
    auto pruned = conn->execute(
        "DELETE FROM craft_project_versions WHERE project_id = ?1 AND version_id NOT IN (SELECT version_id "
        "FROM craft_project_versions WHERE project_id = ?1 ORDER BY version_id DESC LIMIT ?2)",
        {p.id, craft_project_history_limit});
    if (!pruned) return fail(pruned.error());
    // The version id is handed out only after the commit, so a caller never receives the id of a
    // snapshot that was rolled back.
    if (auto committed = tx->commit(); !committed) return fail(committed.error());
    return version_id;
}

Result<std::vector<models::CraftProjectVersionSummary>> list_craft_project_version_rows(Database& db,
                                                                                        std::string_view id) {
    auto conn = db.lock();
    // An empty version list cannot tell a project without history from one that does not exist, so
    // existence is checked first. Both queries run under one lock, so the project cannot vanish
    // between them through this Database.
    auto projects = count_rows(*conn, "SELECT COUNT(*) FROM craft_projects WHERE id = ?1", id);
    if (!projects) return fail(projects.error());
    if (*projects == 0) return fail(AppError::not_found(fmt::format("craft project '{}'", id)));
    return query_all_on(*conn,
                        "SELECT version_id, saved_at, name FROM craft_project_versions WHERE project_id = ?1 "
                        "ORDER BY version_id DESC",
                        {std::string(id)}, version_summary_from_row);
}

// Returns a version in the shape of a project: the id is the project's, updated_at holds the time
// the version was saved, and created_at comes from the project row, as versions are not given one.
// The inner join means a version without its project row is reported as NotFound.
Result<models::StoredCraftProject> get_craft_project_version_row(Database& db, std::int64_t version_id) {
    auto conn = db.lock();
    auto found = query_all_on(
        *conn,
        "SELECT v.project_id, v.name, v.kind, v.doc_json, v.meta_json, p.created_at, v.saved_at FROM "
        "craft_project_versions v JOIN craft_projects p ON p.id = v.project_id WHERE v.version_id = ?1",
        {version_id}, project_from_row);
    if (!found) return fail(found.error());
    if (found->empty())
        return fail(AppError::not_found(fmt::format("craft project version '{}'", version_id)));
    return std::move(found->front());
}

Status delete_craft_project_row(Database& db, std::string_view id) {
    return delete_by_id(db, "DELETE FROM craft_projects WHERE id = ?1", id);
}

}  // namespace quorvex::db
