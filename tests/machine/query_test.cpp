// What a controller says about itself: "$I", "$$" and "?" through MachineService, on the Virtual
// ACMER, on the simulated controller behind a pseudo-terminal reached through a by-id link of a
// fake device tree, and on scripted controllers that answer wrongly or not at all.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "machine/grbl.h"
#include "machine/ports.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"

namespace quorvex::machine {
namespace {

namespace fs = std::filesystem;
using testing::PtyPeer;

// Both the Virtual ACMER and the simulator behind the pseudo-terminal report this text, so one
// constant serves both tests.
constexpr std::string_view sim_firmware =
    "1.1-SIMULATOR:VRAX Virtual ACMER S2 — SIMULATION, NOT REAL HARDWARE";

// GoogleTest builds a new fixture for each test, so the database, both logs and the service start
// empty every time and counts of log entries can be exact.
class MachineQuery : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so TearDown sets "1" again for the tests that
    // run later in the same binary. The last argument makes setenv replace a value that is already
    // there.
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }

    // Brings the wait for a reply down to 200 ms on one machine's registry entry. The silent cases
    // then end quickly, and the error texts they expect quote this very figure.
    void shorten_reply_wait(const std::string& id) {
        auto entry = service.registry().lookup(id);
        // A fatal assertion in a helper leaves just the helper; the test that called it goes on,
        // marked as failed.
        ASSERT_TRUE(entry);
        (*entry)->lock()->reply_deadline = std::chrono::milliseconds(200);
    }

    printer::TransportLog transport;
    state::ActivityLog activity;
    db::Database db{std::move(*db::Connection::open_in_memory())};
    // Declared last because it is built from the three members above: they exist before it and are
    // destroyed after it.
    MachineService service{db, transport, activity};
};

TEST_F(MachineQuery, TheVirtualAcmerReportsItsBuildSettingsAndStatus) {
    // The virtual machine needs neither a port path nor a baud rate.
    ASSERT_TRUE(service.connect("acmer-s2-virtual", std::nullopt, std::nullopt));
    const auto queried = service.query_info("acmer-s2-virtual");
    ASSERT_TRUE(queried) << queried.error().message();
    EXPECT_EQ(queried->firmware, std::string(sim_firmware));
    EXPECT_EQ(queried->work_area_mm, (WorkAreaMm{300, 300}));
    ASSERT_TRUE(queried->status);
    EXPECT_EQ(queried->status->state, "Idle");
    EXPECT_EQ(queried->last_error, std::nullopt);

    // The three requests of one query share a single log entry, so the last entry describes the
    // whole query.
    const auto entry = transport.entries().back();
    EXPECT_EQ(entry.operation, "machine_query_info machine=acmer-s2-virtual sent=$I,$$,?");
    EXPECT_EQ(entry.direction, "OUT");
    EXPECT_EQ(entry.result, "OK");
    EXPECT_EQ(entry.interface, "SIMULATOR");
    EXPECT_EQ(entry.printer_state, "Idle");
    EXPECT_EQ(entry.command_class, printer::CommandClass::ReadOnly);

    // The report draws on what the query before it stored, such as the travel from $130 and $131.
    // The entries are checked by index, so their order matters here too.
    const auto report = service.capability_report("acmer-s2-virtual", "grbl-acmer");
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->is_simulation);
    EXPECT_EQ(report->declared_preset,
              "ACMER (GRBL) (operator's declaration — this preset supplied NO value in this report)");
    EXPECT_EQ(report->entries[0].status, CapabilityStatus::Emulated);
    EXPECT_EQ(report->entries[2].detail,
              "$130 and $131 were both reported: 300 x 300 mm of AXIS TRAVEL. Travel is not the same as "
              "usable material area — measure the machine before trusting it as one.");
    // An unknown preset id is no error: a report still comes back, just without a declared preset.
    EXPECT_EQ(service.capability_report("acmer-s2-virtual", "grbl-nobody")->declared_preset, std::nullopt);
}

TEST_F(MachineQuery, AControllerFoundThroughItsByIdLinkAnswersOverItsPort) {
    PtyPeer peer(testing::grbl_simulator_peer());
    testing::TempDir dir;
    const fs::path dev = dir.path() / "dev";
    const fs::path sys = dir.path() / "sys";
    // Imitates the sysfs layout of a USB serial adapter. The ids lie in the 1-1 directory, two
    // levels above the ttyUSB0 directory that the "device" link resolves to.
    const fs::path usb = sys / "devices" / "usb1" / "1-1";
    fs::create_directories(usb / "1-1:1.0" / "ttyUSB0" / "tty" / "ttyUSB0");
    std::ofstream(usb / "idVendor") << "1a86\n";
    std::ofstream(usb / "idProduct") << "7523\n";
    // A relative link resolves from the directory that holds it: two steps up from tty/ttyUSB0 is
    // 1-1:1.0/ttyUSB0.
    fs::create_directory_symlink("../..", usb / "1-1:1.0" / "ttyUSB0" / "tty" / "ttyUSB0" / "device");
    fs::create_directories(sys / "class" / "tty");
    fs::create_directory_symlink("../../devices/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0",
                                 sys / "class" / "tty" / "ttyUSB0");
    fs::create_directories(dev / "serial" / "by-id");
    // Two links in a row: the by-id name leads to dev/ttyUSB0, and that leads to the
    // pseudo-terminal. Opening the listed path therefore reaches the peer.
    fs::create_symlink(peer.path(), dev / "ttyUSB0");
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-1a86_USB_Serial-if00-port0");

    // Hides the fixture's database on purpose of scope: the listing service gets its own, together
    // with the fake dev and sys roots, but writes to the fixture's logs. That is why its entry can
    // be read from transport below.
    db::Database db{std::move(*db::Connection::open_in_memory())};
    MachineService listing(db, transport, activity, nullptr, {dev, sys});
    const auto ports = listing.list_serial_ports();
    ASSERT_TRUE(ports) << ports.error().message();
    // The by-id link and ttyUSB0 are the same device, so it is listed once, under the by-id name.
    ASSERT_EQ(ports->size(), 1U);
    const std::string path = ports->front().path;
    EXPECT_EQ(path, (dev / "serial" / "by-id" / "usb-1a86_USB_Serial-if00-port0").string());
    EXPECT_EQ(transport.entries().back().result, "OK: 1 port(s)");

    ASSERT_TRUE(service.connect("acmer-s2", path, std::nullopt));
    const auto queried = service.query_info("acmer-s2");
    ASSERT_TRUE(queried) << queried.error().message();
    // "?" goes out without a newline, since GRBL takes it as a real-time byte and not as a line.
    EXPECT_EQ(peer.received(), "$I\n$$\n?");
    // The snapshot keeps the path as it was given, not the target the links resolve to.
    EXPECT_EQ(queried->port_path, path);
    EXPECT_FALSE(queried->is_simulation);
    EXPECT_EQ(queried->firmware, std::string(sim_firmware));
    EXPECT_EQ(queried->work_area_mm, (WorkAreaMm{300, 300}));
    EXPECT_EQ(queried->status->state, "Idle");
    EXPECT_EQ(transport.entries().back().interface, "SERIAL");
    // A serial link, but the controller says it is a simulation: the report believes it.
    EXPECT_TRUE(service.capability_report("acmer-s2", std::nullopt)->is_simulation);
}

// A controller that answers each "$I" and "$$" line and each "?" byte with a fixed text.
PtyPeer::Options scripted(std::string on_info, std::string on_settings, std::string on_status) {
    // Holds the part of a line that has arrived so far. The lambda captures by value and its call
    // operator is const, so the text sits behind a shared pointer, where it can change and last
    // from one call to the next.
    auto pending = std::make_shared<std::string>();
    return {"Grbl 1.1h ['$' for help]\r\n",
            [=](std::string_view received) {
                // One read may carry several requests or part of one, so the replies are gathered
                // over the whole chunk.
                std::string reply;
                for (char c : received) {
                    // Answered at once and kept out of pending, so a "?" in the middle of a line
                    // would not spoil that line.
                    if (c == '?') {
                        reply += on_status;
                    } else if (c == '\n') {
                        // A line other than "$I" or "$$" gets no answer at all. An empty scripted
                        // text has the same effect, which is how the silent controller is made.
                        reply += *pending == "$I" ? on_info : *pending == "$$" ? on_settings : std::string();
                        pending->clear();
                    } else {
                        *pending += c;
                    }
                }
                return reply;
            },
            true};
}

TEST_F(MachineQuery, BadAnswersEndOnlyTheirOwnStepOrTheWholeQuery) {
    const std::string status = "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n";
    // last_error is compared when the query succeeds, firmware when it fails.
    struct Case {
        std::string name;
        PtyPeer::Options peer;
        std::string sent;   // what the controller received in all
        std::string error;  // empty: the query succeeds
        std::optional<std::string> last_error;
        std::optional<std::string> firmware;
    };
    // In the first case error:3 ends just the "$I" step: "$$" still yields 400 x 410.5 mm and the
    // error's text stays in last_error. In the second, silence after "$I" ends the query, so "$$"
    // is not sent. In the third, two "ok" lines answer "?" but neither is a status report, so the
    // query fails although "$I" was read.
    const Case cases[] = {
        {"error to $I", scripted("error:3\r\n", "$130=400\r\n$131=410.5\r\nok\r\n", status), "$I\n$$\n?", "",
         grbl_error_message(3), std::nullopt},
        {"silent", scripted("", "", ""), "$I\n",
         "the controller sent no acknowledgement (ok/error/ALARM) within 200 ms. Nothing further was sent to "
         "it. Received meanwhile: []",
         std::nullopt, std::nullopt},
        {"ok for a status",
         scripted("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n", "ok\r\n", "ok\r\nok\r\n"), "$I\n$$\n?",
         "the controller sent no status report within 200 ms. Nothing further was sent to it. Received "
         "meanwhile: [ok | ok]",
         std::nullopt, "1.1h.20190825:"},
    };
    // The cases share one service and one machine, so each connects to its own peer and
    // disconnects at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer peer(c.peer);
        ASSERT_TRUE(service.connect("acmer-s2", peer.path(), std::nullopt));
        shorten_reply_wait("acmer-s2");
        const auto queried = service.query_info("acmer-s2");
        // Checked before the outcome, as it shows where the query stopped writing.
        EXPECT_EQ(peer.received(), c.sent);
        // The operation text names all three requests even when the query ended after the first.
        const auto entry = transport.entries().back();
        EXPECT_EQ(entry.operation, "machine_query_info machine=acmer-s2 sent=$I,$$,?");
        if (c.error.empty()) {
            ASSERT_TRUE(queried) << queried.error().message();
            EXPECT_EQ(queried->last_error, c.last_error);
            EXPECT_EQ(queried->work_area_mm, (WorkAreaMm{400, 410.5}));
            EXPECT_EQ(entry.result, "OK");
        } else {
            ASSERT_FALSE(queried);
            EXPECT_EQ(queried.error().message(), c.error);
            EXPECT_EQ(entry.result, "ERROR: " + c.error);
            EXPECT_EQ(entry.interface, "UNKNOWN");
            EXPECT_TRUE(
                activity.lines().back().ends_with("machine_query_info('acmer-s2') failed: " + c.error));
            // Read from the registry, without asking the controller. A query that got no proper
            // answer leaves the link connected, and firmware learned before the failing step is
            // kept.
            const auto stored = machine_snapshot_by_id(service.registry(), "acmer-s2");
            EXPECT_EQ(stored->conn_state, ConnState::Connected);
            EXPECT_EQ(stored->firmware, c.firmware);
        }
        ASSERT_TRUE(service.disconnect("acmer-s2"));
    }
}

TEST_F(MachineQuery, RefusesBadIdsUnloggedAndAnUnconnectedMachineLogged) {
    // An id of blanks counts as empty, and 129 characters is the shortest length over the limit.
    const std::pair<std::string, std::string> refused[] = {
        {"   ", "Invalid input: no machine was named — machineId is empty. Nothing was sent."},
        {std::string(129, 'a'),
         "Invalid input: machineId is 129 characters, over the 128-character limit. Nothing was sent."},
    };
    for (const auto& [id, text] : refused) {
        EXPECT_EQ(service.query_info(id).error().message(), text);
        EXPECT_EQ(service.capability_report(id, std::nullopt).error().message(), text);
    }
    EXPECT_TRUE(transport.entries().empty());
    EXPECT_TRUE(activity.lines().empty());
    // Exactly 128 characters passes the length check and fails at the lookup instead. The next id
    // shows that a leading blank is not trimmed before the lookup.
    EXPECT_EQ(service.query_info(std::string(128, 'a')).error().message(),
              "Not found: unknown machine '" + std::string(128, 'a') +
                  "'. Registered machines: [acmer-s2-virtual, acmer-s2]");
    EXPECT_EQ(service.query_info(" acmer-s2").error().message(),
              "Not found: unknown machine ' acmer-s2'. Registered machines: [acmer-s2-virtual, acmer-s2]");

    const std::string text = "Invalid input: machine 'acmer-s2' is not connected";
    EXPECT_EQ(service.query_info("acmer-s2").error().message(), text);
    EXPECT_TRUE(activity.lines().back().ends_with("machine_query_info('acmer-s2') failed: " + text));
    EXPECT_EQ(transport.entries().back().result, "ERROR: " + text);
    // Two unknown ids and the unconnected machine make three entries; the four refusals in the
    // loop added none.
    EXPECT_EQ(transport.entries().size(), 3U);
}

}  // namespace
}  // namespace quorvex::machine
