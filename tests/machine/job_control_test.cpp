// Pause, resume, abort and STOP of a streaming job on a GRBL controller on a pseudo-terminal timed
// like the real one, checked by the bytes it received; STOP's bytes going out while another
// command waits for a reply; and the refusals of each command.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/open.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace quorvex::machine::job_control_tests {

using testing::FakeGrbl;

// Every test drives this one machine. No test registers it: it is already among the registered
// machines that the unknown-machine refusal in Refusals lists.
const std::string id = "acmer-s2";

// Gives moves + 2 lines, so program(3000) is the 3002 lines the pause test counts. The remainders
// keep X within 0 to 299 and Y within 0 to 199 however many moves are asked for: i = 1234 gives
// "G1 X34 Y34 S234".
std::vector<std::string> program(std::size_t moves) {
    std::vector<std::string> lines{"G21", "G90"};
    for (std::size_t i = 0; i < moves; ++i)
        lines.push_back(fmt::format("G1 X{} Y{} S{}", i % 300, i % 200, i % 1000));
    return lines;
}

// Overwrites the baud rate and block time of whatever options come in and keeps the rest. A test
// that needs another block time must therefore set it on the result. At 300 microseconds a block,
// 3000 moves take about 0.9 s, which leaves time to act in mid-job.
FakeGrbl::Options timed(FakeGrbl::Options options = {}) {
    options.baud = 921600;
    options.block_time = std::chrono::microseconds(300);
    return options;
}

// googletest builds a new fixture for each test, so database, logs and service start fresh. The
// service is declared last because it is built from the other three and must be destroyed before
// them.
class JobControl : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        // A failed assertion here makes googletest skip the test body, so no test runs with a null
        // service.
        auto conn = db::Connection::open_in_memory();
        ASSERT_TRUE(conn);
        db = std::make_unique<db::Database>(std::move(*conn));
        service = std::make_unique<MachineService>(*db, transport, activity);
    }
    void TearDown() override {
        // The service goes while the variable still reads "0", so its own shutdown runs under the
        // same setting as the test did. The test's FakeGrbl, a local of the test body, is already
        // gone by then.
        service.reset();
        ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    }

    // The assertions leave only this helper, not the test that called it. The query sends "$I" and
    // "$$", so both are on the wire before anything a test does next.
    void connect_to(const FakeGrbl& fake) {
        ASSERT_TRUE(service->connect(id, fake.path(), 115200));
        ASSERT_TRUE(service->query_info(id));
    }

    // Reads what the registry holds, without the status round trip that service->snapshot() makes.
    // The result is dereferenced unchecked, so the id has to be a registered one.
    MachineSnapshot stored() { return *machine_snapshot_by_id(service->registry(), id); }

    // Takes a new snapshot on each poll and gives false if the state is not reached in time. The
    // job is tested first because a machine that has run none has no job to look at.
    bool job_becomes(JobState state) {
        return testing::wait_until([&] {
            const auto s = stored();
            return s.job && s.job->state == state;
        });
    }

    // After a status round trip every byte written before it has come off the wire.
    std::size_t settled_bytes(const FakeGrbl& fake) {
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(service->snapshot(id));
        return fake.received_bytes();
    }

    std::unique_ptr<db::Database> db;
    printer::TransportLog transport;
    state::ActivityLog activity;
    std::unique_ptr<MachineService> service;
};

TEST_F(JobControl, PauseWritesNothingMoreUntilResume) {
    FakeGrbl fake(timed());
    connect_to(fake);
    ASSERT_TRUE(service->run_job(id, program(3000), std::nullopt));
    // 200 of 3002 lines are in, so the pause lands while most of the program is still to be sent.
    ASSERT_TRUE(fake.wait_job_lines(200));
    const auto paused = service->pause_job(id);
    ASSERT_TRUE(paused) << paused.error().message();
    EXPECT_EQ(paused->job->state, JobState::Paused);
    EXPECT_EQ(transport.entries().back().operation, "machine_pause_job machine=acmer-s2 sent=!");
    // Counted after the round trip, so lines already on their way when '!' went out are included.
    // The second count below must equal this one although it makes a status query of its own,
    // which holds only while received_bytes() leaves those queries out.
    const std::size_t held = settled_bytes(fake);
    EXPECT_EQ(stored().status->state, "Hold");
    ASSERT_TRUE(service->pause_job(id));  // already paused: nothing sent
    EXPECT_EQ(settled_bytes(fake), held);
    EXPECT_EQ(stored().job->state, JobState::Paused);

    const auto resumed = service->resume_job(id);
    ASSERT_TRUE(resumed) << resumed.error().message();
    EXPECT_EQ(resumed->job->state, JobState::Running);
    ASSERT_TRUE(job_becomes(JobState::Completed));
    const std::string wire = fake.wire_bytes();
    // The first and the last '~' share one position, so the resume byte was not repeated.
    EXPECT_EQ(wire.find('~'), wire.rfind('~'));
    EXPECT_LT(wire.find('!'), wire.find('~'));
    // The 3000 moves plus G21 and G90: no line was lost or sent twice across the pause.
    EXPECT_EQ(fake.job_lines().size(), 3002u);
}

TEST_F(JobControl, AbortSendsHoldThenResetAndEndsTheJob) {
    FakeGrbl fake(timed());
    connect_to(fake);
    ASSERT_TRUE(service->run_job(id, program(3000), std::nullopt));
    ASSERT_TRUE(fake.wait_job_lines(100));
    const auto aborted = service->abort_job(id);
    ASSERT_TRUE(aborted) << aborted.error().message();
    EXPECT_EQ(aborted->job->state, JobState::Aborted);
    // Abort leaves the status empty, while STOP reads it again after the reset and returns it.
    EXPECT_EQ(aborted->status, std::nullopt);
    // The call can return before the controller has read the byte from the terminal, so the wire
    // is copied only once the reset is known to be in it.
    ASSERT_TRUE(fake.wait_byte('\x18'));
    const std::string wire = fake.wire_bytes();
    // One search for both bytes together proves that nothing came between the feed hold and the
    // soft reset.
    EXPECT_NE(wire.find("!\x18"), std::string::npos);
    // Nothing but status queries after the reset.
    settled_bytes(fake);
    // The position comes from the earlier copy and is applied to a later, longer one. That works
    // because received bytes are only added at the end.
    const std::string after = fake.wire_bytes().substr(wire.find('\x18') + 1);
    EXPECT_EQ(after.find_first_not_of('?'), std::string::npos) << after;
}

TEST_F(JobControl, StopDuringAJobOnAGrblHalControllerAbortsItAndNothingFollowsTheReset) {
    // The controller gives this greeting both at the start and after the soft reset, so STOP has
    // to recognise the restarted controller by it.
    FakeGrbl fake(timed({.greeting = "GrblHAL 1.1f ['$' or '$HELP' for help]",
                         .reset_greeting = "GrblHAL 1.1f ['$' or '$HELP' for help]"}));
    connect_to(fake);
    ASSERT_TRUE(service->run_job(id, program(3000), std::nullopt));
    ASSERT_TRUE(fake.wait_job_lines(300));
    const auto stopped = service->stop(id);
    ASSERT_TRUE(stopped) << stopped.error().message();
    EXPECT_EQ(stopped->job->state, JobState::Aborted);
    EXPECT_EQ(stopped->last_error, std::nullopt);
    // Checked for presence only: STOP asked for the status again after the reset.
    ASSERT_TRUE(stopped->status);
    const auto event = transport.entries().back();
    EXPECT_EQ(event.operation, "machine_stop machine=acmer-s2 sent=0x21(feed hold),0x18(soft reset)");
    // The length counts the bytes put on the wire, '!' and 0x18, not the text that describes them.
    EXPECT_EQ(event.length, 2u);
    EXPECT_EQ(event.command_class, printer::CommandClass::Maintenance);
    EXPECT_EQ(event.result, "OK");
    settled_bytes(fake);
    const std::string wire = fake.wire_bytes();
    const std::size_t reset = wire.find('\x18');
    ASSERT_NE(reset, std::string::npos);
    // reset cannot be 0 here, since the connect's "$I" was received before it, so reset - 1 stays
    // inside the string.
    EXPECT_EQ(wire[reset - 1], '!');
    EXPECT_EQ(wire.substr(reset + 1).find_first_not_of('?'), std::string::npos);
}

TEST_F(JobControl, StopGoesOutWhileAnotherCommandWaitsForItsReply) {
    // The stuck controller never answers a line: the query's "$I", or a console line, holds the
    // entry for its whole reply wait.
    const std::vector<std::pair<const char*, std::function<void(MachineService&)>>> waiters{
        {"query", [](MachineService& s) { (void)s.query_info(id); }},
        {"console", [](MachineService& s) { (void)s.send_console(id, "$I", false); }},
    };
    // Each round uses a controller of its own, because one that has stalled answers no further
    // line.
    for (const auto& [name, wait] : waiters) {
        FakeGrbl fake(timed({.stall_after_lines = 1}));
        connect_to(fake);
        // The single line uses up the one the controller answers before it stalls. The job can
        // therefore complete, and the next command is left without a reply.
        ASSERT_TRUE(service->run_job(id, {"G1 X1 Y1"}, std::nullopt)) << name;
        ASSERT_TRUE(job_becomes(JobState::Completed)) << name;
        // "$I" and its line end are three bytes, so a count of before + 3 shows that the other
        // command has been written and is now waiting.
        const std::size_t before = fake.received_bytes();
        std::atomic<bool> answered{false};
        // The thread keeps its own copy of the function. The flag is atomic because this thread
        // reads it while the other may be setting it.
        std::thread waiting([&, w = wait] {
            w(*service);
            answered = true;
        });
        ASSERT_TRUE(testing::wait_until([&] { return fake.received_bytes() >= before + 3; })) << name;
        std::thread stop([&] { (void)service->stop(id); });
        ASSERT_TRUE(fake.wait_byte('\x18', std::chrono::seconds(1))) << name;
        // The reset byte has arrived and the other command has still not returned, so STOP cannot
        // have queued behind it.
        EXPECT_FALSE(answered) << name << ": STOP's bytes waited for the other command";
        // Both threads use locals of this round by reference and must end before the round does.
        waiting.join();
        stop.join();
        EXPECT_NE(fake.wire_bytes().find("!\x18"), std::string::npos) << name;
        // The same id is connected to another controller in the next round, so this link has to be
        // closed first.
        ASSERT_TRUE(service->disconnect(id));
    }
}

TEST_F(JobControl, ResumeReleasesAControllerHeldAtTheMachine) {
    // The controller goes into Hold by itself after 50 of the 402 lines; the service sent no '!'.
    FakeGrbl fake(timed({.hold_after_lines = 50}));
    connect_to(fake);
    ASSERT_TRUE(service->run_job(id, program(400), std::nullopt));
    ASSERT_TRUE(fake.wait_job_lines(50));
    // Polls with service->snapshot() because a hold made at the machine shows up only in a new
    // status report, not in the stored job.
    ASSERT_TRUE(testing::wait_until([&] {
        const auto s = service->snapshot(id);
        return s && s->status && s->status->state == "Hold";
    }));
    // The job was never paused from here, so its state alone would give resume nothing to do. It
    // must go by the reported Hold as well.
    EXPECT_EQ(stored().job->state, JobState::Running);
    const auto resumed = service->resume_job(id);
    ASSERT_TRUE(resumed) << resumed.error().message();
    EXPECT_EQ(resumed->job->state, JobState::Running);
    ASSERT_TRUE(fake.wait_byte('~'));
    ASSERT_TRUE(job_becomes(JobState::Completed));
}

TEST_F(JobControl, Refusals) {
    const std::string nothing =
        "Invalid input: Nothing is connected, so there is no machine to control. If a job was running, the "
        "link dropped — do not assume the machine has stopped.";
    EXPECT_EQ(service->pause_job(id).error().message(), nothing);
    EXPECT_EQ(service->resume_job(id).error().message(), nothing);
    EXPECT_EQ(service->abort_job(id).error().message(), nothing);
    const auto stop = service->stop(id);
    ASSERT_FALSE(stop);
    const std::string stop_text =
        "Invalid input: Nothing is connected, so STOP sent nothing. If a job was running, the link dropped — "
        "do not assume the machine has stopped: cut power at the machine.";
    EXPECT_EQ(stop.error().message(), stop_text);
    // A refused STOP is logged too, with the message after "ERROR: ".
    EXPECT_EQ(transport.entries().back().result, "ERROR: " + stop_text);
    EXPECT_EQ(service->stop("nobody").error().message(),
              "Not found: unknown machine 'nobody'. Registered machines: [acmer-s2-virtual, acmer-s2]");
    // A name of blanks only counts as empty and is refused before the lookup, so the message
    // differs from that of an unknown machine.
    EXPECT_EQ(service->stop(" ").error().message(),
              "Invalid input: no machine was named — machineId is empty. Nothing was sent.");

    FakeGrbl fake(timed());
    connect_to(fake);
    EXPECT_EQ(
        service->pause_job(id).error().message(),
        "Invalid input: there is no running job to pause on this machine (it is idle). Nothing was sent.");
    EXPECT_EQ(
        service->resume_job(id).error().message(),
        "Invalid input: there is no paused job to resume on this machine (it is idle). Nothing was sent.");
    ASSERT_TRUE(service->run_job(id, {"G1 X1 Y1"}, std::nullopt));
    ASSERT_TRUE(job_becomes(JobState::Completed));
    // Completed means that the lines were acknowledged. This waits until the move itself is done,
    // so the controller is at rest for the steps below.
    ASSERT_TRUE(fake.wait_blocks_done(1));
    EXPECT_EQ(service->resume_job(id).error().message(),
              "Invalid input: there is no paused job to resume on this machine (it is completed). Nothing "
              "was sent.");
    // Abort on a finished job still sends both bytes and leaves the job as it was.
    const auto aborted = service->abort_job(id);
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->job->state, JobState::Completed);
    EXPECT_EQ(aborted->status, std::nullopt);
    ASSERT_TRUE(fake.wait_byte('\x18'));
    // STOP of an idle controller: both bytes, the status re-read, the job left alone.
    const auto stopped = service->stop(id);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(stopped->status);
    EXPECT_EQ(stopped->status->state, "Idle");
    EXPECT_EQ(stopped->job->state, JobState::Completed);
}

// The program ending: a controller that may be moving gets STOP's two bytes before its link is
// closed, judged by the job and by a fresh status report (the last one may be old); an idle one
// gets neither byte. Nothing of a job follows the reset, and every link ends closed.
TEST_F(JobControl, EndingTheProgramStopsAMachineThatMayBeMovingBeforeItsLinkCloses) {
    // Each row gives the moves, how long a block takes and whether STOP's bytes are due. The
    // second row shows why the job's state is not enough: three blocks of 120 s keep the head
    // moving for six minutes after the job reads Completed.
    const struct {
        const char* what;
        std::size_t moves;  // none: no job is run
        std::chrono::microseconds block_time;
        bool stopped;
    } cases[] = {
        {"a job streaming", 3000, std::chrono::microseconds(300), true},
        // Every line acknowledged as it entered the planner, which runs on for minutes.
        {"a completed job's last moves", 3, std::chrono::seconds(120), true},
        {"an idle controller", 0, std::chrono::microseconds(300), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // stop_for_exit() and close_links_for_exit() end a service's work, so each row starts with
        // a new one.
        service = std::make_unique<MachineService>(*db, transport, activity);
        FakeGrbl::Options options = timed();
        // Set after timed(), which would otherwise put 300 microseconds back.
        options.block_time = c.block_time;
        FakeGrbl fake(options);
        connect_to(fake);
        if (c.moves > 0) {
            ASSERT_TRUE(service->run_job(id, program(c.moves), std::nullopt));
            // program(3) is five lines, and all of them must be in before the job can complete.
            // The 3000-move job is caught after 100 lines, while it streams.
            ASSERT_TRUE(fake.wait_job_lines(c.moves == 3 ? 5 : 100));
            if (c.moves == 3) {
                ASSERT_TRUE(job_becomes(JobState::Completed));
            }
        }
        // Returns the ids of the machines that were sent the two bytes, so the idle row expects an
        // empty list.
        const auto stopped = service->stop_for_exit();
        EXPECT_EQ(stopped, c.stopped ? std::vector<std::string>{id} : std::vector<std::string>{});
        // Has to come second: once the link is closed no stop byte can be sent.
        service->close_links_for_exit();
        const auto closed = stored();
        EXPECT_EQ(closed.conn_state, ConnState::Disconnected);
        if (c.stopped) {
            ASSERT_TRUE(fake.wait_byte('\x18'));
            const std::string wire = fake.wire_bytes();
            ASSERT_NE(wire.find("!\x18"), std::string::npos);
            // The + 2 steps over the hold and the reset, leaving only what came after them.
            EXPECT_EQ(wire.substr(wire.find("!\x18") + 2).find_first_not_of('?'), std::string::npos);
            EXPECT_EQ(transport.entries().back().operation,
                      "machine_stop machine=acmer-s2 sent=0x21(feed hold),0x18(soft reset) on exit");
        } else {
            // The status query that found it idle came back, so what was written before it is here.
            const std::string wire = fake.wire_bytes();
            EXPECT_EQ(wire.find_first_of("!\x18"), std::string::npos) << wire;
        }
        // Only the job caught while streaming is checked for Aborted.
        if (c.moves == 3000) {
            EXPECT_EQ(closed.job->state, JobState::Aborted);
        }
    }
}

}  // namespace quorvex::machine::job_control_tests
