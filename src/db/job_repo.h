#pragma once
// The job queue's reads and whole-row writes. Each takes the connection's lock for its own
// statements only (the caller must not hold it) and produces or parses JSON outside the lock.
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "models/job.h"

namespace quorvex::db {

// Every job in queue order: position, then creation time, then insertion order. The first row
// that does not read fails the whole list.
Result<std::vector<models::JobData>> list_jobs(Database& db);

// Overwrites every column of the row with the job's id with the record's values as they are
// (`updatedAt` included), except the queue position, which only reorder_queue changes;
// NotFound "job '<id>'" when there is no such row. The caller holds the job's lock
// (AppCtx::job_actions) from its read of the row to this write.
Status update_job_row(Database& db, const models::JobData& job);

// Writes what an edit of the job owns — name, artwork, platen, printer profile, placement,
// settings, quantity and `updatedAt` — and leaves status, counts, error, creation time and queue
// position to their own writers. NotFound "job '<id>'" when there is no such row.
Status update_job_design(Database& db, const models::JobData& job);

// Deletes the job's row; its raster row goes with it and order lines lose their link.
// NotFound "job '<id>'" when there is no such row.
Status delete_job_row(Database& db, std::string_view id);

// Gives the listed jobs the positions 0, 1, 2, … in list order, all or nothing; an id with no
// job rolls back and fails with NotFound naming it. Other jobs keep their positions.
Status reorder_queue(Database& db, const std::vector<std::string>& ids);

}  // namespace quorvex::db
