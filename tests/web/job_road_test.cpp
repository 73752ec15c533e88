// A job's whole road through the real quorvex-web: created from a library picture, RIPped,
// printed on the simulated flatbed until the status poll completes it, recorded in the print
// history and queued again as a reprint.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "image/composite.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::job_road_tests {
namespace {
namespace fs = std::filesystem;

// Drives one job through the server's commands, from an image file on disk to a finished print and
// its reprint, with each step using ids returned by earlier ones. This helper carries most of the
// calls: it expects status 200 and valid JSON, and hands back the parsed value. Refusals are
// checked through web.ipc directly, as their status or body is what matters. The order is fixed:
// import, create, RIP, connect the printer, print, then poll until the job leaves PRINTING.
json::Value reply(const WebProcess& web, const std::string& command, const std::string& body) {
    auto r = web.ipc(command, body);
    EXPECT_EQ(r.status, 200) << command << ": " << r.body;
    auto v = json::parse(r.body);
    EXPECT_TRUE(v) << r.body;
    // A failed expectation does not stop the test, so a null value is returned instead of reading
    // an empty parse result.
    return v ? *v : json::Value();
}

TEST(JobRoadWeb, CreateRipPrintCompleteRecordAndReprint) {
    TempDir data;
    // 60 x 40 pixels of four bytes make 9600 bytes, all 180, so the alpha channel is partly
    // transparent too.
    image::RgbaRaster art{60, 40, std::vector<std::uint8_t>(60 * 40 * 4, 180)};
    auto png = image::encode_rgba_png(art);
    ASSERT_TRUE(png);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before the server imports it.
    std::ofstream(data / "tee.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), png->size());
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());

    const std::string artwork_id =
        reply(web, "import_artwork", R"({"path":")" + (data / "tee.png").string() + R"("})")["id"];
    // The payload object is left open on purpose: its closing brace is missing, so each call below
    // can add its own quantity or none before closing it.
    const std::string payload =
        R"({"name":"Tee","artworkId":")" + artwork_id +
        R"(","platenId":"platen-a4","printerProfileId":"zuzur-a3-l1800",)"
        R"("placement":{"xMm":20,"yMm":30,"widthMm":60,"heightMm":40,"rotationDeg":0,"mirrored":false},)"
        R"("settings":{"mode":"DTG","quality":"DRAFT","underbase":{"enabled":false,"density":100,"maxWhite":100,)"
        R"("minWhite":0,"chokeMm":0,"spreadMm":0,"gamma":1,"threshold":10,"highlightWhite":false,)"
        R"("blackKnockout":false,"transparencyCompensation":0},"inkDensity":100})";

    // The two braces close the payload and then the body, leaving quantity out. That is an
    // argument error, while the zero below is readable but breaks a rule about its value.
    auto no_quantity = web.ipc("create_job", R"({"payload":)" + payload + "}}");
    EXPECT_EQ(no_quantity.status, 400);
    EXPECT_EQ(no_quantity.body,
              R"("invalid args `payload` for command `create_job`: missing field `quantity`")");
    auto no_copies = web.ipc("create_job", R"({"payload":)" + payload + R"(,"quantity":0}})");
    EXPECT_EQ(no_copies.body, R"("Invalid input: Quantity must be at least 1")");

    auto job = reply(web, "create_job", R"({"payload":)" + payload + R"(,"quantity":1}})");
    const std::string job_id = job["id"];
    EXPECT_EQ(job["status"], "PREPARING");
    // Exactly one job exists, so neither refused call left anything behind.
    EXPECT_EQ(reply(web, "list_jobs", "{}").size(), 1u);

    auto printed_too_early = web.ipc("queue_action", R"({"id":")" + job_id + R"(","action":"PRINT"})");
    // The longer delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_EQ(printed_too_early.body,
              R"x("Invalid input: Job \"Tee\" is not READY (current status: Preparing)")x");

    // The hash from the RIP is kept to show later that the history entry records the same
    // settings.
    const std::string settings_hash = reply(web, "rip_job", R"({"id":")" + job_id + R"("})")["settingsHash"];
    EXPECT_EQ(reply(web, "connect_printer", R"({"adapterId":"zuzur-simulator"})")["isSimulation"], true);
    EXPECT_EQ(reply(web, "queue_action", R"({"id":")" + job_id + R"(","action":"PRINT"})")["status"],
              "PRINTING");

    // The front end polls the status while a printer is connected; the simulated print takes
    // twenty seconds of the printer's clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string status = "PRINTING";
    // The limit is three times the expected print time, and the steady clock keeps it independent
    // of changes to the system time.
    while (status == "PRINTING" && std::chrono::steady_clock::now() < deadline) {
        // The status is polled before the jobs are listed, so a completion this call brings about
        // is seen in the same round.
        auto printer = reply(web, "get_printer_status", "{}");
        EXPECT_EQ(printer["isSimulation"], true);
        status = reply(web, "list_jobs", "{}")[0]["status"];
        if (status == "PRINTING") std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // On a timeout the status is still PRINTING and the test ends here, before the history checks.
    ASSERT_EQ(status, "COMPLETE");
    auto done = reply(web, "list_jobs", "{}")[0];
    EXPECT_EQ(done["completedQuantity"], 1);
    EXPECT_TRUE(done["errorMessage"].is_null());

    auto history = reply(web, "list_history_entries", "{}");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["job"]["id"], job_id);
    EXPECT_EQ(history[0]["job"]["status"], "COMPLETE");
    EXPECT_EQ(history[0]["settingsHash"], settings_hash);
    EXPECT_TRUE(history[0]["systemPrint"].is_null());

    const std::string history_id = history[0]["id"];
    auto reprint = reply(web, "reprint_history", R"({"historyId":")" + history_id + R"("})");
    EXPECT_EQ(reprint["job"]["name"], "Tee (reprint)");
    // A reprint is a new job that starts at PREPARING like any other, not at READY; the finished
    // job stays in the list, which makes two.
    EXPECT_EQ(reprint["job"]["status"], "PREPARING");
    EXPECT_EQ(reprint["warnings"], json::Value::array());
    EXPECT_EQ(reply(web, "list_jobs", "{}").size(), 2u);
    EXPECT_EQ(web.ipc("reprint_history", R"({"historyId":"abc"})").body,
              R"("Not found: history entry 'abc'")");

    bool print_logged = false;
    for (const auto& entry : reply(web, "list_transport_log", "{}")) {
        // The whole log is searched, since other commands came after the print. Matching the
        // result as well keeps out the early PRINT attempt, which was refused.
        if (entry["operation"] == "queue_action PRINT job=" + job_id && entry["result"] == "OK (Printing)") {
            print_logged = entry["commandClass"] == "SAFE_PRINT" && entry["interface"] == "SIMULATOR";
        }
    }
    EXPECT_TRUE(print_logged);
}

}  // namespace
}  // namespace quorvex::testing::job_road_tests
