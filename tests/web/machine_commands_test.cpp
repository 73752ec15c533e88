// The machine commands through quorvex-web: the Virtual ACMER, a GRBL controller on a
// pseudo-terminal (the simulated controller as the peer), the hardware switch, refused ids, a
// silent controller and a port that vanishes.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::machine_commands_tests {
namespace {

// Starts a quorvex-web process on its own temporary directory in each test, sends it machine
// commands with JSON bodies, and compares replies, refusals and transport-log entries with exact
// texts. Replies go through ok() and refusals through refused(). A test that needs a serial port
// passes this map to the process; the others leave the switch on and expect either the simulator
// or a refusal. Where a pseudo-terminal peer plays the controller, its path goes into the connect
// body, and the peer shows which bytes arrived. State lives in the process, so the order of calls
// within a test matters: connect, poll, then disconnect or failure.
const std::map<std::string, std::string> hardware_allowed{{"QUORVEX_NO_HARDWARE", "0"},
                                                          {"DROVANELLE_NO_HARDWARE", "0"}};

// The whole text is compared twice, once as the reply and once after "REFUSED: " in the log, so
// one constant keeps both checks in step.
const std::string switch_text =
    "Unsupported: serial access to the controller is disabled by the QUORVEX_NO_HARDWARE environment "
    "variable (or its pre-Quorvex compatibility alias). Nothing was opened and nothing was sent. Unset it to "
    "allow this app to talk to the machine; the Virtual ACMER remains available either way.";

// The id and port are spliced in without JSON escaping, so callers must pass text with no quotes
// or backslashes.
std::string connect_body(const std::string& id, const std::string& port) {
    return R"({"machineId":")" + id + R"(","portPath":")" + port + R"(","baud":115200})";
}

TEST(MachineCommandsWeb, TheVirtualAcmerConnectsReportsAndDisconnects) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());  // the switch is on: the simulator still connects
    ASSERT_TRUE(web.started());
    // A snapshot of a machine that has no link still succeeds; its status is null because no
    // report has been read.
    const json::Value idle = web.ok("machine_snapshot", R"({"machineId":"acmer-s2-virtual"})");
    EXPECT_EQ(idle["connState"], "DISCONNECTED");
    EXPECT_TRUE(idle["status"].is_null());

    // A null baud is accepted here and shows up in the log below as "(profile default)"; the
    // absent portPath is logged as "(none — simulator)".
    const json::Value connected =
        web.ok("machine_connect", R"({"machineId":"acmer-s2-virtual","baud":null})");
    EXPECT_EQ(connected["connState"], "CONNECTED");
    EXPECT_EQ(connected["linkKind"], "SIMULATOR");
    EXPECT_EQ(connected["isSimulation"], true);
    EXPECT_TRUE(connected["portPath"].is_null());
    EXPECT_EQ(connected["nickname"], "Virtual ACMER S2 (GRBL Simulator)");
    EXPECT_EQ(connected["category"], "LASER_ENGRAVE");

    // On a connected machine the snapshot carries a status report, both as the raw line and as
    // parsed fields such as mposMm.
    const json::Value polled = web.ok("machine_snapshot", R"({"machineId":"acmer-s2-virtual"})");
    EXPECT_EQ(polled["status"]["raw"], "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>");
    EXPECT_EQ(polled["status"]["mposMm"]["x"], 0.0);

    // After the disconnect linkKind still names the last kind of link, while isSimulation drops to
    // false and the status is cleared. Code that wants to know whether a simulation is running now
    // must not read linkKind for it.
    const json::Value closed = web.ok("machine_disconnect", R"({"machineId":"acmer-s2-virtual"})");
    EXPECT_EQ(closed["connState"], "DISCONNECTED");
    EXPECT_EQ(closed["linkKind"], "SIMULATOR");
    EXPECT_EQ(closed["isSimulation"], false);
    EXPECT_TRUE(closed["status"].is_null());

    const json::Value log = web.ok("list_transport_log", "{}");
    ASSERT_TRUE(log.is_array());
    // The checks below index from the end, and size() - 2 on a shorter log would wrap round to a
    // huge index. The last two entries are the connect and the disconnect, although a snapshot ran
    // between them: polling adds no entry.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2]["operation"],
              "machine_connect machine=acmer-s2-virtual port=(none — simulator) baud=(profile default)");
    EXPECT_EQ(log[log.size() - 2]["interface"], "SIMULATOR");
    EXPECT_EQ(log[log.size() - 2]["result"], "OK");
    EXPECT_EQ(log.back()["operation"], "machine_disconnect machine=acmer-s2-virtual");
}

TEST(MachineCommandsWeb, TheSwitchRefusesAPortBeforeTheLookup) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    // One id is registered and the other is not, yet both must get the switch text. If the lookup
    // ran first, "no-such-machine" would answer "Not found" instead.
    for (const std::string id : {"acmer-s2", "no-such-machine"}) {
        EXPECT_EQ(web.refused("machine_connect", connect_body(id, "/dev/ttyUSB0")), switch_text) << id;
        const json::Value log = web.ok("list_transport_log", "{}");
        ASSERT_TRUE(log.is_array() && log.size() > 0);
        EXPECT_EQ(log.back()["result"], "REFUSED: " + switch_text);
        EXPECT_EQ(log.back()["interface"], "UNKNOWN");
        EXPECT_EQ(log.back()["printerState"], "UNKNOWN");
    }
    // A refusal by the switch leaves the machine DISCONNECTED, unlike a failure in the opener,
    // which leaves it in ERROR.
    EXPECT_EQ(web.ok("machine_snapshot", R"({"machineId":"acmer-s2"})")["connState"], "DISCONNECTED");
}

TEST(MachineCommandsWeb, RefusedIds) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    // The two lengths sit on either side of the limit: 129 is refused for its length, while 128
    // passes that check and is refused only by the lookup.
    const std::string long_id(129, 'a');
    const std::string edge_id(128, 'a');
    // Three spaces count as an empty id, but a leading space on a real id is not trimmed away: "
    // acmer-s2" is looked up as written and not found.
    const std::map<std::string, std::string> refusals{
        {"   ", "Invalid input: no machine was named — machineId is empty. Nothing was sent."},
        {long_id,
         "Invalid input: machineId is 129 characters, over the 128-character limit. Nothing was sent."},
        {edge_id,
         "Not found: unknown machine '" + edge_id + "'. Registered machines: [acmer-s2-virtual, acmer-s2]"},
        {" acmer-s2",
         "Not found: unknown machine ' acmer-s2'. Registered machines: [acmer-s2-virtual, acmer-s2]"},
    };
    for (const auto& [id, text] : refusals) {
        // The three commands must give the same refusal for the same id, so a change to the id
        // checks has to hold for each of them.
        for (const char* command : {"machine_connect", "machine_disconnect", "machine_snapshot"}) {
            EXPECT_EQ(web.refused(command, R"({"machineId":")" + id + R"("})"), text) << command << " " << id;
        }
    }
    // Hardware access is allowed in this test, so this refusal comes from the rule that the
    // simulator takes no port and not from the switch.
    EXPECT_EQ(web.refused("machine_connect", connect_body("acmer-s2-virtual", "/dev/ttyUSB0")),
              "Invalid input: 'Virtual ACMER S2 (GRBL Simulator)' is the Virtual ACMER: it is a simulator "
              "and has no serial port, so it cannot be connected to '/dev/ttyUSB0'. Nothing was opened. "
              "Connect it with no port path, or choose a real machine.");
    // A baud rate of 0 reaches the opener, and the machine reads ERROR.
    EXPECT_EQ(
        web.refused("machine_connect", R"({"machineId":"acmer-s2","portPath":"/dev/ttyUSB0","baud":0})"),
        "Invalid input: baud rate must be greater than zero (GRBL boards are normally 115200)");
    // The snapshot succeeds although the connect failed: it reports the stored error with the same
    // text the connect was refused with.
    const json::Value failed = web.ok("machine_snapshot", R"({"machineId":"acmer-s2"})");
    EXPECT_EQ(failed["connState"], "ERROR");
    EXPECT_EQ(failed["lastError"],
              "Invalid input: baud rate must be greater than zero (GRBL boards are normally 115200)");
}

TEST(MachineCommandsWeb, AControllerOnASerialPort) {
    // Locals are destroyed in reverse order, so declaring the peer first keeps the pseudo-terminal
    // alive until the web process object is gone.
    PtyPeer peer(grbl_simulator_peer());
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    const json::Value connected = web.ok("machine_connect", connect_body("acmer-s2", peer.path()));
    EXPECT_EQ(connected["connState"], "CONNECTED");
    EXPECT_EQ(connected["linkKind"], "SERIAL");
    EXPECT_EQ(connected["isSimulation"], false);
    EXPECT_EQ(connected["portPath"], peer.path());
    EXPECT_EQ(peer.received(), "");  // connecting sends nothing

    const json::Value polled = web.ok("machine_snapshot", R"({"machineId":"acmer-s2"})");
    // One snapshot costs one status query. In GRBL "?" is a real-time character, acted on without
    // a line end, so no newline is expected.
    EXPECT_EQ(peer.received(), "?");
    EXPECT_EQ(polled["status"]["state"], "Idle");
    const json::Value log = web.ok("list_transport_log", "{}");
    // The last entry is still the connect, since the snapshot in between is not logged.
    EXPECT_EQ(log.back()["interface"], "SERIAL");
    EXPECT_EQ(log.back()["operation"],
              "machine_connect machine=acmer-s2 port=" + peer.path() + " baud=115200");

    // The port is held: a second connect of the same machine drops the first link before opening.
    EXPECT_EQ(web.ok("machine_connect", connect_body("acmer-s2", peer.path()))["connState"], "CONNECTED");
    // The disconnect clears portPath but keeps SERIAL as the link kind, as with the simulator.
    const json::Value closed = web.ok("machine_disconnect", R"({"machineId":"acmer-s2"})");
    EXPECT_EQ(closed["connState"], "DISCONNECTED");
    EXPECT_EQ(closed["linkKind"], "SERIAL");
    EXPECT_TRUE(closed["portPath"].is_null());
}

TEST(MachineCommandsWeb, ASilentControllerFailsThePoll) {
    // With an empty script the peer holds the port open and answers nothing. The connect still
    // succeeds because it does not wait for a greeting, so the silence shows only at the first
    // poll.
    PtyPeer peer({});
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    EXPECT_EQ(web.ok("machine_connect", connect_body("acmer-s2", peer.path()))["connState"], "CONNECTED");
    EXPECT_EQ(web.refused("machine_snapshot", R"({"machineId":"acmer-s2"})"),
              "the controller sent no status report within 2000 ms. Nothing further was sent to it. Received "
              "meanwhile: []");
}

TEST(MachineCommandsWeb, APortThatVanishesLeavesTheMachineInError) {
    PtyPeer peer(grbl_simulator_peer());
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    web.ok("machine_connect", connect_body("acmer-s2", peer.path()));
    // A good poll before the hang-up shows that the link worked, so the next failure can be put
    // down to the vanished port.
    web.ok("machine_snapshot", R"({"machineId":"acmer-s2"})");
    peer.hang_up();
    // Only the start of the message is pinned, with the port and baud rate; the rest is left open.
    // The full text is kept to compare with lastError.
    const std::string failure = web.refused("machine_snapshot", R"({"machineId":"acmer-s2"})");
    EXPECT_TRUE(failure.starts_with("serial port " + peer.path() + " at 115200 baud: ")) << failure;
    // The failed poll has dropped the link, so this second snapshot succeeds and returns the
    // stored error with no port path, where the one before it was refused.
    const json::Value after = web.ok("machine_snapshot", R"({"machineId":"acmer-s2"})");
    EXPECT_EQ(after["connState"], "ERROR");
    EXPECT_EQ(after["lastError"], failure);
    EXPECT_TRUE(after["portPath"].is_null());
}

}  // namespace
}  // namespace quorvex::testing::machine_commands_tests
