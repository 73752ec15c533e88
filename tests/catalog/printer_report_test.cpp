// Printer reports: the reply rules per family, the TXT allow-list, the transport and draft
// reductions, the payload's written form, the command's errors from real stores, and keeping a
// report in the data folder or where the save dialog chose.
#include "catalog/printer_report.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace printer_report_tests {
namespace {

namespace fs = std::filesystem;
using namespace profile_catalog;
using testing::file_names_in;
using testing::read_file;
using testing::TempDir;

constexpr std::string_view M = file_line_marker;
constexpr std::string_view N = not_json_marker;
constexpr const char* at = "2026-03-04T05:06:07.123+00:00";

using Lines = std::vector<std::string>;

TEST(PrinterReport, ReplyLinesFollowTheirFamilysRule) {
    using enum ProfileFamily;
    std::string deep(200, '[');
    deep += std::string(200, ']');
    std::string wide = "{";
    for (int i = 0; i < 10000; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    wide += "}";
    const std::string long_line(65536, 'A');
    struct Case {
        const char* what;
        ProfileFamily family;
        Lines reply;
        Lines expected;
    };
    const std::vector<Case> cases{
        // File listings and file lines of 3D printers.
        {"a listing is one marker",
         MarlinSerial,
         {"Begin file list", "A.GCO 123", "B.GCO 456", "End file list", "ok"},
         {std::string(M), "ok"}},
        {"two listings in a row are one marker",
         MarlinSerial,
         {"echo:Begin file list", "x", "End file list", "Begin file list", "y", "echo: End file list", "ok"},
         {std::string(M), "ok"}},
        {"a listing without its end runs to the end of the exchange",
         MarlinSerial,
         {"ok", "  Begin file list", "PART.GCO", "ok"},
         {"ok", std::string(M)}},
        {"two File opened lines are two markers",
         MarlinSerial,
         {"echo:File opened: a.gco Size: 1", "File opened: b.gco Size: 2"},
         {std::string(M), std::string(M)}},
        {"echo: Current file is a file line",
         MarlinSerial,
         {"echo: Current file: SHOP~1.GCO 1234"},
         {std::string(M)}},
        {"ECHO: keeps its prefix through the comparison",
         MarlinSerial,
         {"ECHO: Current file: SHOP~1.GCO 1234"},
         {"ECHO: Current file: SHOP~1.GCO 1234"}},
        {"repeated echo: prefixes",
         MarlinSerial,
         {"echo:echo: Now fresh file: a.gco", "echo:Writing to file: b"},
         {std::string(M), std::string(M)}},
        {"open failed and file selected",
         FileBased,
         {"open failed, File: x.gco.", "File selected"},
         {std::string(M), std::string(M)}},
        // UUIDs and author lines.
        {"UUID with spaces",
         MarlinSerial,
         {"FIRMWARE_NAME:Marlin 2.1 UUID:   cede2a2f-1234 EXTRUDER_COUNT:1"},
         {"FIRMWARE_NAME:Marlin 2.1 UUID:[removed] EXTRUDER_COUNT:1"}},
        {"uuid in small letters stays small", MarlinSerial, {"uuid:abc-def"}, {"uuid:[removed]"}},
        {"author lines",
         MarlinSerial,
         {"echo: Author: (Jane Doe, Ender-3)", "echo:STRING_CONFIG_H_AUTHOR \"(bob, shop)\"",
          "  Last Updated: 2020 | Author : x"},
         {"echo: Author:[removed]", "echo:STRING_CONFIG_H_AUTHOR [removed]",
          "  Last Updated: 2020 | Author :[removed]"}},
        {"control characters become spaces",
         MarlinSerial,
         {"T:21.0 /0.0\tB:20.5\f", "ok\r", "busy\x01processing",
          "a\xc2\x85"
          "b",
          "ok\x7f"},
         {"T:21.0 /0.0 B:20.5 ", "ok ", "busy processing", "a b", "ok "}},
        {"a 64 KiB line passes", MarlinSerial, {long_line}, {long_line}},
        {"bytes that are not UTF-8 stand as U+FFFD",
         MarlinSerial,
         {"ok\xff T:2\xc3"},
         {"ok\xef\xbf\xbd T:2\xef\xbf\xbd"}},
        // GRBL version lines.
        {"GRBL version lines",
         Grbl,
         {"[VER:1.1h.20190825:]", "  [VER:1.1h.20190825:Shop Laser 3]\r", "[VER:]", "[VER:1.1h",
          " [VER:1.1h]\r", "[OPT:V,15,128]", "Begin file list", "x"},
         {"[VER:1.1h.20190825:]", "[VER:1.1h.20190825:[removed]]", "[VER:]", "[VER:1.1h", "[VER:1.1h]",
          "[OPT:V,15,128]", std::string(M)}},
        {"GRBL lines under the general rule",
         Grbl,
         {"[MSG:Author: me]", "ok"},
         {"[MSG:Author:[removed]", "ok"}},
        // Network printers.
        {"status lines, ok and other text",
         NetworkFdm,
         {"HTTP 200", "ok", "ok", "http 200", "Begin file list"},
         {"HTTP 200", std::string(N), std::string(N), std::string(N), std::string(N)}},
        {"hostname at any depth, paths, compact sorted keys",
         NetworkFdm,
         {R"({"text":"OctoPrint 1.9.3","hostname":"octopi","api":"0.1"})",
          R"(  {"b":{"HostName":"x","files":[{"path":"/home/pi/a.gcode","display":"a"}]},"a":1.5} )"
          "\r",
          R"({"note":"saved in C:\\prints","msg":"uploaded ~/x.gcode and /root/y to card","home":"~"})",
          R"(["/abs", "rel/ok", "D:\\x"])", R"({"a":1} trailing)"},
         {R"({"api":"0.1","text":"OctoPrint 1.9.3"})",
          R"({"a":1.5,"b":{"files":[{"display":"a","path":"[path removed]"}]}})",
          R"({"home":"[path removed]","msg":"uploaded [path removed] and [path removed] to card","note":"[path removed]"})",
          R"(["[path removed]","rel/ok","[path removed]"])", std::string(N)}},
        {"people, hosts, serial numbers and secrets are dropped",
         NetworkFdm,
         {R"({"serial":"CZPX1234","Serial_Number":"1","serialnumber":"2","sn":"3","UUID":"u","api_key":"k",)"
          R"("X-Api-Key":"k","user_password":"p","clientSecret":"s","Token":"t","name":"MK4","Owner":"o",)"
          R"("email":"e","user":"u","username":"u","instance":"i","machine_name":"m","host":"h",)"
          R"("keyboard":"kept","sensor":"kept","printer":{"state":"Operational","serial":"x"}})"},
         {R"({"keyboard":"kept","printer":{"state":"Operational"},"sensor":"kept"})"}},
        {"hostile JSON lines",
         NetworkFdm,
         {deep, "[1,\xff]", long_line},
         {std::string(N), std::string(N), std::string(N)}},
        // Print queues.
        {"only make and model and state lines",
         CupsIpp,
         {"printer-make-and-model: Brother GT-3", "device-uri: usb://Brother/GT-3?serial=A1", "State: idle",
          "state: idle\t", "printer-info: Shop"},
         {"printer-make-and-model: Brother GT-3", "state: idle "}},
        {"an empty reply", CupsIpp, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(redact_reply_lines(c.family, c.reply), c.expected);
    }

    // Ten thousand members survive whole, in key order.
    const Lines wide_out = redact_reply_lines(NetworkFdm, {wide});
    ASSERT_EQ(wide_out.size(), 1u);
    auto parsed = json::parse(wide_out[0]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 10000u);
    EXPECT_TRUE(wide_out[0].starts_with(R"({"k0":0,"k1":1,"k10":10,)"));
}

TEST(PrinterReport, ComparisonFormAndNetworkRequests) {
    const std::pair<const char*, const char*> forms[] = {
        {"  echo:echo: Begin FILE list ", "begin file list"},
        {"\xe2\x80\x83"
         "echo:X",
         "x"},
        {"ECHO: Current file", "echo: current file"},
        {"echo: echo:A", "echo:a"},
    };
    for (const auto& [line, form] : forms) EXPECT_EQ(normalize_reply_line(line), form) << line;

    const std::pair<const char*, const char*> requests[] = {
        {"GET http://octopi.local:80/api/version", "GET /api/version"},
        {"GET https://user:secret@printer.lan:8443/api/v1/status?full=1#top", "GET /api/v1/status?full=1"},
        {"GET http://192.168.1.20", "GET /"},
        {"GET http://printer?x=1", "GET /?x=1"},
        {"GET /api/version", "GET /api/version"},
        {"GET /redirect?to=http://elsewhere/x", "GET /redirect?to=http://elsewhere/x"},
        {"http://printer.lan/api/files", "/api/files"},
        {"M115", "M115"},
    };
    for (const auto& [sent, reduced] : requests) EXPECT_EQ(reduce_network_request(sent), reduced) << sent;
}

TEST(PrinterReport, TxtRecordsKeepOnlyTheAllowList) {
    using Txt = std::map<std::string, std::string>;
    const std::pair<Txt, Txt> cases[] = {
        {{{"ty", "GT-3"}, {"adminurl", "http://shop-pc.local/"}, {"Product", "(GT-3)"}, {"txtvers", "1"}},
         {{"Product", "(GT-3)"}, {"txtvers", "1"}}},
        {{{"MODEL", "MK4"},
          {"model", "mk4"},
          {"Vendor", "Prusa"},
          {"api", "2"},
          {"VERSION", "5"},
          {"", "x"},
          {"rp", "printers/Shop"},
          {"UUID", "u"}},
         {{"MODEL", "MK4"}, {"model", "mk4"}, {"Vendor", "Prusa"}, {"api", "2"}, {"VERSION", "5"}}},
        {{}, {}},
    };
    for (const auto& [txt, kept] : cases) EXPECT_EQ(filter_txt_record(txt), kept);
}

Fingerprint fingerprint(Transport transport, ProfileFamily family = ProfileFamily::CupsIpp) {
    return {"the-key", family, std::move(transport), {}, false, at, "0.1.30"};
}

TEST(PrinterReport, TransportsLeaveTheMachineOut) {
    const std::pair<Fingerprint, const char*> cases[] = {
        {fingerprint(
             transport::Serial{"/dev/serial/by-id/usb-1a86_USB_Serial-if00", "1a86", "7523", "USB Serial"},
             ProfileFamily::MarlinSerial),
         R"({"kind":"serial","usbPid":"7523","usbProduct":"USB Serial","usbVid":"1a86"})"},
        {fingerprint(transport::Serial{"/dev/ttyUSB0", std::nullopt, std::nullopt, std::nullopt},
                     ProfileFamily::Grbl),
         R"({"kind":"serial","usbPid":null,"usbProduct":null,"usbVid":null})"},
        {fingerprint(transport::Bonjour{"_octoprint._tcp",
                                        "Shop Octo",
                                        "octopi.local",
                                        5000,
                                        {{"path", "/"}, {"version", "1.9"}, {"u", "pi"}}},
                     ProfileFamily::NetworkFdm),
         R"({"kind":"bonjour","port":5000,"service":"_octoprint._tcp","txt":{"version":"1.9"}})"},
        {fingerprint(
             transport::Cups{"Shop_GT3", "usb://Brother/GT-3?serial=A1B2", "Brother GT-3", "04f9", "5002"}),
         R"({"deviceUriScheme":"usb","kind":"cups","makeAndModel":"Brother GT-3","usbPid":"5002","usbVid":"04f9"})"},
        {fingerprint(transport::Cups{"Q", "file:/dev/null", std::nullopt, std::nullopt, std::nullopt}),
         R"({"deviceUriScheme":null,"kind":"cups","makeAndModel":null,"usbPid":null,"usbVid":null})"},
        {fingerprint(transport::Cups{"Q", "://x", std::nullopt, std::nullopt, std::nullopt}),
         R"({"deviceUriScheme":"","kind":"cups","makeAndModel":null,"usbPid":null,"usbVid":null})"},
    };
    for (const auto& [f, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(json::write(build_report_payload(f, std::nullopt)["fingerprint"]["transport"]), expected);
    }
}

Draft draft_of(MatchRule match, std::map<std::string, Fact> facts,
               ControlLevel control = ControlLevel::ReadStatus) {
    Profile p{"draft-the-key",  "Shop GT-3", ProfileFamily::CupsIpp,      std::move(match),
              std::move(facts), control,     {"seen on the shop's queue"}};
    return {"the-key", p, at, at, at};
}

TEST(PrinterReport, DraftsKeepTheirProfileWithoutIdsOrEvidence) {
    const std::pair<Draft, const char*> cases[] = {
        {draft_of(
             {UsbId{"04f9", "5002"}, TextMatch{TextMatch::Kind::Regex, "Brother GT-3.*", nullptr},
              TextMatch{TextMatch::Kind::Exact, "Brother GT-3", nullptr},
              BonjourMatch{"_ipp._tcp", {{"ty", "GT-3"}, {"Product", "(GT-3)"}, {"adminurl", "http://x/"}}}},
             {{"makeAndModel", {json::Value("Brother GT-3"), EvidenceSource::Observed, "Reported."}},
              {"bed", {json::Value{{"w", 355}, {"h", 406.5}}, EvidenceSource::OwnerConfirmed, ""}}}),
         R"({"control":"READ_STATUS","displayName":"Shop GT-3","facts":{"bed":{"note":"","source":"OWNER_CONFIRMED",)"
         R"("value":{"h":406.5,"w":355}},"makeAndModel":{"note":"Reported.","source":"OBSERVED","value":"Brother GT-3"}},)"
         R"j("family":"CUPS_IPP","match":{"bonjour":{"service":"_ipp._tcp","txt":{"Product":"(GT-3)"}},)j"
         R"("firmwareMachineType":{"regex":"Brother GT-3.*"},"ippMakeModel":{"exact":"Brother GT-3"},)"
         R"("usb":{"pid":"5002","vid":"04f9"}}})"},
        {draft_of({}, {}, ControlLevel::ExportOnly),
         R"({"control":"EXPORT_ONLY","displayName":"Shop GT-3","facts":{},"family":"CUPS_IPP","match":{}})"},
        {draft_of({std::nullopt, std::nullopt, std::nullopt, BonjourMatch{"_ipp._tcp", {{"rp", "x"}}}}, {}),
         R"({"control":"READ_STATUS","displayName":"Shop GT-3","facts":{},"family":"CUPS_IPP",)"
         R"("match":{"bonjour":{"service":"_ipp._tcp","txt":{}}}})"},
    };
    const Fingerprint f =
        fingerprint(transport::Cups{"Q", "ipp://x/y", std::nullopt, std::nullopt, std::nullopt});
    for (const auto& [d, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(json::write(build_report_payload(f, d)["draft"]), expected);
    }
}

TEST(PrinterReport, ThePayloadIsWrittenInKeyOrder) {
    Fingerprint f =
        fingerprint(transport::Bonjour{"_octoprint._tcp", "Octo", "octopi.local", 80, {{"model", "MK4"}}},
                    ProfileFamily::NetworkFdm);
    f.simulated = true;
    f.exchanges = {
        {"GET http://octopi.local:80/api/version", {"HTTP 200", R"({"server":"1.9","api":"0.1"})"}},
        {"GET /api/printer", {}}};
    EXPECT_EQ(
        json::write(build_report_payload(f, std::nullopt)),
        R"({"appVersion":"0.1.38","draft":null,"fingerprint":{"appVersion":"0.1.30","capturedAt":")" +
            std::string(at) +
            R"(","exchanges":[{"reply":["HTTP 200","{\"api\":\"0.1\",\"server\":\"1.9\"}"],)"
            R"("sent":"GET /api/version"},{"reply":[],"sent":"GET /api/printer"}],"family":"NETWORK_FDM",)"
            R"("simulated":true,"transport":{"kind":"bonjour","port":80,"service":"_octoprint._tcp",)"
            R"("txt":{"model":"MK4"}}},"schema":"quorvex.printer-report.v1"})");

    // A listing left open in one exchange does not reach into the next; a serial sent text stays.
    Fingerprint marlin =
        fingerprint(transport::Serial{"/dev/ttyACM0", std::nullopt, std::nullopt, std::nullopt},
                    ProfileFamily::MarlinSerial);
    marlin.exchanges = {{"M20", {"Begin file list", "A.GCO"}},
                        {"M115 http://x/y", {"FIRMWARE_NAME:Marlin", "ok"}}};
    EXPECT_EQ(json::write(build_report_payload(marlin, std::nullopt)["fingerprint"]["exchanges"]),
              R"([{"reply":["[a line naming a file was removed]"],"sent":"M20"},)"
              R"({"reply":["FIRMWARE_NAME:Marlin","ok"],"sent":"M115 http://x/y"}])");
}

struct Stores {
    TempDir dir;
    FingerprintStore fingerprints{dir / "fingerprints"};
    DraftStore drafts{dir / "printer-drafts"};
    Result<json::Value> payload(std::string_view key) const {
        return printer_report_payload(fingerprints, drafts, key);
    }
};

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PrinterReport, ThePayloadCommandFailsInItsOrder) {
    Stores s;
    Fingerprint older = fingerprint(
        transport::Cups{"Shop", "usb://B/G?serial=1", "Brother GT-3", std::nullopt, std::nullopt});
    older.device_key = "cups-shop";
    older.exchanges = {{"CUPS queue attributes", {"printer-make-and-model: Old", "device-uri: usb://B/G"}}};
    Fingerprint newer = older;
    newer.captured_at = "2026-03-05T00:00:00+00:00";
    newer.exchanges = {{"CUPS queue attributes", {"printer-make-and-model: New"}}};
    ASSERT_TRUE(s.fingerprints.write_device_fingerprint(older));
    ASSERT_TRUE(s.fingerprints.write_device_fingerprint(newer));

    // No draft: the newest fingerprint and a null draft.
    auto plain = s.payload("cups-shop");
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(json::write((*plain)["fingerprint"]["exchanges"]),
              R"([{"reply":["printer-make-and-model: New"],"sent":"CUPS queue attributes"}])");
    EXPECT_TRUE((*plain)["draft"].is_null());

    // A draft whose file claims control comes back capped, as the store hands it out.
    Draft d = draft_of({}, {}, ControlLevel::VerifiedControl);
    d.device_key = "cups-shop";
    d.profile.id = "draft-cups-shop";
    ASSERT_TRUE(s.drafts.write_draft(d));
    auto with_draft = s.payload("cups-shop");
    ASSERT_TRUE(with_draft) << with_draft.error().message();
    EXPECT_EQ((*with_draft)["draft"]["control"], "READ_STATUS");
    EXPECT_EQ((*with_draft)["draft"]["displayName"], "Shop GT-3");

    // A document saved under a key that is not a device key.
    profile_catalog::SavedDevice odd{"Odd Key", {older}};
    odd.history[0].device_key = "Odd Key";
    write_text(s.fingerprints.folder() / "odd.json", json::to_pretty_text(odd));
    // A device whose draft path is a folder, and one whose draft is not a draft.
    Fingerprint folder_draft = older;
    folder_draft.device_key = "cups-folder";
    ASSERT_TRUE(s.fingerprints.write_device_fingerprint(folder_draft));
    fs::create_directories(s.drafts.folder() / "cups-folder.json");
    Fingerprint bad_draft = older;
    bad_draft.device_key = "cups-bad";
    ASSERT_TRUE(s.fingerprints.write_device_fingerprint(bad_draft));
    write_text(s.drafts.folder() / "cups-bad.json", R"({"deviceKey":"cups-bad","profile":{"id":"x"}})");
    // An unreadable document only: the device is not found.
    write_text(s.fingerprints.folder() / "cups-broken.json", "{");

    const std::pair<const char*, const char*> refused[] = {
        {"cups-unknown", "Not found: Nothing is saved for this device. Identify it first."},
        {"cups-broken", "Not found: Nothing is saved for this device. Identify it first."},
        {"Odd Key", "\"Odd Key\" is not a device key"},
        {"cups-folder", "Is a directory"},
        {"cups-bad", "The saved draft for cups-bad could not be read."},
    };
    for (const auto& [key, text] : refused) {
        SCOPED_TRACE(key);
        auto r = s.payload(key);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), text);
    }
    // Reading wrote nothing.
    EXPECT_EQ(file_names_in(s.drafts.folder()),
              (std::vector<std::string>{"cups-bad.json", "cups-folder.json", "cups-shop.json"}));
}

// A save dialog that answers what the test set and remembers what it was asked.
class ScriptedDialog : public state::SaveDialog {
public:
    explicit ScriptedDialog(state::SaveDialogAnswer answer) : answer_(std::move(answer)) {}
    state::SaveDialogAnswer ask(const state::SaveDialogRequest& request) override {
        asked.push_back(request);
        return answer_;
    }
    std::vector<state::SaveDialogRequest> asked;

private:
    state::SaveDialogAnswer answer_;
};

const SystemTime when = SystemTime(
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}.time_since_epoch() + std::chrono::hours(10) +
    std::chrono::minutes(15) + std::chrono::seconds(2) + std::chrono::microseconds(123999));

TEST(PrinterReport, TheScreenRefusesWhatIsNotAReport) {
    std::string exactly(max_printer_report_bytes, ' ');
    exactly.replace(0, 2, "[]");
    std::string over = exactly + " ";
    // Bytes count, not characters: 65,536 characters of which one is the two-byte "é".
    const std::string multibyte = "\"" + std::string(max_printer_report_bytes - 3, 'x') + "\xc3\xa9\"";
    const std::pair<std::string, bool> cases[] = {
        {"[]", true},
        {exactly, true},
        {over, false},
        {" {\"a\":\"accesstoken\"}\n", true},
        {"{\"a\":\"my accessToken here\"}", false},
        {"{\"accessToken\":1}", false},
        {"", false},
        {"[] []", false},
        {"{\"a\":1", false},
        {"\"text\"", true},
        {multibyte, false},
    };
    for (const auto& [text, kept] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(is_printer_report_text(text), kept);
        TempDir dir;
        ScriptedDialog dialog({state::SaveDialogAnswer::Kind::Chosen, dir / "chosen.json", {}});
        for (bool to_file : {false, true}) {
            auto r = write_printer_report(dir / "reports", &dialog, text, to_file, when);
            if (kept) {
                ASSERT_TRUE(r) << r.error().message();
                EXPECT_EQ(read_file(fs::path(**r)), text);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().message(), "Invalid input: That is not a printer report.");
            }
        }
        // A refused text opened no dialog and made no folder.
        EXPECT_EQ(dialog.asked.size(), kept ? 1u : 0u);
        EXPECT_EQ(fs::exists(dir / "reports"), kept);
    }
}

TEST(PrinterReport, KeptReportsAreNamedByTheirTime) {
    EXPECT_EQ(printer_report_file_name(when), "report-20250314T101502.123Z.json");
    EXPECT_EQ(printer_report_file_name(SystemTime{}), "report-19700101T000000.000Z.json");
    TempDir dir;
    const fs::path folder = dir / "data" / "printer-reports";
    auto first = write_printer_report(folder, nullptr, "{\"n\":1}", false, when);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(**first, (folder / "report-20250314T101502.123Z.json").string());
    // The same millisecond replaces the earlier file; a later one sorts after it.
    ASSERT_TRUE(write_printer_report(folder, nullptr, "{\"n\":2}", false, when));
    ASSERT_TRUE(write_printer_report(folder, nullptr, "[]", false, when + std::chrono::milliseconds(877)));
    EXPECT_EQ(file_names_in(folder), (std::vector<std::string>{"report-20250314T101502.123Z.json",
                                                               "report-20250314T101503.000Z.json"}));
    EXPECT_EQ(read_file(folder / "report-20250314T101502.123Z.json"), "{\"n\":2}");
    EXPECT_EQ(read_file(folder / "report-20250314T101503.000Z.json"), "[]");

    // A data folder that cannot hold the reports folder: the system's text, nothing written.
    write_text(dir / "blocked", "a file");
    auto blocked = write_printer_report(dir / "blocked" / "printer-reports", nullptr, "[]", false, when);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Not a directory");
}

TEST(PrinterReport, TheSaveDialogChoosesWhereAReportGoes) {
    using Kind = state::SaveDialogAnswer::Kind;
    TempDir dir;
    write_text(dir / "existing.json", "an older report that is much longer than the new one");
    fs::create_directories(dir / "folder.json");
    struct Case {
        const char* what;
        state::SaveDialogAnswer answer;
        std::optional<std::string> reply;  // none: null
        std::string error;
    };
    const std::vector<Case> cases{
        {"cancel", {Kind::Cancelled, {}, {}}, std::nullopt, ""},
        {"a new file", {Kind::Chosen, dir / "new.json", {}}, (dir / "new.json").string(), ""},
        {"an existing file is replaced",
         {Kind::Chosen, dir / "existing.json", {}},
         (dir / "existing.json").string(),
         ""},
        {"not a file",
         {Kind::Failed, {}, "The chosen location is not a file on this computer: smb://nas/r.json"},
         std::nullopt,
         "The chosen location is not a file on this computer: smb://nas/r.json"},
        {"JSON in capitals",
         {Kind::Chosen, dir / "report.JSON", {}},
         std::nullopt,
         "Invalid input: Save the report as a .json file."},
        {"no extension",
         {Kind::Chosen, dir / "report", {}},
         std::nullopt,
         "Invalid input: Save the report as a .json file."},
        {"a dot file",
         {Kind::Chosen, dir / ".json", {}},
         std::nullopt,
         "Invalid input: Save the report as a .json file."},
        {"a missing folder",
         {Kind::Chosen, dir / "missing" / "r.json", {}},
         std::nullopt,
         "No such file or directory (os error 2)"},
        {"a folder", {Kind::Chosen, dir / "folder.json", {}}, std::nullopt, "Is a directory (os error 21)"},
    };
    const std::string report = "{\"schema\":\"quorvex.printer-report.v1\"}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog(c.answer);
        auto r = write_printer_report(dir / "reports", &dialog, report, true, when);
        ASSERT_EQ(dialog.asked.size(), 1u);
        EXPECT_EQ(dialog.asked[0].proposed_name, "quorvex-printer-report.json");
        EXPECT_EQ(dialog.asked[0].filter_name, "JSON");
        EXPECT_EQ(dialog.asked[0].extensions, std::vector<std::string>{"json"});
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(*r, c.reply);
            if (c.reply) {
                EXPECT_EQ(read_file(*c.reply), report);
            }
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
    // The dialog never makes the data folder's reports folder.
    EXPECT_FALSE(fs::exists(dir / "reports"));
    EXPECT_EQ(file_names_in(dir.path()),
              (std::vector<std::string>{"existing.json", "folder.json", "new.json"}));

    // A shell without a dialog says so.
    auto none = write_printer_report(dir / "reports", nullptr, report, true, when);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), state::no_save_dialog_text);
}

// A write that fails while replacing a chosen file leaves the earlier file whole.
TEST(PrinterReport, AFailedReplaceKeepsTheEarlierFile) {
    TempDir dir;
    write_text(dir / "kept.json", "{\"earlier\":true}");
    set_write_step_hook(
        [](const fs::path&, WriteStep step) { return step == WriteStep::Rename ? ENOSPC : 0; });
    ScriptedDialog dialog({state::SaveDialogAnswer::Kind::Chosen, dir / "kept.json", {}});
    auto r = write_printer_report(dir / "reports", &dialog, "{\"later\":true}", true, when);
    auto in_folder = write_printer_report(dir / "reports", nullptr, "[]", false, when);
    set_write_step_hook(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "No space left on device (os error 28)");
    ASSERT_FALSE(in_folder);
    EXPECT_EQ(read_file(dir / "kept.json"), "{\"earlier\":true}");
    EXPECT_EQ(file_names_in(dir.path()), (std::vector<std::string>{"kept.json", "reports"}));
    EXPECT_TRUE(file_names_in(dir / "reports").empty());
}

}  // namespace
}  // namespace printer_report_tests
}  // namespace quorvex::catalog
