// Pause, resume, abort and STOP through quorvex-web: on the Virtual ACMER and on a timed GRBL
// controller on a pseudo-terminal with a job streaming, their texts and transport events.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/fake_grbl.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/web_process.h"

namespace quorvex::testing::job_control_commands_tests {

// Each test starts its own server process on a fresh temporary data directory, sends it named
// commands with JSON bodies, and checks both the reply and the entry the command leaves in the
// transport log. Steps within a test build on one another: the machine is connected first, then
// queried where later commands depend on its settings, and a log entry is read before another
// logged command can follow it. The pseudo-terminal test is the one that passes this map to the
// server, and it also inspects the raw bytes that reached the controller.
const std::map<std::string, std::string> hardware_allowed{{"QUORVEX_NO_HARDWARE", "0"},
                                                          {"DROVANELLE_NO_HARDWARE", "0"}};

// The log is ordered oldest first, so the last element belongs to the latest logged command.
// Reading the log adds no entry, which is why two calls in a row can check two fields of the same
// event.
json::Value last_event(const WebProcess& web) {
    return web.ok("list_transport_log", "{}").back();
}

TEST(JobControlCommandsWeb, TheVirtualAcmer) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string body = R"({"machineId":"acmer-s2-virtual"})";
    const std::string stop_text =
        "Invalid input: Nothing is connected, so STOP sent nothing. If a job was running, the link dropped — "
        "do not assume the machine has stopped: cut power at the machine.";
    // STOP is tried before any connection. It must be refused with a warning rather than report
    // success, because a dropped link says nothing about whether the machine has stopped.
    EXPECT_EQ(web.refused("machine_stop", body), stop_text);
    json::Value event = last_event(web);
    // The event names the bytes STOP stands for even though none could be sent here; only the
    // result field tells that it failed.
    EXPECT_EQ(event["operation"],
              "machine_stop machine=acmer-s2-virtual sent=0x21(feed hold),0x18(soft reset)");
    EXPECT_EQ(event["result"], "ERROR: " + stop_text);
    EXPECT_EQ(event["commandClass"], "MAINTENANCE");
    // The length counts the two real-time bytes, 0x21 and 0x18.
    EXPECT_EQ(event["length"], 2);

    web.ok("machine_connect", body);
    // With a connection but no job, the refusal has a different reason: the machine is idle, so
    // there is nothing to hold.
    EXPECT_EQ(
        web.refused("machine_pause_job", body),
        "Invalid input: there is no running job to pause on this machine (it is idle). Nothing was sent.");
    EXPECT_EQ(last_event(web)["operation"], "machine_pause_job machine=acmer-s2-virtual sent=!");
    EXPECT_EQ(last_event(web)["commandClass"], "MOTION");
    EXPECT_EQ(
        web.refused("machine_resume_job", body),
        "Invalid input: there is no paused job to resume on this machine (it is idle). Nothing was sent.");
    EXPECT_EQ(last_event(web)["operation"], "machine_resume_job machine=acmer-s2-virtual sent=~");

    // Unlike pause and resume, abort succeeds on an idle machine. With no job to report, both job
    // and status come back null, so a caller must not read a state from them unchecked.
    const json::Value aborted = web.ok("machine_abort_job", body);
    EXPECT_TRUE(aborted["job"].is_null());
    EXPECT_TRUE(aborted["status"].is_null());
    event = last_event(web);
    EXPECT_EQ(event["operation"], "machine_abort_job machine=acmer-s2-virtual sent=! then 0x18");
    EXPECT_EQ(event["result"], "OK");
    EXPECT_EQ(event["interface"], "SIMULATOR");

    // The same STOP that was refused before the connection now succeeds, and the soft reset leaves
    // the simulated controller Idle with no error.
    const json::Value stopped = web.ok("machine_stop", body);
    EXPECT_EQ(stopped["status"]["state"], "Idle");
    EXPECT_TRUE(stopped["lastError"].is_null());
    EXPECT_EQ(last_event(web)["result"], "OK");
}

TEST(JobControlCommandsWeb, AJobOnAPtyControllerPausedResumedAndStopped) {
    FakeGrbl fake({.baud = 921600, .block_time = std::chrono::microseconds(300)});
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    const std::string body = R"({"machineId":"acmer-s2"})";
    web.ok("machine_connect",
           R"({"machineId":"acmer-s2","portPath":")" + fake.path() + R"(","baud":115200})");
    // Travel limits come from this query, and a job is refused while they are unknown, so it has
    // to precede machine_run_job.
    web.ok("machine_query_info", body);
    std::string gcode = "[";
    // Builds a JSON array of 3000 quoted moves, with a comma before each element except the first.
    // X follows i % 300, so i = 299 gives X299 and i = 300 starts again at X0: the program is
    // long, yet its extent stays small.
    for (int i = 0; i < 3000; ++i)
        gcode += (i ? "," : "") + std::string("\"G1 X") + std::to_string(i % 300) + " Y1 S5\"";
    gcode += "]";
    web.ok("machine_run_job", R"({"machineId":"acmer-s2","gcode":)" + gcode + "}");
    // Pausing makes sense only once lines are really flowing. The assertion ends the test here if
    // the stream never starts, since the later checks would mean nothing.
    ASSERT_TRUE(fake.wait_job_lines(100));

    EXPECT_EQ(web.ok("machine_pause_job", body)["job"]["state"], "PAUSED");
    // The job state above is the server's own record; Hold is the controller's reported state, so
    // this shows that the feed hold took effect on the machine.
    EXPECT_EQ(web.ok("machine_snapshot", body)["status"]["state"], "Hold");
    // A paused job still occupies the machine, so a second program is refused instead of being
    // mixed into the first.
    EXPECT_EQ(web.refused("machine_run_job", R"({"machineId":"acmer-s2","gcode":["G1 X1 Y1"]})"),
              "Invalid input: A job is already running on this machine. Abort it before starting another.");
    EXPECT_EQ(web.ok("machine_resume_job", body)["job"]["state"], "RUNNING");
    // The higher count lets the stream go on after the resume, while 400 of 3000 lines leaves
    // plenty unsent when STOP arrives.
    ASSERT_TRUE(fake.wait_job_lines(400));

    const json::Value stopped = web.ok("machine_stop", body);
    EXPECT_EQ(stopped["job"]["state"], "ABORTED");
    EXPECT_EQ(last_event(web)["interface"], "SERIAL");
    // A snapshot also runs a streaming step while a job is active. Taking one after STOP would
    // expose a job that still had lines to send, as they would show up on the wire after the
    // reset.
    web.ok("machine_snapshot", body);
    const std::string wire = fake.wire_bytes();
    const std::size_t reset = wire.find('\x18');
    ASSERT_NE(reset, std::string::npos);
    // The feed hold must come immediately before the soft reset, with no program byte between the
    // two.
    EXPECT_EQ(wire.substr(reset - 1, 2), "!\x18");
    // After the reset only status queries may follow. The search returns npos when the rest is all
    // '?' or empty, and a single byte of a leftover program line would make it fail.
    EXPECT_EQ(wire.substr(reset + 1).find_first_not_of('?'), std::string::npos);
}

}  // namespace quorvex::testing::job_control_commands_tests

namespace quorvex::testing::job_control_commands_tests {

TEST(JobControlCommandsWeb, HomeAndJogOnTheVirtualAcmer) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string body = R"({"machineId":"acmer-s2-virtual"})";
    // Homing first asks for a fresh status. Without a connection that query fails, and its own
    // error is quoted inside the refusal.
    EXPECT_EQ(web.refused("machine_home", body),
              "Invalid input: Home refused: the controller did not answer a fresh status query, so its state "
              "is unknown (Invalid input: machine 'acmer-s2-virtual' is not connected). No motion or laser "
              "command was sent.");
    web.ok("machine_connect", body);
    const json::Value homed = web.ok("machine_home", body);
    EXPECT_EQ(homed["status"]["state"], "Idle");
    json::Value event = web.ok("list_transport_log", "{}").back();
    EXPECT_EQ(event["operation"], "machine_home machine=acmer-s2-virtual sent=$H");
    EXPECT_EQ(event["commandClass"], "MOTION");
    EXPECT_EQ(event["result"], "OK");

    const json::Value jogged = web.ok(
        "machine_jog", R"({"machineId":"acmer-s2-virtual","dxMm":12.5,"dyMm":0,"dzMm":0,"feedMmMin":600})");
    // The reply can arrive while the head is still moving, so only the presence of a status is
    // checked here, not its position.
    EXPECT_FALSE(jogged["status"].is_null());
    // The simulated controller moves at the jog's feed: the head arrives a moment later.
    EXPECT_TRUE(wait_until([&] {
        // Both conditions are needed: Idle alone could be seen before the move begins, and 12.5 is
        // the whole offset counted from the homed X of 0.
        const json::Value status = web.ok("machine_snapshot", body)["status"];
        return status["state"] == "Idle" && status["mposMm"]["x"] == 12.5;
    }));
    // The jog is still the last entry although snapshots were polled in between, so snapshots
    // leave no event.
    event = web.ok("list_transport_log", "{}").back();
    EXPECT_EQ(event["operation"],
              "machine_jog machine=acmer-s2-virtual dx=12.5mm dy=0mm dz=0mm feed=600mm/min");
    EXPECT_EQ(web.refused("machine_jog",
                          R"({"machineId":"acmer-s2-virtual","dxMm":0,"dyMm":0,"dzMm":0,"feedMmMin":600})"),
              "Invalid input: a jog needs a non-zero offset on at least one axis. Nothing was sent.");
    // Past the travel: the controller refuses the jog; the snapshot carries its text.
    const json::Value far = web.ok(
        "machine_jog", R"({"machineId":"acmer-s2-virtual","dxMm":-50,"dyMm":0,"dzMm":0,"feedMmMin":600})");
    // The head stands at X 12.5, so a jog of -50 would end at -37.5. The command itself succeeds
    // and the controller's refusal is found in lastError.
    EXPECT_EQ(far["lastError"], "GRBL error:15 — Jog target exceeds machine travel. Command ignored.");
}

}  // namespace quorvex::testing::job_control_commands_tests

namespace quorvex::testing::job_control_commands_tests {

TEST(JobControlCommandsWeb, FrameOnTheVirtualAcmer) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    web.ok("machine_connect", R"({"machineId":"acmer-s2-virtual"})");
    web.ok("machine_query_info", R"({"machineId":"acmer-s2-virtual"})");
    // Bounds may be an array or an object, both meaning x, y, width and height. The unknown key
    // "extra" is ignored, and both forms must log the same event.
    for (const std::string bounds :
         {"[10, 20, 30, 40]", R"({"xMm":10,"yMm":20,"wMm":30,"hMm":40,"extra":1})"}) {
        const json::Value framed = web.ok("machine_frame", R"({"machineId":"acmer-s2-virtual","boundsMm":)" +
                                                               bounds + R"(,"feedMmMin":1500})");
        // The frame runs at its feed; it ends back at the first corner.
        EXPECT_TRUE(wait_until([&] {
            const json::Value status =
                web.ok("machine_snapshot", R"({"machineId":"acmer-s2-virtual"})")["status"];
            return status["state"] == "Idle" && status["mposMm"]["x"] == 10.0 &&
                   status["mposMm"]["y"] == 20.0;
        })) << bounds;
        EXPECT_TRUE(framed["lastError"].is_null());
        const json::Value event = web.ok("list_transport_log", "{}").back();
        EXPECT_EQ(event["operation"],
                  "machine_frame machine=acmer-s2-virtual bounds=(10,20) 30x40mm feed=1500mm/min laser=OFF "
                  "(beam dark)");
        EXPECT_EQ(event["commandClass"], "MOTION");
    }
    // Three malformed shapes: an array one value short, an object without hMm, and a string. Only
    // the start of each message is compared, because its ending depends on the shape.
    for (const std::string bounds : {"[10, 20, 30]", R"({"xMm":10,"yMm":20,"wMm":30})", "\"wide\""}) {
        const std::string text =
            web.refused("machine_frame",
                        R"({"machineId":"acmer-s2-virtual","boundsMm":)" + bounds + R"(,"feedMmMin":1500})");
        EXPECT_EQ(text.rfind("invalid args `boundsMm` for command `machine_frame`: ", 0), 0u) << text;
    }
    // The cap is a tenth of the controller's $30: 1000 gives S100, so S150 is refused before
    // anything is sent.
    EXPECT_EQ(
        web.refused(
            "machine_frame",
            R"({"machineId":"acmer-s2-virtual","boundsMm":[0,0,10,10],"feedMmMin":600,"laserPowerS":150})"),
        "Invalid input: framing power S150 exceeds the framing cap S100 (10% of this controller's own $30 = "
        "1000). Nothing was sent and the laser was not enabled. Framing is a positioning aid: run a job to "
        "cut or engrave.");
    // S100 equals the cap and is accepted, so the limit is inclusive. A frame with the beam on is
    // logged as HIGH_RISK, where the dark one was MOTION.
    web.ok("machine_frame",
           R"({"machineId":"acmer-s2-virtual","boundsMm":[0,0,10,10],"feedMmMin":600,"laserPowerS":100})");
    EXPECT_EQ(web.ok("list_transport_log", "{}").back()["commandClass"], "HIGH_RISK");
}

}  // namespace quorvex::testing::job_control_commands_tests

namespace quorvex::testing::job_control_commands_tests {

TEST(JobControlCommandsWeb, TheConsoleOnTheVirtualAcmer) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    web.ok("machine_connect", R"({"machineId":"acmer-s2-virtual"})");
    const json::Value replies =
        web.ok("machine_send_console", R"({"machineId":"acmer-s2-virtual","line":"$I"})");
    ASSERT_TRUE(replies.is_array());
    EXPECT_EQ(replies.back(), "ok");
    json::Value event = web.ok("list_transport_log", "{}").back();
    EXPECT_EQ(event["operation"],
              "machine_send_console machine=acmer-s2-virtual allowMotion=false line=\"$I\"");
    EXPECT_EQ(event["direction"], "OUT");
    EXPECT_EQ(event["length"], 3);
    EXPECT_EQ(event["commandClass"], "READ_ONLY");
    // A null allowMotion passes argument reading like an omitted one; the refusal concerns the
    // laser, not the arguments.
    EXPECT_EQ(web.refused("machine_send_console",
                          R"({"machineId":"acmer-s2-virtual","line":"M3 S100","allowMotion":null})")
                  .rfind("Invalid input: REFUSED (LASER POWER): M3/M4 turn the laser ON", 0),
              0u);
    event = web.ok("list_transport_log", "{}").back();
    // Nothing went out, hence NONE, yet the class still reflects what the line would have done.
    EXPECT_EQ(event["direction"], "NONE");
    EXPECT_EQ(event["commandClass"], "HIGH_RISK");
    // A real-time byte is not a line, and GRBL answers it with no "ok", so the list of replies is
    // empty.
    EXPECT_TRUE(web.ok("machine_send_console", R"({"machineId":"acmer-s2-virtual","line":"!"})").empty());
}

}  // namespace quorvex::testing::job_control_commands_tests
