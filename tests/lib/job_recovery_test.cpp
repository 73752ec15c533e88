// The start-up recovery of jobs a restart interrupted, on a real database file.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/open.h"
#include "lib/startup_steps.h"
#include "testing/temp_dir.h"

namespace quorvex::lib {
namespace {

// Rip, Printing and Paused are the statuses that count as interrupted here; Preparing, Ready and
// Complete must come through untouched. The database is opened by the program's own function, so
// the rows pass through the real schema.
TEST(JobRecovery, OnlyInterruptedRipsAndPrintsBecomeErrors) {
    testing::TempDir dir;
    auto conn = db::open_database(dir / "quorvex.db");
    ASSERT_TRUE(conn) << conn.error().message();
    Guarded<db::Connection> db(std::move(*conn));
    // The jobs' artwork is beside the point here.
    ASSERT_TRUE(db.lock()->execute_batch("PRAGMA foreign_keys = OFF"));

    const std::vector<models::JobStatus> statuses{models::JobStatus::Preparing, models::JobStatus::Rip,
                                                  models::JobStatus::Ready,     models::JobStatus::Printing,
                                                  models::JobStatus::Paused,    models::JobStatus::Complete};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        models::JobData job;
        job.id = "job-" + std::to_string(i);
        job.name = job.id;
        job.artwork_id = "art";
        job.platen_id = "platen-a4";
        job.printer_profile_id = "zuzur-a3-l1800";
        job.placement = {10, 10, 20, 20, 0, false};
        job.status = statuses[i];
        job.quantity = 2;
        // One of two copies is done, a value that differs from zero, so the later check can tell a
        // row that was kept from one rebuilt with defaults.
        job.completed_quantity = 1;
        job.queue_position = static_cast<std::int64_t>(i);
        // Both times start at one fixed past value, so a changed updated_at means that recovery
        // wrote the row.
        job.created_at = job.updated_at = "2026-01-01T00:00:00+00:00";
        ASSERT_TRUE(db::insert_job_row(db, job));
    }

    recover_interrupted_jobs(db);

    for (std::size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE(i);
        auto job = db::get_job_row(db, "job-" + std::to_string(i));
        ASSERT_TRUE(job) << job.error().message();
        // The expected outcome comes from recovery_message itself, so this loop proves that the
        // stored rows agree with that function, whatever it answers.
        const auto message = recovery_message(models::job_status_name(statuses[i]));
        if (!message) {
            EXPECT_EQ(job->status, statuses[i]);
            EXPECT_EQ(job->updated_at, "2026-01-01T00:00:00+00:00");
            continue;
        }
        EXPECT_EQ(job->status, models::JobStatus::Error);
        EXPECT_EQ(job->error_message, std::string(*message));
        EXPECT_NE(job->updated_at, "2026-01-01T00:00:00+00:00");
        EXPECT_EQ(job->completed_quantity, 1u) << "the rest of the row is kept";
    }
    // These two checks pin the answer independently of the loop: index 1 in the list is Rip and
    // index 4 is Paused, which gets the print message.
    EXPECT_EQ(db::get_job_row(db, "job-1")->error_message, std::string(rip_interrupted_message));
    EXPECT_EQ(db::get_job_row(db, "job-4")->error_message, std::string(print_interrupted_message));
}

}  // namespace
}  // namespace quorvex::lib
