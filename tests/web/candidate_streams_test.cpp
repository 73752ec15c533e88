// The protocol lab through the real quorvex-web on a real shop database: candidate streams and
// the channel identity probe are written to the owner's file, byte for byte as the reference
// encoder's golden streams, logged, and never sent.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/json.h"
#include "db/connection.h"
#include "db/job_writes.h"
#include "db/rip_context.h"
#include "db/rip_rows.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"
#include "web/ripped_shop.h"

namespace quorvex::testing::candidate_streams_tests {
namespace {
namespace fs = std::filesystem;

// Turns text into a JSON string with its surrounding quotes, escaping what needs it, so that a
// path can be pasted into a request body.
std::string quoted(const std::string& text) {
    return json::write(json::Value(text));
}

// Binary mode keeps each byte as stored, which the hash and golden comparisons need. A file that
// cannot be opened reads as an empty string.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads a reference stream from the escp2 fixtures for comparison with what the server wrote.
std::string golden(const std::string& name) {
    return bytes_of(fixture_path("escp2/" + name));
}

// Wraps a kind and a path into a request body. The kind is pasted in as raw JSON, so it must be a
// complete object such as {"kind":"HEAD_CLEAN"}; only the path is quoted here.
std::string build(const std::string& kind, const fs::path& target) {
    return R"({"kind":)" + kind + R"(,"targetPath":)" + quoted(target.string()) + "}";
}

// The transport-log entries written since `before` entries.
json::Value log_since(const WebProcess& web, std::size_t before) {
    // Relies on the log listing its oldest entry first: with 3 entries before and 5 now, it
    // returns those at indexes 3 and 4.
    json::Value all = web.ok("list_transport_log", "{}");
    json::Value out = json::Value::array();
    for (std::size_t i = before; i < all.size(); ++i) out.push_back(all[i]);
    return out;
}

// Call this before the action under test; the result is the starting index for log_since.
std::size_t log_size(const WebProcess& web) {
    return web.ok("list_transport_log", "{}").size();
}

// Builds the same stream twice, once to a new file and once over a longer one, and expects
// identical bytes, hashes that match the file, and one log entry for each build.
TEST(CandidateStreamsWeb, MaintenanceStreamsAreWrittenHashedAndLogged) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    fs::create_directories(data / "out");
    const fs::path first = data / "out" / "clean-1.prn";
    const fs::path second = data / "out" / "clean-2.prn";
    // The temporary stream closes at the end of the statement, so all 1000 bytes are on disk
    // before the server is asked to build. Had the build overwritten only the start, the file
    // would still be 1000 bytes long and not 80.
    std::ofstream(second, std::ios::binary) << std::string(1000, 'x');  // replaced whole

    const std::size_t before = log_size(web);
    const json::Value a = web.ok("build_candidate_stream", build(R"({"kind":"HEAD_CLEAN"})", first));
    // The unknown field "extra" must be ignored: the request succeeds and gives the same bytes as
    // the one without it.
    const json::Value b =
        web.ok("build_candidate_stream", build(R"({"kind":"HEAD_CLEAN","extra":1})", second));
    EXPECT_EQ(a["path"], first.string());
    EXPECT_EQ(a["byteCount"], 80);
    EXPECT_EQ(a["commandClass"], "MAINTENANCE");
    EXPECT_EQ(a["warnings"].size(), 2u);
    EXPECT_EQ(a["sha256"], b["sha256"]);
    // Hashes the file as read back from disk, so the reported digest is tied to what was really
    // stored.
    EXPECT_EQ(a["sha256"], sha256_hex(bytes_of(first)));
    EXPECT_EQ(bytes_of(first), bytes_of(second));
    EXPECT_EQ(bytes_of(first).size(), 80u);
    // Counted before the nozzle check below adds a third file to this folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "out"), fs::directory_iterator()), 2)
        << "no temporary file is left beside the targets";

    const json::Value entries = log_since(web, before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["operation"], "candidate_stream_build HEAD_CLEAN -> " + first.string());
    EXPECT_EQ(entries[0]["interface"], "FILE");
    EXPECT_EQ(entries[0]["direction"], "NONE");
    // Length stays 0 and the direction NONE because no bytes went to a printer. The 80 bytes
    // written to disk appear only in the result text.
    EXPECT_EQ(entries[0]["length"], 0);
    EXPECT_EQ(entries[0]["commandClass"], "MAINTENANCE");
    EXPECT_EQ(entries[0]["result"], "BUILT_NOT_SENT: 80 bytes written to disk, sha256 " +
                                        a["sha256"].get<std::string>() + "; nothing was sent to any printer");

    const json::Value nozzle =
        web.ok("build_candidate_stream", build(R"({"kind":"NOZZLE_CHECK"})", data / "out" / "nozzle.prn"));
    EXPECT_EQ(nozzle["byteCount"], 139);
    EXPECT_EQ(nozzle["commandClass"], "MAINTENANCE");
    // An ASSERT, since the next check reads the warning at index 2.
    ASSERT_EQ(nozzle["warnings"].size(), 4u);
    // The form-feed finding says where it comes from in words, not as a file the program lacks.
    const std::string form_feed = nozzle["warnings"][2].get<std::string>();
    EXPECT_NE(form_feed.find("(the analysis of the Epson ESC/P-R reference driver leaves what the end of a "
                             "page does on a flatbed unsettled)"),
              std::string::npos)
        << form_feed;
    EXPECT_EQ(form_feed.find(".md"), std::string::npos) << form_feed;
}

// Takes a build through three kinds of refusal: a folder that does not exist, a relative path, and
// arguments that cannot be read. None may leave a file, and the first two must each log one entry.
TEST(CandidateStreamsWeb, FailedBuildsWriteNothingAndSaySo) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const fs::path missing = data / "no-such-folder" / "clean.prn";
    std::size_t before = log_size(web);
    EXPECT_EQ(web.refused("build_candidate_stream", build(R"({"kind":"HEAD_CLEAN"})", missing)),
              "I/O error: No such file or directory (os error 2)");
    // The missing folder must not be created as a side effect of the attempt.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    json::Value entries = log_since(web, before);
    ASSERT_EQ(entries.size(), 1u);
    // A failed build is logged as READ_ONLY, not as MAINTENANCE like the successful head clean,
    // because it produced no stream.
    EXPECT_EQ(entries[0]["commandClass"], "READ_ONLY");
    EXPECT_EQ(entries[0]["interface"], "FILE");
    EXPECT_EQ(entries[0]["result"],
              "ERROR (nothing written, nothing sent): I/O error: No such file or directory (os error 2)");

    // A relative path would land wherever the process runs: refused before anything is built.
    before = log_size(web);
    EXPECT_EQ(web.refused("build_candidate_stream",
                          R"({"kind":{"kind":"NOZZLE_CHECK"},"targetPath":"relative-candidate.prn"})"),
              "Invalid input: \"relative-candidate.prn\" is not an absolute path, so nothing was written.");
    EXPECT_FALSE(fs::exists("relative-candidate.prn"));
    entries = log_since(web, before);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["operation"], "candidate_stream_build NOZZLE_CHECK -> relative-candidate.prn");
    EXPECT_EQ(entries[0]["result"],
              "ERROR (nothing written, nothing sent): Invalid input: \"relative-candidate.prn\" is not an "
              "absolute path, so nothing was written.");

    // The argument reader refuses malformed kinds before any work. The target is in the test's own
    // folder, so nothing else on the machine decides the last check.
    const std::string at = R"(,"targetPath":)" + quoted((data / "refused.prn").string()) + "}";
    struct Case {
        std::string body;
        std::string text;
    };
    const std::string prefix = "invalid args `kind` for command `build_candidate_stream`: ";
    // Each body has one fault: a missing tag, an unknown kind, a missing field that the kind
    // needs, a channel in lower case, or a kind given as a plain string where an object is
    // expected. For the last one only the common prefix is fixed.
    const Case cases[] = {
        {R"({"kind":{})" + at, prefix + "missing field `kind`"},
        {R"({"kind":{"kind":"HEAD_WASH"})" + at,
         prefix + "unknown variant `HEAD_WASH`, expected one of `HEAD_CLEAN`, `NOZZLE_CHECK`, "
                  "`CHANNEL_TEST_PATTERN`, `RIPPED_JOB`"},
        {R"({"kind":{"kind":"CHANNEL_TEST_PATTERN"})" + at, prefix + "missing field `channel`"},
        {R"({"kind":{"kind":"RIPPED_JOB"})" + at, prefix + "missing field `jobId`"},
        {R"({"kind":{"kind":"CHANNEL_TEST_PATTERN","channel":"cyan"})" + at,
         prefix + "unknown variant `cyan`, expected one of `BLACK`, `CYAN`, `MAGENTA`, `YELLOW`, "
                  "`LIGHT_CYAN`, `LIGHT_MAGENTA`"},
        {R"({"kind":"HEAD_CLEAN")" + at, prefix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = web.refused("build_candidate_stream", c.body);
        // Compares only the beginning, so the reader may add details such as a position after the
        // expected text.
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
    }
    // One check after the loop is enough, as all the bodies name the same target.
    EXPECT_FALSE(fs::exists(data / "refused.prn"));
}

// The lab offers its files in the user's Documents folder: the build refuses a bare file name.
TEST(CandidateStreamsWeb, TheDocumentsFolderIsOfferedMadeWhenMissingAndRefusedWhenAFileIsInTheWay) {
    TempDir data;
    // HOME points into the test's folder, so the real user's Documents folder is neither read nor
    // changed.
    const fs::path home = data / "home";
    fs::create_directory(home);
    {
        WebProcess web(QUORVEX_WEB_BIN, data.path(), {{"HOME", home.string()}});
        ASSERT_TRUE(web.started());
        const json::Value folder = web.ok("documents_folder", "{}");
        EXPECT_EQ(folder, (home / "Documents").string());
        EXPECT_TRUE(fs::is_directory(home / "Documents")) << "made for the file the prompt offers";
        const fs::path target = home / "Documents" / "head-clean.prn";
        web.ok("build_candidate_stream", build(R"({"kind":"HEAD_CLEAN"})", target));
        EXPECT_TRUE(fs::is_regular_file(target));
        // The second call finds the folder already there, with a file in it, and must answer with
        // the same path instead of failing.
        EXPECT_EQ(web.ok("documents_folder", "{}"), folder) << "an existing folder is kept";
    }
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        std::string refusal;
    };
    const fs::path blocked = data / "blocked";
    fs::create_directory(blocked);
    // Puts a regular file where the folder should be, so that creating the folder fails with "File
    // exists".
    std::ofstream(blocked / "Documents") << "a file, not a folder";
    const Case cases[] = {
        {"a file in the way",
         {{"HOME", blocked.string()}},
         {},
         "I/O error: Could not make the Documents folder " + (blocked / "Documents").string() +
             ": File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebProcess web(QUORVEX_WEB_BIN, data.path(), c.env, c.unset, {});
        ASSERT_TRUE(web.started());
        EXPECT_EQ(web.refused("documents_folder", "{}"), c.refusal);
    }
}

// Builds the test bar for each of the six channels and compares every byte with the reference
// encoder's stream.
TEST(CandidateStreamsWeb, TheSixBarsAreTheGoldenStreams) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    for (const char* channel : {"BLACK", "CYAN", "MAGENTA", "YELLOW", "LIGHT_CYAN", "LIGHT_MAGENTA"}) {
        SCOPED_TRACE(channel);
        const fs::path target = data / (std::string(channel) + ".prn");
        const json::Value built = web.ok(
            "build_candidate_stream",
            build(std::string(R"({"kind":"CHANNEL_TEST_PATTERN","channel":")") + channel + "\"}", target));
        // Uses EXPECT_TRUE on == because EXPECT_EQ would print both binary streams when they
        // differ.
        EXPECT_TRUE(bytes_of(target) == golden(std::string("candidate-bar-") + channel + ".prn"));
        EXPECT_EQ(built["commandClass"], "MOTION");
        EXPECT_EQ(built["warnings"].size(), 5u);
        EXPECT_EQ(built["sha256"], sha256_hex(bytes_of(target)));
    }
}

// Starts without jobs, then adds six, of which two may be listed. Each of the others breaks one
// condition: composable channels, a raster no older than the job, a payload on disk, or having a
// raster at all. The unlisted jobs must also be refused when a build asks for them by id.
TEST(CandidateStreamsWeb, OnlyFreshComposableRastersAreListedAndTheDraftJobIsTheGoldenStream) {
    RippedShop shop;
    const WebProcess& web = *shop.web;
    {
        const json::Value list = web.ok("list_candidate_streams", "{}");
        // Indexes 0 and 1 are the maintenance streams and 2 to 7 the bars, in a fixed order that
        // the checks below rely on: Black at 2, Light Cyan at 4, Yellow at 7.
        ASSERT_EQ(list.size(), 8u) << "two maintenance streams and six bars when no job has a raster";
        std::vector<std::string> kinds;
        for (const auto& info : list) kinds.push_back(info["kind"].dump());
        EXPECT_EQ(kinds[0], R"({"kind":"HEAD_CLEAN"})");
        EXPECT_EQ(kinds[1], R"({"kind":"NOZZLE_CHECK"})");
        EXPECT_EQ(kinds[4], R"({"channel":"LIGHT_CYAN","kind":"CHANNEL_TEST_PATTERN"})");
        EXPECT_EQ(list[4]["label"],
                  "Channel test bar — Light Cyan slot (colorbyte 0x12) — white candidate, UNPROVEN (see "
                  "Channel map)");
        EXPECT_EQ(list[2]["label"], "Channel test bar — Black slot (colorbyte 0x00)");
        EXPECT_EQ(list[7]["kind"]["channel"], "YELLOW");
    }

    shop.add_job("job-draft", "Draft tee", shop.draft_raster());
    auto fine = shop.draft_raster();
    // This resolution keeps the job in the list but makes its build fail, and the vertical offset
    // adds a seventh warning to the draft's six.
    fine.dpi = 720;
    fine.origin_y_mm = 12.5;
    shop.add_job("job-fine", "Fine tee", fine);
    auto varnish = shop.draft_raster();
    // Varnish has no colorbyte, so this otherwise good raster cannot be composed and must not be
    // listed.
    varnish.channels.push_back(models::InkRole::Varnish);
    shop.add_job("job-varnish", "Varnished", varnish);
    // The last argument stands in for a digest that does not match the job, which makes the raster
    // count as out of date.
    shop.add_job("job-edited", "Edited", shop.draft_raster(), std::string(64, 'a'));
    auto gone = shop.draft_raster();
    // The raster is recorded but its payload was never written at this path, so the job must drop
    // out of the list.
    gone.payload_path = (shop.data / "cache" / "gone.vrax").string();
    shop.add_job("job-gone", "Gone", gone);
    shop.add_job("job-never", "Never ripped", std::nullopt);

    const json::Value list = web.ok("list_candidate_streams", "{}");
    // The eight fixed streams plus the draft and fine jobs. The whole list is printed on failure
    // to show which job was wrongly added or left out.
    ASSERT_EQ(list.size(), 10u) << list.dump();
    EXPECT_EQ(list[8]["kind"]["jobId"], "job-draft");
    EXPECT_EQ(list[8]["label"], "RIPped job \"Draft tee\" (283×142 px @ 360 dpi)");
    EXPECT_EQ(list[8]["warnings"].size(), 6u);
    EXPECT_EQ(list[9]["kind"]["jobId"], "job-fine");
    ASSERT_EQ(list[9]["warnings"].size(), 7u);
    // rfind with position 0 tries only the start of the text, so a result of 0 means that the
    // warning begins with these words.
    EXPECT_EQ(list[9]["warnings"][6].get<std::string>().rfind("THE 12.5 mm VERTICAL PLACEMENT YOU SET", 0),
              0u);
    // The list says beforehand what the build of the 720-dpi job would answer: the composer's refusal.
    EXPECT_TRUE(list[8]["buildRefusal"].is_null());
    ASSERT_TRUE(list[9]["buildRefusal"].is_string());
    // The list gives the bare reason, while the build puts "Invalid input: malformed packet: " in
    // front of it. Adding that prefix shows that both come to the same refusal.
    EXPECT_EQ("Invalid input: malformed packet: " + list[9]["buildRefusal"].get<std::string>(),
              web.refused("build_candidate_stream",
                          build(R"({"kind":"RIPPED_JOB","jobId":"job-fine"})", shop.data / "fine.prn")));
    EXPECT_TRUE(list[2]["buildRefusal"].is_null());

    const fs::path target = shop.data / "draft.prn";
    const json::Value built =
        web.ok("build_candidate_stream", build(R"({"kind":"RIPPED_JOB","jobId":"job-draft"})", target));
    // Byte equality here also fixes the channel mapping, since a swapped pair of white slots would
    // change the stream.
    EXPECT_TRUE(bytes_of(target) == golden("ripped-draft-job.prn"))
        << "WHITE and WHITE2 go out on 0x12 and 0x11";
    EXPECT_EQ(built["commandClass"], "MOTION");
    EXPECT_EQ(built["byteCount"], golden("ripped-draft-job.prn").size());

    struct Refusal {
        const char* job;
        std::string text;
    };
    // One entry for each reason a ripped job can be refused here, ending with an id that was never
    // added. job-fine is the only one of them that the list also shows.
    const Refusal refusals[] = {
        {"job-fine",
         "Invalid input: malformed packet: resolution 720sw has no capture-observed ESC ( e dot-size code."},
        {"job-varnish",
         "Invalid input: raster channel Varnish has no candidate ESC i colorbyte on models 97/122 — refusing "
         "to guess one"},
        {"job-edited",
         "Invalid input: RIP required: job \"Edited\" was modified after its last RIP — re-RIP to rebuild "
         "the raster before building a candidate stream"},
        {"job-gone", "Not found: raster payload " + gone.payload_path +
                         " is missing from the RIP cache — re-RIP the job"},
        {"job-never", "Invalid input: RIP required: job \"Never ripped\" has no raster yet"},
        {"job-none", "Not found: job 'job-none'"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.job);
        const fs::path out = shop.data / (std::string(r.job) + ".prn");
        // Read on each pass, because every refusal adds one entry of its own.
        const std::size_t before = log_size(web);
        const std::string text =
            web.refused("build_candidate_stream",
                        build(std::string(R"({"kind":"RIPPED_JOB","jobId":")") + r.job + "\"}", out));
        EXPECT_EQ(text.substr(0, r.text.size()), r.text) << text;
        EXPECT_FALSE(fs::exists(out));
        const json::Value entries = log_since(web, before);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["operation"],
                  std::string("candidate_stream_build RIPPED_JOB ") + r.job + " -> " + out.string());
        // Uses the full answer, not the expected prefix, so the log must repeat exactly what the
        // caller was told.
        EXPECT_EQ(entries[0]["result"], "ERROR (nothing written, nothing sent): " + text);
    }
}

// The probe must write the same bytes as the plain test bar of that channel and add guidance on
// recording the result. The two white candidate slots get one extra line, hence 8 instead of 7.
TEST(CandidateStreamsWeb, ChannelIdentityProbe) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    struct Case {
        const char* channel;
        int colorbyte;
        const char* hex;
        const char* firmware;
        // Number of guidance lines; 8 also marks a white candidate slot in the check below.
        std::size_t guidance;
    };
    for (const Case& c : {Case{"LIGHT_CYAN", 18, "0x12", "Light Cyan", 8},
                          Case{"LIGHT_MAGENTA", 17, "0x11", "Light Magenta", 8},
                          Case{"BLACK", 0, "0x00", "Black", 7}, Case{"MAGENTA", 1, "0x01", "Magenta", 7}}) {
        SCOPED_TRACE(c.channel);
        const fs::path target = data / "probe.prn";  // the same file each time: replaced
        const json::Value probe =
            web.ok("build_channel_identity_probe", std::string(R"({"channel":")") + c.channel +
                                                       R"(","targetPath":)" + quoted(target.string()) + "}");
        EXPECT_EQ(probe["colorbyte"], c.colorbyte);
        EXPECT_EQ(probe["colorbyteHex"], c.hex);
        EXPECT_EQ(probe["firmwareName"], c.firmware);
        // An ASSERT, because the checks that follow index into the list.
        ASSERT_EQ(probe["guidance"].size(), c.guidance);
        EXPECT_EQ(probe["guidance"][0], std::string("This file addresses ONE slot: colorbyte ") + c.hex +
                                            ", which the firmware calls " + c.firmware +
                                            ". Record the result against that same colorbyte.");
        // Compares two truth values, so it works both ways: LIGHT_CYAN with 8 lines must have this
        // sentence second, and BLACK with 7 must not.
        EXPECT_EQ(probe["guidance"][1].get<std::string>().rfind(
                      "This is one of the two WHITE CANDIDATE slots.", 0) == 0,
                  c.guidance == 8);
        EXPECT_EQ(probe["stream"]["commandClass"], "MOTION");
        EXPECT_EQ(probe["stream"]["path"], target.string());
        // As the path is reused, a match on the second and later passes shows that the previous
        // channel's stream was fully replaced.
        EXPECT_TRUE(bytes_of(target) == golden(std::string("candidate-bar-") + c.channel + ".prn"));
    }
    EXPECT_EQ(
        web.refused("build_channel_identity_probe",
                    R"({"channel":"BLACK","targetPath":)" + quoted((data / "none" / "p.prn").string()) + "}"),
        "I/O error: No such file or directory (os error 2)");
    // Raw JSON values pasted in unquoted: a number, a lower-case name and null. Each must be
    // refused while the arguments are read, with an error that names the channel field.
    for (const char* channel : {"1", R"("black")", "null"}) {
        SCOPED_TRACE(channel);
        const std::string text =
            web.refused("build_channel_identity_probe",
                        std::string(R"({"channel":)") + channel + R"(,"targetPath":"/tmp/p.prn"})");
        EXPECT_EQ(text.rfind("invalid args `channel` for command `build_channel_identity_probe`: ", 0), 0u)
            << text;
    }
}

}  // namespace
}  // namespace quorvex::testing::candidate_streams_tests
