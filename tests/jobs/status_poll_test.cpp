// The status poll's hold on a finished simulated copy whose job row could not be saved.
#include <gtest/gtest.h>

#include "jobs/fixture.h"

namespace quorvex::jobs {
namespace {

using namespace std::chrono_literals;
using models::JobStatus;
using testing::Shop;

// Holds the poll to its promise when the save of a finished copy fails: the job stays Printing,
// the completion is kept, and a later poll writes it once. A trigger plays the failing database,
// refusing the final status until it is dropped, while the clock and the simulator go on as usual.
// The second test changes the row in between, and then the kept completion must give way.
TEST(StatusPoll, AFinishedCopyWhoseRowCannotBeSavedIsNeverReportedAsInterrupted) {
    struct Case {
        const char* name;
        std::uint32_t quantity;
        const char* refused_status;  // the save the trigger refuses
    };
    const std::vector<Case> cases{
        {"last copy of one", 1, "COMPLETE"},
        {"last copy of three", 3, "COMPLETE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.connect_simulator();
        const auto job = shop.ready("Tee", c.quantity);
        ASSERT_TRUE(shop.jobs->queue_action(job.id, models::QueueAction::Print));
        // Runs all copies but the last with working saves, so that the failure hits the copy that
        // ends the job. With a quantity of 1 the loop does not run.
        for (std::uint32_t copy = 1; copy < c.quantity; ++copy) {
            shop.now += 20s;
            ASSERT_TRUE(shop.printers->get_printer_status());
        }
        ASSERT_EQ(shop.stored(job.id).completed_quantity, c.quantity - 1);

        shop.sql(std::string("CREATE TRIGGER refuse BEFORE UPDATE OF status ON jobs WHEN NEW.status = '") +
                 c.refused_status + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        shop.now += 20s;
        // The poll itself succeeds although the save failed; the failure goes to the activity log.
        ASSERT_TRUE(shop.printers->get_printer_status());
        // From here on the simulator no longer knows the job, so its row looks just like that of
        // an interrupted print. What the poll remembers is all that sets the two apart.
        EXPECT_FALSE(shop.simulator().active_print()) << "the simulator has let the finished copy go";
        const auto lines = shop.ctx->activity_log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().ends_with("Failed to persist simulated job state for '" + job.id +
                                           "' (progress 1.00, finished true): Database error: disk full"))
            << lines.back();

        // Still failing: the job keeps claiming to print, and is not taken for an orphan.
        ASSERT_TRUE(shop.printers->get_printer_status());
        EXPECT_EQ(shop.stored(job.id).status, JobStatus::Printing);
        EXPECT_FALSE(shop.stored(job.id).error_message);

        shop.sql("DROP TRIGGER refuse");
        // The clock has not moved and no print runs, so this completion can come only from what
        // the earlier poll kept.
        ASSERT_TRUE(shop.printers->get_printer_status());
        const auto done = shop.stored(job.id);
        EXPECT_EQ(done.status, JobStatus::Complete);
        EXPECT_EQ(done.completed_quantity, c.quantity);
        EXPECT_FALSE(done.error_message);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM print_history"), 1);

        // Saved once: later polls leave it alone.
        ASSERT_TRUE(shop.printers->get_printer_status());
        EXPECT_EQ(shop.stored(job.id).completed_quantity, c.quantity);
        // A second write of the same completion would show up here as a second history entry.
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM print_history"), 1);
    }
}

TEST(StatusPoll, APendingCompletionYieldsToAQueueActionTakenMeanwhile) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee");
    ASSERT_TRUE(shop.jobs->queue_action(job.id, models::QueueAction::Print));
    shop.sql(
        "CREATE TRIGGER refuse BEFORE UPDATE OF status ON jobs WHEN NEW.status = 'COMPLETE' BEGIN SELECT "
        "RAISE(ABORT, 'disk full'); END");
    // The one copy is finished and its save refused, which leaves a completion waiting.
    shop.now += 20s;
    ASSERT_TRUE(shop.printers->get_printer_status());
    // The trigger refuses COMPLETE alone, so the cancellation can be saved while the completion is
    // still waiting.
    auto cancelled = shop.jobs->queue_action(job.id, models::QueueAction::Cancel);
    ASSERT_TRUE(cancelled) << cancelled.error().message();
    shop.sql("DROP TRIGGER refuse");
    ASSERT_TRUE(shop.printers->get_printer_status());
    // With the trigger gone the late completion could be written, but the row is no longer
    // Printing, and the user's cancellation stands.
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Canceled);
}

}  // namespace
}  // namespace quorvex::jobs
