#pragma once
// The platens table as the shop records keep it: listing, the stored built-in flag that a save
// consults, and the delete with its check of the rows that still use the platen. The row lookup
// and the row write that other modules share are in lookups.h and job_writes.h.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Built-in rows first, then the others, each group in insertion order. Takes the lock.
Result<std::vector<models::PlatenData>> list_platen_rows(Database& db);

// The row's stored `builtin` flag; none when no platen has the id. Takes the lock.
Result<std::optional<bool>> platen_builtin_flag(Database& db, std::string_view id);

// What kept a platen from being deleted; nothing when it was deleted. Checked in this order,
// each only when the ones before it found nothing: built-in, then jobs, then presets.
struct PlatenInUse {
    bool builtin = false;
    std::int64_t jobs = 0;
    std::int64_t presets = 0;

    bool deleted() const { return !builtin && jobs == 0 && presets == 0; }
};

// NotFound "platen '<id>'" for a missing row; otherwise deletes it unless it is built-in or jobs
// or presets use it. Checks and delete run under one hold of the lock.
Result<PlatenInUse> delete_platen_row_unless_used(Database& db, std::string_view id);

}  // namespace quorvex::db
