// The job queue on a real database: creation, order, edits, deletion and reordering.
#include <gtest/gtest.h>

#include "db/history_repo.h"
#include "fixture.h"

namespace quorvex::jobs {
namespace {
using models::JobStatus;
using testing::Shop;

// Checks creation, listing, reordering, editing and deletion through JobsService, reading the
// outcome back from the database. Fields that belong to the queue are set by SQL, so a test can
// tell a kept value from one sent in by a caller. The helper here turns the listed order into text
// such as "c@0", which lets one comparison cover both the order and the stored positions. It uses
// EXPECT because a function that returns a value cannot use ASSERT.
std::vector<std::string> names_in_order(JobsService& jobs) {
    auto listed = jobs.list_jobs();
    EXPECT_TRUE(listed) << listed.error().message();
    std::vector<std::string> names;
    for (const auto& j : *listed) names.push_back(j.name + "@" + std::to_string(j.queue_position));
    return names;
}

TEST(JobQueue, OrderFollowsCreationReorderDeleteAndDuplicate) {
    Shop shop;
    EXPECT_TRUE(names_in_order(*shop.jobs).empty());
    const auto a = shop.create("a");
    const auto b = shop.create("b");
    const auto c = shop.create("c");
    EXPECT_EQ(a.status, JobStatus::Preparing);
    EXPECT_EQ(a.created_at, a.updated_at);
    EXPECT_EQ(names_in_order(*shop.jobs), (std::vector<std::string>{"a@0", "b@1", "c@2"}));

    // Only the listed jobs are renumbered; equal positions fall back to creation order.
    ASSERT_TRUE(shop.jobs->reorder_queue({c.id, a.id}));
    EXPECT_EQ(names_in_order(*shop.jobs), (std::vector<std::string>{"c@0", "a@1", "b@1"}));

    // One unknown id among valid ones changes nothing.
    auto unknown = shop.jobs->reorder_queue({b.id, "nope"});
    // Had the valid part been applied, b would have moved to position 0. The listing below still
    // shows it at 1, so the reorder takes effect as a whole or not at all.
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Not found: job 'nope'");
    EXPECT_EQ(names_in_order(*shop.jobs), (std::vector<std::string>{"c@0", "a@1", "b@1"}));

    ASSERT_TRUE(shop.jobs->delete_job(b.id));
    // Positions 0 and 1 are taken after the deletion, so the copy goes behind them at 2, and the
    // job created next gets 3.
    auto copy = shop.jobs->queue_action(a.id, models::QueueAction::Duplicate);
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(names_in_order(*shop.jobs), (std::vector<std::string>{"c@0", "a@1", "a (copy)@2"}));
    const auto d = shop.create("d");
    EXPECT_EQ(d.queue_position, 3);
}

// Some cases carry two faults at once, and the expected error shows which check comes first: the
// quantity before the artwork, and the artwork before the platen.
TEST(JobQueue, CreationChecksWhatTheJobNeeds) {
    Shop shop;
    struct Case {
        const char* name;
        std::function<void(models::CreateJobPayload&)> change;
        // A null pointer means that the wording is not fixed by the test; the error then just has
        // to be of the kind InvalidInput.
        const char* error;
    };
    const Case cases[] = {
        {"no copies, nothing else read",
         [](auto& p) {
             p.quantity = 0;
             p.artwork_id = "gone";
         },
         "Invalid input: Quantity must be at least 1"},
        {"artwork before platen",
         [](auto& p) {
             p.artwork_id = "gone";
             p.platen_id = "gone";
         },
         "Not found: artwork 'gone'"},
        {"printer profile", [](auto& p) { p.printer_profile_id = "gone"; },
         "Not found: printer profile 'gone'"},
        {"platen", [](auto& p) { p.platen_id = "gone"; }, "Not found: platen 'gone'"},
        {"off the platen", [](auto& p) { p.placement = {5000, 5000, 10, 10, 0, false}; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new valid payload, so the faults of one case do not carry over
        // to the next.
        auto payload = shop.payload("x");
        c.change(payload);
        auto job = shop.jobs->create_job(payload);
        ASSERT_FALSE(job);
        if (c.error) {
            EXPECT_EQ(job.error().message(), c.error);
        } else {
            EXPECT_EQ(job.error().kind(), AppError::Kind::InvalidInput);
        }
    }
    // A refused creation must not leave a row behind, whichever check refused it.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM jobs"), 0);
}

TEST(JobQueue, AnEditKeepsWhatTheQueueOwns) {
    Shop shop;
    const auto job = shop.create("Tee", 2);
    // Done after the job was read, so the copy in hand is out of date. The values differ from
    // those in the edit below, for instance 1 copy done against 9, which shows whose value
    // survives.
    shop.sql(
        "UPDATE jobs SET status = 'READY', completed_quantity = 1, error_message = 'earlier' WHERE id = ?1",
        {job.id});

    // A stale copy from the front end, with a new name and placement.
    auto edit = job;
    edit.name = "Tee, bigger";
    edit.placement.width_mm = 60;
    edit.status = JobStatus::Complete;
    edit.completed_quantity = 9;
    edit.queue_position = 99;
    edit.error_message.reset();
    edit.created_at = "1999-01-01T00:00:00+00:00";
    auto updated = shop.jobs->update_job(edit);
    ASSERT_TRUE(updated) << updated.error().message();
    EXPECT_EQ(updated->name, "Tee, bigger");
    EXPECT_EQ(updated->placement.width_mm, 60);
    EXPECT_EQ(updated->status, JobStatus::Ready);
    EXPECT_EQ(updated->completed_quantity, 1u);
    EXPECT_EQ(updated->queue_position, job.queue_position);
    // The edit had cleared the message, yet the stored one stays: an absent value in the edit does
    // not erase what the queue recorded.
    EXPECT_EQ(updated->error_message, "earlier");
    EXPECT_EQ(updated->created_at, job.created_at);
    EXPECT_EQ(*updated, shop.stored(job.id));

    struct Case {
        const char* name;
        std::function<void(models::JobData&)> change;
        const char* error;
    };
    const Case refusals[] = {
        {"no copies", [](auto& j) { j.quantity = 0; }, "Invalid input: Quantity must be at least 1"},
        {"platen first",
         [](auto& j) {
             // The platen and the id are both unknown, and the error names the platen, so it is
             // checked before the job is looked up.
             j.platen_id = "gone";
             j.id = "nope";
         },
         "Not found: platen 'gone'"},
        {"no such job", [](auto& j) { j.id = "nope"; }, "Not found: job 'nope'"},
        {"unknown artwork", [](auto& j) { j.artwork_id = "gone"; }, nullptr},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        auto bad = *updated;
        c.change(bad);
        auto refused = shop.jobs->update_job(bad);
        ASSERT_FALSE(refused);
        if (c.error) {
            EXPECT_EQ(refused.error().message(), c.error);
        }
        // Each refused edit must leave the whole row untouched, not just the field at fault.
        EXPECT_EQ(shop.stored(job.id), *updated);
    }
}

TEST(JobQueue, DeletionSparesHistoryButNotAPrintingJob) {
    Shop shop;
    const auto job = shop.ready("Tee");
    // No printer is connected here, so it is the status in the row that blocks the deletion.
    shop.sql("UPDATE jobs SET status = 'PRINTING' WHERE id = ?1", {job.id});
    auto refused = shop.jobs->delete_job(job.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: Cannot delete a job while it is printing — cancel it first");

    // A paused job may be deleted; the block applies to PRINTING.
    shop.sql("UPDATE jobs SET status = 'PAUSED' WHERE id = ?1", {job.id});
    ASSERT_TRUE(db::record_print_history(shop.ctx->db, shop.stored(job.id)));
    ASSERT_TRUE(shop.jobs->delete_job(job.id));
    // The raster goes with its job, while the history entry outlives both.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM job_rasters"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM print_history"), 1);
    EXPECT_EQ(shop.jobs->delete_job(job.id).error().message(), "Not found: job '" + job.id + "'");
}

}  // namespace
}  // namespace quorvex::jobs
