#pragma once
// The shared writes of jobs and platens and the texts of their columns. Each write is one
// statement under the connection's lock; the caller must not hold it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "db/connection.h"
#include "models/job.h"
#include "models/shop.h"

namespace quorvex::db {

// Inserts the platen, or replaces every other column of the row with its id (the row keeps its
// row number, so its place in listings does not change). Only the built-in seeding writes
// built-in rows: `builtin` is stored false whatever the record says, and a built-in row with the
// same id is left as it is.
Status insert_platen_row(Guarded<Connection>& db, const models::PlatenData& platen);

// Inserts the platen (stored as not built-in) only when no row has its id; true when it did.
// A row of that id is left exactly as it is.
Result<bool> add_platen_row_if_absent(Guarded<Connection>& db, const models::PlatenData& platen);

// Nothing when some of the placed (rotated) artwork lies on the platen's printable area;
// otherwise InvalidInput saying why. Touches no database.
Status check_placement_on_platen(const models::Placement& placement, const models::PlatenData& platen);

// The position at the end of the queue: 0 for an empty one, else one past the largest.
Result<std::int64_t> next_queue_position(Guarded<Connection>& db);

// Inserts a new job at the end of the queue: the position is taken and the row written in one
// transaction, so two jobs added at once never share a position. Sets `job.queue_position`.
Status insert_job_at_end(Guarded<Connection>& db, models::JobData& job);
// Inserts the jobs at consecutive positions at the end of the queue, in list order, in one
// transaction: all of them or none (a failure or a crash part-way leaves no job of the list).
// Sets each job's `queue_position`.
Status insert_jobs_at_end(Guarded<Connection>& db, std::span<models::JobData> jobs);
// Inserts a new job; the caller fills every member. An existing id fails (no replacement).
// A real that is not finite is refused before anything is written.
Status insert_job_row(Guarded<Connection>& db, const models::JobData& job);

// The job's 14 column values in the order of the shared column list (the id first), made before
// any lock is taken; fails like the JSON texts below.
Result<std::vector<SqlValue>> job_row_values(const models::JobData& job);

// Column texts. The two JSON texts refuse reals that are not finite (InvalidInput): such a
// value would be written as null and the row could never be read again.
Result<std::string> placement_to_json(const models::Placement& placement);
Result<std::string> job_settings_to_json(const models::JobSettings& settings);
std::string job_status_name(models::JobStatus status);

}  // namespace quorvex::db
