// Exchanges on a machine entry over real pseudo-terminals: connecting (the banner, nothing sent),
// the fresh status query against the simulated controller as a peer, a late acknowledgement that
// must not answer the next exchange, a silent controller, a flood, and a port that vanishes.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/adapter.h"
#include "machine/grbl.h"
#include "machine/registry.h"
#include "machine/sim.h"
#include "testing/pty_peer.h"

namespace quorvex::machine {
namespace {

using testing::PtyPeer;
using Lines = std::vector<std::string>;

// Each test gets a new fixture, so no state passes between tests through the entry. The machine
// functions change the entry in place, which is why tests check both the returned result and the
// entry's fields afterwards.
class MachineOnPty : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the variable is "0" only while a test runs.
    // GoogleTest calls TearDown even when an ASSERT has left the body early.
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        entry.id = "acmer-s2";
        entry.nickname = "ACMER S2";
        entry.serial_opener = serial_port_opener();
    }
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }

    // ASSERT macros need a void function, so a failed open is recorded with EXPECT and an empty
    // snapshot is returned, after which the test goes on. The error is read only when the check
    // fails.
    MachineSnapshot connect(const PtyPeer& peer) {
        auto opened = open_machine_link(entry, peer.path(), std::nullopt);
        EXPECT_TRUE(opened) << opened.error().message();
        return opened ? *opened : MachineSnapshot{};
    }

    // Outlives the peers, which are locals of the test bodies: a link still open at the end of a
    // test is released after its peer has gone.
    MachineEntry entry;
};

TEST_F(MachineOnPty, ConnectsToTheSimulatorAsPeerAndReadsItsStatus) {
    // The simulator's moves take their time on a clock this test moves.
    std::atomic<std::int64_t> now_ns{0};
    // The clock holds a reference to now_ns, which must therefore be declared before the peer so
    // that it is destroyed after it.
    PtyPeer peer(testing::grbl_simulator_peer(
        [&] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now_ns.load())); }));
    const MachineSnapshot connected = connect(peer);
    EXPECT_EQ(connected.conn_state, ConnState::Connected);
    EXPECT_EQ(connected.link_kind, LinkKind::Serial);
    // The simulator sits at the far end of the terminal, but the entry holds a serial link, and
    // that decides the answer even though the banner is the simulator's own.
    EXPECT_FALSE(connected.is_simulation);
    EXPECT_EQ(connected.port_path, peer.path());
    EXPECT_EQ(entry.banner, std::string(grbl_sim_welcome));
    // Connecting sent nothing: the first byte the controller sees is the status query.
    const auto fresh = refresh_machine_snapshot(entry);
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(peer.received(), "?");
    ASSERT_TRUE(fresh->status);
    EXPECT_EQ(fresh->status->raw, "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>");
    EXPECT_EQ(fresh->status->mpos_mm, (PositionMm{0, 0, 0}));

    const auto moved = send_line_to_machine(entry, "G0 X12.5 Y3");
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, Lines{"ok"});
    // One second in nanoseconds. The "ok" came while the clock stood still, so without this step
    // the status would be taken at the instant the move began.
    now_ns += 1'000'000'000;  // the move has ended
    ASSERT_TRUE(fresh_status_guard(entry, "Jog", "Jog"));
    // The guard asks the controller itself and stores the answer in the entry, so the new position
    // is read from there.
    EXPECT_EQ(entry.status->mpos_mm, (PositionMm{12.5, 3, 0}));

    // The exchange succeeds although the move is refused: the result says that an answer arrived,
    // and apply_grbl_replies turns its lines into the alarm text.
    const auto alarm = send_line_to_machine(entry, "G0 X999");
    ASSERT_TRUE(alarm);
    EXPECT_EQ(apply_grbl_replies(entry, *alarm), grbl_alarm_message(2));
    const auto refused = fresh_status_guard(entry, "Frame", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: Frame refused: the machine reports Alarm. No motion or laser command was sent. "
              "Clear the alarm, close the door or wake the controller first.");

    // Closing clears the status, the error and the path but keeps the kind of the last link.
    const MachineSnapshot closed = close_machine_link(entry);
    EXPECT_EQ(closed.conn_state, ConnState::Disconnected);
    EXPECT_EQ(closed.link_kind, LinkKind::Serial);
    EXPECT_EQ(closed.status, std::nullopt);
    EXPECT_EQ(closed.last_error, std::nullopt);
    EXPECT_EQ(closed.port_path, std::nullopt);
}

TEST_F(MachineOnPty, ALateAcknowledgementDoesNotAnswerTheNextExchange) {
    // The controller answers the first line only after the host gave up on it, then answers
    // the second line with an error of its own.
    PtyPeer peer({.greeting = "Grbl 1.1h ['$' for help]\r\n", .respond = {}, .read = true});
    // Keeps the wait for the missing answer short; the same figure appears in the error text
    // below.
    entry.reply_deadline = std::chrono::milliseconds(100);
    connect(peer);
    EXPECT_EQ(entry.banner, "Grbl 1.1h ['$' for help]");

    const auto first = send_line_to_machine(entry, "G0 X1");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(),
              "the controller sent no acknowledgement (ok/error/ALARM) within 100 ms. Nothing further was "
              "sent to it. Received meanwhile: []");
    // The unanswered line is counted, so that its acknowledgement can be recognised as old if it
    // still arrives.
    EXPECT_EQ(entry.owed_acknowledgements, 1u);

    // Waits for all 6 bytes of the first line, so the "ok" cannot go out before the line it
    // belongs to has arrived.
    ASSERT_TRUE(peer.wait_received(std::string("G0 X1\n").size()));
    peer.send("ok\r\n");  // the first line's, late
    // Writing and waiting are separate calls here because send_line_to_machine does both, leaving
    // no point between them at which to send the second answer.
    ASSERT_TRUE(entry.link->write_line("G0 X2"));
    ASSERT_TRUE(peer.wait_received(std::string("G0 X1\nG0 X2\n").size()));
    peer.send("error:20\r\n");
    // Two answers are now on their way, "ok" and "error:20", with one owed. The "ok" settles the
    // debt and is dropped, and "error:20" is returned. Without the count, the rejected second line
    // would pass as accepted.
    const auto second = await_replies(entry, ReplyWanted::Acknowledgement);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, Lines{"error:20"});
    EXPECT_EQ(entry.owed_acknowledgements, 0u);

    // A soft reset forgets what was owed.
    entry.owed_acknowledgements = 3;
    // 0x18 is GRBL's soft reset, which discards the lines it had queued. Their acknowledgements
    // will not come, and a count left at 3 would swallow the answers to the next three lines.
    ASSERT_TRUE(write_realtime_to_machine(entry, 0x18));
    EXPECT_EQ(entry.owed_acknowledgements, 0u);
}

TEST_F(MachineOnPty, ASilentControllerStaysConnectedAndTheQueryFails) {
    PtyPeer peer({});
    entry.reply_deadline = std::chrono::milliseconds(100);
    const MachineSnapshot connected = connect(peer);
    EXPECT_EQ(connected.conn_state, ConnState::Connected);
    // No greeting leaves the banner absent, not empty, and does not make connecting fail.
    EXPECT_EQ(entry.banner, std::nullopt);
    const auto fresh = refresh_machine_snapshot(entry);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().message(),
              "the controller sent no status report within 100 ms. Nothing further was sent to it. Received "
              "meanwhile: []");
    // A timeout alone does not prove the port is gone, so the link is kept, unlike after a
    // hang-up.
    EXPECT_EQ(entry.conn_state, ConnState::Connected);
    // Plants an old Idle that would permit motion. The guard must not fall back on it when its own
    // query fails, and must erase it.
    entry.status = MachineStatus{"Idle"};
    const auto guard = fresh_status_guard(entry, "Home", std::nullopt);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().message(),
              "Invalid input: Home refused: the controller did not answer a fresh status query, so its state "
              "is unknown (the controller sent no status report within 100 ms. Nothing further was sent to "
              "it. Received meanwhile: []). No motion or laser command was sent.");
    EXPECT_EQ(entry.status, std::nullopt);
}

TEST_F(MachineOnPty, AFloodingControllerIsListedBriefly) {
    PtyPeer peer({.greeting = {}, .respond = [](std::string_view) {
                      std::string flood;
                      for (int i = 0; i < 500; ++i) flood += "[MSG:babble]\r\n";
                      return flood;
                  }});
    // The babble is no status report, so the query runs to its deadline. All 500 lines, 7000
    // bytes, have to arrive within it for the count below to hold.
    entry.reply_deadline = std::chrono::milliseconds(200);
    connect(peer);
    const auto fresh = query_fresh_status(entry);
    ASSERT_FALSE(fresh);
    const std::string& text = fresh.error().message();
    // The first 50 lines are quoted and the other 450 counted. Fifty lines of 12 characters with
    // their separators take about 750 characters, which fits the limit below; all 500 would need
    // some 7500.
    EXPECT_NE(text.find(" | … and 450 more line(s)]"), std::string::npos) << text.substr(0, 200);
    EXPECT_LT(text.size(), 1200u);
}

TEST_F(MachineOnPty, AVanishedPortLeavesTheMachineInError) {
    PtyPeer peer(testing::grbl_simulator_peer());
    connect(peer);
    // Shows that the link worked, so the next failure can only come from the hang-up.
    ASSERT_TRUE(refresh_machine_snapshot(entry));
    peer.hang_up();
    const auto fresh = refresh_machine_snapshot(entry);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(entry.conn_state, ConnState::Error);
    // The dead link is dropped at once, so the later send is refused as not connected instead of
    // writing to it.
    EXPECT_EQ(entry.link, nullptr);
    EXPECT_EQ(entry.last_error, fresh.error().message());
    EXPECT_EQ(entry.port_path, std::nullopt);
    const auto again = send_line_to_machine(entry, "G0 X1");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Invalid input: machine 'acmer-s2' is not connected");
}

TEST_F(MachineOnPty, AFailedOpenLeavesTheMachineInError) {
    struct Case {
        std::optional<std::string> path;
        std::optional<std::uint32_t> baud;
        std::string last_error;
    };
    const Case cases[] = {
        {"/dev/pts/1", 0,
         "Invalid input: baud rate must be greater than zero (GRBL boards are normally 115200)"},
        {"", std::nullopt,
         "Invalid input: no serial port path was given; pick one from list_serial_ports (or connect the "
         "Virtual ACMER instead)"},
    };
    // The entry is reused, so the second case also shows that a new failure replaces the earlier
    // error text.
    for (const Case& c : cases) {
        const auto opened = open_machine_link(entry, c.path, c.baud);
        ASSERT_FALSE(opened);
        EXPECT_EQ(entry.conn_state, ConnState::Error);
        EXPECT_EQ(entry.last_error, c.last_error);
        EXPECT_EQ(entry.link, nullptr);
    }
    // Without an opener, and with an opener whose link says it is a simulation.
    entry.serial_opener.reset();
    auto no_opener = open_machine_link(entry, "/dev/ttyUSB0", std::nullopt);
    ASSERT_FALSE(no_opener);
    EXPECT_EQ(no_opener.error().kind(), AppError::Kind::Unsupported);
    // Returns a simulator link where a serial one was asked for. The link's own declaration must
    // win over the way it was obtained, or simulated answers would pass for real ones.
    entry.serial_opener = [](const std::string&, std::uint32_t) -> Result<std::unique_ptr<MachineLink>> {
        return std::unique_ptr<MachineLink>(std::make_unique<GrblSimLink>());
    };
    auto pretending = open_machine_link(entry, "/dev/ttyUSB0", std::nullopt);
    ASSERT_FALSE(pretending);
    EXPECT_TRUE(pretending.error().message().starts_with(
        "internal error: opening a real serial port produced a link that DECLARES ITSELF A SIMULATION."));
    EXPECT_EQ(entry.conn_state, ConnState::Error);
    // The simulator still connects, and says so.
    const auto simulated = open_machine_link(entry, std::nullopt, 0);
    // An absent path selects the simulator, whereas the empty path above is an error. The baud
    // rate of 0, refused for a serial port, does no harm here.
    ASSERT_TRUE(simulated);
    EXPECT_EQ(simulated->conn_state, ConnState::Connected);
    EXPECT_EQ(simulated->link_kind, LinkKind::Simulator);
    EXPECT_TRUE(simulated->is_simulation);
    // A successful open also wipes the error left by the failures before it.
    EXPECT_EQ(simulated->last_error, std::nullopt);
    EXPECT_EQ(entry.banner, std::string(grbl_sim_welcome));
}

}  // namespace
}  // namespace quorvex::machine
