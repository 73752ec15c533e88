// The 3D printer status link through quorvex-web: the Virtual Super Racer served on a
// pseudo-terminal by marlin-pty-peer, scripted printers that hang up or restart, a port another
// program holds, and the hardware switch.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "machine/serial.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::printer3d_commands_tests {
namespace {

const std::map<std::string, std::string> hardware_allowed{{"QUORVEX_NO_HARDWARE", "0"},
                                                          {"DROVANELLE_NO_HARDWARE", "0"}};

const std::string disconnected =
    R"({"state":"DISCONNECTED","portPath":null,"lostReason":null,"firmwareName":null,"machineType":null,)"
    R"("extruderCount":null,"firmwareRaw":null,"capabilities":[],"hotend":null,"bed":null,"temperatureAgeMs":null,)"
    R"("position":null,"positionAgeMs":null,"sd":null,"sdAgeMs":null,"lastLineAgeMs":null,"lastError":null})";

std::string connect_body(const std::string& path) {
    return R"({"path":")" + path + R"("})";
}

// marlin-pty-peer in a child process; its slave path from its first line.
class MarlinPeerProcess {
public:
    MarlinPeerProcess() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(MARLIN_PTY_PEER_BIN, MARLIN_PTY_PEER_BIN, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.starts_with("PTY ")) path_ = line.substr(4);
    }
    ~MarlinPeerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& path() const { return path_; }

private:
    pid_t pid_ = -1;
    std::string path_;
};

// Reads snapshots until `done` holds for one, for at most `limit`; the last one read.
json::Value snapshot_until(const WebProcess& web, const std::function<bool(const json::Value&)>& done,
                           std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json::Value s = web.ok("printer3d_snapshot", "{}");
    while (!done(s) && std::chrono::steady_clock::now() < deadline) s = web.ok("printer3d_snapshot", "{}");
    return s;
}

TEST(Printer3dCommandsWeb, TheVirtualSuperRacerOnAPty) {
    MarlinPeerProcess peer;
    ASSERT_FALSE(peer.path().empty());
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    EXPECT_EQ(web.ipc("printer3d_snapshot", "{}").body, disconnected);

    const json::Value opened = web.ok("printer3d_connect", connect_body(peer.path()));
    EXPECT_EQ(opened["state"], "CONNECTED");
    EXPECT_EQ(opened["portPath"], peer.path());
    EXPECT_EQ(web.refused("printer3d_connect", connect_body(peer.path())),
              "Invalid input: a 3D printer is already connected; disconnect it first");

    const json::Value s = snapshot_until(web, [](const json::Value& v) {
        return !v["firmwareName"].is_null() && !v["position"].is_null() && !v["sd"].is_null() &&
               !v["hotend"].is_null();
    });
    EXPECT_EQ(s["state"], "CONNECTED");  // the refused second connect left the first link polling
    EXPECT_EQ(s["firmwareName"], "Marlin bugfix-2.0.x (Jul 28 2021 13:42:30)");
    EXPECT_EQ(s["machineType"], "FLSUN SuperRacer");
    EXPECT_EQ(s["extruderCount"], 1);
    ASSERT_EQ(s["capabilities"].size(), 27u);
    EXPECT_EQ(s["capabilities"][0], (json::Value{{"name", "SERIAL_XON_XOFF"}, {"enabled", false}}));
    EXPECT_EQ(s["capabilities"][26]["name"], "MEATPACK");
    EXPECT_EQ(s["hotend"]["actualC"], 21.12);
    EXPECT_EQ(s["hotend"]["targetC"], 0.0);
    EXPECT_EQ(s["bed"]["actualC"], 21.65);
    EXPECT_EQ(s["position"]["z"], 320.0);
    EXPECT_EQ(s["sd"]["kind"], "notPrinting");
    EXPECT_TRUE(s["lostReason"].is_null());

    EXPECT_EQ(web.ipc("printer3d_disconnect", "{}").body, disconnected);
    EXPECT_EQ(web.ipc("printer3d_disconnect", "{}").body, disconnected);
    EXPECT_EQ(web.ipc("printer3d_snapshot", "{}").body, disconnected);
}

TEST(Printer3dCommandsWeb, UnplugIsLostAndAnotherConnectReplacesIt) {
    PtyPeer first({.greeting = "", .respond = nullptr, .read = true});
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    EXPECT_EQ(web.ok("printer3d_connect", connect_body(first.path()))["state"], "CONNECTED");
    ASSERT_TRUE(first.wait_received(5));
    first.send("T:30.5 /0.0 B:25 /0\n");
    snapshot_until(web, [](const json::Value& v) { return !v["hotend"].is_null(); });
    first.hang_up();
    const json::Value lost = snapshot_until(
        web, [](const json::Value& v) { return v["state"] == "LOST"; }, std::chrono::seconds(5));
    EXPECT_EQ(lost["state"], "LOST");  // well before the 10 s of silence
    EXPECT_NE(lost["lostReason"].get<std::string>().find("read failed"), std::string::npos)
        << lost["lostReason"];
    EXPECT_EQ(lost["hotend"]["actualC"], 30.5);

    PtyPeer second({.greeting = "", .respond = nullptr, .read = true});
    const json::Value again = web.ok("printer3d_connect", connect_body(second.path()));
    EXPECT_EQ(again["state"], "CONNECTED");
    EXPECT_EQ(again["portPath"], second.path());
    EXPECT_TRUE(again["hotend"].is_null());
}

TEST(Printer3dCommandsWeb, ABoardThatResetsOnOpenIsKnownAfterItsStart) {
    // Swallows the M115 sent at open (lost in the boot loader), sends `start`, then answers.
    auto seen = std::make_shared<int>(0);
    PtyPeer peer({.greeting = "",
                  .respond = [seen](std::string_view received) -> std::string {
                      std::string out;
                      for (std::size_t at = 0; (at = received.find("M115\n", at)) != std::string_view::npos;
                           at += 5) {
                          if ((*seen)++ == 0) {
                              out += "start\n";
                          } else {
                              out += "FIRMWARE_NAME:Marlin 2.1.2 MACHINE_TYPE:Ender EXTRUDER_COUNT:1\nok\n";
                          }
                      }
                      if (received.find("M105\n") != std::string_view::npos) out += "ok T:20 /0 B:20 /0\n";
                      return out;
                  },
                  .read = true});
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    ASSERT_EQ(web.ok("printer3d_connect", connect_body(peer.path()))["state"], "CONNECTED");
    const json::Value s =
        snapshot_until(web, [](const json::Value& v) { return !v["firmwareName"].is_null(); });
    EXPECT_EQ(s["firmwareName"], "Marlin 2.1.2");
    EXPECT_EQ(s["machineType"], "Ender");
    EXPECT_EQ(s["state"], "CONNECTED");
}

TEST(Printer3dCommandsWeb, RefusalsStoreNothing) {
    PtyPeer peer({.greeting = "", .respond = nullptr, .read = true});
    {
        TempDir data;
        WebProcess web(QUORVEX_WEB_BIN, data.path());  // the hardware switch is on
        ASSERT_TRUE(web.started());
        EXPECT_EQ(web.refused("printer3d_connect", connect_body(peer.path())),
                  "Unsupported: serial access to the controller is disabled by the QUORVEX_NO_HARDWARE "
                  "environment variable (or its pre-Quorvex compatibility alias). Nothing was opened and "
                  "nothing was sent. Unset it to allow this app to talk to the machine; the Virtual ACMER "
                  "remains available either way.");
        EXPECT_EQ(web.ipc("printer3d_snapshot", "{}").body, disconnected);
    }
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    EXPECT_EQ(
        web.refused("printer3d_connect", R"({"path":""})").rfind("Invalid input: no serial port path", 0),
        0u);
    // Another program holds the port.
    ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
    auto holder = machine::open_serial_port(peer.path(), 115200);
    ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    ASSERT_TRUE(holder) << holder.error().message();
    const std::string busy = web.refused("printer3d_connect", connect_body(peer.path()));
    EXPECT_EQ(busy.rfind("could not open serial port", 0), 0u) << busy;
    EXPECT_EQ(web.ipc("printer3d_snapshot", "{}").body, disconnected);
    EXPECT_EQ(web.refused("printer3d_connect", "{}")
                  .rfind("invalid args `path` for command `printer3d_connect`", 0),
              0u);
}

}  // namespace
}  // namespace quorvex::testing::printer3d_commands_tests
