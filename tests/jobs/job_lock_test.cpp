// Writers of one job row racing each other: every writer waits for the job's lock, an edit never
// undoes a status move or a reorder, and queue actions only touch the named job's own print.
// Races are made deterministic by holding the job's lock, or the adapter's, while the others queue.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"
#include "print_control/control.h"
#include "printer/simulator.h"
#include "testing/wait_until.h"

namespace quorvex::jobs {
namespace {
using models::JobStatus;
using quorvex::testing::wait_until;
using testing::Shop;

std::int64_t position_of(Shop& shop, const std::string& id) {
    return shop.stored(id).queue_position;
}

TEST(JobLock, EveryWriterOfARowWaitsForTheJobsLock) {
    Shop shop;
    shop.connect_simulator();
    struct Case {
        const char* name;
        std::function<void(Shop&, const std::string& id, const std::string& other)> write;
        std::function<void(Shop&, const std::string& id)> expect_done;
    };
    const Case cases[] = {
        {"RIP", [](Shop& s, auto& id, auto&) { ASSERT_TRUE(s.rip->rip_job(id)); },
         [](Shop& s, auto& id) { EXPECT_EQ(s.stored(id).status, JobStatus::Ready); }},
        {"edit",
         [](Shop& s, auto& id, auto&) {
             auto edit = s.stored(id);
             edit.name = "edited";
             ASSERT_TRUE(s.jobs->update_job(edit));
         },
         [](Shop& s, auto& id) { EXPECT_EQ(s.stored(id).name, "edited"); }},
        {"reorder",
         [](Shop& s, auto& id, auto& other) {
             ASSERT_TRUE(s.jobs->reorder_queue({other, id}));
         },
         [](Shop& s, auto& id) { EXPECT_EQ(s.stored(id).queue_position, 1); }},
        {"queue action",
         [](Shop& s, auto& id, auto&) { ASSERT_TRUE(s.jobs->queue_action(id, models::QueueAction::Cancel)); },
         [](Shop& s, auto& id) { EXPECT_EQ(s.stored(id).status, JobStatus::Canceled); }},
        {"delete", [](Shop& s, auto& id, auto&) { ASSERT_TRUE(s.jobs->delete_job(id)); },
         [](Shop& s, auto& id) { EXPECT_FALSE(db::get_job_row(s.ctx->db, id)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto other = shop.create("other");
        const auto job = shop.create("Tee");
        const auto before = shop.stored(job.id);
        std::thread writer;
        {
            auto held = shop.ctx->job_actions.lock(job.id);
            writer = std::thread([&] { c.write(shop, job.id, other.id); });
            ASSERT_TRUE(wait_until([&] { return shop.ctx->job_actions.users(job.id) == 2; }))
                << "the writer went ahead without the job's lock";
            EXPECT_EQ(shop.stored(job.id), before) << "nothing is written while another holds the job";
        }
        writer.join();
        c.expect_done(shop, job.id);
    }
}

TEST(JobLock, AnEditRacingARipAndAReorderUndoesNeither) {
    Shop shop;
    const auto first = shop.create("first");
    const auto job = shop.create("Tee");
    auto stale = job;  // the front end's copy, read before everything below
    stale.name = "Tee, bigger";
    stale.placement.width_mm = 50;

    std::thread rip, edit, reorder;
    {
        auto held = shop.ctx->job_actions.lock(job.id);
        rip = std::thread([&] { EXPECT_TRUE(shop.rip->rip_job(job.id)); });
        ASSERT_TRUE(wait_until([&] { return shop.ctx->job_actions.users(job.id) == 2; }));
        edit = std::thread([&] { EXPECT_TRUE(shop.jobs->update_job(stale)); });
        reorder = std::thread([&] { EXPECT_TRUE(shop.jobs->reorder_queue({job.id, first.id})); });
        ASSERT_TRUE(wait_until([&] { return shop.ctx->job_actions.users(job.id) == 4; }));
    }
    rip.join();
    edit.join();
    reorder.join();

    // Whatever order they ran in: the RIP's status move, the reorder and the edit all stand. The
    // RIP may have run before or after the edit, so its raster may be stale, never the status.
    const auto after = shop.stored(job.id);
    EXPECT_EQ(after.status, JobStatus::Ready);
    EXPECT_EQ(after.name, "Tee, bigger");
    EXPECT_EQ(after.placement.width_mm, 50);
    EXPECT_EQ(after.queue_position, 0);
    EXPECT_EQ(position_of(shop, first.id), 1);

    // A stale copy sent again still leaves status and order as they are.
    stale.status = JobStatus::Rip;
    stale.queue_position = 7;
    ASSERT_TRUE(shop.jobs->update_job(stale));
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Ready);
    EXPECT_EQ(shop.stored(job.id).queue_position, 0);
}

TEST(JobLock, ADeleteRacingPrintNeverLeavesAPrintWithoutItsJob) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee");
    auto handle = shop.ctx->printers.connected_adapter();
    ASSERT_TRUE(handle);

    std::thread print, remove;
    Status deleted;
    {
        // PRINT takes the job, then waits for the printer; the delete queues on the job.
        std::lock_guard printer(handle->mutex);
        print =
            std::thread([&] { EXPECT_TRUE(shop.jobs->queue_action(job.id, models::QueueAction::Print)); });
        ASSERT_TRUE(wait_until([&] { return shop.ctx->job_actions.users(job.id) == 1; }));
        remove = std::thread([&] { deleted = shop.jobs->delete_job(job.id); });
        ASSERT_TRUE(wait_until([&] { return shop.ctx->job_actions.users(job.id) == 2; }));
    }
    print.join();
    remove.join();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(),
              "Invalid input: Cannot delete a job while it is printing — cancel it first");
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Printing);
    ASSERT_TRUE(shop.simulator().active_print());
    EXPECT_EQ(shop.simulator().active_print()->job_id, job.id);
}

TEST(JobLock, QueueActionsLeaveAnotherJobsPrintAlone) {
    Shop shop;
    shop.connect_simulator();
    const auto a = shop.ready("A");
    const auto k = shop.ready("K");
    ASSERT_TRUE(shop.jobs->queue_action(k.id, models::QueueAction::Print));
    // A reconnect dropped A's print while its row still says it prints.
    shop.sql("UPDATE jobs SET status = 'PRINTING' WHERE id = ?1", {a.id});
    const std::string not_a = "Invalid input: SIMULATION: No simulated print of job \"A\" is in progress";

    auto paused = shop.jobs->queue_action(a.id, models::QueueAction::Pause);
    ASSERT_FALSE(paused);
    EXPECT_EQ(paused.error().message(), not_a);
    EXPECT_EQ(shop.stored(a.id).status, JobStatus::Printing);
    EXPECT_TRUE(shop.simulator().active_print()->running_since) << "K's print still runs";

    ASSERT_TRUE(shop.jobs->queue_action(k.id, models::QueueAction::Pause));
    shop.sql("UPDATE jobs SET status = 'PAUSED' WHERE id = ?1", {a.id});
    auto resumed = shop.jobs->queue_action(a.id, models::QueueAction::Resume);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().message(), not_a);
    EXPECT_FALSE(shop.simulator().active_print()->running_since) << "K's print stays paused";
    EXPECT_EQ(shop.stored(a.id).status, JobStatus::Paused);

    // Cancelling A clears A's row only; K's print and row are untouched.
    auto cancelled = shop.jobs->queue_action(a.id, models::QueueAction::Cancel);
    ASSERT_TRUE(cancelled) << cancelled.error().message();
    EXPECT_EQ(cancelled->status, JobStatus::Canceled);
    ASSERT_TRUE(shop.simulator().active_print());
    EXPECT_EQ(shop.simulator().active_print()->job_id, k.id);
    EXPECT_EQ(shop.stored(k.id).status, JobStatus::Paused);
    const auto lines = shop.ctx->activity_log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("cancel_job for \"A\": " + not_a + " — clearing the job row anyway"),
              std::string::npos)
        << lines.back();

    // K's own actions still reach its print.
    ASSERT_TRUE(shop.jobs->queue_action(k.id, models::QueueAction::Resume));
    ASSERT_TRUE(shop.jobs->queue_action(k.id, models::QueueAction::Cancel));
    EXPECT_FALSE(shop.simulator().active_print());
}

}  // namespace
}  // namespace quorvex::jobs
