// The hand-off and external-application commands through the real quorvex-web process, as the
// front end calls them: a real artwork import, a real delivery into a folder, the ledger, and the
// launchers (fakes on the server's $PATH), with arguments a hostile page could send.
#ifdef QUORVEX_WEB_BIN
#include <fstream>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/json.h"
#include "db/connection.h"
#include "db/job_writes.h"
#include "db_records/records_db.h"
#include "handoff/fake_tools.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::handoff {
namespace {

namespace fs = std::filesystem;
using quorvex::testing::TempDir;
using quorvex::testing::WebProcess;

// A 2 × 1 RGB PNG.
const std::string tiny_png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x02\xff\x01\x08\x00"
    "\x01\xff\xd9\x90\xbb\x35\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// Writes text as a JSON string with its surrounding quotes and escapes, so a path can be spliced
// into a request body. The raw strings around it must therefore not add quotes of their own.
std::string quoted(const std::string& text) {
    return json::write(json::Value(text));
}

// Gives each test its own server process, temporary directories and launcher fakes, with one
// imported artwork and one job, "job-1", that refers to it. The members depend on each other in
// the order they are declared.
class HandoffCommands : public ::testing::Test {
protected:
    // The import goes first because the job row needs the artwork id the server hands out. A
    // failed assertion here ends the setup, and the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(web_.started());
        std::ofstream(work_ / "tee.png", std::ios::binary) << tiny_png;
        const auto imported =
            ok("import_artwork", R"({"path":)" + quoted((work_ / "tee.png").string()) + "}");
        artwork_id_ = imported["id"].get<std::string>();

        // The job is written straight into the database file the running server uses. This second
        // connection is local, so it is gone before the test body starts.
        auto conn = db::Connection::open(data_ / "com.quorvex.redozuvizera" / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        Guarded<db::Connection> shop_db(std::move(*conn));
        auto job = db::testing::sample_job("job-1", artwork_id_);
        // The slash and the two spaces each turn into an underscore in delivered file names, so
        // "Tee / Front" becomes "Tee___Front".
        job.name = "Tee / Front";
        ASSERT_TRUE(db::insert_job_row(shop_db, job));
    }

    json::Value ok(const std::string& command, const std::string& body) { return web_.ok(command, body); }
    std::string refused(const std::string& command, const std::string& body) {
        return web_.refused(command, body);
    }
    // Where the server keeps its own copy of the imported picture. The path is meaningful only
    // once SetUp has filled artwork_id_.
    fs::path staged() const {
        return data_ / "com.quorvex.redozuvizera" / "artwork" / artwork_id_ / "original.png";
    }

    // Declared ahead of the server because members are built in this order and destroyed in
    // reverse: the directories exist before the process starts and outlive it.
    TempDir data_, apps_, hot_, work_;
    testing::FakeTools tools_;
    // The value is of no interest; the initializer is a way to run code between the construction
    // of tools_ and that of web_. It may touch only members declared above it.
    const bool faked_ = [this] {
        for (const char* tool : {"xdg-open", "gio", "gdbus"}) tools_.add(tool);
        fs::create_directories(apps_ / "applications");
        std::ofstream(apps_ / "applications" / "lightburn.desktop") << "[Desktop Entry]\n";
        return true;
    }();
    // PATH holds nothing but the fakes' directory, so a launcher looked up there is a fake and not
    // the desktop's own. XDG_DATA_DIRS likewise points at the one directory where
    // lightburn.desktop was written.
    WebProcess web_{QUORVEX_WEB_BIN,
                    data_.path(),
                    {{"QUORVEX_LOG", "error"},
                     {"LC_ALL", ""},
                     {"PATH", tools_.bin().string()},
                     {"XDG_DATA_DIRS", apps_.path().string()}}};
    std::string artwork_id_;
};

// One server runs through all steps, so their order counts: the list is empty before the save, the
// delivery needs the saved folder, and the ledger is read after that folder is deleted.
TEST_F(HandoffCommands, FoldersDeliveriesAndTheLedger) {
    EXPECT_EQ(web_.ipc("list_handoff_folders", "{}").body, "[]");
    // The job exists, so the refusal can only be about the folder. The id comes back verbatim: its
    // quote characters are data and do not change the query.
    EXPECT_EQ(refused("handoff_job", R"({"jobId":"job-1","folderId":"x' OR '1'='1"})"),
              "Not found: handoff folder x' OR '1'='1");
    // Finding the text at position 0 means the message starts with it; the wording after that is
    // left open.
    EXPECT_EQ(refused("save_handoff_folder", R"({"id":null,"name":"Hot"})")
                  .rfind("invalid args `path` for command `save_handoff_folder`", 0),
              0u);
    // The path exists but is a file, so it is the directory requirement that refuses it. The id is
    // left out here and null above, and neither is what gets reported.
    EXPECT_EQ(refused("save_handoff_folder", R"({"name":"Hot","path":"/etc/passwd"})"),
              "Invalid input: \"/etc/passwd\" is not an existing directory on this machine. Pick the folder "
              "the receiving software actually watches — this app will not create one.");

    // The blanks around the name are there to be trimmed; the reply must hold "RIP hot folder".
    const auto saved = web_.ipc("save_handoff_folder", R"({"id":null,"name":" RIP hot folder ","path":)" +
                                                           quoted(hot_.path().string()) + R"(,"note":null})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const auto folder = *json::parse(saved.body);
    // The reply is compared as text to pin the order of its members, which a parsed value would
    // not show. The id and the creation time differ from run to run, so their values are skipped.
    EXPECT_EQ(saved.body.rfind(R"({"id":")", 0), 0u);
    EXPECT_NE(saved.body.find(R"(","name":"RIP hot folder","path":)" + quoted(hot_.path().string()) +
                              R"(,"note":null,"createdAt":")"),
              std::string::npos)
        << saved.body;
    EXPECT_EQ(ok("list_handoff_folders", "{}"), json::Value::array({folder}));

    const std::string folder_id = folder["id"].get<std::string>();
    // Now the folder is real and the job is not, the reverse of the first refusal.
    EXPECT_EQ(refused("handoff_job", R"({"jobId":"job-2","folderId":")" + folder_id + R"("})"),
              "Not found: job 'job-2'");
    const auto delivered = web_.ipc("handoff_job", R"({"jobId":"job-1","folderId":")" + folder_id + R"("})");
    ASSERT_EQ(delivered.status, 200) << delivered.body;
    const auto delivery = *json::parse(delivered.body);
    // Read back from the folder, so the sizes and hashes expected below describe what is on disk
    // and not just what the server claims.
    const std::string manifest = quorvex::testing::read_file(hot_ / "Tee___Front.manifest.json");
    // The manifest comes before the picture, and the total is its size plus the 70 bytes of the
    // PNG. The text stops at the opening quote of deliveredAt because the time varies.
    const std::string expected_files =
        R"("jobId":"job-1","jobName":"Tee / Front","folderId":")" + folder_id + R"(","folderPath":)" +
        quoted(hot_.path().string()) + R"(,"files":[{"fileName":"Tee___Front.manifest.json","bytes":)" +
        std::to_string(manifest.size()) + R"(,"sha256":")" + sha256_hex(manifest) +
        R"("},{"fileName":"Tee___Front.png","bytes":70,"sha256":")" + sha256_hex(tiny_png) +
        R"("}],"bytesTotal":)" + std::to_string(manifest.size() + 70) + R"(,"deliveredAt":")";
    EXPECT_NE(delivered.body.find(expected_files), std::string::npos) << delivered.body;
    // The picture arrives byte for byte as it was imported.
    EXPECT_EQ(quorvex::testing::read_file(hot_ / "Tee___Front.png"), tiny_png);
    // Only file names are altered; inside the manifest the job keeps its real name.
    EXPECT_EQ((*json::parse(manifest))["job"]["name"], "Tee / Front");

    // Deleting answers null whether or not the id exists, so repeating a delete is no error.
    EXPECT_EQ(web_.ipc("delete_handoff_folder", R"({"id":")" + folder_id + R"("})").body, "null");
    EXPECT_EQ(web_.ipc("delete_handoff_folder", R"({"id":"never there"})").body, "null");
    EXPECT_EQ(web_.ipc("list_handoff_folders", "{}").body, "[]");
    EXPECT_EQ(ok("list_handoff_deliveries", "{}"), json::Value::array({delivery}))
        << "the ledger keeps a delivery whose folder entry is gone";
}

TEST_F(HandoffCommands, ExternalAppsFilesAndLinks) {
    const auto apps = ok("list_external_apps", "{}");
    ASSERT_EQ(apps.size(), 15u);
    // Writing the parsed value puts the members in alphabetical order, so this checks the
    // contents, and the raw body below checks the order sent.
    EXPECT_EQ(
        json::write(apps[0]),
        R"({"bundleName":"Cricut Design Space","displayName":"Cricut Design Space","handsOffNote":"Opens the )"
        R"(prepared file in Design Space. Design Space cuts; this app does not send to a Cricut and has no route )"
        R"(to.","id":"cricut-design-space","installedPath":null})");
    const auto raw = web_.ipc("list_external_apps", "{}").body;
    EXPECT_EQ(
        raw.rfind(R"([{"id":"cricut-design-space","displayName":"Cricut Design Space","bundleName":)", 0), 0u)
        << "members in the record's order";
    // Entry 12 is found through the desktop file the fixture wrote, and its full path is reported.
    const std::string desktop = (apps_ / "applications" / "lightburn.desktop").string();
    EXPECT_EQ(apps[12]["installedPath"], desktop);

    const std::string file = (work_ / "tee.png").string();
    auto launched = ok("open_in_external_app", R"({"appId":"lightburn","filePath":)" + quoted(file) + "}");
    EXPECT_EQ(launched["launched"], true);
    // The record has the program name first, then each argument in angle brackets, which shows
    // that a path was passed as one argument.
    EXPECT_EQ(tools_.ran("gio"), (std::vector<std::string>{"gio", "<launch>", "<" + desktop + ">",
                                                           "<" + file + ">", "LC_ALL="}));
    EXPECT_EQ(refused("open_in_external_app", R"({"appId":"chitubox","filePath":"/etc/passwd"})"),
              "Invalid input: Chitubox is not installed on this computer, so there is nothing to open the "
              "file with. Nothing was launched.");

    // The caller names an artwork, not a path; the server works out the file, and index 3 of the
    // record shows that the staged copy was opened.
    launched =
        ok("open_artwork_in_external_app", R"({"appId":"lightburn","artworkId":")" + artwork_id_ + R"("})");
    EXPECT_EQ(launched["filePath"], staged().string());
    EXPECT_EQ(tools_.ran("gio").at(3), "<" + staged().string() + ">");
    // LightBurn is installed, so the call gets as far as the artwork id, which is refused as
    // malformed.
    EXPECT_EQ(refused("open_artwork_in_external_app", R"({"appId":"lightburn","artworkId":"../../etc"})"),
              "Invalid input: Invalid artwork id: ../../etc");
    // The program is checked before the artwork is looked at.
    EXPECT_EQ(refused("open_artwork_in_external_app", R"({"appId":"chitubox","artworkId":"../../etc"})"),
              "Invalid input: Chitubox is not installed on this computer, so there is nothing to open the "
              "file with. Nothing was launched.");
    EXPECT_EQ(refused("open_artwork_in_external_app", R"({"appId":"nope","artworkId":"../../etc"})"),
              "Invalid input: No external app known as \"nope\".");
    // Appending eight bytes changes the hash of the staged copy. This has to come after the
    // successful launch, since the artwork is refused from here on.
    std::ofstream(staged(), std::ios::binary | std::ios::app) << "tampered";
    // The message uses the imported name, tee.png, although the stored file is original.png.
    EXPECT_EQ(refused("open_artwork_in_external_app",
                      R"({"appId":"lightburn","artworkId":")" + artwork_id_ + R"("})")
                  .rfind("Invalid input: The managed artwork store is corrupt for \"tee.png\": the staged "
                         "file hashes to ",
                         0),
              0u);
    // Earlier launches were consumed when their records were read above, so an empty record means
    // no launch since then.
    EXPECT_TRUE(tools_.ran("gio").empty()) << "a changed file is not handed over";

    launched = ok("reveal_file_in_finder", R"({"filePath":)" + quoted(file) + "}");
    EXPECT_EQ(launched["appId"], "finder");
    EXPECT_EQ(tools_.ran("gdbus").at(1), "<call>");

    // The blanks around the link are dropped before it reaches xdg-open, as the recorded argument
    // shows.
    EXPECT_EQ(web_.ipc("open_external_url", R"({"url":" https://example.com/proof "})").body, "true");
    EXPECT_EQ(tools_.ran("xdg-open").at(1), "<https://example.com/proof>");
    EXPECT_EQ(refused("open_external_url", R"({"url":"https://user:pw@example.com"})"),
              "Invalid input: Links carrying a user name or password are refused. Nothing was opened.");
    EXPECT_EQ(web_.ipc("open_mailto", R"({"url":"mailto:shop@example.com?subject=Proof"})").body, "true");
    // A subject is accepted above, but a bcc field would add a recipient.
    EXPECT_EQ(refused("open_mailto", R"({"url":"mailto:a@example.com?bcc=spy@example.com"})"),
              "Invalid input: Extra recipients are refused in an email link. Nothing was opened.");
    // From here the fake fails. A launcher that exits with 1 gives the answer false, not a
    // refusal.
    tools_.exits("xdg-open", 1);
    EXPECT_EQ(web_.ipc("open_external_url", R"({"url":"https://example.com"})").body, "false");
    // A number where text is expected is refused in the same form as the missing argument in the
    // other test.
    EXPECT_EQ(refused("open_external_url", R"({"url":7})")
                  .rfind("invalid args `url` for command `open_external_url`", 0),
              0u);
}

}  // namespace
}  // namespace quorvex::handoff
#endif
