// Commands called through the real quorvex-web as a hostile caller would: folders and FIFOs where
// files belong, keys given twice, NUL characters in paths, relative folders, endless margins, an
// oversize picture and a 50 MiB argument. Each call gets its exact refusal, and nothing is written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/json.h"
#include "image/composite.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::hostile_argument_tests {
namespace {
namespace fs = std::filesystem;

// The JSON writer supplies the surrounding quotes and the escapes, so callers join the result to
// the raw pieces of a body without adding quotes of their own.
std::string quoted(const std::string& text) {
    return json::write(json::Value(text));
}

// Paths are relative to dir, so two snapshots of the same folder compare directly. Only names are
// held: a file rewritten in place does not show up in the comparison.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(e.path().lexically_relative(dir).string());
    return names;
}

// Every test gets its own temporary folder with the awkward inputs in it and a server whose home
// is a subfolder of that. web is declared after data and so destroyed first, while the folder
// still exists.
class HostileArguments : public ::testing::Test {
protected:
    void SetUp() override {
        // 60 × 40 pixels at four bytes make 9600 bytes, all 180, alpha included: a small, partly
        // transparent grey picture that the import must accept.
        image::RgbaRaster art{60, 40, std::vector<std::uint8_t>(60 * 40 * 4, 180)};
        auto png = image::encode_rgba_png(art);
        ASSERT_TRUE(png);
        std::ofstream(data / "tee.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), png->size());
        fs::create_directories(data / "folder");
        fs::create_directories(data / "folder.png");
        // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does
        // here. A server that simply opened it would hang on the call.
        ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0600), 0);
        // 256 MiB and one byte, sparse: refused from its size, never read.
        std::ofstream(data / "huge.png").close();
        // 268,435,456 + 1 bytes, the smallest size past the limit, so a comparison that is off by
        // one shows.
        fs::resize_file(data / "huge.png", (std::uintmax_t{256} << 20) + 1);
        web = std::make_unique<WebProcess>(QUORVEX_WEB_BIN, data / "home");
        ASSERT_TRUE(web->started());
    }

    std::string path(const std::string& name) const { return (data / name).string(); }

    TempDir data;
    std::unique_ptr<WebProcess> web;
};

// First come a valid artwork, platen and job, then the record counts and a list of files, then the
// refused calls, then the same counts and list again. Calls added to the set-up belong before the
// counts, or they look like something a refused call wrote.
TEST_F(HostileArguments, EveryCallIsRefusedWithItsExactTextAndNothingIsWritten) {
    const std::string artwork_id =
        web->ok("import_artwork", R"({"path":)" + quoted(path("tee.png")) + "}")["id"];
    const std::string placement =
        R"({"xMm":0,"yMm":0,"widthMm":60,"heightMm":40,"rotationDeg":0,"mirrored":false})";
    const std::string settings =
        R"({"mode":"DTG","quality":"DRAFT","underbase":{"enabled":false,"density":100,"maxWhite":100,"minWhite":0,)"
        R"("chokeMm":0,"spreadMm":0,"gamma":1,"threshold":10,"highlightWhite":false,"blackKnockout":false,)"
        R"("transparencyCompensation":0},"inkDensity":100})";
    // A platen whose margins make its printable width overflow to infinity.
    json::Value platen = web->ok("list_platens", "{}")[0];
    platen["id"] = "";
    platen["name"] = "Endless";
    platen["builtin"] = false;
    platen["heightMm"] = 500.0;
    platen["marginTopMm"] = 0.0;
    platen["marginBottomMm"] = 0.0;
    // Width minus both margins is width + 2e308, past the largest double of about 1.8e308, so it
    // becomes infinity, while each margin alone is finite and can be written as JSON. The height
    // stays 500 - 0 - 0, the 500.0 in the refusal expected below.
    platen["marginLeftMm"] = -1e308;
    platen["marginRightMm"] = -1e308;
    const std::string platen_id = web->ok("save_platen", R"({"platen":)" + json::write(platen) + "}")["id"];
    // The save is accepted and so is the job; the refusal comes when a page is planned or
    // exported, which the last two cases do.
    const std::string job_id =
        web->ok("create_job", R"({"payload":{"name":"Tee","artworkId":")" + artwork_id + R"(","platenId":")" +
                                  platen_id + R"(","printerProfileId":"zuzur-a3-l1800","placement":)" +
                                  placement + R"(,"settings":)" + settings + R"(,"quantity":1}})")["id"];

    const auto listed = [&](const char* command) { return web->ok(command, "{}").size(); };
    const std::size_t presets = listed("list_presets"), profiles = listed("list_icc_profiles"),
                      artworks = listed("list_artwork"), platens = listed("list_platens"),
                      jobs = listed("list_jobs"), orders = listed("list_orders"),
                      transport = listed("list_transport_log");
    const auto files_before = names_in(data.path());

    const std::string nul_path = R"("/tmp/gray_to_k.icc\u0000x")";
    const auto nul_refusal = [](const char* key, const char* command) {
        return "invalid args `" + std::string(key) + "` for command `" + command +
               "`: invalid value: a path with a NUL character, expected a file or folder path";
    };
    // key is the outer argument and field the repeated name, however deep it sits: for kind inside
    // removeBackground inside ops, the refusal names ops and kind.
    const auto duplicate = [](const char* key, const char* command, const char* field) {
        return "invalid args `" + std::string(key) + "` for command `" + command + "`: duplicate field `" +
               field + "`";
    };
    const std::string actions =
        "expected one of `HOLD`, `RELEASE`, `PRINT`, `PAUSE`, `RESUME`, `CANCEL`, `DUPLICATE`";
    const auto bad_action = [](const std::string& detail) {
        return "invalid args `action` for command `queue_action`: " + detail;
    };
    // reply is a std::string and not a character pointer because one expected text holds a real
    // NUL, after HOLD, and must be compared past it.
    struct Case {
        std::string command;
        std::string body;
        std::string reply;
    };
    // Some bodies are wrong in more than one way, so the expected text also fixes the order of
    // checks. With the unknown id "nope" and the relative dest "page.png", the reply is about the
    // path and not about a job that was not found; the same id with the action "PRINT " gets the
    // refusal of the action.
    const Case cases[] = {
        // Folders and FIFOs where a file belongs: refused before anything is read or blocks.
        {"import_preset", R"({"path":)" + quoted(path("folder")) + "}",
         "I/O error: Is a directory (os error 21)"},
        {"import_preset", R"({"path":)" + quoted(path("pipe")) + "}",
         "I/O error: " + path("pipe") + " is not a regular file"},
        {"import_icc_profile", R"({"path":)" + quoted(path("pipe")) + "}",
         "Not found: ICC profile file not found: " + path("pipe")},
        {"import_artwork", R"({"path":)" + quoted(path("pipe")) + "}",
         "Not found: Artwork file not found: " + path("pipe")},
        {"import_artwork", R"({"path":)" + quoted(path("huge.png")) + "}",
         "Invalid input: The artwork file is larger than the 256 MB import limit. Nothing was imported."},
        // A NUL would cut the path the system sees.
        {"import_icc_profile", R"({"path":)" + nul_path + "}", nul_refusal("path", "import_icc_profile")},
        {"import_preset", R"({"path":)" + nul_path + "}", nul_refusal("path", "import_preset")},
        {"export_preset", R"({"id":"p","path":)" + nul_path + "}", nul_refusal("path", "export_preset")},
        {"import_artwork", R"({"path":)" + nul_path + "}", nul_refusal("path", "import_artwork")},
        {"export_print_page", R"({"id":"j","dest":"/tmp/x\u0000.png"})",
         nul_refusal("dest", "export_print_page")},
        {"save_handoff_folder", R"({"name":"In","path":"/tmp\u0000/x"})",
         nul_refusal("path", "save_handoff_folder")},
        // A key given twice inside a record argument.
        {"rip_preview", R"({"req":{"artworkId":"a","artworkId":"b"}})",
         duplicate("req", "rip_preview", "artworkId")},
        {"save_preset", R"({"preset":{"name":"a","name":"b"}})", duplicate("preset", "save_preset", "name")},
        {"process_artwork", R"({"id":"a","ops":{"tolerance":1,"tolerance":2}})",
         duplicate("ops", "process_artwork", "tolerance")},
        {"process_artwork", R"({"id":"a","ops":{"removeBackground":{"kind":"WHITE","kind":"BLACK"}}})",
         duplicate("ops", "process_artwork", "kind")},
        {"save_platen", R"({"platen":{"widthMm":1,"widthMm":2}})",
         duplicate("platen", "save_platen", "widthMm")},
        {"save_order", R"({"order":{"id":"a","id":"b"}})", duplicate("order", "save_order", "id")},
        {"create_job", R"({"payload":{"placement":)" + placement + R"(,"quantity":1,"quantity":2}})",
         duplicate("payload", "create_job", "quantity")},
        {"create_job", R"({"payload":{"placement":{"xMm":1,"xMm":2}}})",
         duplicate("payload", "create_job", "xMm")},
        // Folders must be absolute; a relative one would follow the server's working folder.
        {"save_handoff_folder", R"({"name":"Here","path":"."})",
         "Invalid input: \".\" is not an absolute folder path. Pick the folder the receiving software "
         "actually watches with the folder picker — a relative path depends on where this app was started."},
        // The page export's destination is checked before the job is looked up or a pixel rendered.
        {"export_print_page", R"({"id":"nope","dest":"page.png"})",
         "Invalid input: The export path must be absolute (got \"page.png\"). Choose the destination with "
         "the save dialog. Nothing was written."},
        {"export_print_page", R"({"id":"nope","dest":)" + quoted(path("missing/page.png")) + "}",
         "I/O error: No such file or directory (os error 2)"},
        {"export_print_page", R"({"id":"nope","dest":)" + quoted(path("tee.png/page.png")) + "}",
         "I/O error: Not a directory (os error 20)"},
        {"export_print_page", R"({"id":"nope","dest":)" + quoted(path("folder.png")) + "}",
         "I/O error: Is a directory (os error 21)"},
        // A queue action is one of its wire names, exactly: refused before the job is looked up
        // or the printer is asked, so nothing is logged.
        {"queue_action", R"({"id":")" + job_id + R"(","action":"print"})",
         bad_action("unknown variant `print`, " + actions)},
        {"queue_action", R"({"id":"nope","action":"PRINT "})",
         bad_action("unknown variant `PRINT `, " + actions)},
        {"queue_action", R"({"id":")" + job_id + R"(","action":2})",
         bad_action("invalid type: integer `2`, expected string or map")},
        {"queue_action", R"({"id":")" + job_id + R"(","action":{"CANCEL":true}})",
         bad_action("invalid type: boolean `true`, expected unit variant")},
        {"queue_action", R"({"id":")" + job_id + R"(","action":"HOLD\u0000"})",
         bad_action("unknown variant `" + std::string("HOLD\0", 5) + "`, " + actions)},
        // Margins that overflow: a finite page or a refusal, never "inf".
        {"get_system_print_plan", R"({"id":")" + job_id + R"("})",
         "Invalid input: Platen \"Endless\" has no printable area (inf × 500.0 mm after margins) — nothing "
         "can be rendered for it"},
        {"export_print_page", R"({"id":")" + job_id + R"(","dest":)" + quoted(path("page.png")) + "}",
         "Invalid input: The printable area of \"Endless\" is too large to render at any allowed "
         "resolution."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body);
        EXPECT_EQ(web->refused(c.command, c.body), c.reply);
    }

    EXPECT_EQ(listed("list_presets"), presets);
    EXPECT_EQ(listed("list_icc_profiles"), profiles);
    EXPECT_EQ(listed("list_artwork"), artworks);
    EXPECT_EQ(listed("list_platens"), platens);
    EXPECT_EQ(listed("list_jobs"), jobs);
    EXPECT_EQ(listed("list_orders"), orders);
    EXPECT_EQ(listed("list_transport_log"), transport);
    // No baseline is needed here: the set-up adds no hand-off folder, so a refused
    // save_handoff_folder must leave the list empty.
    EXPECT_EQ(listed("list_handoff_folders"), 0u);
    auto files_after = names_in(data.path());
    // Only the server's own data folder may change (its database journal, logs).
    std::erase_if(files_after, [](const std::string& n) { return n.rfind("home", 0) == 0; });
    // Both lists lose every name that begins with home, which covers the folder itself and what is
    // below it. Inputs added to the fixture must not begin with home, or they drop out of the
    // check.
    std::set<std::string> expected = files_before;
    std::erase_if(expected, [](const std::string& n) { return n.rfind("home", 0) == 0; });
    EXPECT_EQ(files_after, expected);
    // The relative dest would land in a working folder, outside the compared tree, so the test's
    // own is looked at separately.
    EXPECT_FALSE(fs::exists("page.png"));
}

TEST_F(HostileArguments, AHugeArgumentLeavesBoundedLogEntries) {
    // 50 × 1,048,576 = 52,428,800 letters.
    const std::string word(50u << 20, 'A');
    const std::string reply = web->refused("simulator_control", R"({"scenario":")" + word + R"("})");
    // rfind from position 0 can match only at the start, so this is a prefix test that does not
    // search the huge reply.
    EXPECT_EQ(reply.rfind("Invalid input: Unknown simulator scenario 'AAAA", 0), 0u);
    const auto log = web->ipc("list_transport_log", "{}");
    ASSERT_EQ(log.status, 200);
    EXPECT_LT(log.body.size(), 16384u);
    auto entries = json::parse(log.body);
    ASSERT_TRUE(entries && entries->size() == 1u) << log.body.substr(0, 300);
    const std::string operation = (*entries)[0]["operation"];
    // size() counts bytes and the closing mark is three of them in UTF-8, so 4093 bytes of text
    // remain: the 27 of "simulator_control scenario=" and 4066 letters.
    EXPECT_EQ(operation.size(), 4096u);
    EXPECT_EQ(operation.rfind("simulator_control scenario=AAAA", 0), 0u);
    EXPECT_TRUE(operation.ends_with("AAA\u2026"));
    // The server lives on and answers the next call.
    EXPECT_EQ(web->ok("list_presets", "{}").size(), 0u);
}

// The three code points lie outside ASCII, so trimming that knows only ASCII spaces would keep
// them and store a link that looks empty. A value with text inside loses just its ends: an em
// space, a plain space, CMYK and a no-break space become CMYK.
TEST_F(HostileArguments, IccLinksThatAreOnlyUnicodeWhiteSpaceBecomeNull) {
    // The test depends on this Ghostscript profile being installed on the machine.
    const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    const std::string id = web->ok("import_icc_profile", R"({"path":)" + quoted(cmyk) + "}")["id"];
    auto linked =
        web->ok("set_icc_profile_links", R"({"id":")" + id +
                                             R"(","printerProfileId":"\u00a0","inkSet":"\u2003 CMYK\u00a0",)"
                                             R"("substrateId":"\u3000"})");
    EXPECT_EQ(linked["printerProfileId"], nullptr);
    EXPECT_EQ(linked["inkSet"], "CMYK");
    EXPECT_EQ(linked["substrateId"], nullptr);
}

}  // namespace
}  // namespace quorvex::testing::hostile_argument_tests
