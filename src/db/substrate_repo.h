#pragma once
// The substrate library's table: the lookup by id (order lines check their link with it), the
// listing, the save with its rules and the delete. Built-in rows are never changed here.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

inline constexpr std::string_view substrate_columns =
    "id, name, category, print_mode, color_class, white_underbase_default, pretreat_required, pretreat_notes, "
    "cure_notes, max_thickness_mm, cost_per_unit, cost_unit, builtin, notes, created_at, updated_at";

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

// Trims the name (never empty), checks the cost (finite, not negative) and the thickness (finite,
// positive), settles the id and creation time (a built-in row becomes a copy "<name> (custom)"),
// stores `builtin` false with `updatedAt` now, and returns the row read back.
Result<models::SubstrateData> save_substrate_row(Database& db, models::SubstrateData substrate);

// NotFound for a missing row, InvalidInput for a built-in one; otherwise deletes it (order lines
// lose their link through the foreign key). One hold of the lock.
Status delete_substrate_row(Database& db, std::string_view id);

}  // namespace quorvex::db
