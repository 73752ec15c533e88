#pragma once
// The printer_profiles table as the shop records keep it: the whole-row write and the stored
// built-in flag that a save consults. Listing and the lookup by id are in lookups.h.
#include <optional>
#include <string_view>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Inserts the profile, or replaces every column but the id of the row with its id (the row keeps
// its row number, so its place in listings). Only the built-in seeding writes built-in rows:
// `builtin` is stored false whatever the record says, and a built-in row with the same id is left
// as it is. The column texts are made before the lock is taken, for the one statement.
Status upsert_printer_profile_row(Database& db, const models::PrinterProfileData& profile);

// The row's stored `builtin` flag; none when no profile has the id. Only the flag is read, so a
// row whose other columns no longer read still answers. Takes the lock.
Result<std::optional<bool>> printer_profile_builtin_flag(Database& db, std::string_view id);

}  // namespace quorvex::db
