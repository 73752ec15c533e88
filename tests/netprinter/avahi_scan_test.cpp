// The network scan end to end: a private Avahi daemon on a private D-Bus system bus, inside the
// suite's own network and mount namespaces, announces stand-in printers; quorvex-web's
// scan_network_printers finds, resolves, links and reads them through the real avahi-browse,
// curl and a private CUPS scheduler. Every daemon the test starts dies with it: the destructors
// kill them, and the kernel kills them should the test process die first.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "netprinter/bonjour.h"
#include "platform/process.h"
#include "printer_peer.h"
#include "private_network.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::netprinter::avahi_scan_tests {
namespace {

using Json = json::Value;
using test::printer_address;
using test::PrinterPeer;
namespace fs = std::filesystem;

// A long-running child (a daemon or a publisher): its standard output and error are gathered by
// a thread so the test can wait for a line.
class Child {
public:
    // Starts the program with its output going into a pipe that a thread drains. A program that is
    // not installed does not throw: the object is marked as ended with the reason as its output,
    // so wait_for returns false at once and callers can report output() as for any other failed
    // start.
    explicit Child(const std::vector<std::string>& argv) {
        const auto program = platform::find_program(argv.at(0), {"/usr/sbin", "/sbin"});
        if (!program) {
            output_ = argv[0] + " is not installed";
            ended_ = true;
            return;
        }
        // execv wants pointers to writable strings, hence the copy. The array is built before the
        // fork because the child of a threaded process should not allocate memory before execv.
        std::vector<std::string> args = argv;
        std::vector<char*> c_args;
        for (auto& a : args) c_args.push_back(a.data());
        c_args.push_back(nullptr);
        int fds[2];
        // Close-on-exec keeps programs started later from inheriting the write end. One that held
        // it would keep the pipe open after this child died, and the reader would never see its
        // end. The dup2 copies below do not carry the flag, so the child's own output survives
        // execv.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Dies with the test process, even when that is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have died before prctl took effect, and then the signal would never
            // come. A changed parent id reveals that case.
            if (::getppid() != parent) ::_exit(127);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::execv(program->c_str(), c_args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The destructor does not run when a constructor throws, so the read end has to be closed
        // here.
        if (pid_ < 0) {
            ::close(fds[0]);
            throw std::runtime_error("fork failed");
        }
        fd_ = fds[0];
        // Started last, once fd_ is set, as the thread uses it without a lock.
        reader_ = std::thread([this] {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                // Taken only after read has returned; holding it during a blocking read would
                // stall wait_for and output() until the child next wrote something.
                std::lock_guard lock(mutex_);
                // End of file and a read error are treated alike. ended_ therefore means that no
                // more output will come, not that the process has been reaped.
                if (n <= 0) {
                    ended_ = true;
                    changed_.notify_all();
                    return;
                }
                output_.append(buf, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
        });
    }
    // After an earlier stop() this does nothing more, because stop() leaves the process id, thread
    // and descriptor cleared.
    ~Child() { stop(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // True once the output holds `text`; false when the child ended first or after the limit.
    bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        // The whole output so far is searched, so text printed before the call counts too. The
        // second search gives the answer because the wait also ends on ended_ or on the time
        // limit, and the last output may hold the text.
        changed_.wait_for(lock, limit, [&] { return output_.find(text) != std::string::npos || ended_; });
        return output_.find(text) != std::string::npos;
    }
    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // The order matters: the child's death closes its end of the pipe, which lets the reader
    // finish, and only then may the descriptor be closed. The wait for the child has no time
    // limit, so the signal must be one that ends it.
    void stop(int signal = SIGTERM) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            // Once reaped, the number may be given to another process; clearing it keeps a second
            // stop() from signalling that one.
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    // Guards output_ and ended_, which the reader thread and the test share. It is mutable so that
    // the const output() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};

void write_file(const fs::path& path, const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is on file before a
    // daemon is started to read it.
    std::ofstream(path) << text;
}

// A system bus of the test's own, open to everyone in the namespace.
constexpr const char* bus_config =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@BUS@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Only lo, only IPv4, and no records of the daemon's own: what is announced is what the test publishes.
constexpr const char* avahi_config = R"([server]
host-name=quorvex-scan-test
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=no
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no
[reflector]
enable-reflector=no
)";

// The private bus and daemon. The daemon's static services and hosts files of this machine are
// hidden (the mount namespace is the test's own), so it publishes nothing of its own.
class PrivateAvahi {
public:
    // Failures are left in problem_ rather than thrown. If the bus does not start, daemon_ stays
    // null, so problem() has to be checked before any other use of the object.
    explicit PrivateAvahi(const fs::path& dir) {
        std::string config = bus_config;
        config.replace(config.find("@BUS@"), 5, (dir / "bus").string());
        write_file(dir / "bus.conf", config);
        // With --nofork the bus stays the direct child that Child can kill. The printed address
        // contains "guid=", which serves as the sign that the bus is up.
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(),
                                     "--nofork", "--nopidfile", "--print-address"});
        if (!bus_->wait_for("guid=")) {
            problem_ = "the private D-Bus did not start: " + bus_->output();
            return;
        }
        // Exported before the Avahi programs start: they inherit the environment and would
        // otherwise look for the machine's own system bus.
        address_ = "unix:path=" + (dir / "bus").string();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

        fs::create_directories("/run/avahi-daemon");  // on the namespace's own tmpfs
        write_file(dir / "empty", "");
        fs::create_directories(dir / "no-services");
        // A bind mount needs an existing target, so each path is covered only where this machine
        // has it.
        if (fs::is_directory("/etc/avahi/services"))
            ::mount((dir / "no-services").c_str(), "/etc/avahi/services", nullptr, MS_BIND, nullptr);
        if (fs::is_regular_file("/etc/avahi/hosts"))
            ::mount((dir / "empty").c_str(), "/etc/avahi/hosts", nullptr, MS_BIND, nullptr);
        write_file(dir / "avahi.conf", avahi_config);
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"avahi-daemon", "-f", (dir / "avahi.conf").string(), "--no-drop-root",
                                     "--no-chroot", "--no-rlimits"});
        if (!daemon_->wait_for("Server startup complete"))
            problem_ = "the private avahi-daemon did not start: " + daemon_->output();
    }
    ~PrivateAvahi() {
        // Torn down in reverse order of dependence: publishers are clients of the daemon, and the
        // daemon is a client of the bus.
        publishers_.clear();
        daemon_.reset();
        bus_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    const std::string& problem() const { return problem_; }
    const std::string& bus_address() const { return address_; }

    // avahi-publish with these arguments, kept running; true once Avahi established the records.
    bool publish(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"avahi-publish"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Stored before the wait because the records last only as long as their avahi-publish
        // process runs. A publisher that failed stays in the list as well and goes with the others
        // in the destructor.
        publishers_.push_back(std::make_unique<Child>(argv));
        if (publishers_.back()->wait_for("Established under name")) return true;
        problem_ = "avahi-publish did not establish its records: " + publishers_.back()->output();
        return false;
    }

    // What a browse of every type lists once the daemon has reported all it knows.
    static std::string browse_all() {
        platform::ProcessRequest r;
        r.program = "avahi-browse";
        // --no-db-lookup keeps raw types such as _ipp._tcp instead of descriptive names, which the
        // "name|type" comparison relies on. --terminate ends the browse after the known entries
        // rather than leaving it to watch for changes.
        r.args = {"--parsable", "--no-db-lookup", "--domain=local", "--terminate", "--all"};
        r.time_limit = std::chrono::seconds(10);
        auto run = platform::run_process(r);
        // A failed run looks like an empty listing, so wait_for_instances simply tries again.
        return run ? run->out : std::string();
    }

    // Waits until a browse lists every one of these "name|type" instances.
    bool wait_for_instances(const std::vector<std::string>& expected, std::string& last_listing) {
        // The deadline is tested after a browse, so at least one takes place and the last may run
        // past the 30 seconds. The loop has no pause of its own; the browse sets its pace.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            last_listing = browse_all();
            std::vector<std::string> seen;
            for (const auto& i : parse_avahi_browse(last_listing))
                seen.push_back(i.name + "|" + i.service_type);
            // Extra instances do not matter here. The test later compares the scanned devices
            // exactly.
            if (std::all_of(expected.begin(), expected.end(), [&](const std::string& e) {
                    return std::find(seen.begin(), seen.end(), e) != seen.end();
                }))
                return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }

    // Leaves the bus running, so clients still connect to it and then learn that the daemon is
    // missing. The closing part of the test expects just that message. Needs a daemon_ that was
    // created.
    void stop_daemon() { daemon_->stop(SIGTERM); }

private:
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> daemon_;
    std::vector<std::unique_ptr<Child>> publishers_;
    std::string address_;
    std::string problem_;
};

Json route(const Json& body) {
    // The answer's body is JSON text inside a JSON object, so it is written out to a string first.
    return Json{{"status", 200}, {"body", json::write(body)}};
}

std::string args(const char* family, const std::string& host, unsigned port) {
    return json::write(Json{{"family", family}, {"host", host}, {"port", port}});
}

std::string refusal(const std::string& host, unsigned port, const char* label) {
    return fmt::format(
        "{}:{} did not advertise a {} service in the last scan; Quorvex only reads printers it found.", host,
        port, label);
}

// The reading without its time, which differs on every run.
Json without_read_time(Json reading) {
    // Checked before it is removed, so a reading with an empty time still fails the test. The
    // parameter is a copy and the caller's value keeps its time.
    EXPECT_FALSE(reading["readAt"].get<std::string>().empty());
    reading.erase("readAt");
    return reading;
}

// A device about which nothing but its announcement is known. Each expected entry changes only the
// fields that should differ, so the nulls left over are asserted as well.
Json device(const char* family, const char* label, const char* type, const std::string& name) {
    return Json{{"family", family},        {"familyLabel", label},
                {"serviceType", type},     {"name", name},
                {"host", nullptr},         {"port", nullptr},
                {"txt", Json::array()},    {"resolveProblem", nullptr},
                {"cupsQueue", nullptr},    {"credentialKind", nullptr},
                {"hasCredential", false},  {"status", nullptr},
                {"statusNotRead", nullptr}};
}

Json reading(const char* label, const char* value, const char* endpoint) {
    return Json{{"label", label}, {"value", value}, {"endpoint", endpoint}};
}

// Chosen for its awkward characters: ";" separates the fields of avahi-browse's parsable output,
// "." separates DNS labels, and the backslash is the escape sign itself. The listing shows bytes
// as decimal numbers, so a space is \032, ";" is \059 and the two UTF-8 bytes of the last letter
// are \195\169.
const std::string shop_name = "Shop Printer; Mk.4 \\ caf\xC3\xA9";

TEST(NetworkScanWithAvahi, FindsLinksAndReadsTheAnnouncedPrintersAndForgetsThemWhenAvahiStops) {
    // Has to come before any daemon, peer or web process is started, since children and sockets
    // belong to the namespaces in force when they are created.
    const std::string why = test::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: no private network namespace here (" << why << ")";

    // Declared before avahi and so destroyed after it: the bus socket and the configuration files
    // live in this directory.
    quorvex::testing::TempDir dir;
    PrivateAvahi avahi(dir.path());
    ASSERT_EQ(avahi.problem(), "");
    quorvex::testing::CupsBench cups;
    // The queue's name differs from the announced one on purpose. Only its URI, with %20 decoded
    // to a space, ties it to "Office Printer" of type _ipp._tcp.
    cups.add_queue("Office",
                   "dnssd://Office%20Printer._ipp._tcp.local./?uuid=5b2c7c2a-0000-4000-8000-000000000001",
                   {"-E"});

    PrinterPeer klipper(Json{{"routes",
                              {{"/server/info", route({{"result",
                                                        {{"moonraker_version", "v0.8.0"},
                                                         {"klippy_state", "ready"},
                                                         {"api_version_string", "1.4.0"}}}})},
                               {"/printer/info", route({{"result", {{"state", "ready"}}}})}}}},
                        printer_address);
    PrinterPeer prusa(Json{{"routes",
                            {{"/api/version", route({{"text", "PrusaLink 0.7.0"}})},
                             {"/api/v1/status", route({{"printer", {{"state", "IDLE"}}}})}}}},
                      printer_address);
    // Listens on this computer's own loopback: an announcement naming it must not reach it.
    PrinterPeer loop(Json{{"routes", {{"/api/version", route({{"server", "1.9.3"}})}}}}, "127.0.0.1");
    // The announcements below carry these numbers, so a peer without a port must stop the test
    // here.
    ASSERT_NE(klipper.port(), 0);
    ASSERT_NE(prusa.port(), 0);
    ASSERT_NE(loop.port(), 0);
    const auto port_text = [](const PrinterPeer& p) { return std::to_string(p.port()); };

    // Host names are published first because the services refer to them. Nothing publishes
    // nowhere.local, which is what makes the resolving of "Nowhere Klipper" run out of time.
    ASSERT_TRUE(avahi.publish({"-a", "-R", "printer.local", printer_address}));
    ASSERT_TRUE(avahi.publish({"-a", "-R", "loop.local", "127.0.0.1"}));
    const std::vector<std::vector<std::string>> services{
        {"-s", "-H", "printer.local", "Klipper Bench", "_moonraker._tcp", port_text(klipper)},
        {"-s", "-H", "nowhere.local", "Nowhere Klipper", "_moonraker._tcp", "7125"},
        {"-s", "-H", "printer.local", shop_name, "_octoprint._tcp", port_text(prusa), "path=/"},
        {"-s", "-H", "loop.local", "Loop Octo", "_octoprint._tcp", port_text(loop)},
        {"-s", "-H", "printer.local", shop_name, "_prusalink._tcp", port_text(prusa), "path=/",
         "note=say \"hi\" \\"},
        {"-s", "-H", "printer.local", "Office Printer", "_ipp._tcp", "631", "rp=ipp/print"},
        {"-s", "-H", "printer.local", "Office Printer", "_ipps._tcp", "631"},
    };
    std::vector<std::string> expected_instances;
    for (const auto& s : services) {
        ASSERT_TRUE(avahi.publish(s)) << avahi.problem();
        // Relies on the argument layout above: position 3 is the instance name and position 4 the
        // service type.
        expected_instances.push_back(s[3] + "|" + s[4]);
    }
    std::string listing;
    // Without this wait the scan could run before all records are visible and miss some printers.
    ASSERT_TRUE(avahi.wait_for_instances(expected_instances, listing)) << listing;
    // The daemon's escapes, as the reader's fixtures have them.
    EXPECT_THAT(
        listing,
        ::testing::HasSubstr(
            "+;lo;IPv4;Shop\\032Printer\\059\\032Mk\\.4\\032\\\\\\032caf\\195\\169;_prusalink._tcp;local\n"));

    quorvex::testing::TempDir data;
    quorvex::testing::WebProcess web(QUORVEX_WEB_BIN, data.path(),
                                     {{"DBUS_SYSTEM_BUS_ADDRESS", avahi.bus_address()}});
    ASSERT_TRUE(web.started());

    Json scan = web.ok("scan_network_printers", "{}");
    // An instance that cannot be resolved is no note: it is reported in the resolveProblem of its
    // own device.
    EXPECT_EQ(scan["notes"], Json::array());
    EXPECT_EQ(scan["readOnlyLabel"], "Read-only: Quorvex does not control network printers yet.");
    EXPECT_FALSE(scan["scannedAt"].get<std::string>().empty());

    // Keyed by type and name together, since "Office Printer" is announced under two types.
    std::map<std::string, Json> expected;
    {
        Json d = device("moonraker", "Klipper (Moonraker)", "_moonraker._tcp", "Klipper Bench");
        d["host"] = "printer.local";
        d["port"] = klipper.port();
        d["credentialKind"] = "apiKey";
        d["status"] = Json{{"readings",
                            {reading("Moonraker version", "v0.8.0", "GET /server/info"),
                             reading("Klipper connection", "ready", "GET /server/info"),
                             reading("Moonraker API", "1.4.0", "GET /server/info"),
                             reading("Klipper state", "ready", "GET /printer/info")}},
                           {"problems", Json::array()},
                           {"needsCredentials", false}};
        expected["_moonraker._tcp|Klipper Bench"] = d;
    }
    {
        Json d = device("moonraker", "Klipper (Moonraker)", "_moonraker._tcp", "Nowhere Klipper");
        // Host and port stay null although the announcement gives port 7125, as an unresolved
        // device shows neither.
        d["resolveProblem"] = "No address answer within 2 s.";
        d["credentialKind"] = "apiKey";
        d["statusNotRead"] = "Address unknown, so status was not read.";
        expected["_moonraker._tcp|Nowhere Klipper"] = d;
    }
    {
        Json d = device("octoPrint", "OctoPrint", "_octoprint._tcp", "Loop Octo");
        d["host"] = "loop.local";
        d["port"] = loop.port();
        d["credentialKind"] = "apiKey";
        d["statusNotRead"] =
            "The advertised host is not a plain host name, or is this computer itself (loopback); not "
            "contacted.";
        expected["_octoprint._tcp|Loop Octo"] = d;
    }
    {
        // Listed once, as PrusaLink, though it also answers as OctoPrint. Avahi prints the TXT
        // strings last published first.
        Json d = device("prusaLink", "PrusaLink", "_prusalink._tcp", shop_name);
        d["host"] = "printer.local";
        d["port"] = prusa.port();
        d["txt"] = Json::array(
            {Json{{"key", "note"}, {"value", "say \"hi\" \\"}}, Json{{"key", "path"}, {"value", "/"}}});
        d["credentialKind"] = "digest";
        d["status"] = Json{{"readings",
                            {reading("PrusaLink", "PrusaLink 0.7.0", "GET /api/version"),
                             reading("Printer state", "IDLE", "GET /api/v1/status")}},
                           {"problems", Json::array()},
                           {"needsCredentials", false}};
        expected["_prusalink._tcp|" + shop_name] = d;
    }
    {
        Json d = device("ipp", "CUPS print queue (IPP)", "_ipp._tcp", "Office Printer");
        d["host"] = "printer.local";
        d["port"] = 631;
        d["txt"] = Json::array({Json{{"key", "rp"}, {"value", "ipp/print"}}});
        d["cupsQueue"] = "Office";
        d["statusNotRead"] =
            "IPP printer: read through its CUPS print queue (CUPS discovery), not queried here.";
        expected["_ipp._tcp|Office Printer"] = d;
    }
    {
        // The queue's URI names the _ipp._tcp instance, not this one.
        Json d = device("ipp", "CUPS print queue (IPP)", "_ipps._tcp", "Office Printer");
        d["host"] = "printer.local";
        d["port"] = 631;
        d["statusNotRead"] =
            "IPP printer with no CUPS print queue yet. Add it in the printer settings "
            "(http://localhost:631/printers/); Quorvex then reads it through CUPS.";
        expected["_ipps._tcp|Office Printer"] = d;
    }

    std::map<std::string, Json> found;
    std::vector<std::string> types_in_order;
    for (Json d : scan["devices"]) {
        // The loop variable is a copy, so the time can be taken out without changing the scan.
        if (d["status"].is_object()) d["status"] = without_read_time(d["status"]);
        const std::string key = d["serviceType"].get<std::string>() + "|" + d["name"].get<std::string>();
        types_in_order.push_back(d["serviceType"].get<std::string>());
        EXPECT_TRUE(found.emplace(key, d).second) << "listed twice: " << key;
    }
    // Looking up a missing device inserts a null, which fails the comparison. After the loop each
    // expected key is present, so a differing size below means the scan returned a device that
    // nobody expected.
    for (const auto& [key, d] : expected) EXPECT_EQ(found[key], d) << key;
    EXPECT_EQ(found.size(), expected.size());
    // Six entries for seven announced services, because the OctoPrint announcement of the shop
    // printer is folded into its PrusaLink one.
    EXPECT_EQ(types_in_order,
              (std::vector<std::string>{"_moonraker._tcp", "_moonraker._tcp", "_octoprint._tcp",
                                        "_prusalink._tcp", "_ipp._tcp", "_ipps._tcp"}));

    // A scanned printer may be read again; the same host on another port, or the loopback
    // announcement, may not.
    const Json again =
        web.ok("read_network_printer_status", args("moonraker", "printer.local", klipper.port()));
    EXPECT_EQ(without_read_time(again), expected["_moonraker._tcp|Klipper Bench"]["status"]);
    EXPECT_EQ(
        web.refused("read_network_printer_status", args("moonraker", "printer.local", klipper.port() + 1)),
        refusal("printer.local", klipper.port() + 1, "Klipper (Moonraker)"));
    EXPECT_EQ(web.refused("read_network_printer_status", args("octoPrint", "loop.local", loop.port())),
              refusal("loop.local", loop.port(), "OctoPrint"));
    // Two requests from the scan and two from the repeated reading. The refused call on the next
    // port added none.
    EXPECT_THAT(klipper.request_lines(),
                ::testing::ElementsAre("GET /server/info HTTP/1.1", "GET /printer/info HTTP/1.1",
                                       "GET /server/info HTTP/1.1", "GET /printer/info HTTP/1.1"));
    // Just one reading, although two services point at this peer: the dropped OctoPrint
    // announcement caused no requests.
    EXPECT_THAT(prusa.request_lines(),
                ::testing::ElementsAre("GET /api/version HTTP/1.1", "GET /api/v1/status HTTP/1.1"));
    EXPECT_TRUE(loop.requests().empty());

    // Without the daemon every browse fails at once; the scan still returns, and what the last
    // scan found may no longer be read.
    avahi.stop_daemon();
    scan = web.ok("scan_network_printers", "{}");
    // One note for each browsed type, in the same order as the devices above; the type appears
    // twice in each text, hence the numbered placeholder.
    Json notes = Json::array();
    for (const char* type :
         {"_moonraker._tcp", "_octoprint._tcp", "_prusalink._tcp", "_ipp._tcp", "_ipps._tcp"}) {
        notes.push_back(
            fmt::format("Browsing {0} failed: avahi-browse --parsable --no-db-lookup --domain=local {0} "
                        "stopped early (exit status: 1): Failed to create client object: Daemon not running",
                        type));
    }
    EXPECT_EQ(scan["notes"], notes);
    EXPECT_EQ(scan["devices"], Json::array());
    // The same call succeeded earlier. The empty scan has replaced the earlier results, so the
    // printer no longer counts as found even though it still listens.
    EXPECT_EQ(web.refused("read_network_printer_status", args("moonraker", "printer.local", klipper.port())),
              refusal("printer.local", klipper.port(), "Klipper (Moonraker)"));
    // Still four, so the refusal came without contacting the printer.
    EXPECT_EQ(klipper.request_lines().size(), 4u);
}

}  // namespace
}  // namespace quorvex::netprinter::avahi_scan_tests
