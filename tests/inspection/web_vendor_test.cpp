// inspect_vendor_package and export_vendor_package_report through the real quorvex-web process,
// on package folders the tests build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/record.h"
#include "inspection/vendor_report.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::inspection::web_vendor_tests {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VendorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(package / "Config");
        std::ofstream(package / "Config/inks.ini") << "Channel=W1\n";
        fs::copy_file("/usr/share/color/icc/ghostscript/default_cmyk.icc", package / "cmyk.icc");
        web = std::make_unique<testing::WebProcess>(QUORVEX_WEB_BIN, home.path(),
                                                    std::map<std::string, std::string>{{"QUORVEX_LOG", "error"}});
        ASSERT_TRUE(web->started());
    }
    testing::HttpReply scan(const fs::path& root) {
        return web->ipc("inspect_vendor_package", json::write(json::Value{{"rootPath", root.string()}}));
    }
    std::string setting(const std::string& key) {
        const auto v = web->ok("get_setting", json::write(json::Value{{"key", key}}));
        return v.is_string() ? v.get<std::string>() : std::string("(none)");
    }
    std::vector<std::string> logged() {
        std::vector<std::string> entries;
        for (const auto& e : web->ok("list_transport_log", "{}")) {
            entries.push_back(e["operation"].get<std::string>() + "/" + e["result"].get<std::string>());
        }
        return entries;
    }
    std::string export_to(const fs::path& dir) {
        return web->ipc("export_vendor_package_report", json::write(json::Value{{"dir", dir.string()}})).body;
    }

    testing::TempDir home, out, folder;
    fs::path package = folder.path() / "stick";
    std::unique_ptr<testing::WebProcess> web;
};

TEST_F(VendorCommands, TheScanStoresItsReplyAndRootAndLogsIt) {
    const auto reply = scan(package);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(setting("last_vendor_report"), reply.body);
    EXPECT_EQ(setting("last_vendor_root"), fs::canonical(package).string());
    EXPECT_EQ(logged(), std::vector<std::string>{"vendor_package_scan/OK"});
    const auto report = json::from_text<VendorPackageReport>(reply.body);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->importable_icc, std::vector<std::string>{"cmyk.icc"});
    EXPECT_EQ(report->file_count, 2u);
}

TEST_F(VendorCommands, ARootThatIsNoFolderChangesNothing) {
    ASSERT_EQ(scan(package).status, 200);
    const std::string stored = setting("last_vendor_report");
    for (const fs::path root : {package / "missing", package / "cmyk.icc"}) {
        SCOPED_TRACE(root);
        const auto reply = scan(root);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, json::write(json::Value("Invalid input: Vendor package path is not a directory: " +
                                                      root.string())));
        EXPECT_EQ(logged().back(), "vendor_package_scan/ERROR: Vendor package path is not a directory: " + root.string());
    }
    EXPECT_EQ(setting("last_vendor_report"), stored);
    EXPECT_EQ(setting("last_vendor_root"), fs::canonical(package).string());
}

TEST_F(VendorCommands, ExportBeforeAnyScanIntoMissingParentsAndOverEarlierFiles) {
    const fs::path dir = out.path() / "a/b";
    EXPECT_EQ(export_to(dir),
              R"("Not found: no vendor package report has been saved — run the Vendor Package Inspector first")");
    EXPECT_FALSE(fs::exists(out.path() / "a"));

    ASSERT_EQ(scan(package).status, 200);
    const auto report = json::from_text<VendorPackageReport>(setting("last_vendor_report"));
    ASSERT_TRUE(report) << report.error();
    const fs::path json_file = dir / "ZUZUR-Vendor-Report.json", text_file = dir / "ZUZUR-Vendor-Report.txt";
    EXPECT_EQ(export_to(dir), json::write(json::Value::array({json_file.string(), text_file.string()})));
    EXPECT_EQ(text_of(json_file), json::to_pretty_text(*report));
    EXPECT_EQ(text_of(text_file), render_vendor_package_report_text(*report));

    const std::string old_text = text_of(text_file);
    fs::create_hard_link(text_file, out.path() / "old.txt");
    std::ofstream(package / "more.txt") << "more";
    ASSERT_EQ(scan(package).status, 200);
    EXPECT_EQ(export_to(dir), json::write(json::Value::array({json_file.string(), text_file.string()})));
    EXPECT_EQ(text_of(out.path() / "old.txt"), old_text);
    EXPECT_NE(text_of(text_file).find("more.txt\n"), std::string::npos);

    // A stored report that does not read is refused, and nothing is written.
    ASSERT_EQ(web->ipc("set_setting", R"({"key":"last_vendor_report","value":"{\"generatedAt\":\"t\"}"})").status, 200);
    EXPECT_EQ(export_to(out.path() / "c"), R"("Serialization error: missing field `rootPath` at line 1 column 19")");
    EXPECT_FALSE(fs::exists(out.path() / "c"));
}

}  // namespace quorvex::inspection::web_vendor_tests
