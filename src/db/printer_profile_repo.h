#pragma once
// The printer_profiles table as the shop records keep it: the whole-row write shared with the
// project-file loader, and the save of the profile editor. Listing and the lookup by id are in
// lookups.h.
#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Inserts the profile, or replaces every column but the id of the row with its id (the row keeps
// its row number, so its place in listings). Only the built-in seeding writes built-in rows:
// `builtin` is stored false whatever the record says, and a built-in row with the same id is left
// as it is. The column texts are made before the lock is taken, for the one statement.
Status upsert_printer_profile_row(Database& db, const models::PrinterProfileData& profile);

// Validates and stores one profile and returns the row read back. An empty id gets a new UUID;
// saving over a built-in row stores a copy under a new id named "<name> (custom)"; `builtin` is
// always stored false. A row whose ink columns no longer read is overwritten, and so repaired;
// a failed look-up fails the save, so a built-in row is never overwritten.
Result<models::PrinterProfileData> save_printer_profile(Database& db, models::PrinterProfileData profile);

}  // namespace quorvex::db
