#pragma once
// The laser_jobs table: one row per laser job a machine accepted. Rows are appended and read back
// newest first, never changed.
#include <cstdint>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/laser_job.h"

namespace quorvex::db {

// Appends the row (its id is the database's); takes the lock for the one statement.
Status insert_laser_job(Database& db, const models::LaserJobRecord& row);

// The newest `limit` rows by id. A cell of an unexpected type, or NULL where text is required,
// fails the read with the Database error.
Result<std::vector<models::LaserJobRecord>> recent_laser_jobs(Database& db, std::int64_t limit);

}  // namespace quorvex::db
