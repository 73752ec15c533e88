// The RIP, ICC profile and soft-proof commands through the real quorvex-web: a real photo goes
// from the library to printer-ready planes, with the commands' own error texts.
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "db/connection.h"
#include "db/job_writes.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::rip_command_tests {
namespace {
namespace fs = std::filesystem;

// Both profiles must be installed on the test machine. The CMYK one is imported and used; the RGB
// one is there to be refused.
const std::string default_cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string srgb = "/usr/share/color/icc/sRGB.icc";

// Writes the highest byte first, as PNG requires: 600 becomes 00 00 02 58.
void put_u32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

// A PNG chunk's length counts the data alone, while its CRC covers the type and the data but not
// the length. That is why the CRC starts 4 bytes in and runs over data.size() + 4 bytes. For IEND
// the length is 0 and the CRC covers just the type.
void chunk(std::string& png, const char* type, const std::string& data) {
    std::string c;
    put_u32(c, static_cast<std::uint32_t>(data.size()));
    c += type;
    c += data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(data.size() + 4));
    put_u32(c, static_cast<std::uint32_t>(crc));
    png += c;
}

// An RGB photo-like gradient, written as a real PNG.
void write_photo(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    std::string raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Each PNG row starts with a filter byte; 0 means the pixels are stored unfiltered.
        raw.push_back(0);
        for (std::uint32_t x = 0; x < w; ++x) {
            // Red rises from left to right and green from top to bottom: at width 600 the last
            // pixel gives 599 * 255 / 600 = 254. Blue repeats every 256 steps of x + y.
            raw.push_back(static_cast<char>(x * 255 / w));
            raw.push_back(static_cast<char>(y * 255 / h));
            raw.push_back(static_cast<char>((x + y) % 256));
        }
    }
    // compressBound gives the worst-case size, so the output buffer is large enough. compress2
    // then sets size to the bytes actually written, and z must be cut to that or the image data
    // would end in stray zeros.
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 6);
    z.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_u32(ihdr, w);
    put_u32(ihdr, h);
    // Eight bits per channel, RGB colour, then zeros for the compression, filter and interlace
    // methods. The explicit length is needed because the text contains zero bytes, which would
    // otherwise end it after two characters.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << png;
}

// Adds the surrounding quotes and any escapes, so callers must not put quotes of their own around
// the result.
std::string quoted(const std::string& text) {
    return json::write(json::Value(text));
}

// A missing file, or one shorter than eight bytes, puts the stream in a failed state and gives
// false.
bool is_png(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    return in && std::string(sig, 8) == "\x89PNG\r\n\x1a\n";
}

// A complete JSON object that is pasted unquoted into the request below.
const char* underbase =
    R"({"enabled":true,"density":100,"maxWhite":100,"minWhite":0,"chokeMm":0.2,"spreadMm":0,"gamma":1,)"
    R"("threshold":10,"highlightWhite":false,"blackKnockout":false,"transparencyCompensation":0})";

// The imports come first because their ids are used by the preview, the proof and the job. The
// profile is deleted last, since the steps before it need it.
TEST(RipCommandsWeb, APhotoGoesFromTheLibraryToPlanesAndProofs) {
    TempDir data;
    write_photo(data / "photo.png", 600, 400);
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());

    auto icc = web.ipc("import_icc_profile", R"({"path":)" + quoted(default_cmyk) + "}");
    ASSERT_EQ(icc.status, 200) << icc.body;
    auto icc_record = json::parse(icc.body);
    ASSERT_TRUE(icc_record);
    const std::string icc_id = (*icc_record)["id"].get<std::string>();
    EXPECT_EQ(icc_id.rfind("icc-", 0), 0u);
    // Importing the same file again returns the same record, id included; the list further down
    // accordingly holds one profile.
    auto again = web.ipc("import_icc_profile", R"({"path":)" + quoted(default_cmyk) + "}");
    EXPECT_EQ(again.body, icc.body) << "the same bytes give the stored record";

    auto art = web.ipc("import_artwork", R"({"path":)" + quoted((data / "photo.png").string()) + "}");
    ASSERT_EQ(art.status, 200) << art.body;
    const std::string artwork_id = (*json::parse(art.body))["id"].get<std::string>();

    // The placement of 150 by 100 mm keeps the 3:2 shape of the 600 by 400 photo.
    const std::string req =
        R"({"req":{"artworkId":")" + artwork_id +
        R"(","platenId":"platen-a4","printerProfileId":"zuzur-a3-l1800",)"
        R"("placement":{"xMm":10,"yMm":20,"widthMm":150,"heightMm":100,"rotationDeg":0,"mirrored":false},)"
        R"("settings":{"mode":"DTG","quality":"PRODUCTION","underbase":)" +
        underbase + R"(,"inkDensity":100,"color":{"cmykIccId":")" + icc_id + R"("}}}})";
    auto preview = web.ipc("rip_preview", req);
    ASSERT_EQ(preview.status, 200) << preview.body;
    auto view = json::parse(preview.body);
    ASSERT_TRUE(view);
    EXPECT_EQ((*view)["dpi"], 180.0);
    // 150 / 25.4 * 180 is 1062.99, which is rounded up to 1063.
    EXPECT_EQ((*view)["widthPx"], 1063) << "150 mm at 180 dpi";
    EXPECT_EQ((*view)["stale"], false);
    // The reply does not reveal the payload's path, although the file itself lies beside the
    // previews, as checked below.
    EXPECT_FALSE(view->contains("payloadPath"));
    for (const char* key : {"previewComposite", "previewWhite", "previewColor", "previewTotal"}) {
        EXPECT_TRUE(is_png((*view)[key].get<std::string>())) << key;
    }
    // Results are kept in a folder named after the settings hash, so the folder and the reply must
    // agree.
    const fs::path folder = fs::path((*view)["previewTotal"].get<std::string>()).parent_path();
    EXPECT_EQ(folder.filename().string(), (*view)["settingsHash"].get<std::string>());
    EXPECT_TRUE(fs::exists(folder / "payload.vrax"));
    auto cached = web.ipc("rip_preview", req);
    EXPECT_EQ(cached.body, preview.body) << "the same design is answered from the cache";

    auto proof = web.ipc("soft_proof_artwork", R"({"artworkId":")" + artwork_id + R"(","iccId":")" + icc_id +
                                                   R"(","intent":"SATURATION"})");
    ASSERT_EQ(proof.status, 200) << proof.body;
    const std::string proof_path = json::parse(proof.body)->get<std::string>();
    EXPECT_TRUE(is_png(proof_path));
    // The intent is sent in capitals but appears in the file name as "Saturation".
    EXPECT_NE(proof_path.find("-Saturation.png"), std::string::npos);

    // A queued job of the same photo (jobs are written straight into the shop's database).
    {
        // The running web process has already created this database. The connection lives in its
        // own block, so it is closed before rip_job is called.
        auto conn = db::Connection::open(data / "com.quorvex.redozuvizera" / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        Guarded<db::Connection> shop_db(std::move(*conn));
        models::JobData job;
        job.id = "job-1";
        job.name = "Photo tee";
        job.artwork_id = artwork_id;
        job.platen_id = "platen-a4";
        job.printer_profile_id = "zuzur-a3-l1800";
        // The same numbers as the request's placement, given by position: x, y, width, height,
        // rotation, mirrored.
        job.placement = {10, 20, 150, 100, 0, false};
        job.settings.quality = models::PrintQuality::Draft;
        job.settings.color.cmyk_icc_id = icc_id;
        job.created_at = job.updated_at = "2026-01-01T00:00:00+00:00";
        ASSERT_TRUE(db::insert_job_row(shop_db, job));
    }
    auto ripped = web.ipc("rip_job", R"({"id":"job-1"})");
    ASSERT_EQ(ripped.status, 200) << ripped.body;
    auto job_view = json::parse(ripped.body);
    // The job is ripped at 360 dpi even with Draft quality, twice the 180 dpi of the preview.
    EXPECT_EQ((*job_view)["dpi"], 360.0);
    const fs::path job_folder = fs::path((*job_view)["previewTotal"].get<std::string>()).parent_path();
    EXPECT_TRUE(fs::exists(job_folder / "payload.vrax"));
    EXPECT_TRUE(fs::exists(job_folder / "result.json"));
    // Asking for the result later must give exactly the reply that rip_job gave.
    EXPECT_EQ(web.ipc("get_rip_info", R"({"id":"job-1"})").body, ripped.body);

    // The ink set is sent with blanks around it and comes back trimmed.
    auto linked =
        web.ipc("set_icc_profile_links",
                R"({"id":")" + icc_id +
                    R"(","printerProfileId":"zuzur-a3-l1800","inkSet":"  CMYK+W ","substrateId":null})");
    ASSERT_EQ(linked.status, 200) << linked.body;
    EXPECT_EQ((*json::parse(linked.body))["inkSet"], "CMYK+W");
    auto listed = web.ipc("list_icc_profiles", "{}");
    ASSERT_EQ(listed.status, 200) << listed.body;
    // The list holds exactly the record that the link call returned, so the links were stored.
    EXPECT_EQ(listed.body, "[" + linked.body + "]");
    EXPECT_EQ(web.ipc("delete_icc_profile", R"({"id":")" + icc_id + R"("})").body, "null");
    EXPECT_EQ(web.ipc("list_icc_profiles", "{}").body, "[]");
    // The design still names the deleted profile.
    auto orphaned = web.ipc("rip_preview", req);
    // A profile can be deleted while a design still names it. This same request succeeded earlier,
    // and that earlier result must not hide the deletion.
    EXPECT_EQ(orphaned.status, 400);
    EXPECT_EQ(orphaned.body.rfind("\"Invalid input: The assigned ICC profile was deleted.", 0), 0u)
        << orphaned.body;
}

// Most cases name something that does not exist; the first names a real profile of the wrong kind.
// All must come back as 400 with the exact text.
TEST(RipCommandsWeb, RefusalsCarryTheirOwnTexts) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    struct Case {
        const char* command;
        std::string body;
        std::string reply;
    };
    const Case cases[] = {
        {"import_icc_profile", R"({"path":)" + quoted(srgb) + "}",
         "\"Invalid input: sRGB.icc is a RGB profile — the separation needs a CMYK OUTPUT profile "
         "(printer/ink profile), not a working-space profile\""},
        {"import_icc_profile", R"({"path":"/nowhere/x.icc"})",
         "\"Not found: ICC profile file not found: /nowhere/x.icc\""},
        {"delete_icc_profile", R"({"id":"icc-none"})", "\"Not found: ICC profile 'icc-none'\""},
        {"set_icc_profile_links", R"({"id":"icc-none","inkSet":"x"})",
         "\"Not found: ICC profile 'icc-none'\""},
        {"rip_job", R"({"id":"no-such-job"})", "\"Not found: job 'no-such-job'\""},
        {"get_rip_info", R"({"id":"no-such-job"})", "\"Not found: job 'no-such-job'\""},
    };
    for (const Case& c : cases) {
        // The inner parentheses build a std::string first; adding " " directly to c.command would
        // be adding two pointers, which does not compile.
        SCOPED_TRACE(c.command + (" " + c.body));
        auto r = web.ipc(c.command, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, c.reply);
    }
    // Arguments are refused by the command layer, naming the argument and the command: an
    // intent in another case, a request without its platen.
    auto intent = web.ipc("soft_proof_artwork", R"({"artworkId":"a","iccId":"b","intent":"perceptual"})");
    EXPECT_EQ(intent.body.rfind("\"invalid args `intent` for command `soft_proof_artwork`: ", 0), 0u)
        << intent.body;
    EXPECT_EQ(intent.status, 400);
    auto missing = web.ipc("rip_preview", R"({"req":{"artworkId":"a"}})");
    EXPECT_NE(missing.body.find("invalid args `req` for command `rip_preview`: missing field `platenId`"),
              std::string::npos)
        << missing.body;
}

}  // namespace
}  // namespace quorvex::testing::rip_command_tests
