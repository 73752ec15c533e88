// Queue actions and the status poll on a real database with the simulated flatbed, on a clock the
// test moves by hand.
#include <barrier>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/history_repo.h"
#include "fixture.h"
#include "print_control/control.h"

namespace quorvex::jobs {
namespace {
using namespace std::chrono_literals;
using models::JobStatus;
using testing::Shop;

// Drives queue actions and status polls through a Shop and checks each outcome from several sides:
// the returned job, the stored row, the simulator's active print, the transport log and the print
// history. Rows are often forced into a status with plain SQL, which bypasses the queue's rules,
// so a test must also bring the simulator into a matching state unless the mismatch is its
// subject. Time passes where a test advances shop.now, and a finished copy reaches its row through
// the next get_printer_status call. The last test drops the fixed order and races two threads on
// one job.
constexpr JobStatus all_statuses[] = {JobStatus::Preparing, JobStatus::Rip,    JobStatus::Ready,
                                      JobStatus::Printing,  JobStatus::Paused, JobStatus::Held,
                                      JobStatus::Complete,  JobStatus::Error,  JobStatus::Canceled};

// Returns the entries by value, so a caller holds a snapshot that later actions do not grow. Tests
// take a size before an action and look at the last entry after it.
std::vector<printer::TransportLogEntry> log_of(Shop& shop) {
    return shop.ctx->transport_log.entries();
}

// Six actions from nine statuses make 54 pairs, all run on one job whose status is rewritten
// before each pair. Twelve pairs are listed as allowed, and the other 42 must be refused.
TEST(QueueAction, EveryActionFromEveryStatus) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee");

    // The transitions the queue allows; every other pair is refused with the action's text.
    const std::map<std::pair<std::string, JobStatus>, JobStatus> allowed{
        {{"HOLD", JobStatus::Ready}, JobStatus::Held},
        {{"RELEASE", JobStatus::Held}, JobStatus::Ready},
        {{"PRINT", JobStatus::Ready}, JobStatus::Printing},
        {{"PRINT", JobStatus::Held}, JobStatus::Printing},
        {{"PAUSE", JobStatus::Printing}, JobStatus::Paused},
        {{"RESUME", JobStatus::Paused}, JobStatus::Printing},
        {{"CANCEL", JobStatus::Preparing}, JobStatus::Canceled},
        {{"CANCEL", JobStatus::Rip}, JobStatus::Canceled},
        {{"CANCEL", JobStatus::Ready}, JobStatus::Canceled},
        {{"CANCEL", JobStatus::Held}, JobStatus::Canceled},
        {{"CANCEL", JobStatus::Printing}, JobStatus::Canceled},
        {{"CANCEL", JobStatus::Paused}, JobStatus::Canceled},
    };
    // The keys of this map also drive the outer loop, so an action missing here would not be
    // tested at all, even with entries in the map of allowed moves. The PRINT text alone has a
    // placeholder for the status; the other texts simply ignore the argument passed to the
    // formatter.
    const std::map<std::string, std::string> refusals{
        {"HOLD", "Invalid input: Only a READY job can be held"},
        {"RELEASE", "Invalid input: Only a held job can be released"},
        {"PRINT", "Invalid input: Job \"Tee\" is not READY (current status: {})"},
        {"PAUSE", "Invalid input: Only a printing job can be paused"},
        {"RESUME", "Invalid input: Only a paused job can be resumed"},
        {"CANCEL", "Invalid input: Job is already finished and cannot be canceled"},
    };
    for (const auto& [action, refusal] : refusals) {
        for (JobStatus from : all_statuses) {
            const std::string name = json::to_text(from);
            SCOPED_TRACE(action + " from " + name);
            // The printer holds a print exactly when the row says one runs.
            ASSERT_TRUE(shop.ctx->printers.disconnect());
            // A fresh connection starts without a print. Without it, the print left by a pair such
            // as PRINT from Ready would still occupy the simulator when the next pair starts one.
            shop.connect_simulator();
            shop.sql("UPDATE jobs SET status = ?1 WHERE id = ?2", {models::job_status_name(from), job.id});
            // The print is started on the printer layer directly, because going through
            // queue_action would move the row that was just set. A paused job needs both steps,
            // since a print has to run before it can be paused.
            if (from == JobStatus::Printing || from == JobStatus::Paused) {
                ASSERT_TRUE(print_control::start_connected_print(shop.ctx->printers, job));
                if (from == JobStatus::Paused) {
                    ASSERT_TRUE(print_control::pause_simulated_print(shop.ctx->printers, job));
                }
            }
            const auto before = shop.stored(job.id);
            // Counted after the set-up, so that entries logged by connecting or starting a print
            // cannot be mistaken for the action's own.
            const std::size_t logged = log_of(shop).size();

            auto after = shop.jobs->queue_action(job.id, *json::enum_from_name<models::QueueAction>(action));
            // The iterator decides which half of the check applies. For HOLD from Ready it points
            // at Held; for HOLD from Rip it is end(), and the action must fail.
            auto it = allowed.find({action, from});
            if (it != allowed.end()) {
                ASSERT_TRUE(after) << after.error().message();
                EXPECT_EQ(after->status, it->second);
                // The returned job must equal the row read back, so a caller may use it without
                // reading the job again.
                EXPECT_EQ(shop.stored(job.id), *after);
                // After an allowed action the simulator holds a print exactly when the new status
                // is Printing or Paused. RESUME from Paused must therefore keep it, and CANCEL
                // from Printing must have dropped it.
                EXPECT_EQ(shop.simulator().active_print().has_value(),
                          it->second == JobStatus::Printing || it->second == JobStatus::Paused);
            } else {
                ASSERT_FALSE(after);
                // PRINT from Printing, for example, gives: Invalid input: Job "Tee" is not READY
                // (current status: Printing).
                EXPECT_EQ(after.error().message(),
                          fmt::format(fmt::runtime(refusal), models::job_status_display_name(from)));
                EXPECT_EQ(shop.stored(job.id), before) << "a refused action leaves the row alone";
            }
            // HOLD and RELEASE change the row alone and leave no transport entry. Each of the
            // other four actions leaves exactly one, whether it succeeds or is refused.
            const bool touches_printer = action != "HOLD" && action != "RELEASE";
            auto entries = log_of(shop);
            ASSERT_EQ(entries.size(), logged + (touches_printer ? 1 : 0));
            if (touches_printer) {
                EXPECT_EQ(entries.back().operation, "queue_action " + action + " job=" + job.id);
                EXPECT_EQ(entries.back().command_class, printer::CommandClass::SafePrint);
                EXPECT_EQ(entries.back().interface, "SIMULATOR");
                // The log carries the outcome the caller saw: the display name of the new status
                // on success, or the full error text after "ERROR: " on refusal.
                EXPECT_EQ(entries.back().result,
                          after ? "OK (" + std::string(models::job_status_display_name(after->status)) + ")"
                                : "ERROR: " + after.error().message());
            }
        }
    }
}

// Each step removes the obstacle that stopped the step before, so that the next check is the one
// that answers: no printer, then no raster, then an outdated raster, then a busy simulator.
TEST(QueueAction, RefusalsBeforeAndAroundThePrinter) {
    Shop shop;
    const auto job = shop.ready("Tee");
    struct Case {
        const char* name;
        std::string id;
        models::QueueAction action;
        std::string error;
    };
    const std::vector<Case> cases{
        {"missing job", "nope", models::QueueAction::Hold, "Not found: job 'nope'"},
        {"no printer", job.id, models::QueueAction::Print, "Invalid input: No printer connected"},
    };
    // Nothing is connected yet. The unknown id is refused for the job itself, while PRINT on a
    // ready job gets as far as asking for a printer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = shop.jobs->queue_action(c.id, c.action);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.error);
    }
    // The PRINT case ran last, so its entry is at the back. With no connection the entry names its
    // interface as NONE instead of leaving the attempt out of the log.
    EXPECT_EQ(log_of(shop).back().result, "ERROR: Invalid input: No printer connected");
    EXPECT_EQ(log_of(shop).back().interface, "NONE");

    shop.connect_simulator();
    const auto fresh = shop.create("Fresh");
    // Setting READY by hand gets the job past the status rule although it never went through a
    // RIP, so the refusal must come from the raster check.
    shop.sql("UPDATE jobs SET status = 'READY' WHERE id = ?1", {fresh.id});
    EXPECT_EQ(shop.jobs->queue_action(fresh.id, models::QueueAction::Print).error().message(),
              "Invalid input: RIP required: job \"Fresh\" has no raster yet");

    // Moved after its RIP: the raster no longer fits.
    auto moved = job;
    // Five millimetres are enough: the edit itself is accepted and leaves the job READY, and the
    // mismatch with the raster shows when printing is asked for.
    moved.placement.x_mm += 5;
    ASSERT_TRUE(shop.jobs->update_job(moved));
    auto stale = shop.jobs->queue_action(job.id, models::QueueAction::Print);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(),
              "Invalid input: RIP required: job \"Tee\" was modified after its last RIP — re-RIP to rebuild "
              "the raster before printing");
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Ready);
    EXPECT_EQ(log_of(shop).back().result, "ERROR: " + stale.error().message());

    // The simulator runs one print at a time.
    const auto other = shop.ready("Other");
    // This job takes the simulator and keeps it, because the clock does not move for the rest of
    // the test.
    ASSERT_TRUE(shop.jobs->queue_action(other.id, models::QueueAction::Print));
    // Rebuilds the raster of the moved job. Without this the next PRINT would again stop at the
    // outdated raster and never reach the busy simulator.
    ASSERT_TRUE(shop.rip->rip_job(job.id));
    auto busy = shop.jobs->queue_action(job.id, models::QueueAction::Print);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message(), "Unsupported: SIMULATION: A simulated print is already in progress");
    // A print refused by the printer layer leaves the row where it was, so the job can be printed
    // once the simulator is free.
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Ready);
}

TEST(QueueAction, DuplicateCopiesTheDesignIntoANewJob) {
    Shop shop;
    auto source = shop.create("Tee", 4);
    // Gives the source the traces of a finished run: a final status, four copies done and an error
    // text. The checks below show that none of them passes to the copy, while the quantity does.
    shop.sql("UPDATE jobs SET status = 'COMPLETE', completed_quantity = 4, error_message = 'x' WHERE id = ?1",
             {source.id});
    auto copy = shop.jobs->queue_action(source.id, models::QueueAction::Duplicate);
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_NE(copy->id, source.id);
    EXPECT_EQ(copy->name, "Tee (copy)");
    EXPECT_EQ(copy->status, JobStatus::Preparing);
    EXPECT_EQ(copy->quantity, 4u);
    EXPECT_EQ(copy->completed_quantity, 0u);
    EXPECT_FALSE(copy->error_message);
    // The source holds position 0, so the copy queues behind it at 1.
    EXPECT_EQ(copy->queue_position, 1);
    EXPECT_EQ(copy->settings, source.settings);
    EXPECT_EQ(shop.stored(copy->id), *copy);
    EXPECT_EQ(shop.stored(source.id).status, JobStatus::Complete);
    // No printer is connected in this test: duplicating needs none, and it writes no transport
    // entry.
    EXPECT_TRUE(log_of(shop).empty());
}

// Three copies take three times twenty seconds on the test's clock. The job counts as one run,
// with one history entry at the end.
TEST(SimulatedPrint, RunsEachCopyToCompletionAndRecordsHistory) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee", 3);
    auto printing = shop.jobs->queue_action(job.id, models::QueueAction::Print);
    ASSERT_TRUE(printing) << printing.error().message();
    EXPECT_EQ(printing->status, JobStatus::Printing);

    for (std::uint32_t copy = 1; copy <= 3; ++copy) {
        SCOPED_TRACE(copy);
        // One second short of the copy's end, the poll must not count it: in the second round the
        // row still says 1.
        shop.now += 19s;
        auto status = shop.printers->get_printer_status();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->state, printer::PrinterState::Printing);
        EXPECT_EQ(shop.stored(job.id).completed_quantity, copy - 1);
        shop.now += 1s;  // the copy's twenty seconds are up
        status = shop.printers->get_printer_status();
        ASSERT_TRUE(status);
        const auto stored = shop.stored(job.id);
        EXPECT_EQ(stored.completed_quantity, copy);
        // The job stays Printing between copies and turns Complete with the third, in the same
        // poll that counts that copy.
        EXPECT_EQ(stored.status, copy < 3 ? JobStatus::Printing : JobStatus::Complete);
        EXPECT_EQ(shop.simulator().active_print().has_value(), copy < 3) << "the next copy starts at once";
    }
    auto history = shop.jobs->list_history_entries();
    ASSERT_TRUE(history) << history.error().message();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().job.status, JobStatus::Complete);
    EXPECT_EQ(history->front().job.completed_quantity, 3u);
    // Ties the entry to the raster that was printed, by the hash stored with the job's raster.
    EXPECT_EQ(history->front().settings_hash, shop.raster_hash(job.id));
    EXPECT_FALSE(history->front().system_print);
    // The simulator names itself, so the entry can never pass for a print verified on a machine.
    EXPECT_EQ(history->front().printer,
              (models::HistoryPrinter{std::string(printer::SimulatorAdapter::adapter_id),
                                      "ZUZUR A3 Simulator", true}));
    // The simulator counts copies where the history counts runs, hence 3 here against one entry
    // above.
    EXPECT_EQ(shop.simulator().completed_prints(), 3u);
}

TEST(SimulatedPrint, PauseResumeAndCancelMidPrint) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee", 3);
    ASSERT_TRUE(shop.jobs->queue_action(job.id, models::QueueAction::Print));
    // The second copy starts with the poll below, so the progress that follows is measured from
    // this moment and not from the start of the job.
    shop.now += 20s;
    ASSERT_TRUE(shop.printers->get_printer_status());  // first copy done, second started
    shop.now += 5s;
    auto paused = shop.jobs->queue_action(job.id, models::QueueAction::Pause);
    ASSERT_TRUE(paused) << paused.error().message();
    EXPECT_EQ(paused->status, JobStatus::Paused);
    // The row already says Paused, so a repeated request is refused by the status rule and changes
    // nothing.
    EXPECT_EQ(shop.jobs->queue_action(job.id, models::QueueAction::Pause).error().message(),
              "Invalid input: Only a printing job can be paused");

    shop.now += 10min;  // a long pause counts for nothing
    auto status = shop.printers->get_printer_status();
    // Five of the copy's twenty seconds had run when it was paused: 5 / 20 = 0.25, however long
    // the pause lasts.
    EXPECT_DOUBLE_EQ(*status->progress, 0.25);
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Paused);
    auto resumed = shop.jobs->queue_action(job.id, models::QueueAction::Resume);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(log_of(shop).back().result, "OK (Printing)");
    shop.now += 10s;
    // Resuming continues from the five seconds already run: (5 + 10) / 20 = 0.75.
    EXPECT_DOUBLE_EQ(*shop.printers->get_printer_status()->progress, 0.75);

    auto cancelled = shop.jobs->queue_action(job.id, models::QueueAction::Cancel);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, JobStatus::Canceled);
    EXPECT_EQ(log_of(shop).back().result, "OK (Canceled)");
    EXPECT_FALSE(shop.simulator().active_print());
    auto history = shop.jobs->list_history_entries();
    ASSERT_EQ(history->size(), 1u) << "one copy was done, so the cancelled run is recorded";
    EXPECT_EQ(history->front().job.status, JobStatus::Canceled);
    // The second copy was three quarters done when it was cancelled, and it does not count: the
    // entry records whole copies, 1 of 3.
    EXPECT_EQ(history->front().job.completed_quantity, 1u);
    ASSERT_TRUE(history->front().printer);
    EXPECT_TRUE(history->front().printer->simulated);
}

TEST(SimulatedPrint, CancelWithoutThePrinterStillCancelsAndSaysSo) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee");
    ASSERT_TRUE(shop.jobs->queue_action(job.id, models::QueueAction::Print));
    ASSERT_TRUE(shop.jobs->queue_action(job.id, models::QueueAction::Pause));
    // No poll may come between the disconnect and the actions below. It would mark the paused job
    // as interrupted, and an Error job can no longer be cancelled.
    ASSERT_TRUE(shop.ctx->printers.disconnect());
    // RESUME cannot do without the printer and leaves the row Paused. CANCEL differs: it gives up
    // on the printer, notes that in the activity log and still ends the job.
    EXPECT_EQ(shop.jobs->queue_action(job.id, models::QueueAction::Resume).error().message(),
              "Invalid input: No printer connected");
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Paused);
    auto cancelled = shop.jobs->queue_action(job.id, models::QueueAction::Cancel);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, JobStatus::Canceled);
    const auto lines = shop.ctx->activity_log.lines();
    ASSERT_FALSE(lines.empty());
    // Compares the end of the line, so whatever the log writes in front of the message stays open.
    EXPECT_TRUE(lines.back().ends_with(
        "cancel_job for \"Tee\": Invalid input: No printer connected — clearing the job row anyway"));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM print_history"), 0) << "nothing was completed";
}

TEST(SimulatedPrint, AFailedQueueWriteStopsThePrintItStarted) {
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee");
    // The trigger fires when a row is about to become PRINTING, so the save after the start of the
    // print fails with a database error while other status changes still work. ABORT undoes the
    // statement, which leaves the row as it was.
    shop.sql(
        "CREATE TRIGGER no_printing BEFORE UPDATE OF status ON jobs WHEN NEW.status = 'PRINTING' BEGIN "
        "SELECT RAISE(ABORT, 'disk full'); END");
    auto refused = shop.jobs->queue_action(job.id, models::QueueAction::Print);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::Database);
    EXPECT_FALSE(shop.simulator().active_print()) << "no print runs that the queue does not know of";
    // No id may stay pending on the simulator either; the job must be let go entirely and not just
    // stopped.
    EXPECT_FALSE(shop.simulator().pending_job_id());
    EXPECT_EQ(shop.stored(job.id).status, JobStatus::Ready);
    EXPECT_EQ(log_of(shop).back().result, "ERROR: " + refused.error().message());
}

TEST(SimulatedPrint, AStatusPollMarksPrintsNoPrinterRunsAsInterrupted) {
    Shop shop;
    const auto lost = shop.ready("Lost");
    const auto kept = shop.ready("Kept");
    // The row claims a paused print that no simulator ever started, which is the orphan the poll
    // has to find. The other job is printed for real, to show that the poll tells the two apart.
    shop.sql("UPDATE jobs SET status = 'PAUSED' WHERE id = ?1", {lost.id});
    shop.connect_simulator();
    ASSERT_TRUE(shop.jobs->queue_action(kept.id, models::QueueAction::Print));
    auto status = shop.printers->get_printer_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(shop.stored(kept.id).status, JobStatus::Printing);
    const auto interrupted = shop.stored(lost.id);
    EXPECT_EQ(interrupted.status, JobStatus::Error);
    EXPECT_EQ(interrupted.error_message,
              "Print was interrupted: the printer connection no longer reports this job. Duplicate the job "
              "to print it again.");

    // Disconnecting drops the print: its job is interrupted too, and the status says so.
    ASSERT_TRUE(shop.printers->disconnect_printer());
    // A poll without a connection still succeeds and reports Disconnected, and it also settles the
    // row of the job whose print is gone.
    status = shop.printers->get_printer_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, printer::PrinterState::Disconnected);
    EXPECT_EQ(shop.stored(kept.id).status, JobStatus::Error);
}

TEST(QueueAction, ActionsOnOneJobDoNotInterleave) {
    // PRINT and CANCEL raced on one READY job must end with the job cancelled and no print left
    // running, whichever came first.
    Shop shop;
    shop.connect_simulator();
    const auto job = shop.ready("Tee");
    // One race proves little, so forty rounds give both orders a chance to occur. Each round
    // starts with an empty simulator and the row back at READY.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(shop.ctx->printers.disconnect());
        shop.connect_simulator();
        shop.sql("UPDATE jobs SET status = 'READY' WHERE id = ?1", {job.id});
        // Holds both threads until each has arrived, so that starting the second thread does not
        // hand the first action a head start.
        std::barrier start(2);
        std::thread printer_thread([&] {
            start.arrive_and_wait();
            (void)shop.jobs->queue_action(job.id, models::QueueAction::Print);
        });
        // The results are ignored on both sides because they depend on the order. If PRINT comes
        // first it succeeds and CANCEL stops the print; if CANCEL comes first, PRINT is refused
        // because the job is no longer READY.
        start.arrive_and_wait();
        (void)shop.jobs->queue_action(job.id, models::QueueAction::Cancel);
        // Both actions must have returned before the row and the simulator are read, or the check
        // could see a print that is about to be cancelled.
        printer_thread.join();
        const auto after = shop.stored(job.id);
        const bool runs = shop.simulator().active_print().has_value();
        EXPECT_EQ(after.status, JobStatus::Canceled);
        EXPECT_FALSE(runs);
    }
}

}  // namespace
}  // namespace quorvex::jobs
