// The hardware report: the assembly on injected scans, the stored evidence read from a real
// SQLite file, and the whole scan against the private scheduler and a fake sysfs tree.
#include <gtest/gtest.h>

#include "db/open.h"
#include "discovery/evidence_text.h"
#include "discovery/hardware_report.h"
#include "state/app_ctx.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery::hardware_report_tests {

using State = CapabilityState;

// The flag is worked out before `vendor` is moved into the result; reading it afterwards would
// compare a moved-from string. The comparison is exact, so "0x04B8" sets the flag and "0x04b8"
// does not.
UsbDeviceInfo dev(std::string vendor, std::optional<std::string> serial, std::string product = "0x1129") {
    const bool epson = vendor == "0x04B8";
    return {
        std::move(vendor), std::move(product), std::nullopt, std::nullopt, std::move(serial), "1-1", epson};
}
// Description and state are fixed, which leaves name, URI and driver as the inputs the tests vary.
CupsQueueInfo q(std::string name, std::string uri, std::optional<std::string> driver = std::nullopt) {
    return {std::move(name), std::move(uri), std::nullopt, "idle", std::move(driver)};
}
// Builds scans that all succeeded. Tests of a failed scan start from this value and then overwrite
// `usb` or `cups` with an error, or set the lpinfo note.
HardwareScans scans(std::vector<UsbDeviceInfo> usb, std::vector<CupsQueueInfo> cups,
                    std::vector<std::pair<std::string, std::string>> lpinfo = {}) {
    return {std::move(usb), std::move(cups), {std::move(lpinfo), std::nullopt}};
}
// The time stamp is passed in as a constant, so the assembly needs no clock and gives the same
// report for the same scans.
HardwareReport assemble(const HardwareScans& s, const ProbeEvidenceSummary* evidence = nullptr) {
    return assemble_hardware_report(s, evidence, "2026-12-17T02:00:00+00:00");
}
const HardwareCapabilityEntry& row(const HardwareReport& r, std::string_view name) {
    for (const auto& c : r.capabilities) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no row " + std::string(name));
}

TEST(HardwareReportAssembly, NothingConnected) {
    // The queue gives no hint of the wanted printer, so it does not become the candidate, yet it
    // still gets its own printer entry further down.
    const auto r = assemble(scans({}, {q("Plain", "///dev/null")}));
    EXPECT_EQ(r.candidate_device, std::nullopt);
    EXPECT_EQ(r.candidate_queue, std::nullopt);
    // The size is asserted first because the loop indexes seven rows without checking.
    ASSERT_EQ(r.capabilities.size(), 7u);
    const std::vector<std::string> names{"Print Interface", "Flatbed Controller", "White Ink Control",
                                         "UV Lamp Control", "Bed Motion",         "Status Interface",
                                         "Ink Telemetry"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(r.capabilities[i].name, names[i]);
        EXPECT_EQ(r.capabilities[i].state, State::Unverified);
        // The first row has its own sentence about what was observed; the other six name the
        // evidence they need.
        if (i > 0) {
            EXPECT_TRUE(r.capabilities[i].detail.starts_with("Unverified. Evidence needed: ")) << names[i];
        }
    }
    EXPECT_EQ(r.capabilities[0].detail, "No Epson-family USB device or print queue observed");
    EXPECT_TRUE(row(r, "White Ink Control").detail.ends_with("and that is unconfirmed."));
    // Seven notes are present in every report here. Other tests rely on this: failure notes start
    // at index 7.
    ASSERT_EQ(r.notes.size(), 7u);
    EXPECT_EQ(r.notes[5],
              "With the printer connected and powered on, capture its USB descriptor (lsusb -v) and re-run "
              "discovery.");
    EXPECT_TRUE(r.notes[0].find("\"ZUZUR A3 UV19-L1800\"") != std::string::npos);
    ASSERT_EQ(r.printers.size(), 1u);
    EXPECT_EQ(r.printers[0], (PrinterEntry{"Plain", "Plain", std::nullopt, std::nullopt, "unknown",
                                           std::nullopt, false, false}));
}

TEST(HardwareReportAssembly, Candidates) {
    // Not an Epson vendor id, so this device cannot be the candidate device, but its serial still
    // counts when a queue is being matched.
    const auto other = dev("0x1A86", "SER-2");
    struct Case {
        std::string what;
        std::vector<UsbDeviceInfo> usb;
        std::vector<CupsQueueInfo> queues;
        // A serial is enough to tell which device was picked, because all devices in the table
        // have one; nullopt then means that there was no candidate.
        std::optional<std::string> device_serial;
        std::optional<std::string> queue;
    };
    // A serial match beats position: "Match" wins over the earlier "First" because ser-2 equals
    // SER-2 when case is ignored. Without a serial match the first queue that mentions the printer
    // is taken; for "Epson" the URI says nothing, so another of its fields must supply the hint.
    // With no USB device the order alone decides, and "A" wins although "B" has a serial. In the
    // last row the serial does match, but the queue is a Brother, so a matching serial alone is
    // not enough.
    const std::vector<Case> cases{
        {"two Epson devices: the first",
         {other, dev("0x04B8", "A"), dev("0x04b8", "B")},
         {},
         "A",
         std::nullopt},
        {"serial of any device decides, case ignored",
         {dev("0x04B8", "A"), other},
         {q("First", "usb://EPSON/L1800?serial=Z"), q("Match", "usb://EPSON/L1800?serial=ser-2")},
         "A",
         "Match"},
        {"no serial matches: the first that mentions it",
         {other},
         {q("Raw", "file:///dev/null"), q("Epson", "usb://x?serial=nope", "EPSON L800"),
          q("Later", "usb://EPSON/x")},
         std::nullopt,
         "Epson"},
        {"no USB device: serial matches are not looked for",
         {},
         {q("A", "ipp://host/l1800"), q("B", "usb://EPSON/L1800?serial=SER-2")},
         std::nullopt,
         "A"},
        {"nothing mentions the L1800",
         {other},
         {q("GT3", "usb://Brother/GT-3?serial=SER-2")},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the row's description to any failure below, since the expectations themselves look
        // alike for each row.
        SCOPED_TRACE(c.what);
        const auto r = assemble(scans(c.usb, c.queues));
        EXPECT_EQ(r.candidate_device ? r.candidate_device->serial_number : std::nullopt, c.device_serial);
        EXPECT_EQ(r.candidate_queue ? std::optional(r.candidate_queue->name) : std::nullopt, c.queue);
    }
}

TEST(HardwareReportAssembly, PrintInterfaceRow) {
    const auto epson = dev("0x04B8", "X5");
    const auto queue = q("L1800", "usb://EPSON/L1800?serial=X5");
    struct Case {
        std::vector<UsbDeviceInfo> usb;
        std::vector<CupsQueueInfo> queues;
        State state;
        std::string detail;
    };
    // The four rows cover each combination of device and queue. What is observed can raise the
    // state to Detected at most; Verified takes stored evidence, which this test does not pass.
    const std::vector<Case> cases{
        {{}, {}, State::Unverified, "No Epson-family USB device or print queue observed"},
        {{},
         {queue},
         State::Detected,
         "Print queue 'L1800' (usb://EPSON/L1800?serial=X5) observed; no Epson-family USB device; the "
         "command path is not validated."},
        {{epson},
         {},
         State::Detected,
         "Epson-family USB device observed (VID 0x04B8 PID 0x1129); no matching print queue; the command "
         "path is not validated."},
        {{epson},
         {queue},
         State::Detected,
         "Epson-family USB device observed (VID 0x04B8 PID 0x1129) and print queue 'L1800' "
         "(usb://EPSON/L1800?serial=X5); the command path is not validated."},
    };
    for (const auto& c : cases) {
        const auto r = assemble(scans(c.usb, c.queues));
        EXPECT_EQ(r.capabilities[0].state, c.state);
        EXPECT_EQ(r.capabilities[0].detail, c.detail);
    }
}

TEST(HardwareReportAssembly, QueueConnections) {
    // One queue for each way a URI can be judged: two USB serials, three network schemes, a file,
    // and two USB URIs with no usable serial.
    const std::vector<CupsQueueInfo> queues{
        q("Here", "usb://EPSON/L800?serial=x5n1"),
        q("Gone", "usb://EPSON/L800?serial=OTHER"),
        q("Ipp", "ipp://10.0.0.5/ipp/print"),
        q("Bonjour", "dnssd://Printer._ipp._tcp.local/"),
        q("Sock", "socket://10.0.0.5"),
        q("File", "file:///dev/null"),
        q("NoSerial", "usb://EPSON/L800"),
        q("EmptySerial", "usb://EPSON/L800?serial=&x=1"),
    };
    // "Here" counts as plugged in although its URI has x5n1 and the bus has X5N1, so case is
    // ignored. Network queues are recognised by scheme alone, whatever is on the bus. A USB queue
    // without a usable serial stays unknown, because it cannot be tied to one particular device.
    const std::vector<std::string> with_bus{"plugged-in", "not-plugged-in", "network", "network",
                                            "network",    "unknown",        "unknown", "unknown"};
    // When the bus could not be read, absence proves nothing, so both queues with serials drop to
    // "unknown"; the network answers do not change.
    const std::vector<std::string> bus_failed{"unknown", "unknown", "network", "network",
                                              "network", "unknown", "unknown", "unknown"};
    auto connections = [](const HardwareReport& r) {
        std::vector<std::string> out;
        for (const auto& p : r.printers) out.push_back(p.connection);
        return out;
    };
    EXPECT_EQ(connections(assemble(scans({dev("0x04B8", "X5N1")}, queues))), with_bus);
    // An empty bus that was read successfully differs from a failed scan: here the device is known
    // to be missing.
    EXPECT_EQ(connections(assemble(scans({}, queues)))[0], "not-plugged-in");
    HardwareScans failed = scans({}, queues);
    failed.usb =
        tl::unexpected(AppError::message("Could not list the USB devices in /sys/bus/usb/devices: gone"));
    const auto r = assemble(failed);
    EXPECT_EQ(connections(r), bus_failed);
    // The serial comes from the queue's URI, in the case written there, so it is available even
    // when the USB scan failed.
    EXPECT_EQ(r.printers[0].serial, "x5n1");
    EXPECT_EQ(r.notes.back(),
              "USB scan unavailable: Could not list the USB devices in /sys/bus/usb/devices: gone");
}

TEST(HardwareReportAssembly, LpinfoDevicesNoQueueCovers) {
    // The second queue has an escaped space and an extra parameter in its URI, so it can only be
    // matched to an lpinfo device through its serial.
    const std::vector<CupsQueueInfo> queues{
        q("Exact", "usb://EPSON/L800?serial=AAA"),
        q("BySerial", "usb://EPSON/L800%20Series?serial=BBB&interface=1")};
    // The first two devices are covered by the queues and add nothing. The other four become
    // entries, placed after the two queue entries, which gives six in total.
    const std::vector<std::pair<std::string, std::string>> lpinfo{
        {"usb://EPSON/L800?serial=AAA", "MFG:EPSON;MDL:L800;"},   // same URI
        {"usb://EPSON/L800?serial=BBB", "MFG:EPSON;MDL:L800;"},   // same serial
        {"usb://EPSON/L800?serial=bbb", "MFG:EPSON;MDL:L1800;"},  // serial case differs: not covered
        {"usb://EPSON/L1800", " MFG : EPSON ; MODEL:x; MDL: L1800 Series ;"},  // trimmed; MODEL is not MDL
        {"usb://Brother/GT-3?serial=G1", "MDL:GT-361;"},
        {"usb://Unknown/Thing", "CMD:ESCPL2;"},
    };
    const auto r = assemble(scans({}, queues, lpinfo));
    ASSERT_EQ(r.printers.size(), 6u);
    using P = PrinterEntry;
    // The serial comparison is exact here, unlike the one that decides whether a queue is plugged
    // in: "bbb" is not covered by the queue with BBB.
    EXPECT_EQ(r.printers[2], (P{"EPSON L1800", std::nullopt, "EPSON L1800", "bbb", "plugged-in", std::nullopt,
                                false, false}));
    // Name and make-model are the trimmed MFG and MDL values joined by a space. The URI has no
    // serial, so that field is empty.
    EXPECT_EQ(r.printers[3], (P{"EPSON L1800 Series", std::nullopt, "EPSON L1800 Series", std::nullopt,
                                "plugged-in", std::nullopt, false, false}));
    // Without an MFG value the MDL stands alone as the name. This is the one entry of the four for
    // which a queue can be added.
    EXPECT_EQ(r.printers[4],
              (P{"GT-361", std::nullopt, "GT-361", "G1", "plugged-in", std::nullopt, false, true}));
    // With neither MFG nor MDL the URI serves as the name, and make-model stays unset instead of
    // repeating it.
    EXPECT_EQ(r.printers[5], (P{"usb://Unknown/Thing", std::nullopt, std::nullopt, std::nullopt, "plugged-in",
                                std::nullopt, false, false}));
}

TEST(HardwareReportAssembly, DeviceIdValues) {
    // The id is split at semicolons, and blanks around key and value are dropped. Keys must match
    // in full and in case, so neither MODEL nor mdl answers for MDL. A part without a colon is
    // passed over, which lets "MDL;MDL:late" give "late", but a part with a colon and no value
    // ends the search. Only the first colon separates, so "MFG:A:B" gives "A:B".
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
        {"MFG:EPSON;MDL:L800;", "MDL", "L800"},
        {" MDL :  L800 ;", "MDL", "L800"},
        {"MODEL:L800;MDL:X;", "MDL", "X"},
        {"MDL;MDL:late", "MDL", "late"},
        {"MDL:;MDL:second", "MDL", ""},
        {"mdl:x", "MDL", std::nullopt},
        {"MFG:A:B", "MFG", "A:B"},
        {"", "MFG", std::nullopt},
    };
    for (const auto& [id, key, value] : cases) EXPECT_EQ(device_id_key_value(id, key), value) << id;
}

TEST(HardwareReportAssembly, FailureNotesFollowTheFixedNotesInOrder) {
    // The lpinfo part carries both a device and, below, a failure note, which shows that a note
    // does not suppress the devices that were listed.
    HardwareScans s = scans({}, {}, {{"usb://EPSON/L800?serial=AAA", "MFG:EPSON;MDL:L800;"}});
    s.usb = tl::unexpected(AppError::message("u"));
    s.cups = tl::unexpected(
        AppError::message("lpstat exited with exit status: 1: lpstat: Scheduler is not running."));
    s.lpinfo.note = "USB printer list unavailable: lpinfo exited with exit status: 1: x";
    const auto r = assemble(s);
    // Seven fixed notes plus one for each of the three failures, in the order USB, CUPS, lpinfo
    // regardless of which were set first.
    ASSERT_EQ(r.notes.size(), 10u);
    EXPECT_EQ(r.notes[7], "USB scan unavailable: u");
    EXPECT_EQ(r.notes[8],
              "CUPS scan unavailable: lpstat exited with exit status: 1: lpstat: Scheduler is not running.");
    EXPECT_EQ(r.notes[9], "USB printer list unavailable: lpinfo exited with exit status: 1: x");
    // Without queues every lpinfo device is an entry.
    ASSERT_EQ(r.printers.size(), 1u);
    EXPECT_EQ(r.printers[0].name, "EPSON L800");
}

// ---- stored probe evidence ------------------------------------------------------------------------

struct Evidence {
    // Must stay above `db`, whose file lives in this directory; destruction in reverse order
    // closes the database first.
    testing::TempDir dir;
    db::Database db{[&] {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }()};
    state::ActivityLog log;

    // Stores a successful identity run through the same function that saves real probe runs, so
    // the loading code reads genuine rows.
    void identity(std::string ran_at, std::string mdl, std::optional<std::string> cmd) {
        auto r = new_probe_run_record();
        r.ran_at = std::move(ran_at);
        r.succeeded = true;
        // Has to come before the next line, which moves `mdl` away. The CMD part of the raw text
        // is fixed and does not follow the `cmd` argument.
        r.device_id_raw = "MFG:EPSON;CMD:ESCPL2,BDC;MDL:" + mdl + ";";
        r.mdl = std::move(mdl);
        r.cmd = std::move(cmd);
        persist_probe_run(db, log, std::move(r));
    }
    // Stores a successful status run. The slots are default values, since only their number shows
    // up in the report.
    void status(std::string ran_at, std::size_t slots, std::optional<protocol::St2PrinterState> state) {
        auto r = new_probe_run_record();
        r.ran_at = std::move(ran_at);
        r.succeeded = true;
        protocol::St2Status st2;
        st2.ink_slots.resize(slots);
        if (state) st2.printer_state = protocol::St2StateInfo{0, *state};
        r.status = protocol::ProbeStatusSt2{st2};
        // The state is kept twice, inside the parsed status and on the run itself; both are set
        // from the same argument so that they agree.
        r.printer_state = state;
        persist_probe_run(db, log, std::move(r));
    }
    // A failed load fails the test but still returns an empty summary, so the caller can carry on
    // without dereferencing an error.
    ProbeEvidenceSummary load() {
        auto s = load_probe_evidence(db);
        EXPECT_TRUE(s) << s.error().message();
        return s ? *s : ProbeEvidenceSummary{};
    }
};

// Begins with a space because it is appended straight after the evidence sentence. It fits only
// scans with neither an Epson device nor a matching queue.
const std::string this_scan_nothing =
    " THIS SCAN, JUST NOW: NO Epson-family USB device and no matching print queue are observed (the printer "
    "is not connected right now) — the state above is what the board proved on the recorded date, not a live "
    "reading.";

TEST(HardwareReportEvidence, IdentityVerifiesThePrintInterface) {
    Evidence e;
    e.identity("2026-08-23T10:00:00+00:00", "L800", "ESCPL2,BDC");
    const auto evidence = e.load();
    // Nothing is connected in this scan, yet the row below is Verified: stored evidence outlives
    // the connection, and the closing sentence says so.
    const auto r = assemble(scans({}, {}), &evidence);
    EXPECT_EQ(r.capabilities[0].state, State::Verified);
    EXPECT_EQ(r.capabilities[0].detail,
              "Stored read-only probe evidence: GET_DEVICE_ID returned MFG:EPSON;CMD:ESCPL2,BDC;MDL:L800; on "
              "2026-08-23, and MDL:L800 matches the recorded identity for this unit. The board declares "
              "CMD:ESCPL2,BDC. This verifies the USB identity and the printer-class control path ONLY — it "
              "is not evidence that the board accepts an ESC/P2 raster, that any channel carries white ink, "
              "or that anything moves." +
                  this_scan_nothing);
    // Evidence counts for its own row only; an identity reply says nothing about whether status
    // can be read.
    EXPECT_EQ(row(r, "Status Interface").state, State::Unverified);

    const auto with_device =
        assemble(scans({dev("0x04B8", "X")}, {q("L", "usb://EPSON/L800?serial=X")}), &evidence);
    // Only the closing sentence changes when the printer is present; the evidence and its recorded
    // date remain the basis of the state.
    EXPECT_TRUE(with_device.capabilities[0].detail.ends_with(
        " THIS SCAN, JUST NOW: the device IS on the bus (VID 0x04B8 PID 0x1129) and print queue 'L' is "
        "present — the state above is what the board proved on the recorded date, not a live reading."));

    // Another model, or a newer run of one, does not count.
    for (const std::string& mdl : {std::string("L1800"), std::string("l800")}) {
        // A new database for each model, so that a run stored in an earlier pass cannot influence
        // this one. The "l800" pass shows that the model is compared with its case.
        Evidence other;
        other.identity("2026-08-23T10:00:00+00:00", mdl, std::nullopt);
        const auto ev = other.load();
        EXPECT_EQ(assemble(scans({}, {}), &ev).capabilities[0].state, State::Unverified) << mdl;
    }
}

TEST(HardwareReportEvidence, St2RunsVerifyStatusAndInkWhenSlotsAreThere) {
    {
        Evidence e;
        // No slots and no state is the smallest reply that still counts. The fraction in the time
        // stamp does not disturb the date, which is shown as 2026-08-24.
        e.status("2026-08-24T09:30:00.5+00:00", 0, std::nullopt);
        const auto evidence = e.load();
        const auto r = assemble(scans({}, {}), &evidence);
        EXPECT_EQ(row(r, "Status Interface").state, State::Verified);
        EXPECT_EQ(
            row(r, "Status Interface").detail,
            "Stored read-only probe evidence: on 2026-08-24 the printer answered the D4 `st` query with a "
            "binary @BDC ST2 reply that parsed and carried 0 per-slot ink record(s). This verifies the READ "
            "path (status query and reply) only; no print, motion or ink command has ever been sent." +
                this_scan_nothing);
        // The reply parsed but held 0 ink records, so there is no ink reading to verify. The print
        // interface also stays unverified, because no identity run was stored.
        EXPECT_EQ(row(r, "Ink Telemetry").state, State::Unverified);
        EXPECT_EQ(r.capabilities[0].state, State::Unverified);
    }
    Evidence e;
    // Six slots and a known state: now the status text gains the "reporting printer state IDLE"
    // part, and the ink row has something to rest on.
    e.status("2026-08-24T09:30:00+00:00", 6, protocol::St2PrinterState::IDLE);
    const auto evidence = e.load();
    const auto r = assemble(scans({}, {}), &evidence);
    EXPECT_NE(row(r, "Status Interface")
                  .detail.find("reply that parsed, reporting printer state IDLE and carried 6 "),
              std::string::npos);
    EXPECT_EQ(row(r, "Ink Telemetry").state, State::Verified);
    EXPECT_TRUE(row(r, "Ink Telemetry")
                    .detail.starts_with("Stored read-only probe evidence: on 2026-08-24 the printer's @BDC "
                                        "ST2 reply carried 6 per-slot ink record(s), "));
    EXPECT_TRUE(row(r, "Ink Telemetry").detail.ends_with(this_scan_nothing));
    // A verified row replaces the unverified one at its index and is not appended, so code that
    // reads rows by position keeps working.
    EXPECT_EQ(r.capabilities[6].name, "Ink Telemetry");  // rows keep their places
}

TEST(HardwareReportEvidence, DatesAndSentences) {
    // The day is cut out only if the text has the full ten-character date form. Anything else
    // comes back unchanged: "2026-8-23T10:00" has a one-digit month and is returned whole.
    EXPECT_EQ(evidence_date("2026-08-23T10:00:00+00:00"), "2026-08-23");
    EXPECT_EQ(evidence_date("yesterday"), "yesterday");
    EXPECT_EQ(evidence_date("2026-8-23T10:00"), "2026-8-23T10:00");
    // None of the given values contains "CMD", so finding it would mean that the sentence about
    // the command set was written although the last value is absent.
    EXPECT_EQ(describe_device_id_evidence({"ID", "L800", "D", std::nullopt}).find("CMD"), std::string::npos);
}

// ---- against the private scheduler and a fake USB bus ---------------------------------------------

TEST(HardwareReportScan, QueuesDevicesAndLpinfoFromTheRealTools) {
    testing::CupsBench cups;
    testing::FakeSysfs sys;
    auto attrs = [](std::string vendor, std::string serial) {
        return std::map<std::string, std::string>{
            {"idVendor", vendor}, {"idProduct", "1129"}, {"serial", serial}};
    };
    // The root hub is the parent of both devices and is listed as well, which is why three USB
    // devices are expected below.
    sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
    // The bus reports the serial in lower case while the queue added below has X5N1, so the match
    // depends on case being ignored.
    sys.add("1-1", attrs("04b8", "x5n1"), "usb1");
    sys.add("1-2", attrs("04f9", "GT3B"), "usb1");
    cups.add_queue("L800_Here", "usb://EPSON/L800?serial=X5N1", {"-E"});
    cups.add_queue("L800_Gone", "usb://EPSON/L800?serial=GONE", {"-E"});
    cups.add_queue("Office", "ipp://10.0.0.9/ipp/print", {"-E"});
    cups.add_queue("Bonjour", "dnssd://Office._ipp._tcp.local/", {"-E"});
    // The first device is covered by the queue L800_Here. The other two have no queue and must
    // turn up as entries of their own.
    cups.set_usb_printers({
        {"usb://EPSON/L800?serial=X5N1", "", "04b8", "1129", "MFG:EPSON;MDL:L800;"},
        {"usb://EPSON/L800%20Series?serial=NEW1", "", "04b8", "1129",
         "MFG:EPSON;CMD:ESCPL2;MDL:L800 Series;"},
        {"usb://Brother/GT-3?serial=GT3B", "", "04f9", "5002", "MFG:Brother;MDL:GT-3 Series;"},
    });
    CupsSettings settings = cups.settings();
    // Without this the scan would read the USB bus of the machine that runs the test.
    settings.usb_devices_root = sys.usb_devices();

    const auto r = build_hardware_report(settings, nullptr);
    EXPECT_EQ(r.notes.size(), 7u) << r.notes.back();
    ASSERT_EQ(r.usb_devices.size(), 3u);
    ASSERT_TRUE(r.candidate_device);
    // The serial is reported as the bus gave it, not in the queue's spelling.
    EXPECT_EQ(r.candidate_device->serial_number, "x5n1");
    ASSERT_TRUE(r.candidate_queue);
    EXPECT_EQ(r.candidate_queue->name, "L800_Here");
    std::map<std::string, PrinterEntry> by_name;
    // Entries with equal names would overwrite each other in the map, so the total is checked on
    // the report's own list at the end.
    for (const auto& p : r.printers) by_name[p.name] = p;
    EXPECT_EQ(by_name["L800_Here"].connection, "plugged-in");
    EXPECT_EQ(by_name["L800_Gone"].connection, "not-plugged-in");
    EXPECT_EQ(by_name["Office"].connection, "network");
    EXPECT_EQ(by_name["Bonjour"].connection, "network");
    EXPECT_EQ(by_name["Plain"].connection, "unknown");
    // `count` is needed here: indexing with [] would insert an empty entry for a name that is
    // missing.
    EXPECT_EQ(by_name.count("EPSON L800"), 0u);  // its queue covers it
    // The name is built from the device id, so it has a plain space where the URI has %20.
    EXPECT_EQ(by_name["EPSON L800 Series"],
              (PrinterEntry{"EPSON L800 Series", std::nullopt, "EPSON L800 Series", "NEW1", "plugged-in",
                            std::nullopt, false, false}));
    EXPECT_TRUE(by_name["Brother GT-3 Series"].can_add_queue);
    EXPECT_EQ(r.printers.size(), 7u + 2u);  // 3 bench queues, 4 added, 2 lpinfo devices
}

TEST(HardwareReportScan, NoDeviceAndNoQueueAreNormalAnswers) {
    testing::CupsBench cups;
    // Removes the queues the bench starts with, so that the scheduler is running but has nothing
    // to list.
    for (const auto* q : {"Plain", "Described", "Stopped"}) cups.run("lpadmin", {"-x", q});
    testing::FakeSysfs sys;
    CupsSettings settings = cups.settings();
    settings.usb_devices_root = sys.usb_devices();
    const auto r = build_hardware_report(settings, nullptr);
    // Still just the seven fixed notes: an empty answer is not a failure and adds no note.
    EXPECT_EQ(r.notes.size(), 7u) << r.notes.back();
    EXPECT_TRUE(r.cups_queues.empty());
    EXPECT_TRUE(r.printers.empty());
}

TEST(HardwareReportScan, SchedulerDownAndNoBusAreSaidInTheNotes) {
    testing::CupsBench cups;
    // The device is offered but must not appear in the report, because lpinfo fails once the
    // scheduler is stopped.
    cups.set_usb_printers({{"usb://EPSON/L800?serial=X5N1", "X5N1"}});
    cups.stop_scheduler();
    testing::TempDir no_bus;
    CupsSettings settings = cups.settings();
    // This path is never created, so listing it fails. An existing empty directory would count as
    // a bus with no devices and leave no note.
    settings.usb_devices_root = no_bus.path() / "bus/usb/devices";
    const auto r = build_hardware_report(settings, nullptr);
    ASSERT_EQ(r.notes.size(), 10u);
    // Only the start is compared, because the rest of the note depends on the temporary path.
    EXPECT_TRUE(r.notes[7].starts_with("USB scan unavailable: Could not list the USB devices in "))
        << r.notes[7];
    EXPECT_EQ(r.notes[8],
              "CUPS scan unavailable: lpstat exited with exit status: 1: lpstat: Scheduler is not running.");
    EXPECT_TRUE(r.notes[9].starts_with("USB printer list unavailable: lpinfo exited with exit status: 1: "))
        << r.notes[9];
    // Entries come from queues and from lpinfo devices, and here both sources failed.
    EXPECT_TRUE(r.printers.empty());
}

}  // namespace quorvex::discovery::hardware_report_tests
