#include "db/substrate_repo.h"

#include "models/settings.h"

namespace quorvex::db {

namespace {

constexpr const char* substrate_upsert_sql =
    "INSERT INTO substrates (id, name, category, print_mode, color_class, white_underbase_default, "
    "pretreat_required, pretreat_notes, cure_notes, max_thickness_mm, cost_per_unit, cost_unit, builtin, "
    "notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16) ON CONFLICT(id) DO UPDATE SET name = excluded.name, category = excluded.category, print_mode "
    "= excluded.print_mode, color_class = excluded.color_class, white_underbase_default = "
    "excluded.white_underbase_default, pretreat_required = excluded.pretreat_required, pretreat_notes = "
    "excluded.pretreat_notes, cure_notes = excluded.cure_notes, max_thickness_mm = "
    "excluded.max_thickness_mm, cost_per_unit = excluded.cost_per_unit, cost_unit = excluded.cost_unit, "
    "builtin = excluded.builtin, notes = excluded.notes, created_at = excluded.created_at, updated_at = "
    "excluded.updated_at";

template <typename E>
Result<E> stored_enum(const std::string& text) {
    auto v = json::enum_from_name<E>(text);
    if (!v) return fail(AppError::serialization(v.error()));
    return *v;
}

}  // namespace

Result<RawSubstrateRow> substrate_row_to_raw(const Row& row) {
    RawSubstrateRow raw;
    models::SubstrateData& s = raw.plain;
    ColumnReader r{row};
    r.text(s.id);
    r.text(s.name);
    r.text(raw.category);
    r.text(raw.print_mode);
    r.text(raw.color_class);
    r.boolean(s.white_underbase_default);
    r.boolean(s.pretreat_required);
    r.text(s.pretreat_notes);
    r.text(s.cure_notes);
    r.optional_real(s.max_thickness_mm);
    r.optional_real(s.cost_per_unit);
    r.text(raw.cost_unit);
    r.boolean(s.builtin);
    r.text(s.notes);
    r.text(s.created_at);
    r.text(s.updated_at);
    if (r.error) return fail(*r.error);
    return raw;
}

Result<models::SubstrateData> substrate_from_row(RawSubstrateRow raw) {
    auto category = stored_enum<models::SubstrateCategory>(raw.category);
    if (!category) return fail(category.error());
    auto mode = stored_enum<models::PrintMode>(raw.print_mode);
    if (!mode) return fail(mode.error());
    auto color = stored_enum<models::ColorClass>(raw.color_class);
    if (!color) return fail(color.error());
    auto unit = stored_enum<models::CostUnit>(raw.cost_unit);
    if (!unit) return fail(unit.error());
    models::SubstrateData s = std::move(raw.plain);
    s.category = *category;
    s.print_mode = *mode;
    s.color_class = *color;
    s.cost_unit = *unit;
    return s;
}

Result<models::SubstrateData> get_substrate_row(Database& db, std::string_view id) {
    auto raw = lookup_one(db, fmt::format("SELECT {} FROM substrates WHERE id = ?1", substrate_columns),
                          "substrate", id, substrate_row_to_raw);
    if (!raw) return fail(raw.error());
    return substrate_from_row(std::move(*raw));
}

Result<std::vector<models::SubstrateData>> list_substrate_rows(Database& db) {
    Result<std::vector<RawSubstrateRow>> raws = [&] {
        auto conn = db.lock();
        return query_all_on(
            *conn,
            fmt::format("SELECT {} FROM substrates ORDER BY builtin DESC, rowid ASC", substrate_columns), {},
            substrate_row_to_raw);
    }();
    if (!raws) return fail(raws.error());
    std::vector<models::SubstrateData> out;
    out.reserve(raws->size());
    for (auto& raw : *raws) {
        auto s = substrate_from_row(std::move(raw));
        if (!s) return fail(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Status upsert_substrate_row(Database& db, const models::SubstrateData& s) {
    auto mode = models::print_mode_text(s.print_mode);
    if (!mode) return fail(mode.error());
    auto conn = db.lock();
    auto done = conn->execute(
        substrate_upsert_sql,
        {s.id, s.name, models::substrate_category_text(s.category), *mode,
         models::color_class_text(s.color_class), sql_flag(s.white_underbase_default),
         sql_flag(s.pretreat_required), s.pretreat_notes, s.cure_notes, nullable(s.max_thickness_mm),
         nullable(s.cost_per_unit), models::cost_unit_text(s.cost_unit), sql_flag(s.builtin), s.notes,
         s.created_at, s.updated_at});
    if (!done) return fail(done.error());
    return {};
}

Result<bool> delete_substrate_row_unless_builtin(Database& db, std::string_view id) {
    auto conn = db.lock();
    auto builtin = stored_builtin_flag(*conn, "substrates", id);
    if (!builtin) return fail(builtin.error());
    if (!*builtin) return fail(AppError::not_found(fmt::format("substrate '{}'", id)));
    if (**builtin) return false;
    auto deleted = conn->execute("DELETE FROM substrates WHERE id = ?1", {std::string(id)});
    if (!deleted) return fail(deleted.error());
    return true;
}

}  // namespace quorvex::db
