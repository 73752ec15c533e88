// The serial path of identification on pseudo-terminals behind a fake /dev and sysfs: the checks
// in their order, the holders of a port named either way, and both probes with their transport-log
// events.
#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog/identify.h"
#include "catalog/serial_probes.h"
#include "machine/service.h"
#include "printer/transport_log.h"
#include "printer3d/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::catalog {
namespace serial_identify_tests {
namespace {

namespace fs = std::filesystem;
using profile_catalog::Exchange;
using profile_catalog::ProfileFamily;
using testing::PtyPeer;

// The last part of the expected device keys comes from this name, lower-cased and with underscores
// turned into hyphens: usb-1a86_USB_Serial-if00-port0 ends up as usb-1a86-usb-serial-if00-port0.
constexpr const char* by_id_name = "usb-1a86_USB_Serial-if00-port0";

// A CH340 bridge (1a86:7523) whose ttyUSB0 has a by-id link, its /dev node leading to the peer's pty.
class Bench {
public:
    // Only idVendor and idProduct follow the arguments. The by-id name stays the same, so
    // Bench(pty, "0483", "5740") gives a key that starts with serial-0483-5740 but still ends in
    // usb-1a86-usb-serial-if00-port0.
    explicit Bench(const std::string& pty, const std::string& vid = "1a86", const std::string& pid = "7523") {
        const fs::path usb = sys() / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
        fs::create_directories(usb);
        std::ofstream(usb / "idVendor") << vid << "\n";
        std::ofstream(usb / "idProduct") << pid << "\n";
        std::ofstream(usb / "product") << "USB Serial\n";
        const fs::path port = usb / "1-1:1.0" / "ttyUSB0";
        fs::create_directories(port / "tty" / "ttyUSB0");
        // Nothing creates the target, so this link dangles. Code under test can take the driver
        // name ch341-uart from the link's text but cannot follow it.
        fs::create_directory_symlink("../../../../../../bus/usb-serial/drivers/ch341-uart", port / "driver");
        // Two levels up from port/tty/ttyUSB0 is the port directory itself. From there a walk up
        // through the parents passes 1-1:1.0 and reaches 1-1, where the id files and the product
        // name lie.
        fs::create_directory_symlink("../..", port / "tty" / "ttyUSB0" / "device");
        fs::create_directories(sys() / "class" / "tty");
        // The class entry is a relative link into devices, so resolving it leads to the USB tree
        // above. The class/tty directory has to exist first, because creating a link does not
        // create its parent.
        fs::create_directory_symlink(fs::relative(port / "tty" / "ttyUSB0", sys() / "class" / "tty"),
                                     sys() / "class" / "tty" / "ttyUSB0");
        fs::create_directories(dev() / "serial" / "by-id");
        // The two names form a chain: the by-id link leads to ttyUSB0, which leads to the pty.
        // Opening either one reaches the same peer, yet the strings differ, so a holder is only
        // recognised when the links are resolved or the listing is consulted.
        fs::create_symlink(pty, dev() / "ttyUSB0");
        fs::create_symlink("../../ttyUSB0", dev() / "serial" / "by-id" / by_id_name);
    }
    fs::path dev() const { return dir_.path() / "dev"; }
    fs::path sys() const { return dir_.path() / "sys"; }
    std::string node() const { return (dev() / "ttyUSB0").string(); }
    std::string by_id() const { return (dev() / "serial" / "by-id" / by_id_name).string(); }

private:
    testing::TempDir dir_;
};

// What identification runs against: the real machine registry (the simulator and "acmer-s2",
// which opens serial ports), the 3D printer service and the transport log.
struct Program {
    // The roots passed here make the machine service look at the bench's dev and sys trees instead
    // of the computer's own.
    explicit Program(const Bench& bench)
        : machines(db, log, activity, nullptr, discovery::DeviceRoots{bench.dev(), bench.sys()}),
          printers3d(platform::DataLayout(data.path())) {}

    // Calls the probe directly with this Program's services, without the web command around it.
    // Each call asks for a new serial probe context, so tests may call it repeatedly, or from
    // several threads, on the same Program.
    Result<ProbedDevice> identify(const std::string& path, ProfileFamily family) {
        return probe_serial_port({machines, printers3d, log, printer3d::system_printer3d_clock()},
                                 {path, family});
    }
    // Flattens each entry to "operation | direction | interface | result". Entries whose operation
    // does not start with identify_device are dropped, so connections a test makes itself through
    // the machine or printer service do not disturb the expected lists.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& e : log.entries()) {
            if (e.operation.starts_with("identify_device"))
                out.push_back(e.operation + " | " + e.direction + " | " + e.interface + " | " + e.result);
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse. The two services come last because
    // their constructors take the directory, database and logs, which must exist before them and
    // outlive them.
    testing::TempDir data;
    db::Database db{std::move(*db::Connection::open_in_memory())};
    printer::TransportLog log;
    state::ActivityLog activity;
    machine::MachineService machines;
    printer3d::Printer3dService printers3d;
};

// The variable belongs to the whole process, so a test that changes it affects everything that
// runs after it. SetUp allows hardware access for these tests, and TearDown leaves it switched off
// for the rest of the binary.
class SerialIdentification : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }
};

TEST_F(SerialIdentification, ChecksComeInTheirOrder) {
    PtyPeer peer(testing::scripted_lines({}));
    Bench bench(peer.path());
    Program program(bench);
    struct Case {
        std::string path;
        ProfileFamily family;
        bool hardware_off;
        std::string error;
    };
    const std::string switched_off =
        "Unsupported: serial access to the controller is disabled by the QUORVEX_NO_HARDWARE environment "
        "variable (or its pre-Quorvex compatibility alias). Nothing was opened and nothing was sent. Unset "
        "it to allow this app to talk to the machine; the Virtual ACMER remains available either way.";
    // Each case breaks more than one rule where it can, so the message shows which check came
    // first. An unlisted port with hardware off reports "Not found", so the listing is checked
    // before the switch. FileBased with hardware off reports the switch, so the switch is checked
    // before the family.
    const std::vector<Case> cases{
        {(bench.dev() / "ttyUSB1").string(), ProfileFamily::MarlinSerial, true,
         fmt::format("Not found: {} is not a listed serial port; scan again.",
                     (bench.dev() / "ttyUSB1").string())},
        {bench.node(), ProfileFamily::FileBased, true, switched_off},
        {bench.by_id(), ProfileFamily::FileBased, false,
         "Invalid input: A serial port is identified as Marlin or GRBL, not FileBased."},
        {bench.node(), ProfileFamily::NetworkFdm, false,
         "Invalid input: A serial port is identified as Marlin or GRBL, not NetworkFdm."},
        {bench.node(), ProfileFamily::CupsIpp, false,
         "Invalid input: A serial port is identified as Marlin or GRBL, not CupsIpp."},
    };
    for (const Case& c : cases) {
        // Set anew on each pass, because the cases differ and the value of the previous pass would
        // otherwise still apply.
        SCOPED_TRACE(c.error);
        ::setenv("QUORVEX_NO_HARDWARE", c.hardware_off ? "1" : "0", 1);
        const auto r = program.identify(c.path, c.family);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
    // Of the five refusals only the one by the hardware switch leaves a log entry. An unlisted
    // port and a wrong family are turned down without a trace.
    EXPECT_EQ(program.events(),
              std::vector<std::string>{fmt::format("identify_device port={} | NONE | UNKNOWN | REFUSED: {}",
                                                   bench.node(), switched_off)});
    EXPECT_EQ(peer.received(), "") << "nothing was sent";
}

TEST_F(SerialIdentification, APortHeldUnderEitherNameIsRefused) {
    // Both printer holders need a controller that answers before their connect succeeds, so the
    // peer is scripted for M115 and M105. It is shared by all ten runs, and its record of received
    // bytes adds up across them.
    PtyPeer peer(
        testing::scripted_lines({{"M115", "FIRMWARE_NAME:Marlin\nok\n"}, {"M105", "ok T:20 /0 B:20 /0\n"}}));
    Bench bench(peer.path());
    enum class Holder { Laser, StatusLink, ControlSession };
    const std::string laser =
        "Invalid input: A laser connection has this port open. Disconnect it, then identify.";
    const std::string status_link =
        "Invalid input: The 3D printer status link has this port open. Disconnect it, then identify.";
    const std::string control =
        "Invalid input: The 3D print control session has this port open (a print may be running). Disconnect "
        "it in the 3D Print workspace, then identify.";
    struct Case {
        Holder holder;
        ProfileFamily family;
        std::string error;
    };
    // The 3D printer's holders are checked before the family; the laser refuses a Marlin probe (a
    // GRBL identification asks the laser's connection in place instead).
    const std::vector<Case> cases{
        {Holder::Laser, ProfileFamily::MarlinSerial, laser},
        {Holder::StatusLink, ProfileFamily::MarlinSerial, status_link},
        {Holder::StatusLink, ProfileFamily::Grbl, status_link},
        {Holder::ControlSession, ProfileFamily::MarlinSerial, control},
        {Holder::ControlSession, ProfileFamily::Grbl, control},
    };
    for (const Case& c : cases) {
        for (const bool holder_by_id : {true, false}) {
            // One name is used to hold the port and the other to ask for it, then they swap. A
            // comparison of plain path strings would miss the holder in both directions.
            const std::string held = holder_by_id ? bench.by_id() : bench.node();
            const std::string asked = holder_by_id ? bench.node() : bench.by_id();
            SCOPED_TRACE(c.error + " | held as " + held + ", asked as " + asked);
            // A new Program for each run keeps a holder from one case out of the next. Only the
            // peer and the bench carry over.
            Program program(bench);
            switch (c.holder) {
                case Holder::Laser:
                    ASSERT_TRUE(program.machines.connect("acmer-s2", held, std::nullopt));
                    break;
                case Holder::StatusLink:
                    ASSERT_TRUE(program.printers3d.connect(held));
                    break;
                case Holder::ControlSession:
                    ASSERT_TRUE(program.printers3d.control_connect(held, true));
                    break;
            }
            const auto r = program.identify(asked, c.family);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
            // A refusal because of a holder is not logged, unlike the one by the hardware switch.
            // An empty list here also shows that the holder's own connect was logged under some
            // other operation, if at all.
            EXPECT_TRUE(program.events().empty()) << "nothing was opened";
            // The control session has no disconnect call here. It goes away with the Program at
            // the end of the pass, before the next holder opens the port.
            if (c.holder == Holder::Laser) {
                ASSERT_TRUE(program.machines.disconnect("acmer-s2"));
            } else if (c.holder == Holder::StatusLink) {
                program.printers3d.disconnect();
            }
        }
    }
    // Guards against a hollow pass: had the holders never reached this pty, the refusals above
    // would say nothing about a port really in use.
    EXPECT_TRUE(peer.received().find("M115") != std::string::npos) << "the holders themselves talked to it";
}

TEST_F(SerialIdentification, AMarlinPrinterIsAskedOnlyTheReportQueries) {
    PtyPeer peer(testing::scripted_lines(
        {{"M115", "FIRMWARE_NAME:Marlin 2.1 MACHINE_TYPE:FLSUN SuperRacer EXTRUDER_COUNT:1\nok\n"},
         {"M105", "ok T:21.0 /0.0 B:20.5 /0.0\n"},
         {"M114", "X:0.00 Y:0.00 Z:0.00 E:0.00 Count X:0 Y:0 Z:0\nok\n"},
         {"M27", "Not SD printing.\nok\n"}}));
    Bench bench(peer.path());
    Program program(bench);
    // The duration is written to the test report as a property and is not asserted, so a slow
    // machine does not fail the test.
    const auto started = std::chrono::steady_clock::now();
    auto r = program.identify(bench.node(), ProfileFamily::MarlinSerial);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(r) << r.error().message();
    RecordProperty("marlin_probe_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    const auto& f = r->fingerprint;
    // Built from the sysfs ids and the by-id name: "serial", 1a86, 7523, then the link name in
    // lower case with hyphens. The ttyUSB number plays no part, so it may change without changing
    // the key.
    EXPECT_EQ(f.device_key, "serial-1a86-7523-usb-1a86-usb-serial-if00-port0");
    EXPECT_EQ(f.family, ProfileFamily::MarlinSerial);
    EXPECT_FALSE(f.simulated);
    // The fingerprint stores the by-id path although the node was asked for. The log entries
    // further down keep the path as it was asked.
    EXPECT_EQ(std::get<profile_catalog::transport::Serial>(f.transport),
              (profile_catalog::transport::Serial{bench.by_id(), "1a86", "7523", "USB Serial"}));
    EXPECT_TRUE(r->notes.empty());
    ASSERT_FALSE(f.exchanges.empty());
    EXPECT_EQ(f.exchanges.front().sent, "M115");
    // Joins the requests in the fingerprint, each with a newline, and compares them with the bytes
    // the peer saw. Equality means that nothing went out unrecorded and that nothing recorded was
    // left unsent. The wait is needed because bytes may still be on their way through the pty.
    std::string sent;
    for (const auto& e : f.exchanges) sent += e.sent + "\n";
    ASSERT_TRUE(peer.wait_received(sent.size()));
    EXPECT_EQ(peer.received(), sent);
    // The value contains a space, so it cannot end at the first one. From "MACHINE_TYPE:FLSUN
    // SuperRacer EXTRUDER_COUNT:1" the name must stop before the next key.
    EXPECT_EQ(profile_catalog::match_input_from_fingerprint(f).firmware_machine_type, "FLSUN SuperRacer");
    // A successful Marlin probe logs two entries. The opening has direction NONE, and the closing
    // one has OUT and lists what was sent.
    EXPECT_EQ(
        program.events(),
        (std::vector<std::string>{
            fmt::format("identify_device open port={} family=marlin | NONE | UNKNOWN | OK", bench.node()),
            fmt::format("identify_device close port={} family=marlin sent={} | OUT | UNKNOWN | OK",
                        bench.node(), join_sent_requests(f.exchanges))}));
    // The port was closed: the laser may open it at once.
    EXPECT_TRUE(program.machines.connect("acmer-s2", bench.node(), std::nullopt));
}

// A GRBL controller that greets, reports Idle (or what the case says) and tells its board name.
PtyPeer::Options grbl(const std::string& state) {
    // The state goes into the status report, so grbl("Alarm") answers "?" with "<Alarm|MPos:...".
    // The last argument is the greeting, which the peer offers without being asked.
    return testing::scripted_lines(
        {{"?", "<" + state + "|MPos:0.000,0.000,0.000|FS:0,0>\r\n"},
         {"$I", "[VER:1.1h.20190825:]\r\n[MSG:board name:ACMER S2 V1.0]\r\nok\r\n"}},
        "\r\nGrbl 1.1h ['$' for help]\r\n");
}

// Each block has its own peer, bench and Program, so the machine starts out disconnected and with
// an empty log every time.
TEST_F(SerialIdentification, AGrblControllerIsAskedThroughTheLaserConnection) {
    {
        SCOPED_TRACE("a disconnected machine is borrowed");
        PtyPeer peer(grbl("Idle"));
        Bench bench(peer.path());
        Program program(bench);
        auto r = program.identify(bench.by_id(), ProfileFamily::Grbl);
        ASSERT_TRUE(r) << r.error().message();
        // The greeting is kept as an exchange under the label "(on connect)", which was never
        // sent. Replies are split into lines and lose their "\r\n".
        EXPECT_EQ(r->fingerprint.exchanges,
                  (std::vector<Exchange>{
                      {"(on connect)", {"Grbl 1.1h ['$' for help]"}},
                      {"?", {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
                      {"$I", {"[VER:1.1h.20190825:]", "[MSG:board name:ACMER S2 V1.0]", "ok"}}}));
        EXPECT_EQ(peer.received(), "?$I\n");
        const auto snap = machine::machine_snapshot_by_id(program.machines.registry(), "acmer-s2");
        // A borrowed machine goes back as it was found: disconnected, and with no error left over
        // from the probe.
        EXPECT_EQ(snap->conn_state, machine::ConnState::Disconnected);
        EXPECT_FALSE(snap->last_error);
        const auto events = program.events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0],
                  fmt::format("identify_device connect machine=acmer-s2 port={} | NONE | SERIAL | OK",
                              bench.by_id()));
        // Only the beginning is compared, so whatever follows "OK" in the result may change
        // without breaking this test.
        EXPECT_TRUE(events[1].starts_with(fmt::format(
            "identify_device machine=acmer-s2 port={} sent=?,$I | NONE | SERIAL | OK", bench.by_id())));
        EXPECT_EQ(events[2], "identify_device disconnect machine=acmer-s2 | NONE | SERIAL | OK");
        EXPECT_EQ(profile_catalog::match_input_from_fingerprint(r->fingerprint).firmware_machine_type,
                  "ACMER S2 V1.0");
    }
    {
        SCOPED_TRACE("a machine's earlier error is put back, whether the port opened or not");
        PtyPeer peer(grbl("Idle"));
        Bench bench(peer.path());
        Program program(bench);
        // What a disconnected machine may still show from before (the machine layer clears it on
        // its own connects and disconnects, so it is set here by hand).
        const std::optional<std::string> earlier = "the controller reported ALARM:1 before it was unplugged";
        (*program.machines.registry().lookup("acmer-s2"))->lock()->last_error = earlier;

        ASSERT_TRUE(program.identify(bench.node(), ProfileFamily::Grbl));
        auto snap = machine::machine_snapshot_by_id(program.machines.registry(), "acmer-s2");
        EXPECT_EQ(snap->conn_state, machine::ConnState::Disconnected);
        EXPECT_EQ(snap->last_error, earlier);

        // Another program holds the port: the open fails, and is logged, and nothing else changes.
        auto other_program = machine::open_serial_port(bench.node(), 115200);
        ASSERT_TRUE(other_program) << other_program.error().message();
        // The successful probe above has already logged its entries, so the failed one is measured
        // from this count.
        const std::size_t before = program.events().size();
        const auto r = program.identify(bench.by_id(), ProfileFamily::Grbl);
        ASSERT_FALSE(r);
        snap = machine::machine_snapshot_by_id(program.machines.registry(), "acmer-s2");
        EXPECT_EQ(snap->conn_state, machine::ConnState::Disconnected);
        EXPECT_EQ(snap->last_error, earlier);
        const auto events = program.events();
        ASSERT_EQ(events.size(), before + 2);
        // The failed connect names the interface UNKNOWN, as no port was opened. The disconnect
        // entry follows even so, and it says SERIAL and OK.
        EXPECT_EQ(events[before],
                  fmt::format("identify_device connect machine=acmer-s2 port={} | NONE | UNKNOWN | ERROR: {}",
                              bench.by_id(), r.error().message()));
        EXPECT_EQ(events[before + 1], "identify_device disconnect machine=acmer-s2 | NONE | SERIAL | OK");
    }
    {
        SCOPED_TRACE("an existing connection named the other way is asked in place");
        PtyPeer peer(grbl("Idle"));
        Bench bench(peer.path());
        Program program(bench);
        ASSERT_TRUE(program.machines.connect("acmer-s2", bench.node(), std::nullopt));
        auto r = program.identify(bench.by_id(), ProfileFamily::Grbl);
        ASSERT_TRUE(r) << r.error().message();
        // The third exchange is the greeting, which arrived when the laser connected. It still
        // reaches the fingerprint although this probe opened nothing.
        EXPECT_EQ(r->fingerprint.exchanges.size(), 3u);
        EXPECT_EQ(machine::machine_snapshot_by_id(program.machines.registry(), "acmer-s2")->conn_state,
                  machine::ConnState::Connected);
        const auto events = program.events();
        // One entry only: the probe neither connects nor disconnects a link it did not open, and
        // the machine stays Connected.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].starts_with(fmt::format(
            "identify_device machine=acmer-s2 port={} sent=?,$I (existing connection) | NONE | SERIAL | OK",
            bench.by_id())));
    }
    {
        SCOPED_TRACE("an alarm: no $I");
        PtyPeer peer(grbl("Alarm"));
        Bench bench(peer.path());
        Program program(bench);
        auto r = program.identify(bench.node(), ProfileFamily::Grbl);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "Invalid input: The laser reports \"Alarm\", not Idle. Finish or stop the laser job (or "
                  "clear the alarm) first, then identify.");
        // The state from "?" decides whether to go on. With anything but Idle the probe stops
        // there, so the peer never sees $I, and the borrowed machine is still closed.
        EXPECT_EQ(peer.received(), "?");
        EXPECT_EQ(machine::machine_snapshot_by_id(program.machines.registry(), "acmer-s2")->conn_state,
                  machine::ConnState::Disconnected);
    }
    {
        SCOPED_TRACE("a controller that goes silent and is unplugged mid-probe");
        PtyPeer peer(testing::scripted_lines({}, "\r\nGrbl 1.1h ['$' for help]\r\n"));
        Bench bench(peer.path());
        Program program(bench);
        // A placeholder that the thread overwrites. It is read only after the join, so no further
        // locking is needed.
        Result<ProbedDevice> r = fail(AppError::message("not run"));
        std::thread identification([&] { r = program.identify(bench.node(), ProfileFamily::Grbl); });
        // Pulled once the status query is out; should the probe give up waiting first, it fails
        // the same way.
        const bool asked = peer.wait_received(1);
        peer.hang_up();
        identification.join();
        // Checked after the join, not where it was set: a failing ASSERT returns from the test,
        // and destroying a thread that is still joinable ends the process.
        ASSERT_TRUE(asked);
        ASSERT_FALSE(r);
        EXPECT_EQ(machine::machine_snapshot_by_id(program.machines.registry(), "acmer-s2")->conn_state,
                  machine::ConnState::Disconnected);
        const auto events = program.events();
        ASSERT_EQ(events.size(), 3u);
        // The connect had succeeded, so the error belongs to the query entry, and the disconnect
        // is still logged after it.
        EXPECT_TRUE(events[0].ends_with("| OK")) << events[0];
        EXPECT_TRUE(events[1].ends_with("| ERROR: " + r.error().message())) << events[1];
        EXPECT_EQ(events[2], "identify_device disconnect machine=acmer-s2 | NONE | SERIAL | OK");
    }
    {
        SCOPED_TRACE("the machine is busy on another port");
        PtyPeer other(grbl("Idle"));
        PtyPeer peer(grbl("Idle"));
        Bench bench(peer.path());
        Program program(bench);
        // The only serial machine in this Program is now connected elsewhere. The probe borrows a
        // disconnected machine and will not take one from another port, so it gives up without
        // touching the bench's peer.
        ASSERT_TRUE(program.machines.connect("acmer-s2", other.path(), std::nullopt));
        auto r = program.identify(bench.node(), ProfileFamily::Grbl);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "Invalid input: Every laser connection is busy. Disconnect one, then identify.");
        EXPECT_EQ(peer.received(), "");
    }
}

TEST_F(SerialIdentification, ACommandAndASecondIdentificationWaitForTheProbe) {
    PtyPeer peer(grbl("Idle"));
    PtyPeer other(grbl("Idle"));
    Bench bench(peer.path());
    Program program(bench);
    // The probe logs its disconnect while it still holds the machine, so that entry, not the return
    // of identify (which comes after the hand-back), marks the end of the hold.
    const auto probe_closed = [&] {
        const auto events = program.events();
        return std::ranges::any_of(events, [](const std::string& e) {
            return e.starts_with("identify_device disconnect machine=acmer-s2 ");
        });
    };
    Result<ProbedDevice> first = fail(AppError::message("not run"));
    std::thread identification([&] { first = program.identify(bench.node(), ProfileFamily::Grbl); });
    // The probe holds the machine from before its "?" until it has closed the link again.
    ASSERT_TRUE(peer.wait_received(1));
    bool command_saw_probe_closed = false;
    Result<machine::MachineSnapshot> connected = fail(AppError::message("not run"));
    Result<ProbedDevice> second = fail(AppError::message("not run"));
    std::thread command([&] {
        connected = program.machines.connect("acmer-s2", other.path(), std::nullopt);
        // Read right after connect returns. If connect had cut into the probe, the disconnect
        // entry would not be there yet and this would be false. The main thread reads the flag
        // only after the join.
        command_saw_probe_closed = probe_closed();
    });
    std::thread again([&] { second = program.identify(bench.by_id(), ProfileFamily::Grbl); });
    identification.join();
    command.join();
    again.join();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(command_saw_probe_closed);
    // The first probe's three entries come before anything of the second identification.
    const auto events = program.events();
    // At least three, because the second identification may or may not have added entries of its
    // own.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[0].starts_with(
        fmt::format("identify_device connect machine=acmer-s2 port={} ", bench.node())));
    EXPECT_TRUE(events[1].starts_with(
        fmt::format("identify_device machine=acmer-s2 port={} sent=?,$I ", bench.node())));
    EXPECT_TRUE(events[2].starts_with("identify_device disconnect machine=acmer-s2 "));
    // The command succeeds in either order, since it waits for whichever probe holds the machine
    // and then finds it disconnected.
    ASSERT_TRUE(connected) << connected.error().message();
    EXPECT_EQ(connected->port_path, other.path());
    // The second identification ran either before the command (and borrowed the machine) or after
    // it (and found it busy on the other port); never in the middle of the first.
    if (second) {
        EXPECT_EQ(peer.received(), "?$I\n?$I\n");
    } else {
        EXPECT_EQ(second.error().message(),
                  "Invalid input: Every laser connection is busy. Disconnect one, then identify.");
        EXPECT_EQ(peer.received(), "?$I\n");
    }
}

TEST_F(SerialIdentification, AJobOnTheConnectionIsRefusedBeforeAnythingIsSent) {
    // At 300 microseconds a block, the 3000 moves below need about 0.9 seconds, which leaves time
    // to pause the job while it is still under way.
    testing::FakeGrbl fake({.baud = 921600, .block_time = std::chrono::microseconds(300)});
    Bench bench(fake.path());
    Program program(bench);
    ASSERT_TRUE(program.machines.connect("acmer-s2", bench.node(), 115200));
    ASSERT_TRUE(program.machines.query_info("acmer-s2"));
    std::vector<std::string> job{"G21", "G90"};
    // The values wrap at different lengths to stay in range: the last line, i = 2999, is "G1 X299
    // Y199 S999".
    for (int i = 0; i < 3000; ++i) job.push_back(fmt::format("G1 X{} Y{} S{}", i % 300, i % 200, i % 1000));
    ASSERT_TRUE(program.machines.run_job("acmer-s2", job, std::nullopt));
    // Makes sure that the job is really streaming before the pause, so that the refusal meets a
    // started job.
    ASSERT_TRUE(fake.wait_job_lines(200));
    const auto paused = program.machines.pause_job("acmer-s2");
    ASSERT_TRUE(paused) << paused.error().message();
    ASSERT_EQ(paused->job->state, machine::JobState::Paused);
    // After a status round trip every byte written before it has come off the wire.
    ASSERT_TRUE(program.machines.snapshot("acmer-s2"));
    // The pause comes before this count because a running job would keep sending lines, and the
    // comparison after identify would fail for that reason alone.
    const std::size_t before = fake.received_bytes();

    const auto r = program.identify(bench.by_id(), ProfileFamily::Grbl);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "Invalid input: A laser job is running on this connection. Finish or stop the laser job first, "
              "then identify.");
    EXPECT_EQ(fake.received_bytes(), before) << "nothing was sent";
    // This refusal is logged, unlike the one for a Marlin probe on a port the laser holds: the
    // probe has already settled on this connection when it finds the job.
    EXPECT_TRUE(
        program.events().back().ends_with("| ERROR: Invalid input: A laser job is running on this "
                                          "connection. Finish or stop the laser job first, then identify."));
    // Ends the paused job so that it is not left pending when the Program is destroyed.
    ASSERT_TRUE(program.machines.abort_job("acmer-s2"));
}

// ---- through quorvex-web, its serial listing pointed at the bench -----------------------------

std::unique_ptr<testing::WebProcess> web_on(const Bench& bench, const testing::TempDir& home, bool hardware) {
    // The settings go to the child process only, so the tests below need neither the fixture nor
    // setenv. Passing the same home to two calls lets a later process find what an earlier one
    // stored.
    return std::make_unique<testing::WebProcess>(
        QUORVEX_WEB_BIN, home.path(),
        std::map<std::string, std::string>{{"QUORVEX_SYSFS_ROOT", bench.sys().string()},
                                           {"QUORVEX_TEST_DEV_ROOT", bench.dev().string()},
                                           {"QUORVEX_WEB_TEST_HOOKS", "1"},
                                           {"QUORVEX_NO_HARDWARE", hardware ? "0" : "1"},
                                           {"QUORVEX_LOG", "error"}});
}

std::string serial_device(const std::string& path, const char* family) {
    // The family is written as in the command's JSON, such as "MARLIN_SERIAL" or "FILE_BASED",
    // while the error messages use the C++ spelling, such as FileBased.
    return json::write(json::Value{{"device", {{"kind", "serial"}, {"path", path}, {"family", family}}}});
}

TEST(SerialIdentificationCommands, RefusalsComeInTheirOrder) {
    PtyPeer peer(testing::scripted_lines({}));
    Bench bench(peer.path());
    testing::TempDir home;
    {
        // The block ends this process before another is started on the same home. The hardware
        // switch is given at launch, so each setting needs a process of its own.
        auto web = web_on(bench, home, false);
        ASSERT_TRUE(web->started());
        EXPECT_EQ(web->refused("identify_device", serial_device(bench.node(), "FILE_BASED")),
                  "Unsupported: serial access to the controller is disabled by the QUORVEX_NO_HARDWARE "
                  "environment variable (or its pre-Quorvex compatibility alias). Nothing was opened and "
                  "nothing was sent. Unset it to allow this app to talk to the machine; the Virtual ACMER "
                  "remains available either way.");
        EXPECT_EQ(web->refused("identify_device", serial_device(bench.dev() / "ttyUSB7", "GRBL")),
                  fmt::format("Not found: {} is not a listed serial port; scan again.",
                              (bench.dev() / "ttyUSB7").string()));
    }
    auto web = web_on(bench, home, true);
    ASSERT_TRUE(web->started());
    EXPECT_EQ(web->refused("identify_device", serial_device(bench.by_id(), "FILE_BASED")),
              "Invalid input: A serial port is identified as Marlin or GRBL, not FileBased.");
    EXPECT_EQ(peer.received(), "");
}

TEST(SerialIdentificationCommands, BothFamiliesAreIdentifiedEndToEnd) {
    testing::TempDir home;
    {
        SCOPED_TRACE("Marlin");
        PtyPeer peer(testing::scripted_lines(
            {{"M115", "FIRMWARE_NAME:Marlin 2.1 MACHINE_TYPE:FLSUN SuperRacer\nok\n"}}));
        // Other USB ids than in the GRBL block give this device its own key, so the two do not
        // share one entry in the store.
        Bench bench(peer.path(), "0483", "5740");
        auto web = web_on(bench, home, true);
        ASSERT_TRUE(web->started());
        const json::Value v = web->ok("identify_device", serial_device(bench.node(), "MARLIN_SERIAL"));
        EXPECT_EQ(v["deviceKey"], "serial-0483-5740-usb-1a86-usb-serial-if00-port0");
        EXPECT_EQ(v["outcome"], "MATCHED");
        // Only M115 is scripted here, so the machine type in that one reply is enough for the
        // match.
        EXPECT_EQ(v["profile"]["id"], "flsun-super-racer");
        EXPECT_EQ(v["familyLabel"], "Marlin");
        EXPECT_EQ(v["fingerprint"]["exchanges"][0]["sent"], "M115");
        EXPECT_TRUE(v["saveProblem"].is_null());
    }
    {
        SCOPED_TRACE("GRBL");
        PtyPeer peer(grbl("Idle"));
        Bench bench(peer.path());
        auto web = web_on(bench, home, true);
        ASSERT_TRUE(web->started());
        const json::Value v = web->ok("identify_device", serial_device(bench.by_id(), "GRBL"));
        EXPECT_EQ(v["deviceKey"], "serial-1a86-7523-usb-1a86-usb-serial-if00-port0");
        EXPECT_EQ(v["outcome"], "MATCHED");
        EXPECT_EQ(v["profile"]["id"], "acmer-s2");
        EXPECT_EQ(v["matchedBy"],
                  (json::Value{"USB id 1a86:7523",
                               "Firmware machine name \"ACMER S2 V1.0\" (exactly \"ACMER S2 V1.0\")"}));
        EXPECT_EQ(v["fingerprint"]["exchanges"][0]["sent"], "(on connect)");
        EXPECT_EQ(peer.received(), "?$I\n");
        const json::Value listed = web->ok("list_device_fingerprints", "{}");
        // The Marlin device was saved by the previous process, which is gone by now, so a count of
        // two shows that fingerprints persist in the shared home.
        EXPECT_EQ(listed["devices"].size(), 2u);
    }
}

}  // namespace
}  // namespace serial_identify_tests
}  // namespace quorvex::catalog
