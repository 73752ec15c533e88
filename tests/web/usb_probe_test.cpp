// The status probe, the device-ID read and the stored evidence through the real dispatcher: with
// the hardware switch on in quorvex-web (nothing is looked for), and through quorvex-web-testbed
// replaying recorded exchanges for a present printer, a missing one and a missing USB bus.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::usb_probe_tests {
namespace {

// Spliced unescaped into expected JSON bodies by expect_failed_runs, so this text and the next
// must stay free of quotes, backslashes and line breaks, or the comparison with the escaped reply
// would fail.
constexpr const char* switch_text =
    "failed to open the USB device: USB access to the printer is disabled by the QUORVEX_NO_HARDWARE "
    "environment variable (or its pre-Quorvex compatibility alias). Nothing was opened, claimed or sent. "
    "Unset it to allow this app to talk to the machine.";
// The probe commands report this text bare, whereas connect_printer puts "Not found: " in front of
// the same words.
constexpr const char* not_found_text =
    "printer not found on USB: no device with VID 0x04B8 / PID 0x002A (the recorded ZUZUR identity) is "
    "attached. Check the cable and that the printer is powered on.";

// Hands back the reply unparsed, so a test can pin key order and explicit nulls, which a parsed
// comparison would not show. A wrong status is recorded as a failure, but the text is still
// returned for the checks that follow.
std::string body(const WebProcess& web, const std::string& name, int status = 200) {
    const HttpReply r = web.ipc(name, "{}");
    EXPECT_EQ(r.status, status) << name << ": " << r.body;
    return r.body;
}

// For replies checked member by member. A body that does not parse fails the test here and becomes
// a null value, so the caller never dereferences an empty parse result.
json::Value call(const WebProcess& web, const std::string& name, const std::string& args = "{}") {
    const HttpReply r = web.ipc(name, args);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    auto parsed = json::parse(r.body);
    EXPECT_TRUE(parsed) << r.body;
    return parsed ? *parsed : json::Value();
}

// The loop variable is unsigned because a plain char of 0x80 or above can be negative and would be
// printed with a minus sign. "L8" gives "4c38".
std::string hex_of(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += fmt::format("{:02x}", c);
    return out;
}

// A one-printer fixture: the board opens and answers GET_DEVICE_ID with `device_id_line`'s member.
std::filesystem::path write_fixture(const TempDir& dir, const std::string& name, const std::string& lines) {
    const auto path = dir.path() / name;
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the path reaches a server. The header line always comes first; empty `lines` leaves a
    // fixture that lists no printer.
    std::ofstream(path) << R"({"fixture": "written by the test", "note": "device-id replies only"})"
                        << "\n"
                        << lines;
    return path;
}

std::string device_id_open(const std::string& text) {
    // The length prefix counts its own two bytes. "MFG:EPSON;MDL:L800;" has 19 characters, so n is
    // 21 and the reply starts with 0015, high byte first, followed by 38 hex digits of text.
    const std::size_t n = text.size() + 2;
    return fmt::format(
               R"({{"printer": "board", "open": "ok", "endpoints": "interface 0 alt 0, bulk IN 0x85, bulk OUT 0x04", "deviceId": "{:04x}{}"}})",
               n, hex_of(text)) +
           "\n";
}

// Runs the probe and then the device-ID read, and checks that one failure text reaches the
// replies, the stored evidence, the ink history and the log. The counts are absolute, so the
// server needs a data folder without earlier runs, and the text must be the same for both
// commands.
void expect_failed_runs(const WebProcess& web, const std::string& failure) {
    EXPECT_EQ(
        body(web, "run_status_probe"),
        R"({"devicePresent":false,"claim":"NOT_ATTEMPTED","endpoints":null,"session":null,"failure":")" +
            failure + R"("})");
    EXPECT_EQ(body(web, "read_usb_device_id"),
              R"({"devicePresent":false,"claim":"NOT_ATTEMPTED","endpoints":null,"deviceId":null,)"
              R"("matchesRecordedIdentity":null,"identityNote":null,"failure":")" +
                  failure + R"("})");
    // Failed runs are stored too, so both are examined, yet neither can supply an identity or an
    // ST2 status.
    const auto evidence = call(web, "latest_probe_evidence");
    EXPECT_EQ(evidence["runsExamined"], 2);
    EXPECT_TRUE(evidence["latestIdentity"].is_null());
    EXPECT_TRUE(evidence["latestSt2"].is_null());
    const auto& latest = evidence["latest"];
    EXPECT_EQ(latest["succeeded"], false);
    // Either run may come out as the latest, so both command prefixes are accepted; what follows
    // the prefix must be the text the replies carried.
    EXPECT_TRUE(latest["failure"] == "read_usb_device_id: " + failure ||
                latest["failure"] == "run_status_probe: " + failure)
        << latest.dump();
    // The runs ended before a claim was attempted, so no frame was exchanged: the transcript is an
    // empty array rather than null, and the sent count is zero.
    EXPECT_EQ(latest["transcript"], json::Value::array());
    EXPECT_TRUE(latest["status"].is_null());
    EXPECT_EQ(latest["txBytes"], 0);
    EXPECT_EQ(
        body(web, "ink_reading_history"),
        R"({"window":200,"runsExamined":2,"runsWithSt2Status":0,"runsWithoutStatus":2,"duplicateBlocksIgnored":0,"slots":[]})");
    const auto log = call(web, "list_transport_log");
    int errors = 0;
    // Adds one for each entry whose whole result matches, so other log entries do not disturb the
    // count. Each of the two commands must log its failure exactly once.
    for (const auto& e : log) errors += e["result"] == "ERROR: " + failure;
    EXPECT_EQ(errors, 2);
}

TEST(UsbProbeWeb, WithTheSwitchOnNothingIsLookedForAndBothRunsAreStored) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    // Reading an empty store is a normal reply with nulls and a zero count. It also shows that the
    // two runs counted next both come from the helper.
    EXPECT_EQ(body(web, "latest_probe_evidence"),
              R"({"latest":null,"latestIdentity":null,"latestSt2":null,"runsExamined":0})");
    expect_failed_runs(web, switch_text);
}

TEST(UsbProbeWeb, NoPrinterAndNoBusThroughTheTestbed) {
    TempDir data;
    // With no printer line after the header, the bus can be listed but holds no matching device,
    // which is the not-found case.
    const auto none = write_fixture(data, "none.jsonl", "");
    {
        // Each server gets its own folder, "a" and then "b", because expect_failed_runs expects
        // exactly two stored runs. A shared folder would make the second pass count four.
        WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path() / "a",
                       {{"QUORVEX_TESTBED_FIXTURE", none.string()}});
        ASSERT_TRUE(web.started());
        expect_failed_runs(web, not_found_text);
    }
    const auto path = data.path() / "nobus.jsonl";
    // Written directly because write_fixture puts its own header first, while here the first line
    // itself carries the bus error. That error text must come back after "USB enumeration failed:
    // ".
    std::ofstream(path) << R"({"fixture": "no USB bus", "bus": "Other error"})"
                        << "\n";
    WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path() / "b", {{"QUORVEX_TESTBED_FIXTURE", path.string()}});
    ASSERT_TRUE(web.started());
    expect_failed_runs(web, "USB enumeration failed: Other error");
}

TEST(UsbProbeWeb, ARecordedSessionIsReportedLoggedStoredAndReadBack) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path(),
                   {{"QUORVEX_TESTBED_FIXTURE", fixture_path("usb/board_and_garment.jsonl").string()}});
    ASSERT_TRUE(web.started());
    // Only the two ends of the raw body are pinned; the session between them is parsed below and
    // serves as the reference for the log and the evidence.
    const std::string probe_body = body(web, "run_status_probe");
    EXPECT_TRUE(probe_body.starts_with(
        R"({"devicePresent":true,"claim":"CLAIMED","endpoints":{"interfaceNumber":0,"altSetting":0,"bulkIn":"0x85","bulkOut":"0x04"},"session":{"succeeded":true,"failure":null,"enterValidation":"EPSON_STRICT","ctrlSocketId":2,)"))
        << probe_body;
    EXPECT_TRUE(probe_body.ends_with(R"(,"failure":null})")) << probe_body;
    const auto probe = *json::parse(probe_body);
    const auto& session = probe["session"];
    EXPECT_EQ(session["status"]["kind"], "ST2");
    ASSERT_EQ(session["status"]["status"]["inkSlots"].size(), 6u);

    // Fetched before the device-ID read, which appends its own entry and would take the summary's
    // place at the end.
    const auto log = call(web, "list_transport_log");
    std::vector<json::Value> frames;
    for (const auto& e : log) {
        if (e["operation"].get<std::string>().starts_with("probe:")) frames.push_back(e);
    }
    // Every transcript step has one "probe:" log entry, so the sizes must agree before the first
    // pair is compared.
    ASSERT_EQ(frames.size(), session["transcript"].size());
    EXPECT_EQ(frames[0]["operation"], "probe:" + session["transcript"][0]["label"].get<std::string>());
    EXPECT_EQ(frames[0]["interface"], "USB_BULK");
    EXPECT_EQ(frames[0]["direction"], "OUT");
    EXPECT_EQ(frames[0]["result"], session["transcript"][0]["hex"]);
    const auto& summary = log.back();
    EXPECT_EQ(summary["operation"], "run_status_probe (READ_ONLY D4 status session)");
    EXPECT_EQ(summary["result"], fmt::format("OK: {} TX / {} RX bytes; status parsed as @BDC ST2 (binary)",
                                             session["txBytesTotal"].get<std::uint64_t>(),
                                             session["rxBytesTotal"].get<std::uint64_t>()));

    const std::string id_body = body(web, "read_usb_device_id");
    EXPECT_TRUE(id_body.starts_with(
        R"({"devicePresent":true,"claim":"CLAIMED","endpoints":{"interfaceNumber":0,"altSetting":0,"bulkIn":"0x85","bulkOut":"0x04"},"deviceId":{"rawHex":"0055)"))
        << id_body;
    // The delimiter j is needed because the expected text contains a closing parenthesis followed
    // by a quote, which would end a plain raw string early.
    EXPECT_TRUE(id_body.ends_with(
        R"j(,"matchesRecordedIdentity":true,"identityNote":"matches recorded identity (MDL:L800; CMD:ESCPL2,BDC,D4,D4PX)","failure":null})j"))
        << id_body;

    const auto evidence = call(web, "latest_probe_evidence");
    EXPECT_EQ(evidence["runsExamined"], 2);
    // The latest status and the latest identity are chosen separately: the later device-ID run has
    // no ST2 status and must not hide the one from the probe.
    EXPECT_EQ(evidence["latestSt2"]["status"], session["status"]);
    EXPECT_EQ(evidence["latestSt2"]["printerState"], "IDLE");
    EXPECT_EQ(evidence["latestSt2"]["transcript"], session["transcript"]);
    EXPECT_EQ(evidence["latestIdentity"]["mdl"], "L800");
    EXPECT_EQ(evidence["latestIdentity"]["cmd"], "ESCPL2,BDC,D4,D4PX");
    // 85 is 0x55, the length at the start of rawHex above, so the received count includes the two
    // prefix bytes.
    EXPECT_EQ(evidence["latestIdentity"]["rxBytes"], 85);
    // The device-ID run came second; equal times fall to the greater id.
    EXPECT_TRUE(evidence["latest"] == evidence["latestIdentity"] ||
                evidence["latest"] == evidence["latestSt2"]);

    const auto ink = call(web, "ink_reading_history");
    // The device-ID run is examined but has no status, so two runs split into one with ST2 and one
    // without, and each slot has a single reading.
    EXPECT_EQ(ink["runsExamined"], 2);
    EXPECT_EQ(ink["runsWithSt2Status"], 1);
    EXPECT_EQ(ink["runsWithoutStatus"], 1);
    ASSERT_EQ(ink["slots"].size(), 6u);
    EXPECT_EQ(ink["slots"][0]["readingCount"], 1);
    EXPECT_EQ(ink["slots"][0]["color"], session["status"]["status"]["inkSlots"][0]["color"]);
}

TEST(UsbProbeWeb, TheClaimIsRefusedWhileTheBoardAdapterHoldsIt) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path(),
                   {{"QUORVEX_TESTBED_FIXTURE", fixture_path("usb/board_and_garment.jsonl").string()}});
    ASSERT_TRUE(web.started());
    // Must come first: the connected adapter keeps the interface claimed, which is what makes the
    // next two commands fail. They report FAILED with the device present, unlike NOT_ATTEMPTED
    // when no device was found.
    EXPECT_EQ(call(web, "connect_printer", R"({"adapterId":"zuzur-usb"})")["state"], "READY");
    const auto probe = call(web, "run_status_probe");
    EXPECT_EQ(probe["devicePresent"], true);
    EXPECT_EQ(probe["claim"], "FAILED");
    EXPECT_TRUE(probe["endpoints"].is_null() && probe["session"].is_null());
    EXPECT_TRUE(probe["failure"].get<std::string>().starts_with("THIS APP is holding the printer interface"))
        << probe.dump();
    EXPECT_EQ(call(web, "read_usb_device_id")["claim"], "FAILED");
    // Both refused runs are stored, and the connect adds none of its own.
    EXPECT_EQ(call(web, "latest_probe_evidence")["runsExamined"], 2);
}

TEST(UsbProbeWeb, DeviceIdRepliesThroughTheTestbed) {
    const std::string differs = "differs from recorded identity: device reports ";
    const std::string recorded = " — recorded evidence is MDL:L800 / CMD:ESCPL2,BDC,D4,D4PX";
    // The first four rows show that values are compared exactly, including case and extra command
    // sets, while the long key names count as MDL and CMD. The last two write their fixture line
    // by hand, since device_id_open can produce neither a one-byte reply nor a transfer error.
    struct Case {
        const char* name;
        std::string open_line;
        std::string tail;  // the reply's end from "matchesRecordedIdentity" on
    } cases[] = {
        {"lower-case model", device_id_open("MDL:l800;CMD:ESCPL2,BDC,D4,D4PX;"),
         R"("matchesRecordedIdentity":false,"identityNote":")" + differs +
             "MDL:l800 / CMD:ESCPL2,BDC,D4,D4PX" + recorded + R"(","failure":null})"},
        {"extra command set", device_id_open("MDL:L800;CMD:ESCPL2,BDC,D4,D4PX,PDF;"),
         R"("matchesRecordedIdentity":false,"identityNote":")" + differs +
             "MDL:L800 / CMD:ESCPL2,BDC,D4,D4PX,PDF" + recorded + R"(","failure":null})"},
        {"no command set", device_id_open("MFG:EPSON;MDL:L800;"),
         R"("matchesRecordedIdentity":false,"identityNote":")" + differs + "MDL:L800 / CMD:(absent)" +
             recorded + R"(","failure":null})"},
        {"long keys", device_id_open("MODEL:L800;COMMAND SET:ESCPL2,BDC,D4,D4PX;"),
         R"j("matchesRecordedIdentity":true,"identityNote":"matches recorded identity (MDL:L800; CMD:ESCPL2,BDC,D4,D4PX)","failure":null})j"},
        {"one byte",
         R"({"printer": "board", "open": "ok", "endpoints": "interface 0 alt 0, bulk IN 0x85, bulk OUT 0x04", "deviceId": "00"})"
         "\n",
         R"("deviceId":null,"matchesRecordedIdentity":null,"identityNote":null,"failure":"GET_DEVICE_ID reply did not parse as an IEEE-1284 device id: GET_DEVICE_ID reply too short for the 2-byte length prefix (1 byte(s) received); raw bytes (hex): 00"})"},
        {"time-out",
         R"({"printer": "board", "open": "ok", "endpoints": "interface 0 alt 0, bulk IN 0x85, bulk OUT 0x04", "deviceIdError": "libusb: Operation timed out"})"
         "\n",
         R"("deviceId":null,"matchesRecordedIdentity":null,"identityNote":null,"failure":"GET_DEVICE_ID control transfer failed: libusb: Operation timed out"})"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the latest evidence and the last log entry from
        // belonging to an earlier case.
        TempDir data;
        const auto fixture = write_fixture(data, "f.jsonl", c.open_line);
        WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path() / "home",
                       {{"QUORVEX_TESTBED_FIXTURE", fixture.string()}});
        ASSERT_TRUE(web.started()) << c.name;
        const std::string reply = body(web, "read_usb_device_id");
        EXPECT_TRUE(reply.ends_with(c.tail)) << c.name << ": " << reply;
        const auto latest = call(web, "latest_probe_evidence")["latest"];
        // Derived from the expected tail: a differing identity still ends in a null failure and
        // counts as a success. Only the one-byte and time-out rows are failures.
        const bool failed = c.tail.find(R"("failure":null)") == std::string::npos;
        EXPECT_EQ(latest["succeeded"], !failed) << c.name;
        // A reply too short to parse still counts the byte that arrived.
        if (c.name == std::string("one byte")) {
            EXPECT_EQ(latest["rxBytes"], 1);
        }
        if (c.name == std::string("time-out")) {
            EXPECT_EQ(latest["rxBytes"], 0);
        }
        EXPECT_EQ(latest["deviceIdRaw"].is_null(), failed) << c.name;
        const auto log = call(web, "list_transport_log");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back()["operation"], "usb_get_device_id (printer-class GET_DEVICE_ID)");
        // Only the failed transfer is logged as an error; the one-byte reply did arrive, so its
        // parse failure shows in the reply and the evidence but not here. The name is wrapped in
        // std::string so that characters, not addresses, are compared.
        EXPECT_EQ(log.back()["result"].get<std::string>().starts_with("ERROR: "),
                  c.name == std::string("time-out"));
    }
}

}  // namespace
}  // namespace quorvex::testing::usb_probe_tests
