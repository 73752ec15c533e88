// The flatbed's calibration record through the real quorvex-web on a real shop database: channel
// observations and the channel map, and a printer's native setup with its view, its changes and
// their refusals, as the front end (or a hostile caller) sends them.
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::native_setup_tests {
namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class NativeSetupWeb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(web.started()); }
    TempDir data;
    WebProcess web{QUORVEX_WEB_BIN, data.path()};
};

TEST_F(NativeSetupWeb, ObservationsAreRecordedListedAndMapped) {
    EXPECT_EQ(web.ok("list_channel_observations", "{}").size(), 0u);
    const json::Value stored = web.ok(
        "record_channel_observation",
        R"({"colorbyte":18,"observedInk":"WHITE","observedOther":"x","media":"  black card ","notes":" ","operator":null})");
    EXPECT_EQ(stored.size(), 9u) << "every key, nulls written";
    EXPECT_EQ(stored["colorbyte"], 18);
    EXPECT_EQ(stored["observedInk"], "WHITE");
    EXPECT_TRUE(stored["observedOther"].is_null());
    EXPECT_EQ(stored["media"], "black card");
    EXPECT_TRUE(stored["notes"].is_null());
    EXPECT_TRUE(stored["streamSha256"].is_null());

    const json::Value listed = web.ok("list_channel_observations", "{}");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], stored);

    const json::Value map = web.ok("list_channel_map", "{}");
    ASSERT_EQ(map.size(), 6u);
    EXPECT_EQ(map[2]["channel"], "LIGHT_CYAN");
    EXPECT_EQ(map[2]["colorbyteHex"], "0x12");
    EXPECT_EQ(map[2]["st2ColorCodeHex"], "0x04");
    EXPECT_EQ(map[2]["basis"], "MEASURED");
    EXPECT_TRUE(map[2]["whiteHypothesis"].is_null());
    EXPECT_EQ(map[2]["latestObservation"], stored);
    EXPECT_EQ(map[2]["observationCount"], 1);
    EXPECT_EQ(map[4]["basis"], "HYPOTHESIS");
    EXPECT_EQ(map[4]["whiteHypothesis"]["evidence"].size(), 3u);
    EXPECT_EQ(map[3]["colorbyteHex"], "0x01");
    EXPECT_EQ(map[3]["st2ColorCodeHex"], "0x02");
    EXPECT_EQ(map[0]["basis"], "FIRMWARE_LABEL_ONLY");

    // Refused by the argument reader before the command runs, or by the command's own checks.
    const std::string base = R"("observedInk":"WHITE","media":"card")";
    for (const std::string& body :
         {std::string(R"({"colorbyte":300,)") + base + "}", std::string(R"({"colorbyte":-1,)") + base + "}",
          std::string(R"({"colorbyte":"18",)") + base + "}", std::string(R"({)") + base + "}",
          std::string(R"({"colorbyte":18,"observedInk":"white","media":"card"})"),
          std::string(R"({"colorbyte":18,"observedInk":"WHITE"})")}) {
        EXPECT_TRUE(starts_with(web.refused("record_channel_observation", body), "invalid args `")) << body;
    }
    EXPECT_TRUE(starts_with(
        web.refused("record_channel_observation", R"({"colorbyte":5,"observedInk":"WHITE","media":""})"),
        "Invalid input: colorbyte 0x05 is not a slot on this head"));
    EXPECT_EQ(web.ok("list_channel_observations", "{}").size(), 1u) << "a refusal stores nothing";
}

TEST_F(NativeSetupWeb, SetupIsShownSavedAndRecorded) {
    const json::Value fresh = web.ok("native_setup_get", R"({"profileId":"zuzur-a3-l1800"})");
    EXPECT_EQ(fresh["setup"]["engineId"], "epson-l800");
    EXPECT_TRUE(fresh["setup"]["queue"].is_null());
    EXPECT_EQ(fresh["setup"]["assignment"].size(), 6u);
    EXPECT_EQ(fresh["status"]["steps"].size(), 6u);
    EXPECT_EQ(fresh["status"]["steps"][1]["detail"],
              "Choose the CUPS print queue this machine is connected through.");
    EXPECT_EQ(fresh["slots"][2]["role"], "WHITE");
    EXPECT_TRUE(fresh["slots"][2]["latestInk"].is_null());
    EXPECT_EQ(fresh["engines"].size(), 9u);
    EXPECT_EQ(fresh["isFlatbed"], true);
    EXPECT_EQ(fresh["defaultFeedMm"], 10.0);
    EXPECT_EQ(fresh["maxFeedMm"], 60.0);

    EXPECT_TRUE(
        starts_with(web.refused("native_setup_get", R"({"profileId":"no-such-printer"})"), "Not found: "));
    EXPECT_TRUE(
        starts_with(web.refused("native_setup_save", R"({"profileId":"no-such-printer","assignment":[]})"),
                    "Not found: "));

    const json::Value saved = web.ok(
        "native_setup_save",
        R"({"profileId":"zuzur-a3-l1800","engineId":"epson-l800","queue":"Epson_L800","assignment":[{"colorbyte":18,"role":"WHITE","extra":1},{"colorbyte":17,"role":"WHITE"}]})");
    EXPECT_EQ(saved["setup"]["queue"], "Epson_L800");
    EXPECT_EQ(saved["status"]["steps"][1]["state"], "DONE");
    EXPECT_EQ(saved["slots"][0]["role"], "UNASSIGNED");

    web.ok("native_setup_record",
           R"({"profileId":"zuzur-a3-l1800","record":{"kind":"NOZZLES","allChannelsFire":true,"notes":""}})");
    const json::Value bar = web.ok(
        "native_setup_record",
        R"({"profileId":"zuzur-a3-l1800","record":{"kind":"MEDIA_TEST","initialFeedMm":12.5,"marked":true,"landedNote":"top"}})");
    EXPECT_EQ(bar["status"]["colourUnlocked"], true);
    EXPECT_EQ(bar["setup"]["mediaTest"]["initialFeedMm"], 12.5);
    EXPECT_TRUE(bar["setup"]["mediaTest"]["streamSha256"].is_null());
    const json::Value channel = web.ok(
        "native_setup_record",
        R"({"profileId":"zuzur-a3-l1800","record":{"kind":"CHANNEL","colorbyte":18,"observedInk":"WHITE","media":" card "}})");
    EXPECT_EQ(channel["slots"][2]["latestInk"], "WHITE");
    EXPECT_EQ(web.ok("list_channel_observations", "{}").size(), 1u);

    const std::string pid = R"({"profileId":"zuzur-a3-l1800",)";
    for (const std::string& body : {
             pid + R"("record":{"allChannelsFire":true,"notes":""}})",
             pid + R"("record":{"kind":"GLOSS"}})",
             pid + R"("record":{"kind":"NOZZLES","notes":""}})",
             pid + R"("record":{"kind":"CHANNEL","colorbyte":256,"observedInk":"WHITE","media":"c"}})",
             pid + R"("record":{"kind":"CHANNEL","colorbyte":18,"observedInk":"PINK","media":"c"}})",
             pid + R"("record":{"kind":"NOZZLES","allChannelsFire":true,"notes":"","notes":"again"}})",
             pid + R"("assignment":[{"colorbyte":18,"role":"white"}]})",
         }) {
        const std::string command =
            body.find("assignment") != std::string::npos ? "native_setup_save" : "native_setup_record";
        EXPECT_TRUE(starts_with(web.refused(command, body), "invalid args `")) << body;
    }
    EXPECT_EQ(web.refused("native_setup_save", pid + R"("queue":"-o evil","assignment":[]})"),
              "Invalid input: \"-o evil\" is not a print queue name.");
    EXPECT_EQ(
        web.refused(
            "native_setup_record",
            pid +
                R"("record":{"kind":"REGISTRATION","aligned":true,"whiteOffsetXMm":20.01,"whiteOffsetYMm":0,"notes":""}})"),
        "Invalid input: A white offset must be within ±20 mm.");
    const json::Value after = web.ok("native_setup_get", R"({"profileId":"zuzur-a3-l1800"})");
    EXPECT_EQ(after["setup"], channel["setup"]) << "refusals change nothing";
}

}  // namespace
}  // namespace quorvex::testing::native_setup_tests
