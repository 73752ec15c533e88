// Printer reports through quorvex-web: the payload of a saved device with its draft, and keeping
// it in the data folder or where the save dialog's stand-in says the owner chose.
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "catalog/drafts.h"
#include "catalog/fingerprint_store.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::printer_report_web {
namespace {

namespace fs = std::filesystem;
using namespace profile_catalog;

// Gives the text back as a JSON string literal, quotes and escapes included, so a whole report can
// travel as one string inside another JSON body: {"a":1} becomes "{\"a\":1}".
std::string quoted(const std::string& text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

TEST(PrinterReportWeb, APayloadIsBuiltAndKeptThroughTheShell) {
    TempDir data;
    const fs::path app = data.path() / "com.quorvex.redozuvizera";
    catalog::FingerprintStore fingerprints(app / "fingerprints");
    catalog::DraftStore drafts(app / "printer-drafts");
    // The values are picked to show what a report leaves out. In the expected payload the UUID
    // becomes [removed], the three lines of the M20 file listing shrink to one notice before "ok",
    // and neither the /dev/ttyUSB0 path nor the device key appears. The version 0.1.37 belongs to
    // the capture and stays apart from the 0.1.38 of the program that builds the report.
    const Fingerprint marlin{"serial-1a86-7523-ttyusb0",
                             ProfileFamily::MarlinSerial,
                             transport::Serial{"/dev/ttyUSB0", "1a86", "7523", "USB Serial"},
                             {{"M115", {"FIRMWARE_NAME:Marlin UUID: 1234-abcd MACHINE_TYPE:Ender-3", "ok"}},
                              {"M20", {"Begin file list", "PART~1.GCO 1200", "End file list", "ok"}}},
                             false,
                             "2026-03-04T05:06:07+00:00",
                             "0.1.37"};
    ASSERT_TRUE(fingerprints.write_device_fingerprint(marlin));
    Profile profile{"draft-serial-1a86-7523-ttyusb0",
                    "Shop Ender",
                    ProfileFamily::MarlinSerial,
                    MatchRule{UsbId{"1a86", "7523"}, std::nullopt, std::nullopt, std::nullopt},
                    {{"machineType", {json::Value("Ender-3"), EvidenceSource::Observed, "Reported."}}},
                    ControlLevel::ReadStatus,
                    {}};
    // The draft goes in under the fingerprint's own device key, which is what lets one key in the
    // request bring both together. The profile's id holds that key too and is absent from the
    // payload.
    ASSERT_TRUE(drafts.write_draft({marlin.device_key, profile, marlin.captured_at, "t", "t"}));

    // The variable opens the /test/save-dialog route used further down; the second test starts
    // without it and gets 405 there.
    WebProcess web(QUORVEX_WEB_BIN, data.path(), {{"QUORVEX_WEB_TEST_HOOKS", "1"}});
    ASSERT_TRUE(web.started());

    auto payload = web.ipc("printer_report_payload", R"({"deviceKey":"serial-1a86-7523-ttyusb0"})");
    EXPECT_EQ(payload.status, 200);
    // Compared as exact text, so the alphabetical order of the keys and the lack of spaces count
    // as well as the values.
    EXPECT_EQ(
        payload.body,
        R"({"appVersion":"0.1.38","draft":{"control":"READ_STATUS","displayName":"Shop Ender","facts":)"
        R"({"machineType":{"note":"Reported.","source":"OBSERVED","value":"Ender-3"}},"family":"MARLIN_SERIAL",)"
        R"("match":{"usb":{"pid":"7523","vid":"1a86"}}},"fingerprint":{"appVersion":"0.1.37",)"
        R"("capturedAt":"2026-03-04T05:06:07+00:00","exchanges":[{"reply":["FIRMWARE_NAME:Marlin )"
        R"(UUID:[removed] MACHINE_TYPE:Ender-3","ok"],"sent":"M115"},{"reply":["[a line naming a file was )"
        R"(removed]","ok"],"sent":"M20"}],"family":"MARLIN_SERIAL","simulated":false,"transport":{"kind":)"
        R"("serial","usbPid":"7523","usbProduct":"USB Serial","usbVid":"1a86"}},)"
        R"("schema":"quorvex.printer-report.v1"})");
    EXPECT_EQ(web.refused("printer_report_payload", R"({"deviceKey":"net-nothing"})"),
              "Not found: Nothing is saved for this device. Identify it first.");

    // Kept in the data folder, unchanged.
    const std::string report = payload.body;
    // The report goes in as a string and not as a nested object, so its bytes can be compared with
    // the file afterwards.
    const std::string keep = R"({"json":)" + quoted(report) + R"(,"toFile":false})";
    json::Value kept = web.ok("write_printer_report", keep);
    ASSERT_TRUE(kept.is_string());
    const fs::path kept_path = kept.get<std::string>();
    EXPECT_EQ(kept_path.parent_path(), app / "printer-reports");
    // The name carries a UTC time down to the millisecond, in a form such as
    // report-20260304T050607.089Z.json, with no colons in it.
    EXPECT_TRUE(
        std::regex_match(kept_path.filename().string(), std::regex(R"(report-\d{8}T\d{6}\.\d{3}Z\.json)")));
    EXPECT_EQ(read_file(kept_path), report);
    // Well-formed JSON is not enough: an object that is no report is refused before anything is
    // kept.
    EXPECT_EQ(web.refused("write_printer_report", R"({"json":"{\"accessToken\":1}","toFile":false})"),
              "Invalid input: That is not a printer report.");

    // The save dialog: none until a test answers it, then each answer once.
    auto answer = [&](const std::string& body, const std::string& key) {
        // The key is a parameter so that a wrong one can be sent later.
        return http_request(web.port(), "POST", "/test/save-dialog", body, {{"X-Quorvex-Key", key}});
    };
    const std::string save = R"({"json":)" + quoted(report) + R"(,"toFile":true})";
    EXPECT_EQ(web.refused("write_printer_report", save),
              "The save dialog needs the desktop window; save the report from the desktop application.");
    const fs::path chosen = data.path() / "chosen.json";
    // The chosen file already has content, so a save has to replace it; the temporary stream
    // closes at the end of this statement.
    std::ofstream(chosen) << "an earlier file";
    struct Case {
        std::string answer;
        std::string reply;  // the reply body
        int status;
    };
    // A path is echoed back as a JSON string, and a cancelled dialog is a success whose reply is
    // null, not an error. The last two are refused with 400: a location that is a URL, and r.JSON,
    // because the .json ending is matched with its case.
    const std::vector<Case> cases{
        {R"({"path":)" + quoted(chosen.string()) + "}", quoted(chosen.string()), 200},
        {R"({"cancel":true})", "null", 200},
        {R"({"location":"https://files.example/reports/r.json"})",
         quoted("The chosen location is not a file on this computer: https://files.example/reports/r.json"),
         400},
        {R"({"path":)" + quoted((data.path() / "r.JSON").string()) + "}",
         quoted("Invalid input: Save the report as a .json file."), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(answer(c.answer, web.key()).status, 200);
        auto r = web.ipc("write_printer_report", save);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.reply);
    }
    // Read after all the cases, so this also shows that the cancelled and refused saves left the
    // first one alone.
    EXPECT_EQ(read_file(chosen), report);
    EXPECT_FALSE(fs::exists(data.path() / "r.JSON"));

    // The stand-in takes answers only with the key, and only in a form it knows.
    EXPECT_EQ(answer(R"({"cancel":true})", "wrong").status, 403);
    // In turn: a path that is not absolute, a cancel that is not true, an array, broken JSON, and
    // an object with neither field.
    for (const char* body : {R"({"path":"relative.json"})", R"({"cancel":false})", "[]", "{", R"({})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(answer(body, web.key()).status, 400);
    }
    // Were one of the rejected answers kept, this save would use it; the refusal shows that none
    // is waiting.
    EXPECT_EQ(web.refused("write_printer_report", save),
              "The save dialog needs the desktop window; save the report from the desktop application.");
}

TEST(PrinterReportWeb, WithoutTheHooksThereIsNoDialogToAnswer) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    EXPECT_EQ(http_request(web.port(), "POST", "/test/save-dialog", R"({"cancel":true})",
                           {{"X-Quorvex-Key", web.key()}})
                  .status,
              405);
    // The text "[]" is no report object, yet the reply is about the dialog, so the missing window
    // is what the caller hears of first.
    EXPECT_EQ(web.refused("write_printer_report", R"({"json":"[]","toFile":true})"),
              "The save dialog needs the desktop window; save the report from the desktop application.");
}

}  // namespace
}  // namespace quorvex::testing::printer_report_web
