#pragma once
// The hand-off folders and the delivery ledger. Every statement runs and commits by itself,
// under the connection's lock for that statement only; the caller must not hold the lock.
// Ledger rows are only ever inserted: no operation here changes or deletes one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/handoff.h"

namespace quorvex::db {

// Every folder entry, by name and then id in byte order ('B' before 'a').
Result<std::vector<models::HandoffFolder>> list_handoff_folder_rows(Database& db);

// Trims the name, the path and the note (white space at both ends). Refuses a blank name and a
// path that is not an existing directory (links followed) with InvalidInput; never creates a
// folder. A given id is used unchanged, none gets a new UUID; a blank note is stored as NULL.
// An existing id keeps its first creation time; the reply carries the time of this save.
Result<models::HandoffFolder> save_handoff_folder_row(Database& db, std::optional<std::string> id,
                                                      std::string_view name, std::string_view path,
                                                      std::optional<std::string_view> note);

// Deleting an id that no row has is not a failure. The folder on disk and the ledger rows that
// name the entry are left as they are.
Status delete_handoff_folder_row(Database& db, std::string_view id);

// Writes one ledger row; the files are stored as compact JSON text in files_json.
Status insert_handoff_delivery_row(Database& db, const models::HandoffDelivery& delivery);

// Every delivery, newest first (ties by id). A row whose files_json does not read fails the whole
// listing with a plain message naming the row: partial evidence is never returned.
Result<std::vector<models::HandoffDelivery>> list_handoff_delivery_rows(Database& db);

}  // namespace quorvex::db
