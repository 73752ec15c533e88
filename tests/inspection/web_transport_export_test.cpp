// export_transport_log through the real quorvex-web, with a scripted `hostname` first on the
// search path and a fake sysfs tree that gives a DMI serial and a USB device's serial number.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "base/record.h"
#include "printer/transport_log.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::inspection::web_transport_export_tests {
namespace {

namespace fs = std::filesystem;

// Gives each test its own server whose host name, DMI serial and USB serial are chosen in SetUp,
// so the redacted text can be predicted to the letter. The tests plant those values in paths, have
// the paths logged, and compare the exported file with the log as the server lists it.
class TransportExport : public ::testing::Test {
protected:
    void SetUp() override {
        // An ignored signal stays ignored across fork and exec, so this has to come before the
        // server is started below.
        std::signal(SIGXFSZ, SIG_IGN);  // the server gets EFBIG from a lowered limit, not the signal
        const fs::path hostname = bin.path() / "hostname";
        std::ofstream(hostname) << "#!/bin/sh\necho Shop-Mac.local\n";
        // The stream above is a temporary and closes at the end of its statement, so the script is
        // complete by now; without the execute bit a path search would pass it over.
        fs::permissions(hostname, fs::perms::owner_all);
        sys.set_dmi("product_serial", "C0XY7Q");
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}});
        // Only this device has a serial. Its vendor id turns up in a scanned path too, where it
        // must survive redaction.
        sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "002a"}, {"serial", "AB12-CD9"}}, "usb1");
        const char* path = std::getenv("PATH");
        web = std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{
                {"QUORVEX_SYSFS_ROOT", sys.root().string()},
                {"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")},
                {"QUORVEX_LOG", "error"}});
        ASSERT_TRUE(web->started());
    }
    testing::HttpReply export_to(const fs::path& path, bool redact) {
        return web->ipc("export_transport_log",
                        json::write(json::Value{{"path", path.string()}, {"redact", redact}}));
    }
    // Asks the server afresh at each call. A list that does not decode fails the test but yields
    // an empty vector, so callers never dereference an error.
    std::vector<printer::TransportLogEntry> log() {
        auto entries = json::from_text<std::vector<printer::TransportLogEntry>>(
            web->ipc("list_transport_log", "{}").body);
        EXPECT_TRUE(entries) << entries.error();
        return entries ? *entries : std::vector<printer::TransportLogEntry>{};
    }
    // Plants text in the log: the root is no directory, so the scan is refused with 400, yet it is
    // logged with the path quoted in its result.
    void scan(const std::string& root) {
        EXPECT_EQ(web->ipc("inspect_vendor_package", json::write(json::Value{{"rootPath", root}})).status,
                  400);
    }
    // Members are destroyed in reverse order, so the process handle, declared last, goes before
    // the folders the server works in.
    testing::TempDir bin, home, out;
    testing::FakeSysfs sys;
    std::unique_ptr<testing::WebProcess> web;
};

// The expected file content: one JSON text per line, the last one ended by a newline too, and an
// empty file for an empty log.
std::string lines(const std::vector<printer::TransportLogEntry>& entries) {
    std::string text;
    for (const auto& e : entries) text += json::to_text(e) + "\n";
    return text;
}

TEST_F(TransportExport, PlainAndRedactedFiles) {
    const fs::path empty = out.path() / "empty.jsonl";
    // The log need not be empty at the start, so later indexes count from before.size(): with 2
    // earlier entries the scans below are entries 2, 3 and 4.
    const auto before = log();
    EXPECT_EQ(export_to(empty, true).body, "null");
    EXPECT_EQ(testing::read_file(empty), lines(before));

    // A home path is cut up to the first space, so "/home/quorvex-nobody/USB Stick" leaves "[path
    // removed] Stick".
    scan("/home/quorvex-nobody/USB Stick");
    // The host name without its domain, both serials in lower case, and a serial= value. The match
    // has to ignore case, and port=2 has to stay.
    scan("/srv/Shop-Mac/c0xy7q/ab12-cd9/uri?serial=Z1&port=2");
    // The last component is none of the planted values and is still redacted, while the vendor id
    // and the timestamp are kept.
    scan("/srv/shop-mac.LOCAL/0x04b8/2026-09-01T10:00:00+00:00/SN0123456789");
    const auto entries = log();
    ASSERT_EQ(entries.size(), before.size() + 3);

    const fs::path plain = out.path() / "plain.jsonl";
    EXPECT_EQ(export_to(plain, false).body, "null");
    EXPECT_EQ(testing::read_file(plain), lines(entries));

    // Only the result texts are replaced in this copy, so a redacted export that altered another
    // field would fail the comparison.
    auto redacted = entries;
    const std::string refusal = "ERROR: Vendor package path is not a directory: ";
    redacted[before.size()].result = refusal + "[path removed] Stick";
    redacted[before.size() + 1].result =
        refusal + "/srv/[REDACTED]/[REDACTED]/[REDACTED]/uri?serial=[REDACTED]&port=2";
    redacted[before.size() + 2].result =
        refusal + "/srv/[REDACTED].LOCAL/0x04b8/2026-09-01T10:00:00+00:00/[REDACTED]";
    const fs::path file = out.path() / "redacted.jsonl";
    EXPECT_EQ(export_to(file, true).body, "null");
    EXPECT_EQ(testing::read_file(file), lines(redacted));
    // The log itself is untouched.
    EXPECT_EQ(log(), entries);
}

TEST_F(TransportExport, FailuresKeepEarlierFiles) {
    // Gives the log at least one entry, so the export below has more than 8 bytes to write.
    scan("/home/quorvex-nobody/stick");
    const auto missing = export_to(out.path() / "missing/log.jsonl", false);
    EXPECT_EQ(missing.status, 400);
    EXPECT_TRUE(missing.body.starts_with("\"I/O error: ")) << missing.body;
    // A missing parent folder is an error here and is not created on the way.
    EXPECT_FALSE(fs::exists(out.path() / "missing"));

    const fs::path file = out.path() / "log.jsonl";
    std::ofstream(file) << "earlier export\n";
    // Only the soft limit: the hard one could not be raised again without privilege.
    rlimit before{};
    ASSERT_EQ(::prlimit(web->pid(), RLIMIT_FSIZE, nullptr, &before), 0);
    // 8 bytes is less than a single entry, so the write fails partway. The limit is set on the
    // server's pid and leaves the test process alone.
    const rlimit low{8, before.rlim_max};
    ASSERT_EQ(::prlimit(web->pid(), RLIMIT_FSIZE, &low, nullptr), 0);
    const auto cut = export_to(file, true);
    // Restored before the checks, so the server can write files normally again whatever they find.
    ASSERT_EQ(::prlimit(web->pid(), RLIMIT_FSIZE, &before, nullptr), 0);
    EXPECT_EQ(cut.status, 400);
    EXPECT_TRUE(cut.body.starts_with("\"I/O error: ")) << cut.body;
    EXPECT_EQ(testing::read_file(file), "earlier export\n");
    // The earlier file is the only name left, so the failed export leaves no partial or temporary
    // file beside it.
    EXPECT_EQ(testing::file_names_in(out.path()), std::vector<std::string>{"log.jsonl"});

    EXPECT_EQ(web->refused("export_transport_log", R"({"path":"/tmp/x","redact":"yes"})"),
              "invalid args `redact` for command `export_transport_log`: invalid type: string \"yes\", "
              "expected a boolean");
}

}  // namespace
}  // namespace quorvex::inspection::web_transport_export_tests
