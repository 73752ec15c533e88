#pragma once
// Saved designs: the front end's design documents, stored and returned exactly as sent. Every
// value, ids and times included, is the caller's; nothing here reads or checks a document.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Columns id, name, doc_json, created_at, updated_at as text; another type is the Database error.
Result<models::SavedDesign> saved_design_from_row(const Row& row);

// Inserts the design, or replaces the name, document and update time of the row with its id
// (its first creation time stays). One statement under the lock.
Status upsert_design_row(Database& db, const models::SavedDesign& design);
// Newest change first (text order of `updated_at`), ties in ascending id order.
Result<std::vector<models::SavedDesign>> list_design_rows(Database& db);
// The design whose id equals `id` byte for byte; NotFound "No saved design with id \"<id>\"."
Result<models::SavedDesign> get_design_row(Database& db, std::string_view id);
// Deleting an id that no row has is not a failure.
Status delete_design_row(Database& db, std::string_view id);

}  // namespace quorvex::db
