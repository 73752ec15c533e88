// The console: what each line would do, and the guarded exchange on a GRBL controller on a
// pseudo-terminal (the bytes it received checked), during a job too.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/console.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"

namespace quorvex::machine::console_tests {

using testing::FakeGrbl;

const std::string id = "acmer-s2";

TEST(ConsoleLine, Classification) {
    struct Case {
        std::string line;
        std::optional<ConsoleHazardKind> kind;
        std::string explanation;  // empty: not checked
    };
    const auto motion = ConsoleHazardKind::Motion;
    const auto laser = ConsoleHazardKind::LaserPower;
    const auto firmware = ConsoleHazardKind::FirmwareWrite;
    const std::vector<Case> cases{
        {"G0 X10", motion, "'G0' is a motion command: it moves the head"},
        {"X10", motion,
         "'X' is an axis word: the line commands a move under whichever motion mode (G0/G1/G2/G3) is "
         "currently modal on the controller"},
        {"G4 P1", std::nullopt, ""},
        {"F1000", std::nullopt, ""},
        {"M3 S0", laser,
         "M3/M4 turn the laser ON (spindle enable). On a diode laser this makes the beam live at the current "
         "S power"},
        {"S0", std::nullopt, ""},
        {"S0.5", laser,
         "'S0.5' sets a non-zero laser power. If an M3/M4 is already modal on the controller, or the board "
         "is not in laser mode ($32=0), the beam can light on this line alone. 'S0' is not blocked"},
        {"M03", laser, ""},
        {"M3.4", laser, ""},
        {"M5", std::nullopt, ""},
        {"G38.2 Z-10", motion, "'G38' is a motion command: it moves the head"},
        {"G28", motion, "'G28' is a motion command: it moves the head"},
        {"g1 x5", motion, "'G1' is a motion command: it moves the head"},
        {"(X10) $$", std::nullopt, ""},
        {"$$ ; X10", std::nullopt, ""},
        {"$RST=*", firmware, ""},
        {"$N0=G0X0", firmware, ""},
        {"$N0", std::nullopt, ""},
        {"$130", std::nullopt, ""},
        {"$130=400", firmware, ""},
        {"$HX", std::nullopt, ""},
        {"$X", std::nullopt, ""},
        {"$H", motion,
         "'$H' runs a homing cycle: the head travels to the limit switches at the configured homing feed "
         "rate"},
        {"$J=G91X1F100", motion, "'$J=' is the GRBL jog command and moves the head immediately"},
        {"~", motion, ""},
        {"  ", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto hazard = classify_console_line(c.line);
        ASSERT_EQ(hazard.has_value(), c.kind.has_value()) << c.line;
        if (!hazard) continue;
        EXPECT_EQ(hazard->kind, *c.kind) << c.line;
        if (!c.explanation.empty()) {
            EXPECT_EQ(hazard->explanation, c.explanation) << c.line;
        }
    }
}

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        service = std::make_unique<MachineService>(db, transport, activity);
    }
    void TearDown() override {
        service.reset();
        ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    }
    static std::string commands(const FakeGrbl& fake) {
        std::string out;
        for (const char c : fake.wire_bytes()) {
            if (c != '?') out += c;
        }
        return out;
    }

    db::Database db{std::move(*db::Connection::open_in_memory())};
    printer::TransportLog transport;
    state::ActivityLog activity;
    std::unique_ptr<MachineService> service;
};

TEST_F(Console, GuardedLinesAndTheirEvents) {
    FakeGrbl fake({.baud = 921600});
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    const auto refused = service->send_console(id, "G0 X10", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: REFUSED (MOTION): 'G0' is a motion command: it moves the head. Nothing was "
              "sent to the machine. The line was 'G0 X10'. If you intend this, re-send it with the console's "
              "\"allow motion\" option — that is the explicit operator act this command requires.");
    auto event = transport.entries().back();
    EXPECT_EQ(event.operation, "machine_send_console machine=acmer-s2 allowMotion=false line=\"G0 X10\"");
    EXPECT_EQ(event.direction, "NONE");
    EXPECT_EQ(event.length, 0u);
    EXPECT_EQ(event.command_class, printer::CommandClass::Motion);
    EXPECT_EQ(service->send_console(id, "$H\n$X", true).error().message(),
              "Invalid input: the console sends ONE line per call, and this line contains an embedded line "
              "break. Nothing was sent. A second command hidden behind a newline would reach the controller "
              "without being checked by the motion guard.");

    const auto settings = service->send_console(id, " $$ ", false);
    ASSERT_TRUE(settings) << settings.error().message();
    EXPECT_EQ(settings->back(), "ok");
    event = transport.entries().back();
    EXPECT_EQ(event.direction, "OUT");
    EXPECT_EQ(event.length, 3u);
    EXPECT_EQ(event.command_class, printer::CommandClass::ReadOnly);

    ASSERT_TRUE(service->send_console(id, "$N0=G0X0", true));  // firmware write: no guard
    EXPECT_EQ(transport.entries().back().command_class, printer::CommandClass::HighRisk);
    ASSERT_TRUE(service->send_console(id, "G0 X10", true));
    EXPECT_TRUE(service->send_console(id, "!", false)->empty());
    EXPECT_EQ(transport.entries().back().length, 2u);
    ASSERT_TRUE(fake.wait_byte('!'));
    EXPECT_EQ(commands(fake), "$$\n$N0=G0X0\nG0 X10\n!");
}

TEST_F(Console, DuringAJobOnlyHoldAndStatusGoOut) {
    FakeGrbl fake({.baud = 921600, .stall_after_lines = 1});
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    ASSERT_TRUE(service->query_info(id));
    ASSERT_TRUE(service->run_job(id, {"G1 X1 Y1", "G1 X2 Y2"}, std::nullopt));
    ASSERT_TRUE(fake.wait_job_lines(1));
    EXPECT_EQ(service->send_console(id, "$$", false).error().message(),
              "Invalid input: This console line refused: a job is running on this machine. Nothing was sent. "
              "Use Pause, Resume or Abort, or let the job finish.");
    EXPECT_EQ(service->send_console(id, "~", true).error().message(),
              "Invalid input: A laser job is paused on this connection. Use Resume in the job panel, not the "
              "console. Nothing was sent.");
    const auto status = service->send_console(id, "?", false);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(service->send_console(id, "!", false));
    ASSERT_TRUE(fake.wait_byte('!'));
    EXPECT_EQ(commands(fake), "$I\n$$\nG1 X1 Y1\nG1 X2 Y2\n!");
    EXPECT_EQ(machine_snapshot_by_id(service->registry(), id)->job->state, JobState::Running);
}

// A line typed while a job streams is refused while the job runs, at the worker's next step, not
// once the job has ended. At 20 ms a block the controller acknowledges a line every 20 ms, so the
// streaming worker always has a step to take (each one line), and 100,000 lines would take over
// half an hour: the job cannot end first. Each try starts once the worker has streamed a line
// since the last, and the job's progress while the consoles waited is the measure: a console let
// in at the next step costs the job a line or two, one that waits for the lock to come free by
// chance costs it dozens.
TEST_F(Console, ALineDuringAStreamingJobIsRefusedAtTheNextStep) {
    FakeGrbl fake({.baud = 115200, .block_time = std::chrono::milliseconds(20)});
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    ASSERT_TRUE(service->query_info(id));
    std::vector<std::string> job;
    for (int i = 0; i < 100'000; ++i) job.push_back("G1 X" + std::to_string(i % 100) + " F6000");
    ASSERT_TRUE(service->run_job(id, job, std::nullopt));
    // The planner is full and lines now go out one acknowledgement at a time.
    ASSERT_TRUE(fake.wait_job_lines(30));

    constexpr int tries = 10;
    std::size_t streamed_meanwhile = 0;
    for (int k = 0; k < tries; ++k) {
        const std::size_t before = fake.job_lines().size();
        ASSERT_TRUE(fake.wait_job_lines(before + 1));
        const std::size_t at_call = fake.job_lines().size();
        auto console = std::async(std::launch::async, [&] { return service->send_console(id, "$$", false); });
        const bool answered = console.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // Without an answer the job is stopped, so the waiting call can return and the test end.
        if (!answered) (void)service->stop(id);
        const auto refused = console.get();
        streamed_meanwhile += fake.job_lines().size() - at_call;
        ASSERT_TRUE(answered) << "the console waited for the job";
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "Invalid input: This console line refused: a job is running on this machine. Nothing was "
                  "sent. Use Pause, Resume or Abort, or let the job finish.");
    }
    EXPECT_LE(streamed_meanwhile, 4U * tries);
    const auto running = machine_snapshot_by_id(service->registry(), id);
    ASSERT_TRUE(running && running->job);
    EXPECT_EQ(running->job->state, JobState::Running);
    ASSERT_TRUE(service->abort_job(id));
    // Only the query's own "$$" went out.
    const auto lines = fake.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "$$"), 1);
}

}  // namespace quorvex::machine::console_tests
