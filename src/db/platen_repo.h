#pragma once
// The platens table as the shop records keep it: listing, saving and deleting. The row lookup and
// the row write that other modules share are in lookups.h and job_writes.h.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Built-in rows first, then the others, each group in insertion order. Takes the lock.
Result<std::vector<models::PlatenData>> list_platen_rows(Database& db);

// Validates and stores one platen and returns the row read back. An empty id gets a new UUID;
// saving over a built-in row stores a copy under a new id named "<name> (custom)"; `builtin` is
// always stored false. A failed look-up of the existing row fails the save, so a built-in row is
// never overwritten. Takes the lock for each statement; the caller must not hold it.
Result<models::PlatenData> save_platen(Database& db, models::PlatenData platen);

// Refuses a missing or built-in platen, then one that jobs or presets use (jobs reported first);
// otherwise deletes it. Checks and delete run under one hold of the lock.
Status delete_platen(Database& db, std::string_view id);

}  // namespace quorvex::db
