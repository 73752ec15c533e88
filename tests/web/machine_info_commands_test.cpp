// The serial port listing, the GRBL presets, the controller query and the capability report
// through quorvex-web.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::machine_info_commands_tests {
namespace {

// Asks a quorvex-web process for its serial ports, GRBL presets, controller details and capability
// report, and checks what the port listing and controller queries leave in the transport log. The
// first two tests keep the hardware switch on, because listing opens no port and the simulator has
// none. A query needs a connected machine, so each successful one follows a connect in the same
// process. The last test allows hardware and lets a pseudo-terminal peer answer, which also shows
// the exact bytes sent.
TEST(MachineInfoCommandsWeb, ListsPortsWithTheSwitchOnAndLogsTheCount) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());  // the hardware switch is on: listing opens nothing
    ASSERT_TRUE(web.started());
    const json::Value ports = web.ok("list_serial_ports", "{}");
    ASSERT_TRUE(ports.is_array());
    const json::Value log = web.ok("list_transport_log", "{}");
    ASSERT_TRUE(log.is_array() && log.size() > 0);
    EXPECT_EQ(log.back()["operation"], "list_serial_ports");
    // The number of ports depends on the host, so the expected text is built from the reply
    // itself; a host without ports must log "OK: 0 port(s)".
    EXPECT_EQ(log.back()["result"], "OK: " + std::to_string(ports.size()) + " port(s)");
    EXPECT_EQ(log.back()["interface"], "UNKNOWN");
    EXPECT_EQ(log.back()["commandClass"], "READ_ONLY");

    const json::Value presets = web.ok("list_grbl_presets", "{}");
    ASSERT_TRUE(presets.is_array());
    // The checks below rely on this count and on a fixed order: with seven presets the last index
    // is 6. Adding or moving a preset means changing both.
    ASSERT_EQ(presets.size(), 7u);
    EXPECT_EQ(presets[0]["id"], "grbl-generic");
    EXPECT_EQ(presets[0]["vendor"], "");
    EXPECT_EQ(presets[6]["id"], "grbl-twotrees");
    EXPECT_EQ(presets[3]["candidateBaud"], 115200.0);
    // Figures a preset does not know are null and not zero, while the generic preset's missing
    // vendor is an empty string.
    EXPECT_TRUE(presets[3]["workAreaMm"].is_null());
    EXPECT_TRUE(presets[3]["maxLaserPowerW"].is_null());
}

TEST(MachineInfoCommandsWeb, QueriesTheVirtualAcmerAndReportsWhatItEstablished) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    // The id is registered but has no link, so the refusal is "not connected" and not "unknown
    // machine".
    EXPECT_EQ(web.refused("machine_query_info", R"({"machineId":"acmer-s2-virtual"})"),
              "Invalid input: machine 'acmer-s2-virtual' is not connected");
    // Leaving baud and portPath out altogether is enough to connect the simulator.
    web.ok("machine_connect", R"({"machineId":"acmer-s2-virtual"})");
    const json::Value queried = web.ok("machine_query_info", R"({"machineId":"acmer-s2-virtual"})");
    EXPECT_EQ(queried["firmware"], "1.1-SIMULATOR:VRAX Virtual ACMER S2 — SIMULATION, NOT REAL HARDWARE");
    EXPECT_EQ(queried["workAreaMm"]["w"], 300.0);
    EXPECT_EQ(queried["workAreaMm"]["h"], 300.0);
    EXPECT_EQ(queried["status"]["state"], "Idle");
    EXPECT_TRUE(queried["lastError"].is_null());
    const json::Value log = web.ok("list_transport_log", "{}");
    // One entry covers the whole exchange and lists what was sent in order: "$I" for build
    // information, "$$" for settings, "?" for status.
    EXPECT_EQ(log.back()["operation"], "machine_query_info machine=acmer-s2-virtual sent=$I,$$,?");
    EXPECT_EQ(log.back()["direction"], "OUT");
    EXPECT_EQ(log.back()["result"], "OK");
    EXPECT_EQ(log.back()["interface"], "SIMULATOR");
    // The state read from the controller is carried into the log entry; the port listing, which
    // talks to no controller, logs UNKNOWN elsewhere.
    EXPECT_EQ(log.back()["printerState"], "Idle");

    // Four ways to give the preset: a known id, an unknown id, null, and no key. The last three
    // must give the same report with a null declaredPreset, so an unknown preset is not an error.
    for (const std::string body :
         {R"({"machineId":"acmer-s2-virtual","presetId":"grbl-ortur"})",
          R"({"machineId":"acmer-s2-virtual","presetId":"nobody"})",
          R"({"machineId":"acmer-s2-virtual","presetId":null})", R"({"machineId":"acmer-s2-virtual"})"}) {
        SCOPED_TRACE(body);
        const json::Value report = web.ok("machine_capability_report", body);
        EXPECT_EQ(report["isSimulation"], true);
        // This stops the test before entry 14, the last of the 15, is read from a shorter list.
        ASSERT_EQ(report["entries"].size(), 15u);
        EXPECT_EQ(report["entries"][0]["function"], "Controller identification ($I)");
        EXPECT_EQ(report["entries"][0]["status"], "EMULATED");
        EXPECT_EQ(report["entries"][14]["status"], "UNSUPPORTED");
        if (body.find("grbl-ortur") != std::string::npos) {
            // Declaring a preset only names it in the report; the text says outright that no
            // reported value came from it.
            EXPECT_EQ(report["declaredPreset"],
                      "Ortur (GRBL) (operator's declaration — this preset supplied NO value in this report)");
        } else {
            EXPECT_TRUE(report["declaredPreset"].is_null());
        }
    }
    EXPECT_EQ(web.refused("machine_capability_report", R"({"machineId":"  "})"),
              "Invalid input: no machine was named — machineId is empty. Nothing was sent.");
    EXPECT_EQ(web.refused("machine_capability_report", R"({"machineId":"x"})"),
              "Not found: unknown machine 'x'. Registered machines: [acmer-s2-virtual, acmer-s2]");
}

TEST(MachineInfoCommandsWeb, QueriesAControllerOnASerialPort) {
    PtyPeer peer(grbl_simulator_peer());
    TempDir data;
    // Both names of the switch are set to "0", because the older one is honoured as an alias and
    // could otherwise keep the ports closed.
    WebProcess web(QUORVEX_WEB_BIN, data.path(),
                   {{"QUORVEX_NO_HARDWARE", "0"}, {"DROVANELLE_NO_HARDWARE", "0"}});
    ASSERT_TRUE(web.started());
    web.ok("machine_connect", R"({"machineId":"acmer-s2","portPath":")" + peer.path() + R"("})");
    const json::Value queried = web.ok("machine_query_info", R"({"machineId":"acmer-s2"})");
    // The connect sent nothing, so this is the complete traffic. The two "$" commands are lines
    // and end in a newline; "?" is a real-time character and has none.
    EXPECT_EQ(peer.received(), "$I\n$$\n?");
    EXPECT_EQ(queried["linkKind"], "SERIAL");
    EXPECT_EQ(queried["workAreaMm"]["w"], 300.0);
    const json::Value log = web.ok("list_transport_log", "{}");
    EXPECT_EQ(log.back()["interface"], "SERIAL");
}

}  // namespace
}  // namespace quorvex::testing::machine_info_commands_tests
