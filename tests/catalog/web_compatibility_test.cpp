// get_compatibility_report and export_compatibility_report through the real quorvex-web, whose
// start-up step registers the simulated flatbed and seeds the built-in profiles.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/record.h"
#include "catalog/compatibility.h"
#include "db/open.h"
#include "native_print/observations.h"
#include "platform/paths.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::web_compatibility {
namespace {

namespace fs = std::filesystem;

class CompatibilityCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The export's file-size test lowers the server's limit; it must get EFBIG, not the signal.
        std::signal(SIGXFSZ, SIG_IGN);
        web = std::make_unique<WebProcess>(QUORVEX_WEB_BIN, data.path());
        ASSERT_TRUE(web->started());
    }
    catalog::CompatibilityReport report() {
        const auto reply = web->ipc("get_compatibility_report", "{}");
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto r = json::from_text<catalog::CompatibilityReport>(reply.body);
        EXPECT_TRUE(r) << r.error();
        return r ? *r : catalog::CompatibilityReport{};
    }
    HttpReply export_to(const fs::path& path) {
        return web->ipc("export_compatibility_report", json::write(json::Value{{"path", path.string()}}));
    }
    void sql(const std::string& text) {
        auto conn = db::open_database(
            db::choose_database_file(data.path() / std::string(platform::bundle_identifier)));
        ASSERT_TRUE(conn) << conn.error().message();
        ASSERT_TRUE((*conn)->execute_batch(text));
    }
    TempDir data;
    TempDir out;
    std::unique_ptr<WebProcess> web;
};

// The text file with its "Generated:" line set to the given report's time.
std::string with_time(std::string text, const std::string& at) {
    const std::string label = "Generated:       ";
    const auto start = text.find(label);
    if (start == std::string::npos) return text;
    const auto end = text.find('\n', start);
    return text.replace(start + label.size(), end - start - label.size(), at);
}

TEST_F(CompatibilityCommands, ReportAndExportOfAFreshInstallation) {
    const auto fresh = report();
    // What the matrix makes of a fresh installation with the simulated flatbed registered.
    catalog::CompatibilityInputs in;
    in.printer_profile = fresh.printer_profile;
    in.simulator_registered = true;
    in.channel_rows = native_print::channel_map_from({});
    EXPECT_EQ(fresh, catalog::build_compatibility_matrix(in, fresh.generated_at));
    EXPECT_NE(fresh.printer_profile.find("ZUZUR"), std::string::npos) << fresh.printer_profile;
    EXPECT_EQ(fresh.generated_at.find('Z'), std::string::npos) << fresh.generated_at;

    const fs::path file = out.path() / "compat.txt";
    const auto written = export_to(file);
    EXPECT_EQ(written.status, 200);
    EXPECT_EQ(written.body, "null");
    const std::string text = read_file(file);
    const auto now = report();
    const auto at = text.find("Generated:       ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(with_time(text, now.generated_at), catalog::render_compatibility_report_text(now));
}

TEST_F(CompatibilityCommands, ExportFailuresKeepEarlierFiles) {
    // A missing folder is not made.
    const auto missing = export_to(out.path() / "no-such-folder/compat.txt");
    EXPECT_EQ(missing.status, 400);
    EXPECT_TRUE(missing.body.starts_with("\"I/O error: ")) << missing.body;
    EXPECT_FALSE(fs::exists(out.path() / "no-such-folder"));

    // A write that fails part-way leaves the earlier export whole.
    const fs::path file = out.path() / "compat.txt";
    std::ofstream(file) << "earlier export";
    // Only the soft limit: the hard one could not be raised again without privilege.
    rlimit before{};
    ASSERT_EQ(::prlimit(web->pid(), RLIMIT_FSIZE, nullptr, &before), 0);
    const rlimit low{16, before.rlim_max};
    ASSERT_EQ(::prlimit(web->pid(), RLIMIT_FSIZE, &low, nullptr), 0);
    const auto cut = export_to(file);
    ASSERT_EQ(::prlimit(web->pid(), RLIMIT_FSIZE, &before, nullptr), 0);
    EXPECT_EQ(cut.status, 400);
    EXPECT_TRUE(cut.body.starts_with("\"I/O error: ")) << cut.body;
    EXPECT_EQ(read_file(file), "earlier export");
    EXPECT_EQ(file_names_in(out.path()), std::vector<std::string>{"compat.txt"});

    // A report that cannot be built touches no file.
    sql("DROP TABLE job_rasters");
    const auto broken = web->ipc("get_compatibility_report", "{}");
    EXPECT_EQ(broken.status, 400);
    EXPECT_TRUE(broken.body.starts_with("\"Database error: ")) << broken.body;
    EXPECT_EQ(export_to(file).body, broken.body);
    EXPECT_EQ(read_file(file), "earlier export");
}

TEST_F(CompatibilityCommands, PathMustBeText) {
    EXPECT_EQ(web->refused("export_compatibility_report", "{}"),
              "invalid args `path` for command `export_compatibility_report`: command "
              "export_compatibility_report missing required key path");
}

}  // namespace
}  // namespace quorvex::testing::web_compatibility
