// Supervised control through quorvex-web: the Virtual Super Racer in simulation, and a supervised
// test of the simulator served on a pseudo-terminal by marlin-pty-peer, with its local log.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/paths.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::printer3d_control_commands_tests {
namespace {

// Handed to the web process by the tests that use a pseudo-terminal as the printer's port. The
// tests that leave it out stay in simulation, read G-code files, or expect serial access to be
// refused.
const std::map<std::string, std::string> hardware_allowed{{"QUORVEX_NO_HARDWARE", "0"},
                                                          {"DROVANELLE_NO_HARDWARE", "0"}};

// The action goes in as raw JSON, so callers pass a complete object: {"kind":"stop"} becomes
// {"action":{"kind":"stop"}}.
std::string act_body(const std::string& action) {
    return R"({"action":)" + action + "}";
}

// marlin-pty-peer in a child process; its slave path from its first line.
class MarlinPeerProcess {
public:
    // Blocks until the child has printed one line or closed its output, so path() is final once
    // construction ends. The path stays empty when the pipe, the fork or the exec fails, or when
    // the line lacks the expected prefix, which is why tests assert on it before use.
    MarlinPeerProcess() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // In the child, standard output becomes the pipe's write end, and both original
        // descriptors are closed so the new program keeps just descriptor 1. If exec fails, _exit
        // ends the child without running the exit handlers it copied from the test process.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(MARLIN_PTY_PEER_BIN, MARLIN_PTY_PEER_BIN, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's own write end is closed by now. Otherwise a child that died before printing
        // a newline would leave the read below waiting for an end-of-file that cannot come.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // The prefix is four characters long, so "PTY /dev/pts/5" gives "/dev/pts/5".
        if (line.starts_with("PTY ")) path_ = line.substr(4);
    }
    // The check on pid_ matters: kill with -1 would signal all processes the user may signal.
    // After the kill, waitpid reaps the child so that no zombie is left behind.
    ~MarlinPeerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& path() const { return path_; }

private:
    // Stays -1 when the pipe could not be made, and becomes -1 when fork fails; the destructor
    // then does nothing.
    pid_t pid_ = -1;
    std::string path_;
};

// Polls the session snapshot until `done` accepts it or the limit passes. The last snapshot is
// returned in both cases and a timeout is not reported, so a caller that depends on the outcome
// must check the returned value.
json::Value control_until(const WebProcess& web, const std::function<bool(const json::Value&)>& done,
                          std::chrono::seconds limit = std::chrono::seconds(30)) {
    // A steady clock keeps the limit right if the system time is changed. The deadline is looked
    // at between calls, so a slow call can overrun it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json::Value s = web.ok("printer3d_control_snapshot", "{}");
    while (!done(s) && std::chrono::steady_clock::now() < deadline)
        s = web.ok("printer3d_control_snapshot", "{}");
    return s;
}

// Returns the action of each complete log line, in file order. A line that is not valid JSON
// becomes "?", so it shows up as a mismatch instead of disappearing. Text after the last newline
// is not counted.
std::vector<std::string> logged_actions(const std::filesystem::path& data) {
    std::vector<std::string> actions;
    const auto path = data / std::string(platform::bundle_identifier) / "printer3d-supervised-log.jsonl";
    std::string text = read_file(path);
    // Each round takes the first line and erases it with its newline: for "A\nB\n", end is 1 and
    // two characters go, leaving "B\n".
    for (std::size_t end; (end = text.find('\n')) != std::string::npos;) {
        auto record = json::parse(text.substr(0, end));
        actions.push_back(record ? (*record)["action"].get<std::string>() : "?");
        text.erase(0, end + 1);
    }
    return actions;
}

// One session is taken from before it opens to after it closes, and each step relies on the state
// left by the one before, so the order of the calls is part of the test.
TEST(Printer3dControlWeb, TheVirtualSuperRacerInSimulation) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());  // the simulator needs no hardware access
    ASSERT_TRUE(web.started());
    // Without a session a snapshot is a plain null, while an action is an error.
    EXPECT_EQ(web.ipc("printer3d_control_snapshot", "{}").body, "null");
    EXPECT_EQ(web.refused("printer3d_control_act", act_body(R"({"kind":"stop"})")),
              "Invalid input: no printer control session is open");

    // The request asks for a supervised session, yet the reported mode is SIMULATION: the
    // simulator target decides the mode. No log path is given in this mode.
    const json::Value opened =
        web.ok("printer3d_control_connect", R"({"target":"__virtual_super_racer__","supervised":true})");
    EXPECT_EQ(opened["mode"], "SIMULATION");
    EXPECT_EQ(opened["status"]["state"], "CONNECTED");
    EXPECT_EQ(opened["status"]["portPath"], "SIMULATION");
    EXPECT_TRUE(opened["logPath"].is_null());
    EXPECT_TRUE(opened["emergencyStopSent"].is_null());
    // An open session is not replaced by a second connect, even for the same target.
    EXPECT_EQ(web.refused("printer3d_control_connect",
                          R"({"target":"__virtual_super_racer__","supervised":false})"),
              "Invalid input: a printer control session is already open; disconnect it first");

    // The action's own reply still has no files. The listing arrives later and is seen through
    // snapshots, hence the polling.
    EXPECT_TRUE(web.ok("printer3d_control_act", act_body(R"({"kind":"listSd"})"))["sdFiles"].is_null());
    const json::Value listed =
        control_until(web, [](const json::Value& v) { return !v["sdFiles"].is_null(); });
    // Parsed values are compared, so spacing in the reply does not matter, but longName has to be
    // present as null.
    EXPECT_EQ(listed["sdFiles"], json::parse(R"([{"name":"CUBE~1.GCO","sizeBytes":4000,"longName":null},)"
                                             R"({"name":"BENCHY~1.GCO","sizeBytes":120000,"longName":null}])")
                                     .value());
    // This request and the next differ in `confirmed` alone, so that flag decides between the
    // refusal and the start.
    EXPECT_EQ(web.refused("printer3d_control_act",
                          act_body(R"({"kind":"startSd","file":"CUBE~1.GCO","confirmed":false})")),
              "Invalid input: refused: this will heat and move the printer and was not confirmed. Nothing "
              "was sent.");
    const json::Value started = web.ok(
        "printer3d_control_act", act_body(R"({"kind":"startSd","file":"CUBE~1.GCO","confirmed":true})"));
    EXPECT_EQ(started["job"]["state"], "STARTING");
    EXPECT_EQ(started["job"]["name"], "CUBE~1.GCO");
    const json::Value done =
        control_until(web, [](const json::Value& v) { return v["job"]["state"] == "DONE"; });
    EXPECT_EQ(done["job"]["message"], "The printer reported Done printing file.");
    // The job is done, but the session is a simulation, so the mark is refused. The
    // pseudo-terminal test sends the same action after a finished job and it is accepted.
    EXPECT_EQ(web.refused("printer3d_control_act", act_body(R"({"kind":"markSupervisedSuccess"})")),
              "Invalid input: only a finished job in a supervised test can be marked as succeeded");
    // Action kinds are case-sensitive: "Stop" fails while the arguments are decoded. rfind with
    // position 0 returns 0 exactly when the text starts with the prefix, which leaves the rest of
    // the message open.
    EXPECT_EQ(web.refused("printer3d_control_act", act_body(R"({"kind":"Stop"})"))
                  .rfind("invalid args `action` for command `printer3d_control_act`", 0),
              0u);

    // The stop comes after the job checks because it halts the session for good: the heatersOff
    // that follows is refused until a reconnect. emergencyStopSent, null at the start, is now
    // true.
    const json::Value stopped = web.ok("printer3d_control_act", act_body(R"({"kind":"stop"})"));
    EXPECT_EQ(stopped["emergencyStopped"], true);
    EXPECT_EQ(stopped["emergencyStopSent"], true);
    EXPECT_EQ(
        web.refused("printer3d_control_act", act_body(R"({"kind":"heatersOff"})")),
        "Invalid input: M112 was sent: the printer is halted. Reset or power-cycle it, then reconnect.");
    // A number is not taken as a boolean, and this refusal leaves the session open for the next
    // call. Null is accepted for `force`, and disconnecting again with no session open still
    // answers null.
    EXPECT_EQ(web.refused("printer3d_control_disconnect", R"({"force":1})")
                  .rfind("invalid args `force` for command `printer3d_control_disconnect`", 0),
              0u);
    EXPECT_EQ(web.ipc("printer3d_control_disconnect", R"({"force":null})").body, "null");
    EXPECT_EQ(web.ipc("printer3d_control_snapshot", "{}").body, "null");
    EXPECT_EQ(web.ipc("printer3d_control_disconnect", "{}").body, "null");
    // Agrees with the null logPath above: a simulated session leaves no supervised log on disk.
    EXPECT_FALSE(std::filesystem::exists(data.path() / std::string(platform::bundle_identifier) /
                                         "printer3d-supervised-log.jsonl"));
}

// The peer is declared before the web process. Locals are destroyed in reverse order, so the
// pseudo-terminal outlives the object that uses it.
TEST(Printer3dControlWeb, ASupervisedTestOnAPty) {
    MarlinPeerProcess peer;
    ASSERT_FALSE(peer.path().empty());
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    // Left unfinished on purpose: each call appends "true}" or "false}" to complete the JSON.
    const std::string target = R"({"target":")" + peer.path() + R"(","supervised":)";
    EXPECT_EQ(web.refused("printer3d_control_connect", target + "false}"),
              "Invalid input: no printer model has verified control yet. On a real printer, control needs "
              "the Supervised test switch; otherwise connect read-only.");
    // The read-only status link holds the printer: supervised control waits for it.
    web.ok("printer3d_connect", R"({"path":")" + peer.path() + R"("})");
    // The status link and the control session compete for one port, so this connect is refused
    // until the link is closed below.
    EXPECT_EQ(web.refused("printer3d_control_connect", target + "true}"),
              "Invalid input: the read-only status link is connected; disconnect it first");
    web.ok("printer3d_disconnect", "{}");

    const json::Value opened = web.ok("printer3d_control_connect", target + "true}");
    EXPECT_EQ(opened["mode"], "SUPERVISED_TEST");
    EXPECT_EQ(opened["status"]["portPath"], peer.path());
    // This is the same file that logged_actions reads at the end.
    EXPECT_EQ(
        opened["logPath"].get<std::string>(),
        (data.path() / std::string(platform::bundle_identifier) / "printer3d-supervised-log.jsonl").string());
    // Waiting for the listing here keeps it from overlapping with the start of the print.
    web.ok("printer3d_control_act", act_body(R"({"kind":"listSd"})"));
    control_until(web, [](const json::Value& v) { return !v["sdFiles"].is_null(); });
    web.ok("printer3d_control_act", act_body(R"({"kind":"startSd","file":"CUBE~1.GCO","confirmed":true})"));
    // The refusal depends on the job still running, so the call comes straight after the start. It
    // also leaves the session usable, as the job goes on to finish.
    EXPECT_EQ(web.refused("printer3d_control_disconnect", "{}"),
              "Invalid input: a print job is running: pause, abort or stop it first. Disconnecting would "
              "stop sending while the printer may still be hot and moving.");
    // control_until also returns when its time is up, so the state is checked again below.
    const json::Value done =
        control_until(web, [](const json::Value& v) { return v["job"]["state"] == "DONE"; });
    EXPECT_EQ(done["job"]["state"], "DONE");
    EXPECT_EQ(done["status"]["firmwareName"], "Marlin bugfix-2.0.x (Jul 28 2021 13:42:30)");
    // Accepted because the job is done and the session is a supervised test. This action adds the
    // last record of the log.
    web.ok("printer3d_control_act", act_body(R"({"kind":"markSupervisedSuccess"})"));
    EXPECT_EQ(web.ipc("printer3d_control_disconnect", R"({"force":false})").body, "null");
    // The comparison covers order as well as content. The refused connects and the refused
    // disconnect left no records, and neither did the successful disconnect.
    EXPECT_EQ(logged_actions(data.path()),
              (std::vector<std::string>{"CONNECT", "LIST_SD", "START_SD CUBE~1.GCO", "JOB_DONE CUBE~1.GCO",
                                        "SUPERVISED_PRINT_SUCCEEDED"}));
    // The port is free again: the status link may open it.
    EXPECT_EQ(web.ok("printer3d_connect", R"({"path":")" + peer.path() + R"("})")["state"], "CONNECTED");
}

TEST(Printer3dControlWeb, StreamsAFileToTheSimulatorAndToAPty) {
    TempDir data;
    // Four lines hold three commands: the first is just a comment. The second has a trailing
    // comment and the third ends in CR LF, and neither may change the count.
    const auto file = data.path() / "small.gcode";
    { std::ofstream(file) << "; small\nG90 ; absolute\nG1 X10 F3000\r\nM400\n"; }
    const std::string start =
        act_body(R"({"kind":"startStream","path":")" + file.string() + R"(","confirmed":true})");
    MarlinPeerProcess peer;
    ASSERT_FALSE(peer.path().empty());
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    // The plan counts the same three commands that the stream later reports as total and acked.
    const json::Value plan = web.ok("printer3d_heat_plan", R"({"path":")" + file.string() + R"("})");
    EXPECT_EQ(plan["commandCount"], 3);

    // One web process serves both targets in turn, so each round has to end with a disconnect; a
    // connect is refused while a session is open.
    for (const std::string& target : {std::string("__virtual_super_racer__"), peer.path()}) {
        SCOPED_TRACE(target);
        web.ok("printer3d_control_connect", R"({"target":")" + target + R"(","supervised":true})");
        const json::Value started = web.ok("printer3d_control_act", start);
        // The job is named after the file without its folder.
        EXPECT_EQ(started["job"]["kind"], "STREAM");
        EXPECT_EQ(started["job"]["name"], "small.gcode");
        EXPECT_EQ(started["job"]["total"], 3);
        const json::Value done =
            control_until(web, [](const json::Value& v) { return v["job"]["state"] == "DONE"; });
        EXPECT_EQ(done["job"]["state"], "DONE");
        EXPECT_EQ(done["job"]["acked"], 3);
        EXPECT_EQ(done["job"]["message"],
                  "All 3 commands were acknowledged. An ok means accepted, so the last moves may still be "
                  "running.");
        EXPECT_EQ(web.ipc("printer3d_control_disconnect", "{}").body, "null");
    }
    // Two rounds ran but one is logged, because the simulator's round is not recorded. The start
    // keeps the full path as given, while the finished job is logged with its name in capitals.
    EXPECT_EQ(logged_actions(data.path()),
              (std::vector<std::string>{"CONNECT", "START_STREAM " + file.string(), "JOB_DONE SMALL.GCODE"}));
}

// Replies are compared as exact text, so key order and number format (215.0, not 215) are part of
// what is checked.
TEST(Printer3dControlWeb, HeatPlansOfFixtureFiles) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const auto body = [](const std::string& name) {
        return R"({"path":")" + fixture_path("gcode/" + name).string() + R"("})";
    };
    EXPECT_EQ(
        web.ipc("printer3d_heat_plan", body("heat_plan_crlf.gcode")).body,
        R"({"fileName":"heat_plan_crlf.gcode","commandCount":8,"hotendMaxC":215.0,"bedMaxC":60.0,"heaterCommands":[)"
        R"({"line":2,"code":"M140","celsius":60.0,"waits":false,"bed":true,"chamber":false},)"
        R"({"line":3,"code":"M104","celsius":150.0,"waits":false,"bed":false,"chamber":false},)"
        R"({"line":4,"code":"M190","celsius":60.0,"waits":true,"bed":true,"chamber":false},)"
        R"({"line":5,"code":"M109","celsius":215.0,"waits":true,"bed":false,"chamber":false},)"
        R"({"line":9,"code":"M104","celsius":0.0,"waits":false,"bed":false,"chamber":false},)"
        R"({"line":10,"code":"M140","celsius":0.0,"waits":false,"bed":true,"chamber":false}],)"
        R"("heaterCommandCount":6,"unreadableHeaterCommands":0,"chamberMaxC":null})");
    EXPECT_EQ(
        web.ipc("printer3d_heat_plan", body("heat_plan_autotune.gcode")).body,
        R"({"fileName":"heat_plan_autotune.gcode","commandCount":4,"hotendMaxC":240.0,"bedMaxC":70.0,"heaterCommands":[)"
        R"({"line":2,"code":"M303","celsius":70.0,"waits":true,"bed":true,"chamber":false},)"
        R"({"line":3,"code":"M303","celsius":240.0,"waits":true,"bed":false,"chamber":false},)"
        R"({"line":4,"code":"M191","celsius":45.0,"waits":true,"bed":false,"chamber":true},)"
        R"({"line":5,"code":"M104","celsius":200.0,"waits":false,"bed":false,"chamber":false}],)"
        R"("heaterCommandCount":4,"unreadableHeaterCommands":0,"chamberMaxC":45.0})");
    // The temporary folder is fresh, so this file cannot exist; the error carries the full path
    // and the system's own text.
    const std::string missing = (data.path() / "none.gcode").string();
    EXPECT_EQ(web.refused("printer3d_heat_plan", R"({"path":")" + missing + R"("})"),
              "could not read " + missing + ": No such file or directory");
}

// The port is a real pseudo-terminal, so the refusal cannot come from a missing device. The
// hardware map is left out, and the null snapshot afterwards shows that no session was left open.
TEST(Printer3dControlWeb, TheHardwareSwitchRefusesASupervisedTest) {
    PtyPeer peer({.greeting = "", .respond = nullptr, .read = true});
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    EXPECT_EQ(
        web.refused("printer3d_control_connect", R"({"target":")" + peer.path() + R"(","supervised":true})")
            .rfind("Unsupported: serial access to the controller is disabled", 0),
        0u);
    EXPECT_EQ(web.ipc("printer3d_control_snapshot", "{}").body, "null");
}

}  // namespace
}  // namespace quorvex::testing::printer3d_control_commands_tests
