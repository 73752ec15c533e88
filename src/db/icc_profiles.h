#pragma once
// The rows of the ICC profile store: `icc_profiles` with its one optional `icc_profile_links`
// row. Every operation takes the connection's lock itself, only for its own statements; callers
// must not hold it (except replace_icc_profile_links, which runs on a connection already held).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "db/connection.h"
#include "models/icc_profile.h"

namespace quorvex::db {

// The profile whose content has this SHA-256, with its links; none when there is none.
Result<std::optional<models::IccProfileRecord>> find_icc_profile_by_sha256(Guarded<Connection>& db,
                                                                           std::string_view sha256);

// Inserts the profile row and clears any link row left under its id, in one transaction.
Status insert_icc_profile_row(Guarded<Connection>& db, const models::IccProfileRecord& record);

// Replaces the profile's link row as a whole: deleted when all three are absent, otherwise
// written with the absent ones as NULL. No transaction of its own.
Status replace_icc_profile_links(Connection& conn, std::string_view id,
                                 const std::optional<std::string>& printer_profile_id,
                                 const std::optional<std::string>& ink_set,
                                 const std::optional<std::string>& substrate_id);

// Trims the three links (blank counts as absent), refuses an unknown profile with NotFound
// "ICC profile '<id>'" and replaces its links; returns the profile as stored afterwards.
Result<models::IccProfileRecord> store_icc_profile_links(Guarded<Connection>& db, std::string_view id,
                                                         std::optional<std::string> printer_profile_id,
                                                         std::optional<std::string> ink_set,
                                                         std::optional<std::string> substrate_id);

// Deletes the profile row (its link row goes with it); false when no row had the id.
Result<bool> delete_icc_profile_row(Guarded<Connection>& db, std::string_view id);

// Every profile with its links, by name without regard to ASCII case, then in import order.
Result<std::vector<models::IccProfileRecord>> list_icc_profiles(Guarded<Connection>& db);

}  // namespace quorvex::db
