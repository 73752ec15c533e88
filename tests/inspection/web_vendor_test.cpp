// inspect_vendor_package and export_vendor_package_report through the real quorvex-web process,
// on package folders the tests build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "base/record.h"
#include "inspection/vendor_report.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"
#include "transport_entries.h"

namespace quorvex::inspection::web_vendor_tests {

namespace fs = std::filesystem;

// Builds a small package folder, starts a server on an empty home, and wraps the commands the
// tests share. Tests add files to the package before or between scans; the server finds them
// because each scan reads the folder again.
class VendorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(package / "Config");
        std::ofstream(package / "Config/inks.ini") << "Channel=W1\n";
        // This overload throws when the source is missing, so the suite needs Ghostscript's ICC
        // profiles installed at this path.
        fs::copy_file("/usr/share/color/icc/ghostscript/default_cmyk.icc", package / "cmyk.icc");
        // The process log goes to a folder outside the package, where it cannot add to a scan's
        // file count; ImportRefusals reads it back.
        web = std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(), std::map<std::string, std::string>{{"QUORVEX_LOG", "error"}},
            std::vector<std::string>{}, out.path() / "web.log");
        ASSERT_TRUE(web->started());
    }
    testing::HttpReply scan(const fs::path& root) {
        return web->ipc("inspect_vendor_package", json::write(json::Value{{"rootPath", root.string()}}));
    }
    // A value that is not a string comes back as "(none)", which keeps an unset setting apart from
    // one stored as an empty string.
    std::string setting(const std::string& key) {
        const auto v = web->ok("get_setting", json::write(json::Value{{"key", key}}));
        return v.is_string() ? v.get<std::string>() : std::string("(none)");
    }
    // Each entry is flattened to its kind and result, as in "vendor_package_scan/OK".
    std::vector<std::string> logged() { return testing_support::transport_entries(*web); }
    // Only the body is returned: success is a JSON array of two paths and a refusal is a JSON
    // string, so comparing the body also tells the two apart.
    std::string export_to(const fs::path& dir) {
        return web->ipc("export_vendor_package_report", json::write(json::Value{{"dir", dir.string()}})).body;
    }

    testing::TempDir home, out, folder;
    // Initialised from folder, so it has to stay declared after it; members are built in
    // declaration order.
    fs::path package = folder.path() / "stick";
    std::unique_ptr<testing::WebProcess> web;
};

// One successful scan, seen from three sides: the reply, the two settings it leaves behind and the
// transport log.
TEST_F(VendorCommands, TheScanStoresItsReplyAndRootAndLogsIt) {
    const auto reply = scan(package);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The stored text equals the reply byte for byte, so the export can later work from the
    // setting alone.
    EXPECT_EQ(setting("last_vendor_report"), reply.body);
    // The root is stored with symlinks resolved, which matters when the temporary folder itself
    // lies behind one.
    EXPECT_EQ(setting("last_vendor_root"), fs::canonical(package).string());
    EXPECT_EQ(logged(), std::vector<std::string>{"vendor_package_scan/OK"});
    const auto report = json::from_text<VendorPackageReport>(reply.body);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->importable_icc, std::vector<std::string>{"cmyk.icc"});
    // Config/inks.ini and cmyk.icc make 2; the Config folder itself is not counted.
    EXPECT_EQ(report->file_count, 2u);
}

// Starts from a good scan, so there is a stored report and root that a refused scan could
// overwrite.
TEST_F(VendorCommands, ARootThatIsNoFolderChangesNothing) {
    ASSERT_EQ(scan(package).status, 200);
    const std::string stored = setting("last_vendor_report");
    // A missing path and a regular file get the same message, since neither is a directory.
    for (const fs::path& root : {package / "missing", package / "cmyk.icc"}) {
        SCOPED_TRACE(root);
        const auto reply = scan(root);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body,
                  json::write(json::Value("Invalid input: Vendor package path is not a directory: " +
                                          root.string())));
        // The refusal is still logged, as the newest entry, with the prefix "ERROR: " where the
        // reply has "Invalid input: ".
        EXPECT_EQ(logged().back(),
                  "vendor_package_scan/ERROR: Vendor package path is not a directory: " + root.string());
    }
    EXPECT_EQ(setting("last_vendor_report"), stored);
    EXPECT_EQ(setting("last_vendor_root"), fs::canonical(package).string());
}

// Walks one target folder through its states: no report yet, parents that do not exist, files from
// an earlier export, and at last a stored report that cannot be decoded.
TEST_F(VendorCommands, ExportBeforeAnyScanIntoMissingParentsAndOverEarlierFiles) {
    const fs::path dir = out.path() / "a/b";
    EXPECT_EQ(
        export_to(dir),
        R"("Not found: no vendor package report has been saved — run the Vendor Package Inspector first")");
    // Looks at the topmost parent, so not even a part of the path may have been created before the
    // refusal.
    EXPECT_FALSE(fs::exists(out.path() / "a"));

    ASSERT_EQ(scan(package).status, 200);
    // Read from the setting, not from the scan's reply, because the two files have to be
    // renderings of the stored report.
    const auto report = json::from_text<VendorPackageReport>(setting("last_vendor_report"));
    ASSERT_TRUE(report) << report.error();
    const fs::path json_file = dir / "ZUZUR-Vendor-Report.json", text_file = dir / "ZUZUR-Vendor-Report.txt";
    EXPECT_EQ(export_to(dir), json::write(json::Value::array({json_file.string(), text_file.string()})));
    EXPECT_EQ(testing::read_file(json_file), json::to_pretty_text(*report));
    EXPECT_EQ(testing::read_file(text_file), render_vendor_package_report_text(*report));

    const std::string old_text = testing::read_file(text_file);
    // The second name keeps the old file's content reachable. Had the export truncated and
    // rewritten the file in place, old.txt would change with it; unchanged, it shows that a new
    // file took over the name.
    fs::create_hard_link(text_file, out.path() / "old.txt");
    // One more file makes the second report differ from the first, so the checks below can tell a
    // fresh export from a stale one.
    std::ofstream(package / "more.txt") << "more";
    ASSERT_EQ(scan(package).status, 200);
    EXPECT_EQ(export_to(dir), json::write(json::Value::array({json_file.string(), text_file.string()})));
    EXPECT_EQ(testing::read_file(out.path() / "old.txt"), old_text);
    EXPECT_NE(testing::read_file(text_file).find("more.txt\n"), std::string::npos);

    // A stored report that does not read is refused, and nothing is written.
    ASSERT_EQ(
        web->ipc("set_setting", R"({"key":"last_vendor_report","value":"{\"generatedAt\":\"t\"}"})").status,
        200);
    // The stored text {"generatedAt":"t"} is 19 characters long, so column 19 is its closing
    // brace, where the missing field is noticed.
    EXPECT_EQ(export_to(out.path() / "c"),
              R"("Serialization error: missing field `rootPath` at line 1 column 19")");
    EXPECT_FALSE(fs::exists(out.path() / "c"));
}

// Imports one profile twice under different names, with an edit in between, to show that the store
// recognises it by its bytes.
TEST_F(VendorCommands, AListedProfileLandsInTheStoreOnceWithItsLinks) {
    const auto reply = scan(package);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto report = json::from_text<VendorPackageReport>(reply.body);
    // The && stops at a report that did not decode, so the list is not touched through an error.
    ASSERT_TRUE(report && report->importable_icc.size() == 1) << reply.body;
    auto import = [&](const std::string& rel) {
        return web->ipc("import_vendor_icc",
                        json::write(json::Value{{"rootPath", package.string()}, {"relPath", rel}}));
    };
    // Feeds the report's own string back as relPath: what the scan lists must be usable for the
    // import as it stands.
    const auto first = import(report->importable_icc.front());
    ASSERT_EQ(first.status, 200) << first.body;
    const json::Value record = json::Value::parse(first.body);
    EXPECT_EQ(record["fileName"], "cmyk.icc");
    EXPECT_EQ(record["colorSpace"], "CMYK");
    // filePath names the store's file, which must hold the same bytes as the one in the package.
    EXPECT_EQ(testing::read_file(record["filePath"].get<std::string>()),
              testing::read_file(package / "cmyk.icc"));
    EXPECT_EQ(web->ipc("list_icc_profiles", "{}").body, "[" + first.body + "]");

    // Changes the record after its import. If the second import made a new record or reset this
    // one, its reply could not equal linked.body.
    const auto linked =
        web->ipc("set_icc_profile_links", json::write(json::Value{{"id", record["id"]},
                                                                  {"printerProfileId", nullptr},
                                                                  {"inkSet", "CMYK+W"},
                                                                  {"substrateId", nullptr}}));
    ASSERT_EQ(linked.status, 200) << linked.body;
    // The same bytes under another name, through "." components: the stored record, links and all.
    fs::copy_file(package / "cmyk.icc", package / "Config/again.icc");
    // "." components are accepted here, while ".." is refused in ImportRefusals.
    const auto again = import("./Config/./again.icc");
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body, linked.body);
    // Still a single record: the second import added nothing.
    EXPECT_EQ(web->ipc("list_icc_profiles", "{}").body, "[" + linked.body + "]");
}

// Sets up files that fail at different stages, then runs a table of requests and checks the exact
// reply to each. Some fail on the text of the relative path, some on what it resolves to, and the
// rest in the store.
TEST_F(VendorCommands, ImportRefusals) {
    testing::TempDir elsewhere;
    fs::copy_file("/usr/share/color/icc/ghostscript/ps_cmyk.icc", elsewhere / "outside.icc");
    // The link lies inside the package and its target outside, so the path has to be resolved
    // before it is judged.
    fs::create_symlink(elsewhere / "outside.icc", package / "escape.icc");
    fs::copy_file("/usr/share/color/icc/ghostscript/srgb.icc", package / "rgb.icc");
    {
        const int fd = ::open((package / "big.icc").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // One byte over the 16777216-byte cap, the smallest size that is refused. ftruncate
        // extends the file without the test having to write 16 MiB.
        ASSERT_EQ(::ftruncate(fd, 16777217), 0);
        ::close(fd);
    }
    fs::create_directories(folder.path() / "stick2");  // a sibling whose name starts with the package's
    fs::copy_file(package / "cmyk.icc", folder.path() / "stick2/cmyk.icc");
    // The target's path ends in stick2/cmyk.icc and so begins with the same characters as the
    // package root. A plain string prefix test would let it through; whole components have to be
    // compared.
    fs::create_symlink(folder.path() / "stick2/cmyk.icc", package / "sibling.icc");
    // Both spellings are needed: the missing-root message quotes the path as it was sent, and the
    // one for an empty relPath quotes the resolved folder.
    const std::string root = package.string(), canonical = fs::canonical(package).string();
    // reply is the plain message; it is encoded as a JSON string only when compared.
    struct Case {
        std::string root, rel, reply;
    };
    // "Config/../cmyk.icc" would end up inside the package and is refused all the same, for its
    // ".." alone. An empty relPath resolves to the package folder itself, which is not a profile
    // file.
    const std::vector<Case> cases{
        {root, "/etc/passwd", "Invalid input: relative path expected, got an absolute path: /etc/passwd"},
        {root, "Config/../cmyk.icc",
         "Invalid input: unsafe relative path (parent/prefix components rejected): Config/../cmyk.icc"},
        {root, "../stick2/cmyk.icc",
         "Invalid input: unsafe relative path (parent/prefix components rejected): ../stick2/cmyk.icc"},
        {root + "/missing", "cmyk.icc",
         "Not found: vendor package root " + root + "/missing is not accessible: No such file or directory"},
        {root, "nope.icc",
         "Not found: file 'nope.icc' not found under the vendor root: No such file or directory"},
        {root, "escape.icc",
         "Invalid input: 'escape.icc' resolves outside the vendor package root and was rejected"},
        {root, "sibling.icc",
         "Invalid input: 'sibling.icc' resolves outside the vendor package root and was rejected"},
        {root, "", "Not found: ICC profile file not found: " + canonical},
        {root, "big.icc",
         "Invalid input: 'big.icc' is not a readable ICC profile: the file is larger than the 16777216-byte "
         "ICC read cap"},
        {root, "rgb.icc",
         "Invalid input: rgb.icc is a RGB profile — the separation needs a CMYK OUTPUT profile (printer/ink "
         "profile), not a working-space profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        const auto reply =
            web->ipc("import_vendor_icc", json::write(json::Value{{"rootPath", c.root}, {"relPath", c.rel}}));
        // The "Not found" messages come with 400 as well, not with 404.
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, json::write(json::Value(c.reply)));
    }
    // None of the refusals may leave a record behind.
    EXPECT_EQ(web->ipc("list_icc_profiles", "{}").body, "[]");
    // The store's refusals reach the activity log, which the process log repeats; the path's do not.
    const std::string log = testing::read_file(out.path() / "web.log");
    EXPECT_NE(log.find("import_vendor_icc(''): Not found: ICC profile file not found: " + canonical),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("import_vendor_icc('rgb.icc'): Invalid input: rgb.icc is a RGB profile"),
              std::string::npos);
    // This absence means something only because the two entries found above show that the log was
    // written and read.
    EXPECT_EQ(log.find("import_vendor_icc('escape.icc')"), std::string::npos);
}

// Compares two decisions about the same files: what the scan offers and what the import does. They
// have to agree in both directions.
TEST_F(VendorCommands, EveryProfileOfferedForImportIsOneTheStoreTakes) {
    // Profiles the scan weighs: an output and a display profile in CMYK (the class bytes of the
    // same profile changed), an RGB one, a CMYK header over nothing, and an empty file. What the
    // report lists as importable is exactly what the store then takes.
    std::string cmyk = testing::read_file(package / "cmyk.icc");
    std::string display = cmyk;
    // The device class is the four bytes from offset 12 of an ICC header, and "mntr" marks a
    // display profile. Replacing four bytes with four keeps the size and all tag offsets as they
    // were.
    display.replace(12, 4, "mntr");
    std::ofstream(package / "display_cmyk.icc", std::ios::binary) << display;
    // An ICC header is 128 bytes, followed by a 4-byte tag count; cutting at 132 keeps the count
    // but none of the tags it announces.
    std::ofstream(package / "header_only.icc", std::ios::binary) << cmyk.substr(0, 132);
    std::ofstream(package / "empty.icc", std::ios::binary) << "";
    fs::copy_file("/usr/share/color/icc/ghostscript/srgb.icc", package / "rgb.icc");
    const auto reply = scan(package);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto report = json::from_text<VendorPackageReport>(reply.body);
    ASSERT_TRUE(report) << report.error();
    for (const char* name : {"cmyk.icc", "display_cmyk.icc", "header_only.icc", "empty.icc", "rgb.icc"}) {
        SCOPED_TRACE(name);
        const bool offered = std::find(report->importable_icc.begin(), report->importable_icc.end(), name) !=
                             report->importable_icc.end();
        const auto imported = web->ipc(
            "import_vendor_icc", json::write(json::Value{{"rootPath", package.string()}, {"relPath", name}}));
        // Fails for a profile that is offered and then refused, and equally for one that is
        // accepted without having been offered.
        EXPECT_EQ(offered, imported.status == 200) << imported.body;
        const auto entry = std::find_if(report->entries.begin(), report->entries.end(),
                                        [&](const VendorFileEntry& e) { return e.rel_path == name; });
        // Broken and empty files need an entry in the report too. The check also guards the
        // dereference below, since it leaves the test when nothing was found.
        ASSERT_NE(entry, report->entries.end());
        const bool marked = std::find(entry->details.begin(), entry->details.end(),
                                      "importable: CMYK profile — accepted by the colour-management store") !=
                            entry->details.end();
        // The note in the file's own entry has to agree with the report's importable list.
        EXPECT_EQ(marked, offered);
    }
    // Without this the loop would also pass if the scan offered nothing and the store refused
    // everything.
    EXPECT_NE(std::find(report->importable_icc.begin(), report->importable_icc.end(), "cmyk.icc"),
              report->importable_icc.end());
}

}  // namespace quorvex::inspection::web_vendor_tests
