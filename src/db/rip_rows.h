#pragma once
// The two writes a job RIP makes: the compare-and-set move of the job's status and the job's
// raster row. Each is one statement under the connection's lock; the caller must not hold it.
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"
#include "db/connection.h"
#include "models/job.h"
#include "models/rip_result.h"

namespace quorvex::db {

// Moves the job from `expected` to `next` with `message` (NULL when none) and the current time;
// true when the row changed, false when the job is gone or its status moved on meanwhile.
Result<bool> set_job_status_if(Guarded<Connection>& db, std::string_view job_id, models::JobStatus expected,
                               models::JobStatus next, const std::optional<std::string>& message);

// Inserts or replaces the job's `job_rasters` row: the result's hash, its compact JSON (every
// key, the payload path included) and its time.
Status upsert_job_raster(Guarded<Connection>& db, std::string_view job_id, const models::RipResult& result);

}  // namespace quorvex::db
