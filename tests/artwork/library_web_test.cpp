// The artwork library, deep preflight and census commands through the real quorvex-web process.
#ifdef QUORVEX_WEB_BIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "artwork/preflight.h"
#include "base/json.h"
#include "pictures.h"
#include "testing/web_process.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;
using testing::WebProcess;

// Starts the web program in a temporary folder for each test, sends it commands as JSON text and
// checks the status and the reply, often byte for byte. Pictures are first written to disk,
// because the import command takes a path; the id in its reply then feeds the later commands.
// Request bodies are mostly assembled as text, so the tests themselves fix the field names and the
// order of values. The tests are compiled only when the build supplies the program's path.
const std::string settings_json =
    R"({"mode":"DTG","quality":"PRODUCTION","underbase":{"enabled":true,"density":100.0,"maxWhite":100.0,)"
    R"("minWhite":0.0,"chokeMm":0.0,"spreadMm":0.0,"gamma":1.0,"threshold":0,"highlightWhite":false,)"
    R"("blackKnockout":false,"transparencyCompensation":0.0},"inkDensity":100.0})";

// Doubled braces are fmt's way to print a single one. The height is half the width, so 40 gives 40
// × 20 mm, and the hashes computed further down rely on that ratio.
std::string placement_json(double width_mm) {
    return fmt::format(
        R"({{"xMm":5.0,"yMm":5.0,"widthMm":{},"heightMm":{},"rotationDeg":0.0,"mirrored":false}})", width_mm,
        width_mm / 2);
}

// The id goes into the text as it is, without JSON escaping.
std::string preflight_body(const std::string& id, double width_mm) {
    return fmt::format(R"({{"req":{{"artworkId":"{}","placement":{},"settings":{}}}}})", id,
                       placement_json(width_mm), settings_json);
}

class LibraryCommands : public ::testing::Test {
protected:
    // Must be declared before the process: members are built in this order and the process needs
    // the folder's path, and in the reverse order of destruction the folder goes last.
    testing::TempDir dir;
    WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};

    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The reply is
    // printed on failure, as it carries the reason.
    json::Value import(const vips::VImage& picture, const std::string& name) {
        write_file(dir / name, save(picture, ".png"));
        const auto r = web.ipc("import_artwork", json::write(json::Value{{"path", (dir / name).string()}}));
        EXPECT_EQ(r.status, 200) << r.body;
        return *json::parse(r.body);
    }
};

TEST_F(LibraryCommands, DeepPreflightAndCensus) {
    ASSERT_TRUE(web.started());
    const json::Value art = import(picture(64, 32, 4), "art.png");
    const std::string id = art["id"];

    const auto first = web.ipc("deep_preflight", preflight_body(id, 40));
    ASSERT_EQ(first.status, 200) << first.body;
    // rfind with position 0 tests whether the body starts with this text, which also pins the
    // order of the first two fields.
    EXPECT_EQ(
        first.body.rfind(R"({"artworkSha256":")" + std::string(art["sha256"]) + R"(","inputsHash":")", 0),
        0u);
    EXPECT_EQ(first.body.find('\n'), std::string::npos);
    // Cached: the same reply, generatedAt included, also for the array form of the request.
    EXPECT_EQ(web.ipc("deep_preflight", preflight_body(id, 40)).body, first.body);
    // The array form gives the values by position: id, placement, settings.
    const std::string as_array =
        fmt::format(R"({{"req":["{}",{},{}]}})", id, placement_json(40), settings_json);
    EXPECT_EQ(web.ipc("deep_preflight", as_array).body, first.body);

    struct Refusal {
        const char* name;
        std::string body;
        std::string reply;
    };
    // The first two bodies fail while the request is being read, so only a part of the reply is
    // compared. The third reads well and is refused by the command itself, whose message comes
    // back as a quoted JSON string. All of them answer 400.
    const Refusal refusals[] = {
        {"two values", fmt::format(R"({{"req":["{}",{}]}})", id, placement_json(40)), "invalid length 2"},
        {"no placement", fmt::format(R"({{"req":{{"artworkId":"{}","settings":{}}}}})", id, settings_json),
         "missing field `placement`"},
        {"no size", preflight_body(id, 0),
         "\"Invalid input: Deep preflight needs a placed size — set the artwork's print size first\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto reply = web.ipc("deep_preflight", r.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.body.find(r.reply), std::string::npos) << reply.body;
    }

    const auto measured = web.ipc("measure_artwork_pure_white", json::write(json::Value{{"id", id}}));
    ASSERT_EQ(measured.status, 200) << measured.body;
    EXPECT_EQ(*json::parse(measured.body), art);  // measured at import already; the same numbers again
    // Capital letters make the id invalid; the reply is the bare message as a JSON string, not an
    // object.
    const auto upper =
        web.ipc("measure_artwork_pure_white", R"({"id":"ABCDEF00-0000-4000-8000-000000000000"})");
    EXPECT_EQ(upper.body, "\"Invalid input: Invalid artwork id: ABCDEF00-0000-4000-8000-000000000000\"");

    // The listed entry must equal the import reply in every field, so neither preflight nor census
    // changed the artwork.
    EXPECT_EQ(*json::parse(web.ipc("list_artwork", "{}").body), json::Value::array({art}));
    const auto deleted = web.ipc("delete_artwork", json::write(json::Value{{"id", id}}));
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body, "null");
    EXPECT_EQ(web.ipc("list_artwork", "{}").body, "[]");
    EXPECT_EQ(web.ipc("delete_artwork", json::write(json::Value{{"id", id}})).body,
              "\"Not found: artwork '" + id + "'\"");
}

TEST_F(LibraryCommands, PreflightsRunningTogetherDoNotHoldUpOtherCommands) {
    ASSERT_TRUE(web.started());
    const json::Value art = import(picture(300, 200, 4), "art.png");
    const std::string id = art["id"];
    // Each preflight first reads its cache file. A FIFO there is refused as no cache (it is never
    // opened for a read that could wait for a writer), so the preflights run together, the quick
    // command answers beside them, and each FIFO is replaced by its fresh report.
    constexpr int runs = 4;
    const fs::path cache = dir / "xdg" / "com.quorvex.redozuvizera" / "preflight-cache";
    fs::create_directories(cache);
    std::vector<fs::path> fifos;
    for (int i = 0; i < runs; ++i) {
        // A width of its own, 40 to 43 mm, gives each run its own key and its own FIFO.
        const double width = 40 + i;
        // The key must come out just as the process computes it: content hash, width, height and
        // 720 dpi for the PRODUCTION quality in the settings. Run 1, for example, uses 41 × 20.5
        // mm. With any other value the FIFO would lie unused, and the check at the end would still
        // find a FIFO.
        const auto key = preflight_inputs_hash(std::string(art["sha256"]), width, width / 2, 720.0);
        ASSERT_TRUE(key);
        fifos.push_back(cache / (*key + ".json"));
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    }
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        // The loop variable is captured by value, because it changes while the threads run; the
        // shared process object and the counter are captured by reference.
        threads.emplace_back([&, i] {
            const auto r = web.ipc("deep_preflight", preflight_body(id, 40 + i));
            EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
            ++finished;
        });
    }
    // Sent before the joins, so the preflights may still be at work when it arrives.
    const auto quick = web.ipc("list_artwork", "{}");
    EXPECT_EQ(quick.status, 200);
    for (auto& t : threads) t.join();
    // Confirms that each thread came through its request to the end.
    EXPECT_EQ(finished.load(), runs);
    for (const fs::path& f : fifos) EXPECT_TRUE(fs::is_regular_file(f));  // replaced by the fresh report
}

// Clean-up and upscaling of a photo through the shell, with its own temporary folder.
TEST(DerivedCommands, CleanedAndResampledCopiesOfAPhoto) {
    testing::TempDir dir;
    // Made before the process starts, which gets it as TMPDIR; the folder must be empty again
    // after the commands.
    fs::create_directories(dir / "tmp");
    WebProcess web(QUORVEX_WEB_BIN, dir / "xdg", {{"TMPDIR", (dir / "tmp").string()}});
    ASSERT_TRUE(web.started());
    // A photo-like picture: smooth colour ramps with grain, on a white margin, at 150 dpi.
    const vips::VImage ramp = vips::VImage::xyz(120, 80);
    // The same grain goes into all three channels, so it changes brightness, not colour. The first
    // channel also rises across and the second down the picture.
    const vips::VImage grain = vips::VImage::gaussnoise(120, 80, vips::VImage::option()->set("sigma", 6.0));
    const vips::VImage photo =
        (ramp[0] + grain + 40).bandjoin(ramp[1] * 2 + grain + 30).bandjoin(grain + 120);
    // The 120 × 80 photo sits at (20, 20) on a 160 × 120 white canvas, which leaves a margin of 20
    // pixels on every side.
    const vips::VImage framed =
        constant(160, 120, {255, 255, 255})
            .insert(photo.cast(VIPS_FORMAT_UCHAR)
                        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                    20, 20);
    write_file(dir / "photo.jpg", save(at_dpi(framed, 150), ".jpg", vips::VImage::option()->set("Q", 95)));
    const auto imported =
        web.ipc("import_artwork", json::write(json::Value{{"path", (dir / "photo.jpg").string()}}));
    ASSERT_EQ(imported.status, 200) << imported.body;
    const std::string id = (*json::parse(imported.body))["id"];

    const std::string ops = R"({"removeBackground":{"hex":null,"kind":"WHITE"},"tolerance":6,"featherPx":0,)"
                            R"("defringe":true,"autoTrim":true,"unmixEdges":true})";
    const auto cleaned = web.ipc("process_artwork", R"({"id":")" + id + R"(","ops":)" + ops + "}");
    ASSERT_EQ(cleaned.status, 200) << cleaned.body;
    const json::Value result = *json::parse(cleaned.body);
    EXPECT_EQ(cleaned.body.rfind(R"({"artwork":{"id":")", 0), 0u);
    EXPECT_EQ(result["artwork"]["fileName"], "photo-cleaned.png");
    EXPECT_EQ(result["sourceWidthPx"], 160);
    // Trimming cuts off the white margin, so the kept area starts near x = 20. JPEG blurs that
    // edge a little, hence the slack of two pixels.
    EXPECT_NEAR(double(result["keptXPx"]), 20, 2);
    const json::Value source = *json::parse(imported.body);
    // PNG keeps whole pixels per metre: within 0.0254 dpi of the source's.
    EXPECT_NEAR(double(result["artwork"]["dpiX"]), double(source["dpiX"]), 0.0254);
    // Repeating the same clean-up returns the same artwork, id included, instead of making another
    // copy.
    EXPECT_EQ(web.ipc("process_artwork", R"({"id":")" + id + R"(","ops":)" + ops + "}").body, cleaned.body);

    const auto upscaled =
        web.ipc("upscale_artwork", R"({"id":")" + id + R"(","placedWidthMm":54.1866,"targetDpi":300})");
    ASSERT_EQ(upscaled.status, 200) << upscaled.body;
    const json::Value copy = *json::parse(upscaled.body);
    EXPECT_EQ(copy["fileName"], "photo-resampled.png");
    EXPECT_EQ(copy["widthPx"], 640);  // 160 px over 54.19 mm is 75 dpi: four times as many pixels make 300
    // The copy keeps its physical size: 640 pixels at about 600 dpi are as wide as 160 at 150.
    EXPECT_NEAR(double(copy["dpiX"]), 4 * double(source["dpiX"]), 0.0254);
    EXPECT_EQ(
        web.ipc("upscale_artwork", R"({"id":")" + id + R"(","placedWidthMm":54.1866,"targetDpi":300})").body,
        upscaled.body);
    // The height of 40 mm alone would need about 472 rows at 300 dpi. The width asks for the
    // larger factor, 4, and both sides use it: 160 × 120 becomes 640 × 480.
    const auto plan =
        web.ipc("plan_upscale",
                R"({"id":")" + id + R"(","placedWidthMm":54.1866,"placedHeightMm":40,"targetDpi":300})");
    EXPECT_EQ(plan.status, 200);
    EXPECT_NE(
        plan.body.find(R"("willResample":true,"targetWidthPx":640,"targetHeightPx":480,"capped":false)"),
        std::string::npos)
        << plan.body;

    const auto listed = web.ipc("list_artwork", "{}");
    // The photo, the cleaned copy and the resampled one; the repeated commands and the plan added
    // nothing.
    EXPECT_EQ(json::parse(listed.body)->size(), 3u);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));

    struct Refusal {
        std::string ops;
        std::string reply;
    };
    // WHITE was accepted above with a null hex, but COLOR needs one. The last case leaves out
    // removeBackground, which is allowed, and then finds that unmixEdges alone is no operation;
    // that is the command's own refusal, so its reply is a quoted string.
    const Refusal refusals[] = {
        {R"({"removeBackground":{"kind":"BLACK"},"tolerance":5,"featherPx":0,"defringe":false,"autoTrim":false})",
         "unknown variant `BLACK`, expected one of `AUTO_EDGE`, `WHITE`, `COLOR`"},
        {R"({"removeBackground":{"kind":"COLOR"},"tolerance":5,"featherPx":0,"defringe":false,"autoTrim":false})",
         "missing field `hex`"},
        {R"({"removeBackground":null,"featherPx":0,"defringe":false,"autoTrim":false})",
         "missing field `tolerance`"},
        {R"({"tolerance":5,"featherPx":0,"defringe":false,"autoTrim":false,"unmixEdges":true})",
         "\"Invalid input: no operations selected\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.ops);
        const auto reply = web.ipc("process_artwork", R"({"id":")" + id + R"(","ops":)" + r.ops + "}");
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.body.find(r.reply), std::string::npos) << reply.body;
    }
}

}  // namespace
}  // namespace quorvex::artwork
#endif
