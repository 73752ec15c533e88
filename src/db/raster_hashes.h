#pragma once
// The settings hashes of the stored rasters: the names of the "rip-cache" folders still in use.
#include <string>
#include <vector>

#include "base/app_error.h"
#include "db/connection.h"

namespace quorvex::db {

// "SELECT DISTINCT settings_hash FROM job_rasters", in the order the database returns them.
// The caller holds the connection's lock.
Result<std::vector<std::string>> list_raster_settings_hashes(Connection& conn);

}  // namespace quorvex::db
