// Homing and jogging on a GRBL controller on a pseudo-terminal (the bytes it received checked),
// the jog line's form, the refusals in their order, and motion refused while a job streams.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/job.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"
#include "testing/wait_until.h"

namespace quorvex::machine::motion_tests {

using testing::FakeGrbl;

const std::string id = "acmer-s2";

// An offset of zero leaves its axis out of the line, and -0.0 counts as zero. The value decides
// and not its printed form: 0.0004 is kept although it prints as Z0.000. Numbers get three
// decimals, so 0.0015 becomes 0.002 and a feed of 12.3456 becomes 12.346.
TEST(JogLine, Form) {
    struct Case {
        double dx, dy, dz, feed;
        const char* line;
    };
    const std::vector<Case> cases{
        {10, 0, 0, 1000, "$J=G91X10.000F1000.000"},   {0, -2.5, 1, 300, "$J=G91Y-2.500Z1.000F300.000"},
        {-0.0, 0, 0.0004, 50, "$J=G91Z0.000F50.000"}, {0.0015, 0, -0.0, 12.3456, "$J=G91X0.002F12.346"},
        {0, 0, 3, 100, "$J=G91Z3.000F100.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_jog_line(c.dx, c.dy, c.dz, c.feed), c.line);
    // The field's name is passed in, so the message can say which argument was wrong.
    EXPECT_EQ(ensure_finite("dxMm", std::nan("")).error().message(),
              "Invalid input: dxMm must be a finite number, got NaN. Nothing was sent.");
    EXPECT_EQ(ensure_finite("feedMmMin", -std::numeric_limits<double>::infinity()).error().message(),
              "Invalid input: feedMmMin must be a finite number, got -inf. Nothing was sent.");
}

// Builds a new service on an in-memory database for each test. The tests compare the bytes the
// controller received, which shows what was sent even when a call reports a refusal.
class Motion : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        service = std::make_unique<MachineService>(db, transport, activity);
    }
    void TearDown() override {
        // Destroyed before the variable goes back to "1", so that shutdown still runs under the
        // test's setting.
        service.reset();
        ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    }
    void connect_to(const FakeGrbl& fake) {
        ASSERT_TRUE(service->connect(id, fake.path(), 115200));
        ASSERT_TRUE(service->query_info(id));
    }
    // What the controller received after the connect's "$I" and "$$", status queries left out.
    static std::string commands(const FakeGrbl& fake) {
        std::string out;
        for (const char c : fake.wire_bytes()) {
            if (c != '?') out += c;
        }
        // Drops the first six bytes, so connect_to() must have run before. With fewer bytes on the
        // wire substr would throw.
        return out.substr(std::string("$I\n$$\n").size());
    }

    // Declared ahead of the service, so it is built before the service and destroyed after it.
    db::Database db{std::move(*db::Connection::open_in_memory())};
    printer::TransportLog transport;
    state::ActivityLog activity;
    std::unique_ptr<MachineService> service;
};

TEST_F(Motion, JogSendsOneLineAndRefusesBadArgumentsInOrder) {
    FakeGrbl fake({.baud = 921600});
    connect_to(fake);
    const auto jogged = service->jog(id, 10, 0, 0, 1000);
    ASSERT_TRUE(jogged) << jogged.error().message();
    EXPECT_EQ(transport.entries().back().operation,
              "machine_jog machine=acmer-s2 dx=10mm dy=0mm dz=0mm feed=1000mm/min");
    EXPECT_EQ(transport.entries().back().result, "OK");
    const auto second = service->jog(id, 0, -2.5, 1, 300);
    ASSERT_TRUE(second);
    // No wait is needed before reading the wire: a jog returns only after its acknowledgement, so
    // both lines have arrived.
    EXPECT_EQ(commands(fake), "$J=G91X10.000F1000.000\n$J=G91Y-2.500Z1.000F300.000\n");

    const double nan = std::nan("");
    // Each row breaks more than one rule or sits on a border, and the text shows which check comes
    // first. Two NaN offsets name dxMm; an infinite dz is reported ahead of the zero feed; all
    // zeros complain about the feed and not the offset. In the last row -0.0 counts as no offset.
    const std::vector<std::tuple<double, double, double, double, std::string>> refusals{
        {nan, nan, 0, 0, "Invalid input: dxMm must be a finite number, got NaN. Nothing was sent."},
        {1, 2, INFINITY, 0, "Invalid input: dzMm must be a finite number, got inf. Nothing was sent."},
        {0, 0, 0, 0,
         "Invalid input: a jog needs a feed rate greater than zero; GRBL rejects a jog with no F word and a "
         "zero feed would never complete. Nothing was sent."},
        {0, -0.0, 0, 100,
         "Invalid input: a jog needs a non-zero offset on at least one axis. Nothing was sent."},
    };
    for (const auto& [dx, dy, dz, feed, text] : refusals) {
        const auto refused = service->jog(id, dx, dy, dz, feed);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), text);
    }
    // The same two lines as before the loop, so none of the refused jogs reached the controller.
    EXPECT_EQ(commands(fake), "$J=G91X10.000F1000.000\n$J=G91Y-2.500Z1.000F300.000\n");
}

TEST_F(Motion, MotionIsRefusedWhileAJobStreams) {
    // The controller stalls after three of the four lines, so the job cannot complete while the
    // refusals are checked.
    FakeGrbl fake({.baud = 921600, .stall_after_lines = 3});
    connect_to(fake);
    ASSERT_TRUE(service->run_job(id, {"G1 X1 Y1", "G1 X2 Y2", "G1 X3 Y3", "G1 X4 Y4"}, std::nullopt));
    ASSERT_TRUE(fake.wait_job_lines(3));
    ASSERT_TRUE(service->snapshot(id));  // a status round trip: every line written has arrived
    const auto before = fake.wire_bytes();
    EXPECT_EQ(service->home(id).error().message(),
              "Invalid input: Home refused: a job is running on this machine. Nothing was sent. Use Pause, "
              "Resume or Abort, or let the job finish.");
    // Pausing does not free the machine for motion. The refusal stays and only its wording changes
    // from running to paused.
    ASSERT_TRUE(service->pause_job(id));
    EXPECT_EQ(service->jog(id, 1, 0, 0, 100).error().message(),
              "Invalid input: Jog refused: a job is paused on this machine. Nothing was sent. Use Pause, "
              "Resume or Abort, or let the job finish.");
    ASSERT_TRUE(fake.wait_byte('!'));
    // The comparison includes status queries, so the pause's '!' is the only byte added: both
    // motions were refused without writing anything.
    EXPECT_EQ(fake.wire_bytes(), before + "!");
    // The stalled job would never end by itself, so it is aborted before the controller goes away.
    ASSERT_TRUE(service->abort_job(id));
}

TEST_F(Motion, AHomingLongerThanTheDeadlineReturnsTheMachineHoming) {
    // Homing takes 700 ms against a deadline of 200 ms, so the acknowledgement is sure to come too
    // late.
    FakeGrbl fake({.baud = 921600, .homing_time = std::chrono::milliseconds(700)});
    connect_to(fake);
    {
        // Changed after connecting, so the connect and its query still had the normal deadline.
        // The lock is a temporary held for one statement, which leaves it free for the homing
        // call.
        auto entry = service->registry().lookup(id);
        (*entry)->lock()->reply_deadline = std::chrono::milliseconds(200);
    }
    const auto homing = service->home(id);
    ASSERT_TRUE(homing) << homing.error().message();
    ASSERT_TRUE(homing->status);
    // A missed deadline is no failure here, because the status shows that the machine is homing.
    EXPECT_EQ(homing->status->state, "Home");
    EXPECT_EQ(transport.entries().back().operation, "machine_home machine=acmer-s2 sent=$H");
    EXPECT_EQ(transport.entries().back().result, "OK");
    // The late "ok" answers the homing, not the next command: the jog waits for its own.
    ASSERT_TRUE(testing::wait_until([&] {
        const auto s = service->snapshot(id);
        return s && s->status && s->status->state == "Idle";
    }));
    ASSERT_TRUE(service->jog(id, 1, 0, 0, 100));
    // Only one "$H" and one jog were sent: the late reply led to no repeat.
    EXPECT_EQ(commands(fake), "$H\n$J=G91X1.000F100.000\n");
}

TEST_F(Motion, AHomingThatEndsInTimeAndOneThatDoesNotAnswer) {
    // 50 ms is well inside the deadline, so home() returns after the cycle and the status already
    // reads Idle.
    FakeGrbl quick({.baud = 921600, .homing_time = std::chrono::milliseconds(50)});
    connect_to(quick);
    const auto homed = service->home(id);
    ASSERT_TRUE(homed) << homed.error().message();
    EXPECT_EQ(homed->status->state, "Idle");
    // Frees the machine id for the second controller.
    ASSERT_TRUE(service->disconnect(id));

    // A controller stuck before it takes "$H": no Home state, so the wait's failure stands.
    FakeGrbl stuck({.baud = 921600, .stall_after_lines = 1});
    connect_to(stuck);
    ASSERT_TRUE(service->run_job(id, {"G1 X1 Y1"}, std::nullopt));
    ASSERT_TRUE(stuck.wait_job_lines(1));
    // Completed says the one line was acknowledged; from here on the controller answers no line.
    ASSERT_TRUE(testing::wait_until([&] {
        const auto s = machine_snapshot_by_id(service->registry(), id);
        return s && s->job && s->job->state == JobState::Completed;
    }));
    {
        auto entry = service->registry().lookup(id);
        (*entry)->lock()->reply_deadline = std::chrono::milliseconds(200);
    }
    const auto refused = service->home(id);
    ASSERT_FALSE(refused);
    // The message names the state Run, so the stuck controller still reports its status although
    // it answers no lines. The refusal rests on that report.
    EXPECT_EQ(refused.error().message(),
              "Invalid input: Home refused: the machine reports Run. No motion or laser command was sent. "
              "Clear the alarm, close the door or wake the controller first.");
}

TEST_F(Motion, ASilentControllerAfterTheGuardFailsTheJogAndSendsNothingMore) {
    FakeGrbl fake({.baud = 921600, .silent = true});
    // Connects without connect_to(), whose query needs replies that a silent controller does not
    // give.
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    {
        auto entry = service->registry().lookup(id);
        (*entry)->lock()->reply_deadline = std::chrono::milliseconds(200);
    }
    const auto jogged = service->jog(id, 1, 0, 0, 100);
    ASSERT_FALSE(jogged);
    // The 200 ms is the deadline set above, and the empty brackets mean that no line came in
    // during the wait.
    EXPECT_EQ(jogged.error().message(),
              "the controller sent no acknowledgement (ok/error/ALARM) within 200 ms. Nothing further was "
              "sent to it. Received meanwhile: []");
    EXPECT_EQ(transport.entries().back().result, "ERROR: " + jogged.error().message());
    // Filters the wire here instead of calling commands(), which would cut off six bytes of a "$I"
    // and "$$" that were never sent.
    std::string sent;
    for (const char c : fake.wire_bytes()) {
        if (c != '?') sent += c;
    }
    // The jog line stands alone, so the timeout caused neither a second try nor a reset.
    EXPECT_EQ(sent, "$J=G91X1.000F100.000\n");
}

}  // namespace quorvex::machine::motion_tests
