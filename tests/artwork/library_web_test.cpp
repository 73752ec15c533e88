// The artwork library, deep preflight and census commands through the real quorvex-web process.
#ifdef QUORVEX_WEB_BIN
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "pictures.h"
#include "testing/web_process.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;
using testing::WebProcess;

const std::string settings_json =
    R"({"mode":"DTG","quality":"PRODUCTION","underbase":{"enabled":true,"density":100.0,"maxWhite":100.0,)"
    R"("minWhite":0.0,"chokeMm":0.0,"spreadMm":0.0,"gamma":1.0,"threshold":0,"highlightWhite":false,)"
    R"("blackKnockout":false,"transparencyCompensation":0.0},"inkDensity":100.0})";

std::string placement_json(double width_mm) {
    return fmt::format(R"({{"xMm":5.0,"yMm":5.0,"widthMm":{},"heightMm":{},"rotationDeg":0.0,"mirrored":false}})",
                       width_mm, width_mm / 2);
}

std::string preflight_body(const std::string& id, double width_mm) {
    return fmt::format(R"({{"req":{{"artworkId":"{}","placement":{},"settings":{}}}}})", id, placement_json(width_mm),
                       settings_json);
}

class LibraryCommands : public ::testing::Test {
protected:
    testing::TempDir dir;
    WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};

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
    EXPECT_EQ(first.body.rfind(R"({"artworkSha256":")" + std::string(art["sha256"]) + R"(","inputsHash":")", 0), 0u);
    EXPECT_EQ(first.body.find('\n'), std::string::npos);
    // Cached: the same reply, generatedAt included, also for the array form of the request.
    EXPECT_EQ(web.ipc("deep_preflight", preflight_body(id, 40)).body, first.body);
    const std::string as_array =
        fmt::format(R"({{"req":["{}",{},{}]}})", id, placement_json(40), settings_json);
    EXPECT_EQ(web.ipc("deep_preflight", as_array).body, first.body);

    struct Refusal {
        const char* name;
        std::string body;
        std::string reply;
    };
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
    const auto upper = web.ipc("measure_artwork_pure_white", R"({"id":"ABCDEF00-0000-4000-8000-000000000000"})");
    EXPECT_EQ(upper.body, "\"Invalid input: Invalid artwork id: ABCDEF00-0000-4000-8000-000000000000\"");
}

TEST_F(LibraryCommands, PreflightsRunningTogetherDoNotHoldUpOtherCommands) {
    ASSERT_TRUE(web.started());
    // Noise makes a large PNG that takes a while to decode and analyse.
    const vips::VImage noise = (vips::VImage::gaussnoise(2500, 2500) > 128).bandjoin_const({255}).cast(VIPS_FORMAT_UCHAR);
    const std::string id = import(noise, "noise.png")["id"];
    constexpr int runs = 4;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        threads.emplace_back([&, i] {
            const auto r = web.ipc("deep_preflight", preflight_body(id, 300 + i));  // each a cache miss
            EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
            ++finished;
        });
    }
    const auto quick = web.ipc("list_artwork", "{}");
    const int finished_when_listed = finished.load();
    for (auto& t : threads) t.join();
    EXPECT_EQ(quick.status, 200);
    EXPECT_LT(finished_when_listed, runs);
    EXPECT_EQ(finished.load(), runs);
}

}  // namespace
}  // namespace quorvex::artwork
#endif
