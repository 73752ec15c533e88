// Native printing end to end through the real quorvex-web, a real shop database and a private
// cupsd whose raw queue writes what it would hand the printer to a file: the calibration tests
// walk the native setup until white is unlocked, then a ripped Draft job prints pass by pass.
// Every file CUPS received is the stream file byte for byte, and each pass is the reference
// encoder's stream of the payload's planes on the slots assigned to its roles.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/json.h"
#include "db/connection.h"
#include "db/lookups.h"
#include "platform/process.h"
#include "protocol/decode.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::native_print_tests {
namespace {
namespace fs = std::filesystem;

const std::string pid = R"("profileId":"zuzur-a3-l1800")";

std::string quoted(const std::string& text) {
    return json::write(json::Value(text));
}

// The reference encoder's stream for its command line (tests/tools/escp2_reference.py).
std::string reference(const std::vector<std::string>& args) {
    platform::ProcessRequest request;
    request.program = "python3";
    request.args = {(fixture_path("").parent_path().parent_path() / "tools" / "escp2_reference.py").string()};
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.time_limit = std::chrono::seconds(120);
    auto outcome = platform::run_process(request);
    EXPECT_TRUE(outcome && outcome->success()) << (outcome ? outcome->err : outcome.error().message());
    return "";
}

std::string reference_pass(const fs::path& out, const std::string& payload, double page_width, double left,
                           double top, const std::vector<std::string>& slots) {
    std::vector<std::string> args{
        "pass",      payload, fmt::format("{}", page_width), fmt::format("{}", left), fmt::format("{}", top),
        out.string()};
    args.insert(args.end(), slots.begin(), slots.end());
    reference(args);
    return read_file(out);
}

// The colorbytes of the stream's raster commands, each once, in first-seen order.
std::vector<int> slots_in(const std::string& stream) {
    std::vector<int> out;
    const auto parts = protocol::decode_escp2_parts(
        std::span(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()));
    for (const auto& part : parts) {
        if (part.kind != protocol::PartKind::RasterHeader || !part.colorbyte) continue;
        if (std::find(out.begin(), out.end(), *part.colorbyte) == out.end()) out.push_back(*part.colorbyte);
    }
    return out;
}

struct Bench {
    CupsBench cups;
    fs::path device = cups.add_raw_file_queue("Flatbed");
    TempDir data;
    WebProcess web{QUORVEX_WEB_BIN, data.path()};
    std::size_t sends = 0;

    // Sends and checks that CUPS handed the printer exactly the stream file.
    json::Value sent(const std::string& command, const std::string& body) {
        const json::Value reply = web.ok(command, body);
        EXPECT_EQ(reply["accepted"], true) << reply.dump();
        EXPECT_TRUE(reply["spoolerJobId"].is_string()) << reply.dump();
        if (!reply["spoolerJobId"].is_string()) return reply;
        ++sends;
        EXPECT_TRUE(cups.wait_for_job(reply["spoolerJobId"].get<std::string>())) << cups.log();
        const std::string file = read_file(reply["file"].get<std::string>());
        EXPECT_TRUE(read_file(device) == file) << "CUPS hands over the stream file unchanged";
        EXPECT_EQ(reply["sha256"], sha256_hex(file));
        EXPECT_EQ(reply["bytes"], file.size());
        EXPECT_EQ(fs::path(reply["file"].get<std::string>()).parent_path(),
                  data / "com.quorvex.redozuvizera" / "native-print");
        return reply;
    }
    std::string record(const std::string& record_json) {
        return web.ok("native_setup_record", "{" + pid + R"(,"record":)" + record_json + "}")["status"]
            .dump();
    }
};

TEST(NativePrintWeb, CalibrationThenAJobPassByPass) {
    Bench b;
    WebProcess& web = b.web;
    ASSERT_TRUE(web.started());

    // Nothing is read before the confirmation, not even the job or the printer.
    EXPECT_EQ(web.refused("native_print_pass",
                          R"({"jobId":"no-such-job","profileId":"nobody","extraWhitePasses":0,)"
                          R"("onePass":false,"passIndex":0,"confirmed":false})"),
              "Invalid input: Not sent: a print needs your confirmation first.");
    EXPECT_EQ(web.refused("native_send_test",
                          R"({"profileId":"nobody","test":{"kind":"CHANNEL_BAR","colorbyte":0},)"
                          R"("confirmed":false})"),
              "Invalid input: Not sent: a print needs your confirmation first.");
    EXPECT_TRUE(web.refused("native_job_plan",
                            R"({"jobId":"j",)" + pid + R"(,"extraWhitePasses":256,"onePass":false})")
                    .starts_with("invalid args `extraWhitePasses` for command `native_job_plan`: "));
    for (const std::string& test :
         {std::string(R"({"colorbyte":0})"), std::string(R"({"kind":"INK_BAR","colorbyte":0})"),
          std::string(R"({"kind":"MEDIA_BAR","colorbyte":0})"),
          std::string(R"({"kind":"CHANNEL_BAR","colorbyte":256})"),
          std::string(R"({"kind":"CHANNEL_BAR","colorbyte":0,"colorbyte":1})")}) {
        SCOPED_TRACE(test);
        EXPECT_TRUE(
            web.refused("native_send_test", "{" + pid + R"(,"test":)" + test + R"(,"confirmed":true})")
                .starts_with("invalid args `test` for command `native_send_test`: "));
    }
    EXPECT_FALSE(fs::exists(b.data / "com.quorvex.redozuvizera" / "native-print"));

    auto test = [&](const std::string& t) { return "{" + pid + R"(,"test":)" + t + R"(,"confirmed":true})"; };
    const std::string assignment =
        R"([{"colorbyte":0,"role":"BLACK"},{"colorbyte":2,"role":"CYAN"},{"colorbyte":18,"role":"WHITE"},)"
        R"({"colorbyte":1,"role":"MAGENTA"},{"colorbyte":17,"role":"WHITE2"},{"colorbyte":4,"role":"YELLOW"}])";
    auto save = [&](const std::string& engine, const std::string& queue) {
        web.ok("native_setup_save", "{" + pid + R"(,"engineId":)" + engine + R"(,"queue":)" + queue +
                                        R"(,"assignment":)" + assignment + "}");
    };

    // The gates, in the order of the setup's steps.
    save(R"("epson-l805")", R"("Flatbed")");
    EXPECT_EQ(
        web.refused("native_send_test", test(R"({"kind":"MEDIA_BAR","colorbyte":0,"initialFeedMm":10})")),
        "Hardware verification required: There is no documented print data for this engine, so nothing can "
        "be composed for it.");
    save(R"("epson-l1800")", "null");
    EXPECT_EQ(
        web.refused("native_send_test", test(R"({"kind":"MEDIA_BAR","colorbyte":0,"initialFeedMm":10})")),
        "Hardware verification required: Choose the CUPS print queue this machine is connected through.");
    save(R"("epson-l1800")", R"("Flatbed")");
    EXPECT_EQ(
        web.refused("native_send_test", test(R"({"kind":"MEDIA_BAR","colorbyte":0,"initialFeedMm":10})")),
        "Hardware verification required: Run a nozzle check and record that every channel fires.");
    b.record(R"({"kind":"NOZZLES","allChannelsFire":true,"notes":""})");
    EXPECT_EQ(web.refused("native_send_test", test(R"({"kind":"CHANNEL_BAR","colorbyte":18})")),
              "Hardware verification required: Print one test bar composed by Quorvex and record whether it "
              "marks the media.");
    EXPECT_EQ(
        web.refused("native_send_test", test(R"({"kind":"MEDIA_BAR","colorbyte":0,"initialFeedMm":61})")),
        "Invalid input: The starting bed feed must be between 0 and 60 mm.");

    const json::Value bar =
        b.sent("native_send_test", test(R"({"kind":"MEDIA_BAR","colorbyte":2,"initialFeedMm":10})"));
    EXPECT_TRUE(bar["file"].get<std::string>().ends_with("-media-test-0x02-feed-10-0mm.prn")) << bar.dump();
    b.record(R"({"kind":"MEDIA_TEST","initialFeedMm":10,"marked":false,"landedNote":"nothing"})");
    EXPECT_EQ(web.refused("native_send_test", test(R"({"kind":"CHANNEL_BAR","colorbyte":18})")),
              "Hardware verification required: The last test bar (10.0 mm starting feed) did not mark the "
              "media. Try another starting feed.");
    b.record(R"({"kind":"MEDIA_TEST","initialFeedMm":12.5,"marked":true,"landedNote":"top","streamSha256":)" +
             quoted(bar["sha256"].get<std::string>()) + "}");

    EXPECT_EQ(web.refused("native_send_test", test(R"({"kind":"REGISTRATION","pass":0,"colourColorbyte":0,)"
                                                   R"("whiteOffsetXMm":0,"whiteOffsetYMm":0})")),
              "Hardware verification required: Print slot 0x12 and slot 0x11 alone on dark media and record "
              "what comes out. A slot only carries white once it has been SEEN to.");
    for (int colorbyte : {18, 17}) {
        const json::Value sent = b.sent(
            "native_send_test", test(fmt::format(R"({{"kind":"CHANNEL_BAR","colorbyte":{}}})", colorbyte)));
        EXPECT_TRUE(
            sent["file"].get<std::string>().ends_with(fmt::format("-channel-bar-0x{:02x}.prn", colorbyte)));
        // At the recorded feed, whatever feed the media bar was sent with.
        const fs::path expected = b.data / "bar.prn";
        reference({"bar", "12.5", std::to_string(colorbyte), expected.string()});
        EXPECT_TRUE(read_file(sent["file"].get<std::string>()) == read_file(expected));
        b.record(fmt::format(
            R"({{"kind":"CHANNEL","colorbyte":{},"observedInk":"WHITE","media":"black card"}})", colorbyte));
    }
    for (int pass : {0, 1}) {
        EXPECT_EQ(web.refused("native_send_test",
                              test(fmt::format(R"({{"kind":"REGISTRATION","pass":{},"colourColorbyte":18,)"
                                               R"("whiteOffsetXMm":0,"whiteOffsetYMm":0}})",
                                               pass))),
                  "Invalid input: Pick a colour slot for the colour pass.");
    }
    const json::Value colour =
        b.sent("native_send_test", test(R"({"kind":"REGISTRATION","pass":0,"colourColorbyte":0,)"
                                        R"("whiteOffsetXMm":3,"whiteOffsetYMm":3})"));
    EXPECT_TRUE(colour["file"].get<std::string>().ends_with("-registration-pass-colour.prn"));
    const json::Value white =
        b.sent("native_send_test", test(R"({"kind":"REGISTRATION","pass":2,"colourColorbyte":0,)"
                                        R"("whiteOffsetXMm":1.5,"whiteOffsetYMm":-0.5})"));
    EXPECT_TRUE(white["file"].get<std::string>().ends_with("-registration-pass-white.prn"));
    const std::string status = b.record(
        R"({"kind":"REGISTRATION","aligned":true,"whiteOffsetXMm":1.5,"whiteOffsetYMm":-0.5,"notes":""})");
    EXPECT_NE(status.find(R"("whiteUnlocked":true)"), std::string::npos) << status;

    // A Draft job with a white underbase, imported, created and ripped.
    const std::string artwork_id = web.ok(
        "import_artwork", R"({"path":)" + quoted(fixture_path("pictures/owl.jpg").string()) + "}")["id"];
    const std::string payload =
        R"({"name":"Tee #1","artworkId":")" + artwork_id +
        R"(","platenId":"platen-a4","printerProfileId":"zuzur-a3-l1800",)"
        R"("placement":{"xMm":12.5,"yMm":0,"widthMm":40,"heightMm":30,"rotationDeg":0,"mirrored":false},)"
        R"("settings":{"mode":"DTG","quality":"DRAFT","underbase":{"enabled":true,"density":100,"maxWhite":100,)"
        R"("minWhite":0,"chokeMm":0,"spreadMm":0,"gamma":1,"threshold":10,"highlightWhite":false,)"
        R"("blackKnockout":false,"transparencyCompensation":0},"inkDensity":100},"quantity":1})";
    const std::string job_id = web.ok("create_job", R"({"payload":)" + payload + "}")["id"];
    const std::string plan_args =
        R"({"jobId":")" + job_id + R"(",)" + pid + R"(,"extraWhitePasses":0,"onePass":false})";
    const json::Value unprepared = web.ok("native_job_plan", plan_args);
    ASSERT_GE(unprepared["reasons"].size(), 1u);
    EXPECT_EQ(unprepared["reasons"][0], "Invalid input: Prepare (RIP) \"Tee #1\" first.");
    EXPECT_EQ(web.refused("native_print_pass",
                          R"({"jobId":")" + job_id + R"(",)" + pid +
                              R"(,"extraWhitePasses":0,"onePass":false,"passIndex":0,"confirmed":true})"),
              "Hardware verification required: Invalid input: Prepare (RIP) \"Tee #1\" first.");
    web.ok("rip_job", R"({"id":")" + job_id + R"("})");

    auto conn = db::Connection::open(b.data / "com.quorvex.redozuvizera" / "quorvex.db");
    ASSERT_TRUE(conn) << conn.error().message();
    Guarded<db::Connection> database(std::move(*conn));
    auto raster = db::get_job_raster_result(database, job_id);
    ASSERT_TRUE(raster && *raster);
    const models::RipResult& rip = **raster;
    ASSERT_EQ(rip.dpi, 360);

    const json::Value plan = web.ok("native_job_plan", plan_args);
    EXPECT_EQ(plan["reasons"].size(), 0u) << plan.dump();
    EXPECT_EQ(plan["hasWhite"], true) << plan.dump();
    const std::size_t passes = plan["passes"].size();
    ASSERT_EQ(passes, 2u) << plan.dump();
    EXPECT_EQ(plan["passes"][0]["label"], "White");
    EXPECT_EQ(plan["passes"][1]["label"], "Colour");
    EXPECT_EQ(web.refused("native_print_pass",
                          R"({"jobId":")" + job_id + R"(",)" + pid +
                              R"(,"extraWhitePasses":0,"onePass":false,"passIndex":2,"confirmed":true})"),
              "Invalid input: That pass is not in this job's plan.");

    const std::map<std::string, std::string> slot_of = {{"CYAN", "0x02"},   {"MAGENTA", "0x01"},
                                                        {"YELLOW", "0x04"}, {"BLACK", "0x00"},
                                                        {"WHITE", "0x12"},  {"WHITE2", "0x11"}};
    for (std::size_t i = 0; i < passes; ++i) {
        SCOPED_TRACE(i);
        const json::Value& pass = plan["passes"][i];
        const json::Value reply =
            b.sent("native_print_pass", R"({"jobId":")" + job_id + R"(",)" + pid +
                                            R"(,"extraWhitePasses":0,"onePass":false,"passIndex":)" +
                                            std::to_string(i) + R"(,"confirmed":true})");
        std::vector<std::string> slots;
        for (const auto& role : pass["roles"]) {
            slots.push_back(role.get<std::string>() + ":" + slot_of.at(role.get<std::string>()));
        }
        const bool is_white = pass["isWhite"].get<bool>();
        const std::string expected =
            reference_pass(b.data / "reference.prn", rip.payload_path, 210,
                           5 + rip.origin_x_mm + (is_white ? 1.5 : 0), 12.5 + (is_white ? -0.5 : 0), slots);
        EXPECT_TRUE(read_file(reply["file"].get<std::string>()) == expected)
            << "the payload's planes on the assigned slots, with the white offsets on the white pass";
        std::vector<int> wanted;
        for (const auto& slot : slots)
            wanted.push_back(std::stoi(slot.substr(slot.find(':') + 1), nullptr, 16));
        std::vector<int> seen = slots_in(read_file(reply["file"].get<std::string>()));
        std::sort(wanted.begin(), wanted.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, wanted) << "each pass prints on the slots of its roles alone";
        const std::string label = pass["label"].get<std::string>();
        EXPECT_TRUE(reply["file"].get<std::string>().ends_with(
            fmt::format("-tee--1---{}--{}-of-2-.prn", label == "White" ? "white" : "colour", i + 1)))
            << reply["file"].dump();
    }

    const json::Value log = web.ok("list_transport_log", "{}");
    std::vector<std::string> operations;
    for (const auto& entry : log) {
        if (entry["interface"] == "OS_PRINT_QUEUE_RAW")
            operations.push_back(entry["operation"].get<std::string>());
    }
    ASSERT_GE(operations.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(operations.begin(), operations.begin() + 5),
        (std::vector<std::string>{
            "native_print media test 0x02 feed 10.0mm -> Flatbed", "native_print channel bar 0x12 -> Flatbed",
            "native_print channel bar 0x11 -> Flatbed", "native_print registration pass colour -> Flatbed",
            "native_print registration pass white -> Flatbed"}));
    std::size_t raw = 0;
    for (const auto& entry : log) {
        if (entry["interface"] != "OS_PRINT_QUEUE_RAW") continue;
        ++raw;
        EXPECT_EQ(entry["direction"], "OUT");
        EXPECT_EQ(entry["commandClass"], "SAFE_PRINT");
        EXPECT_TRUE(entry["result"].get<std::string>().starts_with("OK job_id=Flatbed-")) << entry.dump();
    }
    EXPECT_EQ(raw, b.sends) << "one entry per send";
}

TEST(NativePrintWeb, PrintPageHelpers) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    EXPECT_EQ(web.ok("page_render_dpi", R"({"widthMm":210,"heightMm":297})"), 720);
    EXPECT_EQ(web.ok("page_render_dpi", R"({"widthMm":1000,"heightMm":500})"), 304);
    EXPECT_TRUE(web.ok("page_render_dpi", R"({"widthMm":5000,"heightMm":10})").is_null());
    EXPECT_TRUE(web.ok("page_render_dpi", R"({"widthMm":0,"heightMm":10})").is_null());
    EXPECT_TRUE(web.refused("page_render_dpi", R"({"widthMm":"a","heightMm":10})")
                    .starts_with("invalid args `widthMm`"));
    EXPECT_EQ(web.refused("open_print_page", R"({"path":"-page.png"})"),
              "Invalid input: \"-page.png\" is not a saved print page, so nothing was opened.");
}

}  // namespace
}  // namespace quorvex::testing::native_print_tests
