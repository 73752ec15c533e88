// The status link's session over real pseudo-terminals, on a clock the test moves: the rotation of
// report queries, the silence rule, restarts, capabilities, hostile printers and hang-ups. Steps
// run only once the port is readable, as the poll thread runs them.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "machine/serial.h"
#include "printer3d/service.h"
#include "printer3d/session.h"
#include "test_clock.h"
#include "testing/pty_peer.h"

namespace quorvex::printer3d {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::PtyPeer;
using testing::TestClock;

// Each test opens one session on its own peer and then steps it by hand, so between two steps
// nothing is read, written or timed out.
class SessionTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so TearDown has to set it again or the value "0"
    // would reach the tests that run later.
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }

    // Opens a session on the peer's port at the clock's present.
    void open(PtyPeer& peer) {
        auto link = machine::open_serial_port(peer.path(), 115200);
        // The streamed message is built only when the assertion fails, so error() is read only
        // from a result that holds one.
        ASSERT_TRUE(link) << link.error().message();
        ASSERT_TRUE(peer.wait_flushed());
        // The descriptor is taken before the link moves into the session two lines on; after that
        // move `link` holds nothing to ask.
        fd_ = (*link)->port_fd();
        // Opening already writes M115, before any step, which is why every expected text in these
        // tests begins with it.
        auto session = open_printer3d_session(std::move(*link), peer.path(), clock_.now(), false);
        ASSERT_TRUE(session) << session.error().message();
        session_ = std::move(*session);
    }

    // Steps (at the clock's present) each time the port becomes readable, until `done` holds.
    template <typename Done>
    void step_until(Done done) {
        // At most 2000 turns of up to 100 ms each, so a condition that never comes true fails
        // after about 200 s. Only real time passes in here: the session's clock stands still, so
        // waiting for the peer brings the silence limit no closer.
        for (int i = 0; i < 2000 && !done(); ++i) {
            pollfd p{fd_, POLLIN, 0};
            // Once the session has dropped its link the descriptor is no longer its own and must
            // not be polled. The result of poll is not needed: a hang-up wakes it as data does,
            // and after a timeout the step just finds nothing to read.
            if (session_.link) (void)::poll(&p, 1, 100);
            (void)printer3d_link_step(session_, clock_.now());
        }
        // A failure here leaves only this helper. Tests that run a sender thread therefore ask
        // HasFatalFailure() before they join it.
        ASSERT_TRUE(done());
    }

    // The clock is read at the call, so a test can move it and see the ages grow without a step in
    // between.
    Printer3dLinkSnapshot snapshot() { return printer3d_link_snapshot_at(session_, clock_.now()); }

    TestClock clock_;
    Printer3dSession session_;
    // Borrowed from the session's link, and not closed here. The -1 before open() is a value poll
    // skips.
    int fd_ = -1;
};

// Answers each whole line the host writes from a table; other lines get nothing.
PtyPeer::Options scripted(std::map<std::string, std::string> replies) {
    // With an empty table the peer only records what it receives; such tests speak for the printer
    // through send().
    return quorvex::testing::scripted_lines(std::move(replies));
}

// The slots come one second apart in the order M105, M114, M27. Counted from opening, the steps
// fall at 0, 1, 2 and so on up to 9 s, then 9.999 s and 10 s.
TEST_F(SessionTest, SilentPrinterRotatesQueriesThenIsLostAtTenSeconds) {
    PtyPeer peer(scripted({}));
    open(peer);
    std::string expected = "M115\n";
    // `at` is added to the clock and is not a time since opening: 999 ms followed by 1 ms makes
    // one full second. For an empty `sent` the wait is already met, but a query that arrives late
    // still shows in the next comparison, because the whole text is compared each time.
    const auto step_at = [&](std::chrono::milliseconds at, std::string_view sent) {
        clock_.advance(at);
        (void)printer3d_link_step(session_, clock_.now());
        expected += sent;
        ASSERT_TRUE(peer.wait_received(expected.size()));
        EXPECT_EQ(peer.received(), expected) << "after " << at.count() << " ms";
    };
    step_at(0ms, "M105\n");
    // One millisecond short of the slot nothing may be written.
    step_at(999ms, "");
    step_at(1ms, "M114\n");
    step_at(1000ms, "M27\n");
    step_at(1000ms, "M105\n");
    step_at(1000ms, "M114\n");
    step_at(1000ms, "M115\n");  // five seconds without a firmware answer: asked again
    // M115 took the slot at 5 s, where M27 was due. The rotation is put off by one slot and drops
    // nothing, so M27 follows at 6 s.
    step_at(1000ms, "M27\n");
    step_at(1000ms, "M105\n");
    step_at(1000ms, "M114\n");
    step_at(1000ms, "M27\n");
    step_at(999ms, "");
    EXPECT_EQ(snapshot().state, Printer3dLinkState::CONNECTED);  // 9.999 s
    // No "ok" ever came, so every query still counts: M115 from opening plus the ten written by
    // the steps.
    EXPECT_EQ(session_.awaiting_ok, 11u);
    clock_.advance(1ms);
    (void)printer3d_link_step(session_, clock_.now());
    const auto lost = snapshot();
    EXPECT_EQ(lost.state, Printer3dLinkState::LOST);
    EXPECT_EQ(lost.lost_reason, "the printer sent nothing for 10 s; the port was closed");
    // The last query went out at 9 s, so 10 s is a slot too, yet the step that declares the loss
    // writes nothing.
    EXPECT_EQ(peer.received(), expected);
}

TEST_F(SessionTest, SilenceCountsFromTheLastLine) {
    PtyPeer peer(scripted({}));
    open(peer);
    // Half the limit passes before the printer speaks, which sets the time of opening and the time
    // of the last line apart.
    clock_.advance(5s);
    peer.send("echo:hello\n");
    step_until([&] { return session_.last_line_at.has_value(); });
    // This is 14.999 s after opening but 9.999 s after the line. A count from opening would have
    // lost the link already.
    clock_.advance(9999ms);
    (void)printer3d_link_step(session_, clock_.now());
    EXPECT_EQ(snapshot().state, Printer3dLinkState::CONNECTED);
    clock_.advance(1ms);
    (void)printer3d_link_step(session_, clock_.now());
    EXPECT_EQ(snapshot().state, Printer3dLinkState::LOST);
}

TEST_F(SessionTest, AutomaticReportsLeaveOutM105) {
    PtyPeer peer(scripted({}));
    open(peer);
    peer.send("T:20.5 /0.0 B:21.0 /60.0 @:0 B@:127\n");
    // The report is sent before the first step, and step_until polls before it steps, so the
    // report is read before the first query is chosen.
    step_until([&] { return session_.auto_report_at.has_value(); });
    ASSERT_TRUE(peer.wait_received(10));
    EXPECT_EQ(peer.received(), "M115\nM114\n");  // the first slot's M105 was left out
    for (int i = 0; i < 3; ++i) {
        clock_.advance(1s);
        (void)printer3d_link_step(session_, clock_.now());
    }
    // At 1 s M27 goes out, at 2 s M105 is passed over for M114, and at 3 s it is M27's turn. That
    // makes 10 + 4 + 5 + 4 = 23 bytes with the line ends.
    ASSERT_TRUE(peer.wait_received(23));
    EXPECT_EQ(peer.received(), "M115\nM114\nM27\nM114\nM27\n")
        << "three seconds after the report M105 is back";
    clock_.advance(1s);
    (void)printer3d_link_step(session_, clock_.now());
    ASSERT_TRUE(peer.wait_received(28));
    EXPECT_EQ(peer.received(), "M115\nM114\nM27\nM114\nM27\nM105\n");
    const auto s = snapshot();
    ASSERT_TRUE(s.hotend);
    EXPECT_EQ(s.hotend->actual_c, 20.5);
    EXPECT_EQ(s.bed, (HeaterSnapshot{21.0, 60.0}));
    // The age counts from the report's arrival, four one-second advances ago; writing M105 does
    // not reset it.
    EXPECT_EQ(s.temperature_age_ms, 4000u);
}

TEST_F(SessionTest, RepliesFillTheSnapshot) {
    PtyPeer peer(scripted({
        {"M115",
         "FIRMWARE_NAME:Marlin 2.1 (build) MACHINE_TYPE:Super Racer "
         "EXTRUDER_COUNT:x1\nCap:EEPROM:1\nCap:AUTOREPORT_TEMP:0\nCap:EEPROM:0\nok\n"},
        {"M105", "ok T0:200.5/210 B:60/60\n"},
    }));
    open(peer);
    (void)printer3d_link_step(session_, clock_.now());  // M105
    // The firmware and temperature replies may arrive in separate reads, so both are awaited
    // before the clock moves; the ages below depend on both landing at the same instant.
    step_until([&] { return session_.temperatures.has_value() && session_.firmware.has_value(); });
    clock_.advance(1s);
    (void)printer3d_link_step(session_, clock_.now());  // M114, no answer
    // The answer to M114 comes by hand, one second after the temperatures, so the two ages can be
    // told apart.
    peer.send("X:1.50 Y:-2 Z:0.3 E:bad Count X:1 Y:2 Z:3\nSD printing byte 10/100\nok X:1\n");
    step_until([&] { return session_.sd.has_value(); });
    // No step follows this advance. Temperatures read at 0 s are then 1000 + 2500 = 3500 ms old,
    // and the position read at 1 s is 2500 ms old.
    clock_.advance(2500ms);
    const auto s = snapshot();
    EXPECT_EQ(s.state, Printer3dLinkState::CONNECTED);
    EXPECT_EQ(s.firmware_name, "Marlin 2.1 (build)");
    EXPECT_EQ(s.machine_type, "Super Racer");
    // "x1" is not a number, so the count stays empty while the raw line below keeps the text.
    EXPECT_EQ(s.extruder_count, std::nullopt);
    EXPECT_EQ(s.firmware_raw, "FIRMWARE_NAME:Marlin 2.1 (build) MACHINE_TYPE:Super Racer EXTRUDER_COUNT:x1");
    // EEPROM was reported as 1 and later as 0: the last value wins, and the repeated name moves
    // behind AUTOREPORT_TEMP.
    EXPECT_EQ(s.capabilities,
              (std::vector<CapabilitySnapshot>{{"AUTOREPORT_TEMP", false}, {"EEPROM", false}}));
    EXPECT_EQ(s.hotend, (HeaterSnapshot{200.5, 210.0}));  // T0 stands in when there is no T
    EXPECT_EQ(s.temperature_age_ms, 3500u);               // "ok X:1" left them as they were
    // An unreadable E leaves only that axis empty. The figures after "Count" are not taken for the
    // position, or X would be 1 and not 1.5.
    EXPECT_EQ(s.position,
              (PositionSnapshot{1.5, -2.0, 0.3, std::nullopt, "X:1.50 Y:-2 Z:0.3 E:bad Count X:1 Y:2 Z:3"}));
    EXPECT_EQ(s.position_age_ms, 2500u);
    EXPECT_EQ(s.sd, (SdSnapshot{SdPrintingSnapshot{10, 100, "SD printing byte 10/100"}}));
    EXPECT_EQ(s.last_line_age_ms, 2500u);
    EXPECT_EQ(session_.awaiting_ok, 0u);  // M115, M105, M114 written; "ok X:1" counts as the third "ok"
}

TEST_F(SessionTest, RestartMidSessionAsksForTheFirmwareAgain) {
    PtyPeer peer(scripted({}));
    open(peer);
    (void)printer3d_link_step(session_, clock_.now());  // M105
    peer.send("start\n");
    step_until([&] { return session_.last_error.has_value(); });
    // The next slot would have been M114; the restart puts M115 in its place.
    clock_.advance(1s);
    (void)printer3d_link_step(session_, clock_.now());
    ASSERT_TRUE(peer.wait_received(15));
    EXPECT_EQ(peer.received(), "M115\nM105\nM115\n");
    // The "ok" for M115 and M105 from before the restart will not come any more, so only the M115
    // written after it is counted.
    EXPECT_EQ(session_.awaiting_ok, 1u);
    const auto s = snapshot();
    EXPECT_EQ(s.state, Printer3dLinkState::CONNECTED);
    EXPECT_EQ(s.last_error, "the printer sent `start`: it restarted during this session");
    peer.send("FIRMWARE_NAME:Marlin\nok\n");
    step_until([&] { return session_.firmware.has_value(); });
    EXPECT_EQ(snapshot().firmware_name, "Marlin");
}

TEST_F(SessionTest, HostilePrinterNeverBreaksTheLink) {
    PtyPeer peer(scripted({}));
    open(peer);
    // The length 10 is given because the text holds a zero byte, at which a plain C string would
    // end. After it come a line of 5000 characters and lines that almost look like replies.
    std::string garbage = std::string("\xff\xfe\0\x01 T:\xc3\x28\n", 10) + std::string(5000, 'A') + "\n" +
                          "T256:200\nokay\nCap:NOVALUE\nok X:1\nX:1 T:2\n";
    // Together these lines are about 149 kB.
    for (int i = 0; i < 10000; ++i) garbage += "echo:line " + std::to_string(i) + "\n";
    // The pseudo-terminal holds a few kilobytes: the burst goes out while the session reads.
    std::thread sender([&] {
        peer.send(garbage);
        // The temperatures that follow the late line end must still be read as a line of their
        // own.
        peer.send(std::string(3000, 'B'));  // a line end only later
        peer.send("\nT:25 /0 B:30 /0\n");
    });
    // The values stand in the last line sent, so they appear only when everything before it has
    // been read and got past.
    step_until([&] { return snapshot().hotend == HeaterSnapshot{25.0, 0.0}; });
    if (HasFatalFailure()) peer.hang_up();  // the sender must not wait for a reader that stopped
    // A std::thread must be joined before it is destroyed, and the sender uses `garbage` and
    // `peer`, which live in this test.
    sender.join();
    const auto s = snapshot();
    EXPECT_EQ(s.state, Printer3dLinkState::CONNECTED);
    EXPECT_EQ(s.bed, (HeaterSnapshot{30.0, 0.0}));
    // "Cap:NOVALUE" has no value part and must not leave an entry.
    EXPECT_EQ(s.capabilities.size(), 0u);
}

TEST_F(SessionTest, CapabilityListStaysBounded) {
    PtyPeer peer(scripted({}));
    open(peer);
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += "Cap:NAME_" + std::to_string(i) + ":1\n";
    // By now the list is full. NAME_0 is known and needs no new place, while LAST would need one.
    burst += "Cap:NAME_0:0\nCap:LAST:1\n";
    std::thread sender([&] { peer.send(burst); });
    step_until(
        [&] { return !session_.capabilities.empty() && session_.capabilities.back().name == "NAME_0"; });
    if (HasFatalFailure()) peer.hang_up();
    sender.join();
    const auto s = snapshot();
    // Fatal on a mismatch, because the index 254 below must exist. What remains is NAME_1 to
    // NAME_255 and then NAME_0, 256 entries.
    ASSERT_EQ(s.capabilities.size(), max_capabilities);
    EXPECT_EQ(s.capabilities.front().name, "NAME_1");
    EXPECT_EQ(s.capabilities.back(), (CapabilitySnapshot{"NAME_0", false}));  // a known name still moves
    EXPECT_EQ(s.capabilities[254].name, "NAME_255");  // NAME_256 on and LAST were dropped
}

TEST_F(SessionTest, ErrorsStayAndSilenceAfterThemIsLoss) {
    PtyPeer peer(scripted({}));
    open(peer);
    peer.send("Error:Thermal Runaway, system stopped! Heater_ID: 0\nError:Printer halted. kill() called!\n");
    // The second error replaces the first, and neither closes the link, even though the printer
    // says it has halted.
    step_until([&] { return session_.last_error == "Error:Printer halted. kill() called!"; });
    peer.send("echo:Unknown command: \"M999\"\n");
    // This line begins with "echo:" and still counts as an error, unlike "echo:hello" style
    // chatter.
    step_until([&] { return session_.last_error == "echo:Unknown command: \"M999\""; });
    clock_.advance(10s);
    (void)printer3d_link_step(session_, clock_.now());
    const auto s = snapshot();
    EXPECT_EQ(s.state, Printer3dLinkState::LOST);
    EXPECT_EQ(s.lost_reason, "the printer sent nothing for 10 s; the port was closed");
    // The reason for the loss is kept apart, so the printer's own last words survive it.
    EXPECT_EQ(s.last_error, "echo:Unknown command: \"M999\"");
    clock_.advance(3s);
    // The session is closed, yet the age goes on from the last line: 10 s + 3 s.
    EXPECT_EQ(printer3d_link_snapshot_at(session_, clock_.now()).last_line_age_ms, 13000u);  // still growing
}

TEST_F(SessionTest, HangUpIsLossAtTheNextStep) {
    PtyPeer peer(scripted({}));
    open(peer);
    peer.send("T:20 /0\n");
    step_until([&] { return session_.temperatures.has_value(); });
    peer.hang_up();
    // The clock has not moved since opening, so silence cannot be what ends the link here.
    step_until([&] { return !session_.link; });
    const auto s = snapshot();
    EXPECT_EQ(s.state, Printer3dLinkState::LOST);
    ASSERT_TRUE(s.lost_reason);
    EXPECT_NE(s.lost_reason->find("read failed"), std::string::npos) << *s.lost_reason;
    // The last readings stay in the snapshot after the loss.
    EXPECT_EQ(s.hotend, (HeaterSnapshot{20.0, 0.0}));
}

TEST_F(SessionTest, SenderRefusesAllButTheFiveQueries) {
    PtyPeer peer(scripted({}));
    open(peer);
    // The five bytes of the opening M115 must be in before the received text is compared as a
    // whole.
    ASSERT_TRUE(peer.wait_received(5));
    // The whole text must match: a trailing space, lower case or a second line is enough for
    // refusal, even where the first line alone would be allowed.
    for (const char* query : {"M105 ", "m105", "M420", "M503", "M112", "G28", "M105\nG28"}) {
        const auto sent = send_marlin_status_query(session_, query);
        ASSERT_FALSE(sent) << query;
        EXPECT_EQ(sent.error().kind(), AppError::Kind::InvalidInput);
        EXPECT_EQ(sent.error().payload(),
                  "refused " + machine::quote_command_line(query) +
                      ": the 3D printer status link only sends M115, M105, M114, M27, M119 exactly as "
                      "written; it cannot move, heat or print. Nothing was sent.");
    }
    EXPECT_EQ(send_marlin_status_query(session_, "M112").error().payload().substr(0, 15),
              "refused \"M112\":");
    // M119 may be sent by a caller although the rotation tested above does not ask for it.
    ASSERT_TRUE(send_marlin_status_query(session_, "M119"));
    ASSERT_TRUE(peer.wait_received(10));
    EXPECT_EQ(peer.received(), "M115\nM119\n");  // nothing of the refused texts
    mark_printer3d_link_lost(session_, "first");
    // The first reason stands; a later call must not replace it.
    mark_printer3d_link_lost(session_, "second");
    EXPECT_EQ(session_.lost_reason, "first");
    // M105 is an allowed query, so this refusal comes from the closed link alone.
    EXPECT_EQ(send_marlin_status_query(session_, "M105").error().message(), "the printer link is closed");
}

TEST_F(SessionTest, ServiceLinkLostBySilenceFreesThePort) {
    PtyPeer peer(scripted({}));
    Printer3dService service(clock_);
    auto opened = service.connect(peer.path());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(service.connect(peer.path()).error().message(),
              "Invalid input: a 3D printer is already connected; disconnect it first");
    clock_.advance(10s);
    Printer3dLinkSnapshot s = service.snapshot();
    // The poll thread notices on its next turn, whenever the machine's load lets it run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline runs on the real clock, since the test's clock moves only when someone advances
    // it or sleeps on it.
    while (s.state != Printer3dLinkState::LOST && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
        s = service.snapshot();
    }
    ASSERT_EQ(s.state, Printer3dLinkState::LOST);
    EXPECT_EQ(s.lost_reason, "the printer sent nothing for 10 s; the port was closed");
    // The poll thread has ended and closed its copy of the port: another holder may open it.
    auto other = machine::open_serial_port(peer.path(), 115200);
    // The retries share what is left of the same 30 s.
    while (!other && std::chrono::steady_clock::now() < give_up)
        other = machine::open_serial_port(peer.path(), 115200);
    EXPECT_TRUE(other) << other.error().message();
    // Overwriting the result destroys the link it held, so the test lets go of the port before it
    // disconnects the service.
    other = tl::unexpected(AppError::message("closed"));
    // Disconnecting after a loss also clears the reason and the readings: an entirely empty
    // snapshot comes back.
    EXPECT_EQ(service.disconnect(), Printer3dLinkSnapshot{});
    EXPECT_EQ(service.snapshot(), Printer3dLinkSnapshot{});
}

TEST(Printer3dSnapshot, JsonMembersInOrder) {
    // Empty members are written as null and the empty list as [], so a reader finds the same keys
    // in every state.
    EXPECT_EQ(json::to_text(Printer3dLinkSnapshot{}),
              "{\"state\":\"DISCONNECTED\",\"portPath\":null,\"lostReason\":null,\"firmwareName\":null,"
              "\"machineType\":null,\"extruderCount\":null,\"firmwareRaw\":null,\"capabilities\":[],"
              "\"hotend\":null,\"bed\":null,\"temperatureAgeMs\":null,\"position\":null,\"positionAgeMs\":"
              "null,\"sd\":null,\"sdAgeMs\":null,\"lastLineAgeMs\":null,\"lastError\":null}");
    Printer3dLinkSnapshot s;
    // JSON has no NaN, so the value must come out as null while the target beside it stays a
    // number.
    s.hotend = HeaterSnapshot{std::nan(""), 210.5};
    s.sd = SdNotPrintingSnapshot{"Not SD printing"};
    // A capability without a known value keeps its name and gets a null, which differs from false.
    s.capabilities = {{"EEPROM", std::nullopt}};
    const std::string text = json::to_text(s);
    EXPECT_NE(text.find("\"hotend\":{\"actualC\":null,\"targetC\":210.5}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"sd\":{\"kind\":\"notPrinting\",\"raw\":\"Not SD printing\"}"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"capabilities\":[{\"name\":\"EEPROM\",\"enabled\":null}]"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace quorvex::printer3d
