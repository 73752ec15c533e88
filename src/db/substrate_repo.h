#pragma once
// The substrate library's table: the lookup by id (order lines check their link with it), the
// listing, the row write and the delete, which never takes a built-in row.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

inline constexpr std::string_view substrate_columns =
    "id, name, category, print_mode, color_class, white_underbase_default, pretreat_required, "
    "pretreat_notes, cure_notes, max_thickness_mm, cost_per_unit, cost_unit, builtin, notes, created_at, "
    "updated_at";

// A `substrates` row as read under the lock; its four enumeration texts are parsed after.
struct RawSubstrateRow {
    models::SubstrateData plain;  // every member but the enumerations
    std::string category, print_mode, color_class, cost_unit;
};

Result<RawSubstrateRow> substrate_row_to_raw(const Row& row);
// Parses category, print mode, colour class, then cost unit; Serialization error naming the text
// and the expected names on the first that is not exactly one of them.
Result<models::SubstrateData> substrate_from_row(RawSubstrateRow raw);

// NotFound "substrate '<id>'". Takes the lock for the query; the caller must not hold it.
Result<models::SubstrateData> get_substrate_row(Database& db, std::string_view id);
// Built-in rows first, then the others, each in insertion order. One row that does not read
// fails the whole listing.
Result<std::vector<models::SubstrateData>> list_substrate_rows(Database& db);

// Inserts the substrate, or replaces every column of the row with its id, as the record says
// (`builtin` included: the caller settles it). One statement under the lock.
Status upsert_substrate_row(Database& db, const models::SubstrateData& substrate);

// NotFound for a missing row; false, deleting nothing, for a built-in one; otherwise deletes it
// (order lines lose their link through the foreign key). One hold of the lock.
Result<bool> delete_substrate_row_unless_builtin(Database& db, std::string_view id);

}  // namespace quorvex::db
