// get_diagnostics and export_diagnostics through the real quorvex-web process: the bundle after a
// discovery, masked lines left by real failures of other commands, and the export's refusals.
#ifdef QUORVEX_WEB_BIN
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json.h"
#include "discovery/diagnostics.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::discovery::web_diagnostics_tests {

namespace fs = std::filesystem;

class DiagnosticsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        web = std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{{"QUORVEX_SYSFS_ROOT", sys.root().string()},
                                               {"QUORVEX_LOG", "off"}});
        ASSERT_TRUE(web->started());
    }
    DiagnosticsBundle bundle() {
        const auto reply = web->ipc("get_diagnostics", "{}");
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto b = json::from_text<DiagnosticsBundle>(reply.body);
        EXPECT_TRUE(b) << reply.body;
        return b ? *b : DiagnosticsBundle{};
    }

    testing::FakeSysfs sys;
    testing::TempDir home;
    std::unique_ptr<testing::WebProcess> web;
};

TEST_F(DiagnosticsCommands, TheBundleHoldsTheStoredReportAndTheAdapters) {
    auto first = bundle();
    EXPECT_EQ(first.app_version, "0.1.38");
    EXPECT_FALSE(first.os_version.empty());
    EXPECT_FALSE(first.hardware_report);
    EXPECT_TRUE(first.recent_errors.empty());
    EXPECT_FALSE(first.includes_artwork);
    EXPECT_EQ(web->ipc("list_adapters", "{}").body, json::to_text(first.adapters));

    const auto discovered = web->ipc("discover_hardware", "{}");
    ASSERT_EQ(discovered.status, 200) << discovered.body;
    const auto second = bundle();
    ASSERT_TRUE(second.hardware_report);
    EXPECT_EQ(json::to_text(*second.hardware_report), discovered.body);
    EXPECT_EQ(second.hardware_report->capabilities.size(), 7u);
}

TEST_F(DiagnosticsCommands, LinesOfRealFailuresAreMasked) {
    web->ipc("machine_snapshot", R"({"machineId":"/home/ann/My Lasers/a1"})");
    web->ipc("machine_snapshot", R"({"machineId":"Tee \"Summer\" job"})");
    const auto b = bundle();
    ASSERT_EQ(b.recent_errors.size(), 2u);
    auto note = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    // A path the error repeats between bare single quotes is not one of the masked forms.
    EXPECT_EQ(note(b.recent_errors[0]),
              "machine_snapshot('[removed]') failed: Not found: unknown machine '/home/ann/My Lasers/a1'. "
              "Registered machines: [acmer-s2-virtual, acmer-s2]");
    EXPECT_EQ(b.recent_errors[1].find("Summer"), std::string::npos) << b.recent_errors[1];
    EXPECT_EQ(note(b.recent_errors[1]).rfind("machine_snapshot('[removed]') failed: ", 0), 0u)
        << b.recent_errors[1];
}

TEST_F(DiagnosticsCommands, ExportWritesThePrettyFileAndRefusesBadPaths) {
    const auto path = home.path() / "quorvex-diagnostics.json";
    EXPECT_EQ(web->ok("export_diagnostics", json::write(json::Value{{"path", path.string()}})),
              json::Value());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("{\n  \"appVersion\": \"0.1.38\",\n", 0), 0u) << text.str();
    EXPECT_NE(text.str().back(), '\n');
    ASSERT_TRUE(json::from_text<DiagnosticsBundle>(text.str()));

    const auto missing = home.path() / "gone" / "d.json";
    const auto reply = web->ipc("export_diagnostics", json::write(json::Value{{"path", missing.string()}}));
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.body, "\"I/O error: No such file or directory (os error 2)\"");

    EXPECT_EQ(web->refused("export_diagnostics", "{}"),
              "invalid args `path` for command `export_diagnostics`: command export_diagnostics missing "
              "required key path");
    EXPECT_EQ(
        web->refused("export_diagnostics", R"({"path":5})"),
        "invalid args `path` for command `export_diagnostics`: invalid type: integer `5`, expected a string");
}

}  // namespace quorvex::discovery::web_diagnostics_tests
#endif
