// The status probe and device-ID read against scripted printer links, each run stored in a real
// SQLite file with the real migrations and read back column by column.
#include <gtest/gtest.h>

#include "db/open.h"
#include "db/probe_repo.h"
#include "printer/usb_backend.h"
#include "probe_support.h"
#include "testing/temp_dir.h"
#include "usb_probe/service.h"

namespace quorvex::usb_probe {
namespace {

using namespace printer::testing;
using printer::UsbPrinterError;

// Whole text of the not-found failure. One test matches it as a prefix and the read-only database
// test as the complete failure, so a sentence added after it breaks only the latter.
constexpr std::string_view not_found_text =
    "printer not found on USB: no device with VID 0x04B8 / PID 0x002A (the recorded ZUZUR identity) is "
    "attached. Check the cable and that the printer is powered on.";

// Builds an opener that fails the same way on each call. The error is captured by value, so the
// opener can be called again after this function returns, as happens when one service runs both
// commands. The spelled-out return type lets the bare tl::unexpected convert to the expected type.
printer::UsbLinkOpener failing_opener(UsbPrinterError error) {
    return [error]() -> tl::expected<std::unique_ptr<printer::UsbPrinterLink>, UsbPrinterError> {
        return tl::unexpected(error);
    };
}

// Everything one service needs, fresh for each case, so tests can count rows and log entries
// exactly. Members are destroyed in reverse order: the database closes before its folder goes. A
// service or script made from a Bench must not outlive it, so tests declare the Bench first.
struct Bench {
    quorvex::testing::TempDir dir;
    // The lambda opens the file during member initialisation, which is why dir has to be declared
    // above db. It uses EXPECT because ASSERT returns without a value and would not compile in a
    // lambda that returns one.
    db::Database db{[&] {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }()};
    state::ActivityLog activity;
    printer::TransportLog transport;
    printer::AdapterManager printers;
    ManualClock clock;

    UsbProbeService service(printer::UsbLinkOpener board) {
        return UsbProbeService(db, activity, transport, printers, {std::move(board), nullptr}, clock);
    }
    // Reads the stored runs back through the same database handle the service writes with. The
    // limit of 1000 is far above the one or two rows a test makes. A failed query is recorded as a
    // test failure and gives an empty vector.
    std::vector<db::ProbeRunRow> rows() {
        auto conn = db.lock();
        auto r = db::newest_probe_runs_on(*conn, 1000);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::vector<db::ProbeRunRow>{};
    }
    // Makes the link script that plays back the given reads in order. An empty list leaves the
    // printer silent. The script holds a plain pointer to this Bench's clock, and the shared
    // pointer lets a test inspect what was sent after the service has run.
    std::shared_ptr<LinkScript> script(std::vector<LinkRead> reads) {
        auto s = std::make_shared<LinkScript>();
        s->clock = &clock;
        s->reads.assign(reads.begin(), reads.end());
        return s;
    }
};

// Activity-log lines are "<time> <note>", cut at the log's line limit.
long count_notes(const std::vector<std::string>& lines, const std::string& note) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // Drops the time up to the first space. A line without a space stays whole, because npos +
        // 1 wraps round to 0.
        const std::string rest = line.substr(line.find(' ') + 1);
        // Both sides are cut to 200 characters, so a long failure text still matches its shortened
        // line. Two notes that differ only after that point would count as the same.
        return rest.substr(0, 200) == note.substr(0, 200);
    });
}

// Checks a row for a run that never reached a session. Text and number columns must be NULL, not
// empty or zero, so that a value never learned cannot be mistaken for one that was.
void expect_no_session_columns(const db::ProbeRunRow& r, const std::string& where) {
    EXPECT_EQ(r.succeeded, 0) << where;
    for (const auto* cell : {&r.device_id_raw, &r.mdl, &r.cmd, &r.enter_validation, &r.printer_state,
                             &r.status_json, &r.transcript_json}) {
        EXPECT_FALSE(cell->has_value()) << where;
    }
    for (const auto* cell : {&r.ctrl_socket_id, &r.granted_send_packet, &r.granted_recv_packet,
                             &r.granted_credit, &r.granted_send_credit}) {
        EXPECT_FALSE(cell->has_value()) << where;
    }
    // The byte counts are the exception: they are stored as 0, since no traffic is a known amount.
    EXPECT_EQ(r.tx_bytes, 0) << where;
    EXPECT_EQ(r.rx_bytes, 0) << where;
}

// Runs both commands against each way an open can fail. They must agree on presence, claim and
// failure text, and each must leave one row, one transport entry and one activity line.
TEST(ProbeRuns, FailedOpensAreReportedAndStoredForBothCommands) {
    struct Case {
        const char* name;
        printer::UsbLinkOpener opener;
        // True once the failure shows that a device was found: a refused claim or unreadable
        // descriptors count as present, an empty or unreadable bus does not.
        bool present;
        // Failed only when a claim was tried and refused. Unreadable descriptors stop the run
        // earlier, so they give NotAttempted although the device is present.
        ClaimStatus claim;
        // Compared as a prefix, so the message may go on with advice after this text.
        std::string failure_start;
    } cases[] = {
        {"no printer", failing_opener({UsbPrinterError::NotFound{0x04B8, 0x002A}}), false,
         ClaimStatus::NotAttempted, std::string(not_found_text)},
        {"no bus", failing_opener({UsbPrinterError::EnumerationFailed{"Other error"}}), false,
         ClaimStatus::NotAttempted, "USB enumeration failed: Other error"},
        // The real opener under the switch that every test run sets: nothing is looked for.
        {"hardware switch", printer::usb_link_opener(printer::libusb_backend(), 0x04B8, 0x002A), false,
         ClaimStatus::NotAttempted,
         "failed to open the USB device: USB access to the printer is disabled by the QUORVEX_NO_HARDWARE "
         "environment variable"},
        {"claim refused", failing_opener({UsbPrinterError::ClaimFailed{0, "libusb: Resource busy"}}), true,
         ClaimStatus::Failed,
         "could not claim printer interface 0: libusb: Resource busy. NOT THIS APP'S ADAPTER"},
        {"descriptors", failing_opener({UsbPrinterError::DescriptorsUnreadable{"Input/Output Error"}}), true,
         ClaimStatus::NotAttempted,
         "device found but its USB descriptors could not be read: Input/Output Error"},
    };
    for (auto& c : cases) {
        Bench b;
        auto service = b.service(c.opener);
        const StatusProbeReport probe = service.run_status_probe();
        EXPECT_EQ(probe.device_present, c.present) << c.name;
        EXPECT_EQ(probe.claim, c.claim) << c.name;
        EXPECT_FALSE(probe.endpoints || probe.session) << c.name;
        // Has to be an ASSERT, because the lines below dereference the failure.
        ASSERT_TRUE(probe.failure) << c.name;
        EXPECT_TRUE(probe.failure->starts_with(c.failure_start)) << c.name << ": " << *probe.failure;

        const DeviceIdReport id = service.read_usb_device_id();
        EXPECT_EQ(id.device_present, c.present) << c.name;
        EXPECT_EQ(id.claim, c.claim) << c.name;
        EXPECT_FALSE(id.endpoints || id.device_id || id.matches_recorded_identity || id.identity_note)
            << c.name;
        // Compares the optionals whole, so the two commands must word the same failure
        // identically, including the part that failure_start leaves out.
        EXPECT_EQ(id.failure, probe.failure) << c.name;

        const auto rows = b.rows();
        ASSERT_EQ(rows.size(), 2u) << c.name;
        for (const auto& r : rows) {
            expect_no_session_columns(r, c.name);
            // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens.
            EXPECT_EQ(r.id.size(), 36u);
            // The stored time must carry an explicit UTC offset.
            EXPECT_TRUE(r.ran_at.ends_with("+00:00")) << r.ran_at;
        }
        // Compared as a set, so the check does not depend on which of the two rows the query
        // returns first. Each stored failure starts with the name of its command, which tells the
        // rows apart.
        std::set<std::string> failures{*rows[0].failure, *rows[1].failure};
        EXPECT_EQ(failures, (std::set<std::string>{"run_status_probe: " + *probe.failure,
                                                   "read_usb_device_id: " + *probe.failure}))
            << c.name;

        const auto entries = b.transport.entries();
        ASSERT_EQ(entries.size(), 2u) << c.name;
        // The transport log keeps the order of the calls, so the status probe comes first here.
        EXPECT_EQ(entries[0].operation, "run_status_probe");
        EXPECT_EQ(entries[1].operation, "read_usb_device_id");
        for (const auto& e : entries) {
            EXPECT_EQ(e.result, "ERROR: " + *probe.failure);
            EXPECT_EQ(e.interface, "USB");
            EXPECT_EQ(e.direction, "NONE");
            EXPECT_EQ(e.length, 0u);
        }
        const auto lines = b.activity.lines();
        EXPECT_EQ(count_notes(lines, "run_status_probe: " + *probe.failure), 1) << c.name;
        EXPECT_EQ(count_notes(lines, "read_usb_device_id: " + *probe.failure), 1) << c.name;
    }
}

// Runs full scripted sessions that differ in the status payload and checks that the report, the
// row and the transport log tell the same story. Only the ST2 payload yields a printer state; old
// text still counts as a success without one.
TEST(ProbeRuns, SessionOutcomesAreStoredColumnByColumn) {
    const std::string old_text = "@BDC ST\r\nST:04;";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::optional<std::string> printer_state;
        std::string status_start;
        bool succeeded;
        std::string summary_start;
    } cases[] = {
        {"st2 idle", st2_payload({0x04, {}, {{0x01, 0x00, 0x40}}}), "IDLE",
         R"({"kind":"ST2","status":{"printerState":)", true, "OK: "},
        {"old text", std::vector<std::uint8_t>(old_text.begin(), old_text.end()), std::nullopt,
         R"({"kind":"OLD_TEXT","status":{"text":)", true, "OK: "},
        {"unparsed", {'z', 'z'}, std::nullopt, R"({"kind":"UNPARSED","hex":"7a7a"})", false, "FAILED: "},
    };
    for (const auto& c : cases) {
        Bench b;
        std::vector<LinkRead> reads = good_session_reads(c.payload);
        // Wrapped in std::string so that the characters are compared and not the two pointers.
        if (c.name == std::string("unparsed")) {
            // The printer keeps granting credit and sending empty packets until the session gives up.
            for (int i = 0; i < 4; ++i) {
                // Each pass inserts one pair at index 8, pushing earlier pairs back, so four
                // passes add eight reads after the first eight of the good session. begin() is
                // taken anew each time because an insert can invalidate iterators. The second
                // frame is 6 bytes long and gives 00 06 as its length, so it is a header without
                // data.
                reads.insert(reads.begin() + 8, {LinkRead{from_hex("00 00 00 0A 01 00 83 00 02 02")},
                                                 LinkRead{from_hex("02 02 00 06 00 01")}});
            }
        }
        auto service = b.service(scripted_opener(b.script(std::move(reads))));
        const StatusProbeReport report = service.run_status_probe();
        ASSERT_TRUE(report.session) << c.name;
        EXPECT_EQ(report.claim, ClaimStatus::Claimed);
        EXPECT_TRUE(report.device_present);
        // The top bit of a USB endpoint address marks the IN direction: 0x85 is the endpoint read
        // from and 0x04 the one written to.
        EXPECT_EQ(report.endpoints, (ProbeEndpoints{0, 0, "0x85", "0x04"}));
        EXPECT_EQ(report.failure, report.session->failure) << c.name;
        const auto rows = b.rows();
        ASSERT_EQ(rows.size(), 1u);
        const auto& r = rows[0];
        EXPECT_EQ(r.succeeded, c.succeeded ? 1 : 0) << c.name;
        EXPECT_EQ(r.printer_state, c.printer_state) << c.name;
        // Required for the unparsed case too: the run failed, yet the bytes received are kept as
        // hex, 'z' 'z' giving 7a7a.
        ASSERT_TRUE(r.status_json) << c.name;
        EXPECT_TRUE(r.status_json->starts_with(c.status_start)) << c.name << ": " << *r.status_json;
        EXPECT_EQ(r.enter_validation, "EPSON_STRICT") << c.name;
        EXPECT_EQ(r.ctrl_socket_id, 2) << c.name;
        // Tests that the columns are filled, not their values; a stored 0 would pass.
        EXPECT_TRUE(r.granted_send_packet && r.granted_recv_packet && r.granted_credit) << c.name;
        ASSERT_TRUE(r.transcript_json) << c.name;
        EXPECT_TRUE(r.transcript_json->starts_with(R"([{"direction":"TX","label":)")) << c.name;
        EXPECT_EQ(r.tx_bytes, static_cast<std::int64_t>(report.session->tx_bytes_total));
        EXPECT_EQ(r.rx_bytes, static_cast<std::int64_t>(report.session->rx_bytes_total));
        EXPECT_GT(r.tx_bytes, 0);
        // A status probe does not ask for the device ID, so these columns stay NULL even after a
        // successful session.
        EXPECT_FALSE(r.device_id_raw || r.mdl || r.cmd);
        if (report.failure) {
            EXPECT_EQ(r.failure, "run_status_probe: " + *report.failure);
        } else {
            EXPECT_FALSE(r.failure);
        }
        // One entry per frame, then the summary.
        const auto entries = b.transport.entries();
        ASSERT_EQ(entries.size(), report.session->transcript.size() + 1) << c.name;
        EXPECT_EQ(entries[0].operation, "probe:" + report.session->transcript[0].label);
        EXPECT_EQ(entries[0].direction, "OUT");
        EXPECT_EQ(entries[0].interface, "USB_BULK");
        EXPECT_EQ(entries.back().operation, "run_status_probe (READ_ONLY D4 status session)");
        EXPECT_TRUE(entries.back().result.starts_with(c.summary_start)) << entries.back().result;
    }
}

// A session that breaks off early must still be stored with its transcript, which shows how far it
// got. Only the status column stays empty, as no status was received.
TEST(ProbeRuns, AFailureAtEnterIeeeKeepsTheFramesSentSoFar) {
    Bench b;
    // The drain read times out, then the printer never answers EnterIEEE.
    auto service = b.service(scripted_opener(b.script({})));
    const StatusProbeReport report = service.run_status_probe();
    ASSERT_TRUE(report.session);
    ASSERT_TRUE(report.failure);
    EXPECT_TRUE(report.failure->starts_with("EnterIEEE reply")) << *report.failure;
    EXPECT_EQ(report.session->failure, report.failure);
    const auto rows = b.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].succeeded, 0);
    ASSERT_TRUE(rows[0].transcript_json);
    EXPECT_NE(rows[0].transcript_json->find("EnterIEEE (EpsonPackingCommand)"), std::string::npos);
    EXPECT_FALSE(rows[0].status_json);
    EXPECT_EQ(rows[0].failure, "run_status_probe: " + *report.failure);
    EXPECT_TRUE(b.transport.entries().back().result.starts_with("FAILED: " + *report.failure + " ("));
}

TEST(ProbeRuns, AReadOnlyDatabaseChangesNothingInTheReply) {
    Bench b;
    {
        // Makes writes on this connection fail while reads go on working. The inner block gives
        // the connection back before the service needs it.
        auto conn = b.db.lock();
        ASSERT_TRUE(conn->execute_batch("PRAGMA query_only = ON"));
    }
    auto service = b.service(failing_opener({UsbPrinterError::NotFound{0x04B8, 0x002A}}));
    const StatusProbeReport report = service.run_status_probe();
    // Exact equality shows that the storage error is not mixed into the probe's own failure. It
    // goes to the activity log instead.
    EXPECT_EQ(report.failure, std::string(not_found_text));
    EXPECT_FALSE(report.device_present);
    const auto lines = b.activity.lines();
    EXPECT_EQ(
        count_notes(lines,
                    "failed to persist probe evidence: Database error: attempt to write a readonly database"),
        1);
    EXPECT_TRUE(b.rows().empty());
}

// Covers replies that match the recorded identity, differ from it, cannot be parsed or never
// arrive, and checks the report, the row and the single transport entry for each.
TEST(DeviceIdRead, RepliesAreComparedWithTheRecordedIdentityAndStored) {
    auto reply = [](std::string text) {
        // An IEEE-1284 reply starts with a two-byte length, high byte first, that counts itself.
        // "MDL:L800;" has 9 characters, so n is 11 and the reply starts 00 0B.
        const std::size_t n = text.size() + 2;
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    const std::string ok = "MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;MDL:L800;CLS:PRINTER;";
    struct Case {
        const char* name;
        printer::IoResult<std::vector<std::uint8_t>> reply;
        // Three outcomes: true, false, or empty when there was no parsed ID to compare.
        std::optional<bool> matches;
        std::optional<std::string> note;
        std::optional<std::string> failure;
        std::optional<std::string> mdl, cmd;
        // Bytes received, length prefix included: the 42 characters of the long-keys reply give
        // 44. The one-byte reply counts as 1 although it does not parse, the time-out as 0.
        std::int64_t rx;
    } cases[] = {
        {"recorded", reply(ok), true, "matches recorded identity (MDL:L800; CMD:ESCPL2,BDC,D4,D4PX)",
         std::nullopt, "L800", "ESCPL2,BDC,D4,D4PX", static_cast<std::int64_t>(ok.size() + 2)},
        {"long keys", reply("MODEL:L800;COMMAND SET:ESCPL2,BDC,D4,D4PX;"), true,
         "matches recorded identity (MDL:L800; CMD:ESCPL2,BDC,D4,D4PX)", std::nullopt, "L800",
         "ESCPL2,BDC,D4,D4PX", 44},
        {"lower-case model", reply("MDL:l800;CMD:ESCPL2,BDC,D4,D4PX;"), false,
         "differs from recorded identity: device reports MDL:l800 / CMD:ESCPL2,BDC,D4,D4PX — recorded "
         "evidence is MDL:L800 / CMD:ESCPL2,BDC,D4,D4PX",
         std::nullopt, "l800", "ESCPL2,BDC,D4,D4PX", 34},
        {"no command set", reply("MDL:L800;"), false,
         "differs from recorded identity: device reports MDL:L800 / CMD:(absent) — recorded evidence is "
         "MDL:L800 / CMD:ESCPL2,BDC,D4,D4PX",
         std::nullopt, "L800", std::nullopt, 11},
        {"one byte", std::vector<std::uint8_t>{0x00}, std::nullopt, std::nullopt,
         "GET_DEVICE_ID reply did not parse as an IEEE-1284 device id: ", std::nullopt, std::nullopt, 1},
        {"time-out",
         tl::unexpected(printer::IoError{printer::IoError::Kind::TimedOut, "libusb: Operation timed out"}),
         std::nullopt, std::nullopt, "GET_DEVICE_ID control transfer failed: libusb: Operation timed out",
         std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Bench b;
        auto script = b.script({});
        script->device_id = c.reply;
        auto service = b.service(scripted_opener(script));
        const DeviceIdReport report = service.read_usb_device_id();
        EXPECT_TRUE(report.device_present) << c.name;
        EXPECT_EQ(report.claim, ClaimStatus::Claimed) << c.name;
        EXPECT_EQ(report.matches_recorded_identity, c.matches) << c.name;
        EXPECT_EQ(report.identity_note, c.note) << c.name;
        EXPECT_EQ(report.failure.has_value(), c.failure.has_value()) << c.name;
        if (c.failure) {
            EXPECT_TRUE(report.failure->starts_with(*c.failure)) << c.name << ": " << *report.failure;
        }
        // Comparing the whole list proves that exactly one control request was made, with a
        // two-second limit.
        EXPECT_EQ(script->device_id_timeouts, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(2)});
        EXPECT_EQ(script->written.size(), 0u) << "nothing but the control request is sent";

        const auto rows = b.rows();
        ASSERT_EQ(rows.size(), 1u);
        const auto& r = rows[0];
        // A differing identity is still a successful read; only a failed transfer or an unparsable
        // reply stores 0.
        EXPECT_EQ(r.succeeded, c.failure ? 0 : 1) << c.name;
        EXPECT_EQ(r.mdl, c.mdl) << c.name;
        EXPECT_EQ(r.cmd, c.cmd) << c.name;
        EXPECT_EQ(r.rx_bytes, c.rx) << c.name;
        EXPECT_EQ(r.tx_bytes, 0);
        EXPECT_EQ(r.device_id_raw.has_value(), !c.failure) << c.name;
        EXPECT_FALSE(r.transcript_json || r.status_json || r.enter_validation) << c.name;
        EXPECT_EQ(r.failure,
                  c.failure ? std::optional("read_usb_device_id: " + *report.failure) : std::nullopt);
        const auto entries = b.transport.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].operation, "usb_get_device_id (printer-class GET_DEVICE_ID)");
        EXPECT_EQ(entries[0].interface, "USB_CONTROL");
        EXPECT_EQ(entries[0].direction, "IN");
        // The transport entry judges the transfer alone. The one-byte reply did arrive, so it is
        // no transport error, although the command fails on parsing it.
        EXPECT_EQ(entries[0].result.starts_with("ERROR: "), c.name == std::string("time-out")) << c.name;
    }
    Bench b;
    auto script = b.script({});
    script->device_id = reply(ok);
    auto service = b.service(scripted_opener(script));
    EXPECT_EQ(*b.service(scripted_opener(script)).read_usb_device_id().device_id->fields.begin(),
              (printer::DeviceIdField{"MFG", "EPSON"}));
    // The raw column holds the text without the two length bytes in front of it.
    EXPECT_EQ(b.rows()[0].device_id_raw, ok);
}

}  // namespace
}  // namespace quorvex::usb_probe
