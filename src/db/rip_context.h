#pragma once
// What settings hash a RIP of a stored job would have now: the artwork, platen, printer profile
// and ICC profile are looked up (each under its own lock) and hashed with the job's placement and
// settings at the output resolution of its print quality. Comparing it with a stored raster's
// hash tells whether that raster still fits the job.
#include <string>

#include "base/app_error.h"
#include "base/guarded.h"
#include "db/connection.h"
#include "models/job.h"

namespace quorvex::db {

// Fails with the first missing record's NotFound, in the order artwork, platen, printer profile.
// A missing or unreadable ICC profile never fails: "missing:<id>" takes its place in the hash, so
// the hash differs from any made with a readable profile. The caller must not hold the lock.
Result<std::string> load_rip_job_context(Guarded<Connection>& db, const models::JobData& job);

}  // namespace quorvex::db
