// run_hardware_inspection and export_hardware_inspection through the real quorvex-web process,
// against the private scheduler and a fake sysfs tree named by QUORVEX_SYSFS_ROOT.
#include <gtest/gtest.h>

#include <fstream>

#include "base/record.h"
#include "db/open.h"
#include "discovery/hardware.h"
#include "discovery/inspection_text.h"
#include "platform/paths.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"
#include "transport_entries.h"

namespace quorvex::inspection::web_inspection_tests {

namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so every test has its own scheduler, device tree,
// home folder and server process, and no saved inspection carries over.
class InspectionCommands : public ::testing::Test {
protected:
    // The devices and the queue are set up before the process starts, and the process learns the
    // sysfs root from its environment, which is fixed at that point. Devices added to the same
    // tree later are still found by the next run.
    void SetUp() override {
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        // A product string with a control character and a byte that is not UTF-8.
        sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "002a"}, {"product", "EPSON\x01L800\xFF"}},
                "usb1");
        // An interface entry, not a device: the tests expect two devices from these three entries.
        sys.add("1-1:1.0", {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "07"}}, "1-1");
        cups.add_queue("EpsonL800", "usb://EPSON/L800?serial=Z1", {"-E"});
        web = std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{{"QUORVEX_SYSFS_ROOT", sys.root().string()},
                                               {"QUORVEX_LOG", "error"}});
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // that did not start.
        ASSERT_TRUE(web->started());
    }
    // Returns the raw reply text and not a parsed value, so that it can be compared with the
    // stored setting byte for byte.
    std::string run() {
        const auto reply = web->ipc("run_hardware_inspection", "{}");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }
    // A reply that is not a JSON string reads as empty text.
    std::string stored() {
        const auto v = web->ok("get_setting", R"({"key":"last_hardware_inspection"})");
        return v.is_string() ? v.get<std::string>() : std::string();
    }
    std::vector<std::string> logged() { return testing_support::transport_entries(*web); }
    // Leaves the status unchecked, because the tests use it for refusals too. The body is JSON,
    // which is why the expected error messages carry their own quotation marks.
    std::string export_to(const fs::path& dir) {
        return web->ipc("export_hardware_inspection", json::write(json::Value{{"dir", dir.string()}})).body;
    }
    // Opens a second connection to the server's database and adds triggers that abort changes to
    // settings. Triggers belong to the database file, so they also bind the running server after
    // this connection closes. Both updates and inserts are covered, since a store may use either;
    // reading still works.
    void refuse_settings_writes() {
        auto conn = db::open_database(
            db::choose_database_file(home.path() / std::string(platform::bundle_identifier)));
        ASSERT_TRUE(conn) << conn.error().message();
        ASSERT_TRUE(
            (*conn)->execute_batch("CREATE TRIGGER refuse_update BEFORE UPDATE ON settings BEGIN SELECT "
                                   "RAISE(ABORT, 'read-only'); END;CREATE TRIGGER refuse_insert BEFORE "
                                   "INSERT ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END;"));
    }

    testing::CupsBench cups;
    testing::FakeSysfs sys;
    testing::TempDir home;
    testing::TempDir out;
    // Declared last and therefore destroyed first, so the server is gone before its home folder,
    // device tree and scheduler are.
    std::unique_ptr<testing::WebProcess> web;
};

TEST_F(InspectionCommands, TheRunStoresExactlyItsReplyAndLogsIt) {
    const std::string reply = run();
    EXPECT_EQ(stored(), reply);
    EXPECT_EQ(logged(), std::vector<std::string>{"hardware_inspection/OK"});
    const auto record = json::from_text<discovery::HardwareInspection>(reply);
    ASSERT_TRUE(record) << record.error();
    ASSERT_EQ(record->usb_devices.size(), 2u);
    // The device's control character is escaped and its stray byte replaced.
    EXPECT_EQ(record->usb_devices[1].info.product, "EPSON\x01L800\xEF\xBF\xBD");
    EXPECT_NE(reply.find(R"("product":"EPSON\u0001L800)"), std::string::npos) << reply;
    EXPECT_TRUE(record->epson_queue_detected);
    // Joining the ids into one string checks in a single comparison which candidates are plausible
    // and in what order they come.
    std::string plausible;
    for (const auto& c : record->architecture_evidence.candidates) {
        if (c.plausible) plausible += c.id;
    }
    EXPECT_EQ(plausible, "AB");
}

TEST_F(InspectionCommands, ExportWritesBothFilesIntoMissingParentsAndReplacesEarlierOnes) {
    const fs::path dir = out.path() / "reports/2026";
    EXPECT_EQ(export_to(dir),
              R"("Not found: no hardware inspection has been saved — run the inspection first")");
    // The refusal must come before any folder is made, so not even the first missing parent may
    // exist.
    EXPECT_FALSE(fs::exists(out.path() / "reports"));

    run();
    const auto record = json::from_text<discovery::HardwareInspection>(stored());
    ASSERT_TRUE(record) << record.error();
    const fs::path json_file = dir / "ZUZUR-Hardware-Report.json",
                   text_file = dir / "ZUZUR-Hardware-Report.txt";
    EXPECT_EQ(export_to(dir), json::write(json::Value::array({json_file.string(), text_file.string()})));
    EXPECT_EQ(testing::read_file(json_file), json::to_pretty_text(*record));
    EXPECT_EQ(testing::read_file(text_file), discovery::render_hardware_inspection_text(*record));
    // The text report keeps the device's text as it stands.
    EXPECT_NE(testing::read_file(text_file).find("  [2] EPSON\x01L800\xEF\xBF\xBD\n"), std::string::npos);

    // A new run, exported over the first files: links to those keep their bytes, the names get the new ones.
    const std::string old_json = testing::read_file(json_file), old_text = testing::read_file(text_file);
    // A hard link shares the file's data with the original name. If the export rewrote the files
    // in place, these links would show the new bytes; they keep the old ones only when a new file
    // takes over the name.
    fs::create_hard_link(json_file, out.path() / "old.json");
    fs::create_hard_link(text_file, out.path() / "old.txt");
    // A third device makes the second record differ from the first, so a stale export cannot pass.
    sys.add("1-2", {{"idVendor", "1a86"}, {"idProduct", "7523"}}, "usb1");
    run();
    const auto second = json::from_text<discovery::HardwareInspection>(stored());
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(second->usb_devices.size(), 3u);
    EXPECT_EQ(export_to(dir), json::write(json::Value::array({json_file.string(), text_file.string()})));
    EXPECT_EQ(testing::read_file(json_file), json::to_pretty_text(*second));
    EXPECT_EQ(testing::read_file(out.path() / "old.json"), old_json);
    EXPECT_EQ(testing::read_file(out.path() / "old.txt"), old_text);
    EXPECT_NE(testing::read_file(text_file), old_text);
}

TEST_F(InspectionCommands, ExportRefusalsWriteNothing) {
    // A real record with one field removed. Its length varies between runs, so the expected
    // message stops before the column number. In the first case below the column is fixed: the
    // text is 19 characters long and the error is placed at its end.
    json::Value without = json::Value::parse(run());
    without.erase("architectureEvidence");
    struct Case {
        std::string stored;  // the setting's text
        std::string reply;
    };
    const std::vector<Case> cases{
        {R"({"generatedAt":"t"})",
         R"("Serialization error: missing field `macosVersion` at line 1 column 19")"},
        {json::write(without),
         "\"Serialization error: missing field `architectureEvidence` at line 1 column "},
        {R"(not json)", "\"Serialization error: "},
        {R"({"generatedAt":"t","generatedAt":"u"})",
         R"("Serialization error: duplicate field `generatedAt`)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto set =
            web->ipc("set_setting",
                     json::write(json::Value{{"key", "last_hardware_inspection"}, {"value", c.stored}}));
        ASSERT_EQ(set.status, 200) << set.body;
        // Compared by prefix, because some expected replies leave out the parser's position or
        // wording.
        EXPECT_TRUE(export_to(out.path() / "refused").starts_with(c.reply))
            << export_to(out.path() / "refused");
        // The stored text is parsed before the folder is made, so a refusal leaves nothing behind.
        EXPECT_FALSE(fs::exists(out.path() / "refused"));
    }
    // A folder that cannot be made: a file stands where it would go.
    run();
    // The run just before this puts a valid record back, so the refusal below can come only from
    // the folder.
    std::ofstream(out.path() / "taken") << "x";
    EXPECT_EQ(export_to(out.path() / "taken/reports"), R"("I/O error: Not a directory")");
}

TEST_F(InspectionCommands, ARefusedStoreKeepsTheEarlierRecordAndLogsNothing) {
    run();
    const std::string first = stored();
    // Has to follow the first run, whose record must be stored before writes are refused.
    refuse_settings_writes();
    const auto reply = web->ipc("run_hardware_inspection", "{}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.body.starts_with("\"Database error: ")) << reply.body;
    EXPECT_NE(reply.body.find("read-only"), std::string::npos) << reply.body;
    EXPECT_EQ(stored(), first);
    // The one entry is from the first run. The triggers act on the settings table only, so they do
    // not themselves block writes to other tables.
    EXPECT_EQ(logged(), std::vector<std::string>{"hardware_inspection/OK"});
}

}  // namespace quorvex::inspection::web_inspection_tests
