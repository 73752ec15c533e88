/*
 * Tests how print queues and USB printers are found through the CUPS command-line tools. The first
 * tests feed fixed text to the parsers and predicates, with no process started. The CupsBench
 * tests then run the real tools against a private scheduler, and the FakeTools tests put shell
 * scripts in their place to produce failures, hangs and bad bytes. Both list_cups_queues and
 * read_cups_queues are run against a failing lpstat, because the first answers with an empty list
 * where the second returns an error.
 */
#include "discovery/cups.h"

#include <fstream>

#include <gtest/gtest.h>

#include "discovery/usb.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Map = std::map<std::string, std::string>;

TEST(LpstatState, StateWords) {
    // Idle, printing and disabled are matched whatever the case. Other text is cut at its first
    // full stop and trimmed, so "Paused by Operator. since Mon" gives "Paused by Operator". Empty
    // input gives "unknown", but a lone "." gives an empty state.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"is idle.  enabled since Mon", "idle"},
        {"IS IDLE", "idle"},
        {"now printing Q-12.  enabled since Mon", "printing"},
        {"is now printing Q-3", "printing"},
        {"is printing", "printing"},
        {"", "unknown"},
        {"disabled since Wed Dec 16 08:27:26 2026 -", "disabled"},
        {"Disabled since Mon", "disabled"},
        {"Paused by Operator. since Mon", "Paused by Operator"},
        {"  waiting for the fuser  ", "waiting for the fuser"},
        {".", ""},
    };
    for (const auto& [text, state] : cases) EXPECT_EQ(parse_lpstat_printer_state(text), state) << text;
}

TEST(LpstatOutput, DevicePairs) {
    EXPECT_EQ(parse_lpstat_devices(
                  "device for A: usb://EPSON/L800?serial=X1&interface=1\n  device for "
                  "B:ipp://host:631/printers/B  \r\ndevice for : usb://x\ndevice for C:\ndevice for D no "
                  "colon\nsystem default destination: A\ndevice for A: file:///dev/null\n"),
              (Pairs{{"A", "usb://EPSON/L800?serial=X1&interface=1"},
                     {"B", "ipp://host:631/printers/B"},
                     {"A", "file:///dev/null"}}));
    EXPECT_TRUE(parse_lpstat_devices("").empty());
}

TEST(LpstatOutput, StatesAndDescriptions) {
    // A later line for the same printer wins, so A ends as "printing". C has no text after its
    // name and becomes "unknown". The double space before D leaves an empty name, and "printerE"
    // lacks the space after the keyword, so neither is listed.
    EXPECT_EQ(
        parse_lpstat_states(
            "printer A is idle.  enabled since x\n\treason unknown\nprinter B disabled since x -\r\nprinter "
            "C\nprinter  D is idle\nprinter A now printing A-4.  enabled\nprinterE is idle\n"),
        (Map{{"A", "printing"}, {"B", "disabled"}, {"C", "unknown"}}));
    // A description belongs to the printer line above it. One that comes before any printer, or
    // after an unindented line such as "scheduler is running", is dropped. B's empty description
    // leaves B out of the map, and the second of C's two replaces the first.
    EXPECT_EQ(
        parse_lpstat_descriptions(
            "\tDescription: orphan\nprinter A is idle.  enabled since x\n\tForm mounted:\n\tDescription:   "
            "Front desk  \nprinter B disabled since x\n\tDescription:\nscheduler is running\n\tDescription: "
            "after a foreign line\nprinter C is idle\n\tDescription: first\n\tDescription: second\n"),
        (Map{{"A", "Front desk"}, {"C", "second"}}));
}

TEST(LpoptionsOutput, MakeAndModel) {
    // A quoted value runs to its closing quote, or to the end of the text when there is none; an
    // unquoted one stops at the space. An empty value counts as absent, quoted or not.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"copies=1 printer-make-and-model='Brother GT-3 driver' printer-state=3", "Brother GT-3 driver"},
        {"printer-make-and-model=Generic printer-state=3", "Generic"},
        {"printer-make-and-model='never closed", "never closed"},
        {"printer-make-and-model='' x=1", std::nullopt},
        {"printer-make-and-model=", std::nullopt},
        {"copies=1", std::nullopt},
    };
    for (const auto& [out, driver] : cases) EXPECT_EQ(parse_lpoptions_make_and_model(out), driver) << out;
}

// A device must have an address, the class "direct" and a device id that is not blank. Of the six
// entries the first passes; the others fail in turn on a network class, no id, a blank id, an
// empty address and no class line.
TEST(LpinfoOutput, DirectDevicesWithAnId) {
    const std::string out =
        "Device: uri = usb://EPSON/L800?serial=X1\n        class = direct\n        info = EPSON L800\n       "
        " device-id = MFG:EPSON;CMD:ESCPL2;MDL:L800;\nDevice: uri = socket://10.0.0.5\n        class = "
        "network\n        device-id = MFG:HP;\nDevice: uri = usb://Brother/GT-3?serial=Z9\n        class = "
        "direct\nDevice: uri = usb://Other/Blank\n        class = direct\n        device-id =   \nDevice: "
        "uri =\n        class = direct\n        device-id = MFG:None;\nDevice: uri = serial:/dev/ttyS0\n     "
        "   device-id = MFG:Serial;\n";
    EXPECT_EQ(parse_lpinfo_devices(out),
              (Pairs{{"usb://EPSON/L800?serial=X1", "MFG:EPSON;CMD:ESCPL2;MDL:L800;"}}));
}

TEST(QueuePredicates, EpsonL1800Mentions) {
    CupsQueueInfo q{"Q", "usb://Other/X", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_FALSE(mentions_epson_l1800(q));
    // Each edit works on a fresh copy of a queue that does not match, which shows that the
    // address, the description or the driver is enough alone.
    for (auto edit : std::vector<std::function<void(CupsQueueInfo&)>>{
             [](auto& x) { x.device_uri = "usb://EPSON/L1800"; }, [](auto& x) { x.description = "my l800"; },
             [](auto& x) { x.driver = "Epson ET-2720"; }}) {
        auto copy = q;
        edit(copy);
        EXPECT_TRUE(mentions_epson_l1800(copy));
    }
}

// Builds a device with one interface per class code; the other interface values are filler. The
// product name is set each time, which lets the cursor test dereference it.
UsbDeviceDetail detail(std::string name, bool epson, std::string role, std::vector<std::string> classes) {
    UsbDeviceDetail d;
    d.info.product = std::move(name);
    d.info.epson_vendor = epson;
    d.likely_role = std::move(role);
    for (auto& c : classes) d.interfaces.push_back({0, c, "0x00", "0x00", {}});
    return d;
}

TEST(UsbPredicates, CursorsPickMatchingDevicesInOrder) {
    // The vendor search wants a class starting with 0xff, in either case, plus the Epson flag or
    // the VENDOR_SPECIFIC role: "plain vendor" has neither, and "0xf" is too short. The printer
    // search wants a printer interface next to one that is not. "0x+7" reads as 7, so "printer
    // only" fails, while the unreadable "zz" counts as the other interface.
    const std::vector<UsbDeviceDetail> devices{
        detail("epson vendor", true, "PRINTER", {"0xff"}),
        detail("vendor role", false, "VENDOR_SPECIFIC", {"0xFF00"}),
        detail("plain vendor", false, "PRINTER", {"0xff"}),
        detail("composite", false, "", {"0x07", "0x08"}),
        detail("printer only", false, "", {"0x07", "0x+7"}),
        detail("unreadable other", false, "", {"0x+7", "zz"}),
        detail("short code", false, "VENDOR_SPECIFIC", {"0xf"}),
    };
    // Calls the search until it returns null. The cursor keeps the position between calls, so each
    // call must move past the device it returned or this loop would not end.
    auto names = [&](auto next) {
        std::vector<std::string> out;
        UsbDeviceCursor cursor{&devices, 0};
        while (const auto* d = next(cursor)) out.push_back(*d->info.product);
        return out;
    };
    EXPECT_EQ(names(next_vendor_specific_usb_device),
              (std::vector<std::string>{"epson vendor", "vendor role"}));
    EXPECT_EQ(names(next_printer_class_usb_device),
              (std::vector<std::string>{"composite", "unreadable other"}));
}

TEST(ArchitectureCandidates, PlausibleOnlyWithEvidenceForAndNoneAgainst) {
    EXPECT_TRUE(make_architecture_candidate("A", "d", {"x"}, {}).plausible);
    EXPECT_FALSE(make_architecture_candidate("B", "d", {"x"}, {"y"}).plausible);
    // Having nothing against a candidate is not enough: with no evidence for it either, it is not
    // plausible.
    EXPECT_FALSE(make_architecture_candidate("C", "d", {}, {}).plausible);
    const auto c = make_architecture_candidate("D", "desc", {"for"}, {});
    EXPECT_EQ(
        json::to_text(c),
        R"({"id":"D","description":"desc","evidenceFor":["for"],"evidenceAgainst":[],"plausible":true})");
}

TEST(CupsQueueRecord, WritesEveryMemberAndReadsBack) {
    // The two absent members must be written as null, not left out, and must come back as absent
    // for the final comparison to hold.
    const CupsQueueInfo q{"Q", "usb://x", std::nullopt, "idle", std::nullopt};
    const auto text = json::to_text(q);
    EXPECT_EQ(text, R"({"name":"Q","deviceUri":"usb://x","description":null,"state":"idle","driver":null})");
    EXPECT_EQ(json::from_text<CupsQueueInfo>(text), q);
}

// ---- against the private scheduler -------------------------------------------------------------

TEST(CupsQueues, ListedFromTheRealTools) {
    testing::CupsBench cups;
    cups.add_queue("Brother_GT361", "usb://Brother/GT-3?serial=GT3A",
                   {"-E", "-m", "quorvex/brother-gt3.ppd", "-D", "Garment printer"});
    const auto queues = list_cups_queues(cups.settings());
    // The queue added above joins the three the bench already has: Described, Stopped and Plain.
    ASSERT_EQ(queues.size(), 4u);
    auto find = [&](const std::string& name) {
        for (const auto& q : queues) {
            if (q.name == name) return q;
        }
        // An unlisted name is recorded as a failure and answered with an empty queue, so the
        // remaining checks still run.
        ADD_FAILURE() << name << " not listed";
        return CupsQueueInfo{};
    };
    const auto gt3 = find("Brother_GT361");
    EXPECT_EQ(gt3.device_uri, "usb://Brother/GT-3?serial=GT3A");
    EXPECT_EQ(gt3.description, "Garment printer");
    EXPECT_EQ(gt3.state, "idle");
    EXPECT_EQ(gt3.driver, "Brother GT-3 test driver");
    EXPECT_EQ(find("Described").description, "Front desk printer");
    EXPECT_EQ(find("Described").driver, "Local Raw Printer");
    EXPECT_EQ(find("Stopped").state, "disabled");
    EXPECT_EQ(find("Plain").state, "idle");
    // lpstat shows a file device without its scheme.
    EXPECT_EQ(find("Plain").device_uri, "///dev/null");
}

TEST(CupsQueues, LpinfoOffersTheBenchUsbPrinters) {
    testing::CupsBench cups;
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3A", "GT3A"}});
    const auto out = run_host_command(cups.settings(), "lpinfo", {"-l", "-v"});
    ASSERT_TRUE(out);
    EXPECT_EQ(parse_lpinfo_devices(*out),
              (Pairs{{"usb://Brother/GT-3?serial=GT3A", "MFG:Fake;MDL:Printer;"}}));
    // The same printer is also looked up in the bench's USB device folder, so both routes must
    // agree on the serial number GT3A.
    const auto usb = list_usb_devices(cups.settings().usb_devices_root);
    ASSERT_TRUE(usb);
    ASSERT_EQ(usb->size(), 1u);
    EXPECT_EQ((*usb)[0].serial_number, "GT3A");
    EXPECT_EQ((*usb)[0].vendor_id, "0x04F9");
}

// ---- failures the real scheduler cannot produce --------------------------------------------------

class FakeTools : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "bin");
        // The text is copied into saved_path before setenv runs, since changing the variable may
        // invalidate the pointer from getenv.
        const char* old = std::getenv("PATH");
        saved_path = old ? old : "";
        ::setenv("PATH", (dir / "bin").c_str(), 1);
        // PATH now holds just the script folder. The fallback folders must be emptied too, or a
        // tool installed on the host could be found in place of a missing script.
        settings.tool_fallback_dirs = {};
        // Keeps the scripts that sleep for 1000 seconds from holding up the run: each is given up
        // after half a second.
        settings.tool_time_limit = std::chrono::milliseconds(500);
    }
    void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
    // Writes a script that notes its name and arguments in the "calls" file before the body runs,
    // so a call that hangs or is killed is still recorded. Bodies name /bin/sleep in full because
    // PATH does not reach it.
    void tool(const std::string& name, const std::string& body) {
        const auto p = dir / "bin" / name;
        // The unnamed stream closes at the end of this statement. A script still open for writing
        // could not be started on Linux.
        std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> " << (dir / "calls").string() << "\n"
                         << body << "\n";
        fs::permissions(p, fs::perms(0755));
    }
    // Returns an empty string when no script has run yet, since the file does not exist then.
    std::string calls() {
        std::ifstream in(dir / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testing::TempDir dir;
    std::string saved_path;
    CupsSettings settings;
};

TEST_F(FakeTools, NoQueuesWhenLpstatIsMissingFailsOrHangs) {
    EXPECT_TRUE(list_cups_queues(settings).empty());  // missing
    // A working lpoptions is put in place first, so that the calls file would show it if it were
    // asked after lpstat had failed.
    tool("lpoptions", "echo printer-make-and-model=X");
    for (const std::string body :
         {"echo 'device for A: usb://x'; exit 1", "exec /bin/sleep 1000", "kill -9 $$"}) {
        SCOPED_TRACE(body);
        fs::remove(dir / "calls");
        tool("lpstat", body);
        EXPECT_TRUE(list_cups_queues(settings).empty());
        EXPECT_EQ(calls(), "lpstat -v\n");  // nothing else was asked
    }
}

TEST_F(FakeTools, BrokenHelperToolsLeaveOnlyTheirFieldsAbsent) {
    // The plain -p call hangs, so neither queue gets a state, yet the -l -p call after it is still
    // made. The octal 351 in the description is a byte that is not valid UTF-8 and must come back
    // as the replacement character, EF BF BD.
    tool("lpstat",
         "case \"$*\" in\n  -v) echo 'device for A: usb://x'; echo 'device for B: usb://y';;\n  -p) exec "
         "/bin/sleep 1000;;\n  '-l -p') printf 'printer A is idle\\n\\tDescription: caf\\351\\n';;\nesac");
    // The second argument is the queue name. The call for A fails and that for B succeeds, so one
    // queue's failure must not cost the other its driver.
    tool("lpoptions", "[ \"$2\" = A ] && exit 1; echo \"printer-make-and-model='Drv $2'\"");
    const auto queues = list_cups_queues(settings);
    ASSERT_EQ(queues.size(), 2u);
    EXPECT_EQ(queues[0], (CupsQueueInfo{"A", "usb://x", "caf\xEF\xBF\xBD", std::nullopt, std::nullopt}));
    EXPECT_EQ(queues[1], (CupsQueueInfo{"B", "usb://y", std::nullopt, std::nullopt, "Drv B"}));
    // The listing comes first, then states, then descriptions, then one lpoptions call per queue
    // in listing order.
    EXPECT_EQ(calls(), "lpstat -v\nlpstat -p\nlpstat -l -p\nlpoptions -p A\nlpoptions -p B\n");
}

TEST_F(FakeTools, TheReportsScansTellNoAnswerFromAnEmptyOne) {
    const auto missing = read_cups_queues(settings);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "failed to run lpstat: No such file or directory");
    const auto no_lpinfo = scan_lpinfo_usb_devices(settings);
    EXPECT_TRUE(no_lpinfo.devices.empty());
    EXPECT_EQ(no_lpinfo.note,
              "USB printer list unavailable: lpinfo failed to start: No such file or directory");

    struct Case {
        std::string lpstat;
        std::string verdict;  // the error, or "" for an empty list
    };
    // "No destinations added" with exit status 1 means an empty list. The same message with status
    // 2, or from a tool stopped at the time limit, stays an error, so the text alone does not
    // decide.
    const std::vector<Case> cases{
        {"echo 'lpstat: No destinations added.' >&2; exit 1", ""},
        {"echo 'lpstat: Scheduler is not running.' >&2; exit 1",
         "lpstat exited with exit status: 1: lpstat: Scheduler is not running."},
        {"echo 'lpstat: No destinations added.' >&2; exit 2",
         "lpstat exited with exit status: 2: lpstat: No destinations added."},
        {"echo 'lpstat: No destinations added.' >&2; exec /bin/sleep 1000", "lpstat exited with signal: 9: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lpstat);
        tool("lpstat", c.lpstat);
        const auto r = read_cups_queues(settings);
        if (c.verdict.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_TRUE(r->empty());
        } else {
            ASSERT_FALSE(r);
            // Just the start is compared, so what follows "signal: 9: " in the last case is left
            // open.
            EXPECT_TRUE(r.error().message().starts_with(c.verdict)) << r.error().message();
        }
    }

    // What a failing lpinfo printed is still read.
    tool("lpinfo",
         "printf 'Device: uri = usb://EPSON/L800?serial=A\\n        class = direct\\n        device-id = "
         "MDL:L800;\\n'\necho 'lpinfo: Bad file descriptor' >&2; exit 1");
    const auto failed = scan_lpinfo_usb_devices(settings);
    EXPECT_EQ(failed.devices, (Pairs{{"usb://EPSON/L800?serial=A", "MDL:L800;"}}));
    EXPECT_EQ(failed.note,
              "USB printer list unavailable: lpinfo exited with exit status: 1: lpinfo: Bad file descriptor");
    // A clean exit that prints nothing is an answer too: no devices, and no note to say the list
    // was unavailable.
    tool("lpinfo", "exit 0");
    EXPECT_EQ(scan_lpinfo_usb_devices(settings).note, std::nullopt);
}

}  // namespace
}  // namespace quorvex::discovery
