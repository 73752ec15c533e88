#pragma once
// The built-in printer profiles, platens and substrates, offered on every start with
// INSERT OR IGNORE after both migration ledgers are up to date, so a user's edits survive.
// Their texts say plainly that they are starting points, not measurements of the user's machine.
#include <vector>

#include "base/app_error.h"
#include "models/shop.h"

namespace quorvex::db {

class Connection;

// Called by run_migrations as its last step; its result is the result of migrating. The first
// failing insert ends it; rows inserted before stay.
Status seed_builtin_rows(Connection& conn);

// The rows it offers, in insertion order: 2 printer profiles, 24 platens, 16 substrates.
std::vector<models::PrinterProfileData> builtin_printer_profile_rows();
std::vector<models::PlatenData> builtin_platen_rows();
std::vector<models::SubstrateData> builtin_substrate_rows();

}  // namespace quorvex::db
