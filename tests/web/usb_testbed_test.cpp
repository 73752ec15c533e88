// The USB adapters' success paths through the real dispatcher: quorvex-web-testbed replays recorded
// exchanges (built by hand from the protocol's documented bytes) in place of the printers.
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::usb_testbed_tests {
namespace {

// Refusals are JSON too, a bare string sent with status 400, so they go through the same parse as
// successes; the caller passes the status it expects.
json::Value call(const WebProcess& web, const std::string& name, const std::string& args, int status = 200) {
    const HttpReply r = web.ipc(name, args);
    EXPECT_EQ(r.status, status) << name << ": " << r.body;
    auto parsed = json::parse(r.body);
    EXPECT_TRUE(parsed) << r.body;
    return parsed ? *parsed : json::Value();
}

TEST(UsbTestbedWeb, BoardConnectsAndReportsLiveThenCachedStatus) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path(),
                   {{"QUORVEX_TESTBED_FIXTURE", fixture_path("usb/board_and_garment.jsonl").string()}});
    ASSERT_TRUE(web.started());

    // Connecting already runs a status session, so this reply carries a live reading. The null age
    // below marks it as live, and the numeric age in the next reply marks that one as cached.
    const auto live = call(web, "connect_printer", R"({"adapterId":"zuzur-usb"})");
    EXPECT_EQ(live["state"], "READY");
    EXPECT_TRUE(live["message"].get<std::string>().starts_with(
        "Board reports firmware state IDLE (ST2 field 0x01, raw 0x04)"));
    EXPECT_TRUE(live["cachedReadingAgeMs"].is_null());
    // Stops the test on a wrong count, because the checks below index the first slot.
    ASSERT_EQ(live["inkLevels"].size(), 6u);
    EXPECT_EQ(live["inkLevels"][0]["channel"], "BLACK");
    EXPECT_EQ(live["inkLevels"][0]["level"], 1.0);
    EXPECT_TRUE(
        live["inkLevels"][0]["source"].get<std::string>().ends_with("read LIVE from the board on this poll"));

    // Within 8 s the cached reading: the recording holds one session only, so a second would fail.
    const auto cached = call(web, "get_printer_status", "{}");
    EXPECT_EQ(cached["state"], "READY");
    EXPECT_TRUE(cached["cachedReadingAgeMs"].is_number());
    EXPECT_NE(cached["message"].get<std::string>().find("CACHED READING, "), std::string::npos);

    // A successful disconnect replies with JSON null. The helper also returns null for an
    // unreadable body, but it has then already failed the test.
    EXPECT_TRUE(call(web, "disconnect_printer", "{}").is_null());
}

TEST(UsbTestbedWeb, GarmentPrinterIdentifiesThenRollsBack) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path(),
                   {{"QUORVEX_TESTBED_FIXTURE", fixture_path("usb/board_and_garment.jsonl").string()}});
    ASSERT_TRUE(web.started());
    // The connect fails at the status reading, not at the search for the printer: the text is a
    // verification refusal, not "Not found".
    const auto refused = call(web, "connect_printer", R"({"adapterId":"brother-gt3-usb"})", 400);
    ASSERT_TRUE(refused.is_string());
    EXPECT_TRUE(refused.get<std::string>().starts_with(
        "Hardware verification required: Reading printer status is not available on this printer yet."));
    // The refused connect must leave no adapter selected, so the state is DISCONNECTED and not an
    // error or a half-open link.
    EXPECT_EQ(call(web, "get_printer_status", "{}")["state"], "DISCONNECTED");
    // The preview still answers after the rollback, with the same 168 bytes as on a server that
    // never tried to connect.
    const auto preview = call(web, "preview_status_probe", "{}");
    EXPECT_EQ(preview["totalBytes"], 168);
}

TEST(UsbTestbedWeb, AnOldTextReplyIsReportedAndNotRetriedWithinEightSeconds) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_TESTBED_BIN, data.path(),
                   {{"QUORVEX_TESTBED_FIXTURE", fixture_path("usb/board_old_text.jsonl").string()}});
    ASSERT_TRUE(web.started());
    // A session can finish without any step failing and still not be enough to connect: the reply
    // has to parse as ST2. The refusal therefore says that no step reported an error and names the
    // old format as the reason.
    const auto refused = call(web, "connect_printer", R"({"adapterId":"zuzur-usb"})", 400);
    ASSERT_TRUE(refused.is_string());
    EXPECT_TRUE(refused.get<std::string>().starts_with(
        "the read-only D4 status probe did not return a parsed @BDC ST2 reply: the session reported no "
        "failure text. Failing step: no step reported an error. The printer answered in the old @BDC ST text "
        "format"))
        << refused;
    // An unparsed status counts as a failed connect, so the adapter is not kept.
    EXPECT_EQ(call(web, "get_printer_status", "{}")["state"], "DISCONNECTED");
}

}  // namespace
}  // namespace quorvex::testing::usb_testbed_tests
