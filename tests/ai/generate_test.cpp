// "ai_generate" through quorvex-web with the stand-in local tools (tests/tools/mflux_standin.py)
// in a temporary home folder: the refusals in their order, generations and edits with their exact
// command lines and environment, the progress on the event stream, the model download from a
// loopback hub (tests/tools/model_hub_peer.py), Stop with a grandchild holding the tool's
// standard error, every failure of the tool, and no scratch folder left after any job.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/generate.h"
#include "base/digest.h"
#include "peers.h"
#include "progress_listener.h"
#include "testing/process_end.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::ai::generate_tests {
using test::byte_array;
using test::HubPeer;
using test::ProgressListener;
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WebProcess;

// A small real PNG (1 × 1, grey).
const std::string tiny_png(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x00\0\0\0\x3a\x7e\x9b\x55\0\0\0\x0aIDATx\x9c"
    "c\x60\0\0\0\x02\0\x01H\xaf\xa4q\0\0\0\0IEND\xae"
    "B`\x82",
    67);

// The "request" argument with `extra` members after the usual ones.
std::string request(const std::string& prompt_json, int width = 512, int height = 512,
                    const std::string& extra = "", const std::string& engine = "LOCAL") {
    return R"({"request":{"engine":")" + engine + R"(","prompt":)" + prompt_json + R"(,"width":)" +
           std::to_string(width) + R"(,"height":)" + std::to_string(height) + extra + "}}";
}

class AiGenerate : public ::testing::Test {
protected:
    std::unique_ptr<WebProcess> start(std::map<std::string, std::string> env = {}) {
        // emplace leaves an existing entry alone, so a value passed in by the test wins over these
        // defaults.
        env.emplace("HOME", home_.string());
        env.emplace("MFLUX_STANDIN_DIR", control_.string());
        env.emplace("QUORVEX_WEB_TEST_HOOKS", "1");
        fs::create_directories(control_);
        auto web = std::make_unique<WebProcess>(QUORVEX_WEB_BIN, data_home_, env,
                                                std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"}, log_);
        // EXPECT, because the ASSERT macros return nothing and cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(web->started());
        return web;
    }
    // The generate tool as a copy, the edit tool as a launcher's link to a copy elsewhere.
    void install_tools(bool edit = true) {
        const fs::path standin = testing::source_dir() / "tests/tools/mflux_standin.py";
        fs::create_directories(tools_);
        // copy_file takes the permission bits along, so the copy can be run if the script in the
        // source tree can.
        fs::copy_file(standin, tools_ / "mflux-generate-flux2", fs::copy_options::overwrite_existing);
        // Stopping here leaves an installation that can make new pictures but not edit one.
        if (!edit) return;
        fs::create_directories(home_ / "venv");
        fs::copy_file(standin, home_ / "venv/mflux-generate-flux2-edit",
                      fs::copy_options::overwrite_existing);
        // create_symlink throws if the link exists, so the edit tool can be installed once per
        // test, while the copies above may be repeated.
        fs::create_symlink(home_ / "venv/mflux-generate-flux2-edit", tools_ / "mflux-generate-flux2-edit");
    }
    // A complete model in the hub cache, as a finished download leaves it.
    void install_model() { HubPeer::install_tiny_model(hub_); }
    void set_mode(const std::string& mode) {
        // Tests may set the mode before start() has made this folder. The stream is a temporary
        // and closes at the end of the next statement, so a tool started afterwards finds the
        // whole word.
        fs::create_directories(control_);
        std::ofstream(control_ / "mode") << mode;
    }
    // Reads the whole record again on each call. It grows over a test: in the modes used with it
    // here, a run adds two lines, first its arguments and environment, then what it wrote or the
    // grandchild it started.
    std::vector<json::Value> runs() const { return test::read_json_lines(control_ / "runs.jsonl"); }
    void expect_no_scratch_left() const { test::expect_no_scratch_left(data_home_); }
    std::vector<std::string> activity(const WebProcess& web) const {
        std::vector<std::string> out;
        // Kept in a variable because the loop walks a member of it; a temporary could be destroyed
        // before the loop ends.
        const auto diagnostics = web.ok("get_diagnostics", "{}");
        for (const auto& line : diagnostics["recentErrors"]) out.push_back(line.get<std::string>());
        return out;
    }
    // Compares only the end of a line, so whatever precedes the message does not matter.
    static bool logged(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.ends_with(text); });
    }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    testing::TempDir dir_;
    fs::path home_ = dir_ / "home";
    fs::path tools_ = home_ / ".local/bin";
    // Where the tool is expected to keep its model, whatever cache folders the environment names.
    fs::path hub_ = home_ / ".cache/huggingface/hub";
    fs::path data_home_ = dir_ / "data";
    fs::path control_ = dir_ / "standin";
    fs::path log_ = dir_ / "quorvex-web.log";
};

TEST(CheckAiPng, TestsTheSignatureAndTheSizeOnly) {
    // Zeros behind a valid signature are no real image, yet the result is accepted at the cap: the
    // check decodes nothing.
    std::vector<std::uint8_t> at_cap(ai_picture_max_bytes, 0);
    std::copy(tiny_png.begin(), tiny_png.begin() + 8, at_cap.begin());
    auto over = at_cap;
    over.push_back(0);
    // One byte short of the signature, so a check that compared 8 bytes without looking at the
    // length would read past the end.
    const std::vector<std::uint8_t> seven(tiny_png.begin(), tiny_png.begin() + 7);
    const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0};
    struct Case {
        // A reference, so the table does not copy the vectors at the cap; they must outlive it.
        const std::vector<std::uint8_t>& bytes;
        std::optional<std::string> refusal;
    } cases[] = {
        {at_cap, std::nullopt},
        {over, "The AI result is larger than 40 MB."},
        {seven, "The AI result is not a PNG image."},
        {gif, "The AI result is not a PNG image."},
    };
    // Prints the length to tell the cases apart, not the bytes.
    for (const auto& c : cases) EXPECT_EQ(check_ai_png("AI result", c.bytes), c.refusal) << c.bytes.size();
}

TEST(ReadAiPicture, HoldsAtMostOneByteMoreThanTheCap) {
    // A tool may write a file of any size: only enough of it to be refused is read.
    testing::TempDir dir;
    struct Case {
        std::uint64_t size;
        std::size_t read;
    } cases[] = {
        {67, 67},
        {ai_picture_max_bytes, ai_picture_max_bytes},
        {ai_picture_max_bytes + 1, ai_picture_max_bytes + 1},
        {std::uint64_t{256} << 20, ai_picture_max_bytes + 1},  // 256 MiB, sparse
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path file = dir / "result.png";
        { std::ofstream(file) << tiny_png; }
        // Lengthens the file with zeros without writing them, so the 256 MiB case takes next to no
        // disk space. The 67-byte case keeps its size, the length of tiny_png.
        fs::resize_file(file, c.size);
        const auto picture = read_ai_picture(file);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size(), c.read);
        // The one byte beyond the cap is what lets check_ai_png refuse: a read that stopped at the
        // cap would make a huge file look like one that just fits.
        if (picture->size() > ai_picture_max_bytes) {
            EXPECT_EQ(check_ai_png("AI result", *picture), "The AI result is larger than 40 MB.");
        }
    }
    EXPECT_EQ(read_ai_picture(dir / "missing.png"), std::nullopt);
    EXPECT_EQ(read_ai_picture(dir.path()), std::nullopt);  // a folder is no picture
}

TEST(LocalSeed, IsTheUuidModuloTheLargestSeedPlusOne) {
    // The UUID is taken as a 128-bit number. 7ffffffe is 2147483646, which stays as it is and
    // gives 2147483647, the largest seed; 7fffffff leaves 0 and gives 1. In the first row 2^78 +
    // 2^63 leaves 65536 + 2, so the seed is 65539.
    struct Case {
        std::string uuid;
        std::uint32_t seed;
    } cases[] = {
        {"00000000-0000-4000-8000-000000000000",
         static_cast<std::uint32_t>(
             ((static_cast<unsigned __int128>(0x4000) << 64 | static_cast<unsigned __int128>(0x8000) << 48) %
              2147483647u) +
             1)},
        {"00000000-0000-0000-0000-000000000000", 1},
        {"00000000-0000-0000-0000-00007ffffffe", 2147483647},
        {"00000000-0000-0000-0000-00007fffffff", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(local_seed_from_uuid(c.uuid), c.seed) << c.uuid;
    // Drawn at random, so only the range can be tested: never 0 and never above 2147483647.
    for (int i = 0; i < 100; ++i) {
        const auto seed = draw_local_seed();
        EXPECT_GE(seed, 1u);
        EXPECT_LE(seed, 2147483647u);
    }
}

TEST_F(AiGenerate, RefusalsComeInTheirOrderAndClaimNothing) {
    // No tools are installed yet, so a request that passes the earlier checks stops at the missing
    // tools.
    auto web = start();
    const std::string png = byte_array(tiny_png);
    // 2000 two-byte letters between four spaces: 2004 characters and 4004 bytes before trimming.
    // Counting bytes, or counting before trimming, would refuse it as too long.
    const std::string two_thousand_wide = [] {
        std::string s = "\"  ";
        for (int i = 0; i < 2000; ++i) s += "\xC3\xA9";
        return s + "  \"";
    }();
    // Also serves as the mark of success for the last two cases: reaching this text means the
    // checks on the request itself let it through.
    const std::string tools_missing = "The local AI tools (mflux) are not installed in " + tools_.string() +
                                      ". See Setup in AI Studio settings.";
    // Several bodies are wrong in two ways to fix the order. With 255 × 100 both sizes are bad and
    // the width is named; the height is named only once the width is good, as in 1536 × 1540.
    struct Case {
        std::string body;
        std::string refusal;
    } cases[] = {
        {request("\"x\"", 512, 512, "", "MIDJOURNEY"),
         "invalid args `request` for command `ai_generate`: unknown variant `MIDJOURNEY`, expected `LOCAL` "
         "or `OPENAI`"},
        {R"({"request":{"engine":"LOCAL","prompt":"x","width":512}})",
         "invalid args `request` for command `ai_generate`: missing field `height`"},
        {request("42"),
         "invalid args `request` for command `ai_generate`: invalid type: integer `42`, expected a string"},
        {request("\"x\"", 512, 512, R"(,"sourcePng":[137,256])"),
         "invalid args `request` for command `ai_generate`: invalid value: integer `256`, expected u8"},
        {R"({"request":{"engine":"LOCAL","engine":"OPENAI","prompt":"x","width":512,"height":512}})",
         "invalid args `request` for command `ai_generate`: duplicate field `engine`"},
        {request("\" \\t\\n \""), "Type what you want the AI to make first."},
        {request("\"" + std::string(2001, 'a') + "\""),
         "The idea is too long. Keep it under 2000 characters."},
        {request("\"a\\u0000b\""), "The idea contains a character that cannot be sent."},
        {request("\"x\"", 255, 100),
         "The image width must be 256 to 1536 pixels and a multiple of 16 (got 255)."},
        {request("\"x\"", 1537, 100),
         "The image width must be 256 to 1536 pixels and a multiple of 16 (got 1537)."},
        {request("\"x\"", 1000, 100),
         "The image width must be 256 to 1536 pixels and a multiple of 16 (got 1000)."},
        {request("\"x\"", 0, 100),
         "The image width must be 256 to 1536 pixels and a multiple of 16 (got 0)."},
        {request("\"x\"", 1536, 1540),
         "The image height must be 256 to 1536 pixels and a multiple of 16 (got 1540)."},
        {request("\"x\"", 512, 512, R"(,"sourcePng":[137,80,78,71,13,10,26])"),
         "The picture to edit is not a PNG image."},
        {request("\"x\"", 512, 512, R"(,"sourcePng":)" + png + R"(,"maskPng":[71,73,70])"),
         "The edit mask is not a PNG image."},
        {request("\"x\"", 512, 512, R"(,"cloudConsent":false)", "OPENAI"),
         "Confirm the cost and privacy notice before sending to OpenAI."},
        // The limit applies to the trimmed text, in characters: 2000 two-byte ones pass.
        {request(two_thousand_wide), tools_missing},
        {request("\"x\"", 256, 1536, R"(,"allowModelDownload":true)"), tools_missing},
    };
    for (const auto& c : cases) {
        // Cut short because some bodies run to thousands of characters.
        SCOPED_TRACE(c.body.substr(0, 120));
        EXPECT_EQ(web->refused("ai_generate", c.body), c.refusal);
        expect_no_scratch_left();
    }
    const auto lines = activity(*web);
    EXPECT_TRUE(logged(lines, "AI Studio: Type what you want the AI to make first."));
    EXPECT_TRUE(logged(lines, "AI Studio: The edit mask is not a PNG image."));
    // The process log has them as well.
    const std::string process_log = testing::read_file(log_);
    EXPECT_NE(process_log.find("AI Studio: Type what you want the AI to make first."), std::string::npos);
    EXPECT_NE(process_log.find("AI Studio: The edit mask is not a PNG image."), std::string::npos);
    // The argument check refuses before the worker: nothing of it is logged.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("invalid args") != std::string::npos;
    }));

    // The generate tool alone: an edit still lacks its tool; a new picture lacks the model.
    install_tools(false);
    // With the generate tool present the text is the same as with none, so an edit looks for its
    // own tool. The model is missing too, but the tool is reported first.
    EXPECT_EQ(web->refused("ai_generate", request("\"x\"", 512, 512, R"(,"sourcePng":)" + png)),
              tools_missing);
    const std::string model_missing =
        "The local model is not downloaded yet (about 15 GB). Use the download button in AI Studio settings "
        "first.";
    EXPECT_EQ(web->refused("ai_generate", request("\"x\"")), model_missing);
    // A refused request must not have started the tool even once.
    EXPECT_TRUE(runs().empty());
    expect_no_scratch_left();
}

TEST_F(AiGenerate, MakesAndEditsPicturesWithTheExactCommandLine) {
    install_tools();
    install_model();
    set_mode("gate");
    // A cache moved elsewhere by the environment must not mislead the tool.
    auto web = start({{"HF_HOME", (dir_ / "elsewhere").string()},
                      {"HF_HUB_CACHE", (dir_ / "elsewhere/hub").string()},
                      {"XDG_CACHE_HOME", (dir_ / "elsewhere").string()}});
    ProgressListener progress(*web);

    // The call returns only when the picture is done, so it runs on its own thread while this one
    // watches the progress and opens the gate.
    auto generation = std::async(std::launch::async, [&] {
        return web->ipc("ai_generate", request("\"  -x  \"", 1024, 768, R"(,"maskPng":null)"));
    });
    // Payloads are JSON text, hence the inner quotes. Seeing this before the release file exists
    // shows that progress arrives while the tool still runs, not in one piece at the end.
    ASSERT_TRUE(progress.wait_for("\"waiting\""));
    std::ofstream(control_ / "release") << "";
    const auto reply = generation.get();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/octet-stream");
    auto log = runs();
    ASSERT_EQ(log.size(), 2u);
    // Refers into log, so it must not be used after log is assigned again for the edit below.
    const auto& run = log[0];
    EXPECT_EQ(sha256_hex(reply.body), log[1]["wrote"].get<std::string>());
    // A PNG has 8 signature bytes, 4 of length and 4 of chunk type before the width and height,
    // big-endian: 0x0400 is 1024 and 0x0300 is 768.
    EXPECT_EQ(reply.body.substr(16, 8), std::string("\0\0\x04\x00\0\0\x03\x00", 8));  // 1024 × 768
    std::vector<std::string> args;
    for (const auto& a : run["args"]) args.push_back(a.get<std::string>());
    // Must hold before the fixed positions 12 and 15 are read below.
    ASSERT_EQ(args.size(), 16u);
    // Drawn anew for each job, so it is taken from the command line, tested for its range and put
    // back into the expected list.
    const std::string seed = args[12];
    EXPECT_GE(std::stoll(seed), 1);
    EXPECT_LE(std::stoll(seed), 2147483647);
    const fs::path output = args[15];
    EXPECT_EQ(output.filename(), "result.png");
    // The picture is written to a folder of the job's own inside ai-work, which
    // expect_no_scratch_left later finds gone.
    EXPECT_EQ(output.parent_path().parent_path(), data_home_ / "com.quorvex.redozuvizera" / "ai-work");
    // The prompt is trimmed and joined with "=": as a separate argument, "-x" could be taken for
    // an option.
    EXPECT_EQ(args, (std::vector<std::string>{"--model", "flux2-klein-4b", "-q", "4", "--prompt=-x",
                                              "--steps", "4", "--width", "1024", "--height", "768", "--seed",
                                              seed, "--no-exif", "--output", output.string()}));
    EXPECT_EQ(run["tool"].get<std::string>(), "mflux-generate-flux2");
    // This request did not allow a download, so the tool is told to stay offline; the download
    // test expects the variable to be unset.
    EXPECT_EQ(run["HF_HUB_OFFLINE"].get<std::string>(), "1");
    EXPECT_EQ(run["HF_HUB_CACHE"].get<std::string>(), hub_.string());
    const auto lines = progress.payloads();
    // At least two, since more lines may follow; only the first two are fixed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\"Loading the model…\"");
    EXPECT_EQ(lines[1], "\"waiting\"");
    expect_no_scratch_left();

    // An edit: the picture staged byte for byte, the mask not used, a key of no meaning ignored.
    set_mode("ok");
    const auto edit =
        web->ipc("ai_generate", request("\"a red fox\"", 256, 256,
                                        R"(,"sourcePng":)" + byte_array(tiny_png) + R"(,"maskPng":)" +
                                            byte_array(tiny_png) + R"(,"seed":7,"negativePrompt":"x")"));
    ASSERT_EQ(edit.status, 200) << edit.body;
    log = runs();
    // The record still holds the generation's two lines, so the edit's are at 2 and 3.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(sha256_hex(edit.body), log[3]["wrote"].get<std::string>());
    EXPECT_EQ(log[2]["tool"].get<std::string>(), "mflux-generate-flux2-edit");
    // The tool's own record is the only witness here: the staged file is gone by the time the
    // reply arrives.
    EXPECT_EQ(log[2]["source_sha256"].get<std::string>(), sha256_hex(tiny_png));
    args.clear();
    for (const auto& a : log[2]["args"]) args.push_back(a.get<std::string>());
    // Two more than for a generation, --image-paths and its path, which moves the output path from
    // 15 to 17.
    ASSERT_EQ(args.size(), 18u);
    EXPECT_EQ(fs::path(args[5]).filename(), "source.png");
    EXPECT_EQ(fs::path(args[5]).parent_path(), fs::path(args[17]).parent_path());
    EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 7)),
              (std::vector<std::string>{"--model", "flux2-klein-4b", "-q", "4", "--image-paths", args[5],
                                        "--prompt=a red fox"}));
    // A mask was sent and passed the PNG check, but the tool gets no option for it.
    EXPECT_EQ(std::find(args.begin(), args.end(), "--mask"), args.end());
    expect_no_scratch_left();
    EXPECT_FALSE(logged(activity(*web), "AI Studio:"));
}

TEST_F(AiGenerate, DownloadsTheModelWhenAllowed) {
    install_tools();
    HubPeer hub(dir_ / "hub");
    // The tool fetches the model from the loopback hub. HF_HOME points elsewhere to show that the
    // download still lands in the home folder's cache.
    auto web = start({{"HF_ENDPOINT", hub.endpoint()}, {"HF_HOME", (dir_ / "elsewhere").string()}});
    EXPECT_FALSE(web->ok("ai_status", "{}")["local"]["modelDownloaded"].get<bool>());
    ProgressListener progress(*web);
    const auto reply =
        web->ipc("ai_generate", request("\"a fox\"", 512, 512, R"(,"allowModelDownload":true)"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto log = runs();
    ASSERT_FALSE(log.empty());
    // Null stands for a variable that was not set; offline mode would forbid the download that was
    // just allowed.
    EXPECT_TRUE(log[0]["HF_HUB_OFFLINE"].is_null());
    EXPECT_EQ(log[0]["HF_HUB_CACHE"].get<std::string>(), hub_.string());
    const auto lines = progress.payloads();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "\"Downloading the model (about 15 GB)…\"");
    // The same process answered false before the job, so the status looks at the cache anew and
    // needs no restart.
    EXPECT_TRUE(web->ok("ai_status", "{}")["local"]["modelDownloaded"].get<bool>());
    // Not even an empty folder may appear where HF_HOME pointed.
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
    expect_no_scratch_left();
}

TEST_F(AiGenerate, StopEndsTheToolAndItsGrandchildAndFreesTheSlot) {
    install_tools();
    install_model();
    set_mode("hold");
    auto web = start();
    ProgressListener progress(*web);
    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "false");

    auto held = std::async(std::launch::async, [&] { return web->ipc("ai_generate", request("\"a fox\"")); });
    // Waits until the tool is really running; a request or Stop sent earlier could come before the
    // job has begun.
    ASSERT_TRUE(progress.wait_for("\"holding\""));
    // A second job while one runs: refused, the first left alone.
    EXPECT_EQ(web->refused("ai_generate", request("\"another\"")),
              "An AI image is already being made. Wait for it or press Stop.");
    const auto log = runs();
    // Still the two lines of the first run, so the refused request started no tool.
    ASSERT_EQ(log.size(), 2u);
    const pid_t tool = static_cast<pid_t>(log[0]["pid"].get<std::int64_t>());
    const pid_t grandchild = static_cast<pid_t>(log[1]["grandchild"].get<std::int64_t>());
    // A process group's id is the pid of its leader. With the tool leading its own group, one
    // signal to the group can reach its children without touching quorvex-web.
    EXPECT_EQ(log[0]["pgid"].get<std::int64_t>(), tool);  // a process group of its own

    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "true");
    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "true");
    // Joins the held request. ipc gives the raw body, so the refusal keeps its JSON quotes here,
    // while refused() gives the bare text.
    const auto reply = held.get();
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "\"Stopped. Nothing was made.\"");
    // The reply may arrive before the processes are gone, so each gets up to 5 seconds. The
    // grandchild has its own check because ending the tool alone would not end it.
    EXPECT_TRUE(testing::ends_within(tool, 5s));
    EXPECT_TRUE(testing::ends_within(grandchild, 5s));
    expect_no_scratch_left();
    EXPECT_TRUE(logged(activity(*web), "AI Studio: Stopped. Nothing was made."));

    // The slot is free again.
    set_mode("ok");
    EXPECT_EQ(web->ipc("ai_generate", request("\"a fox\"")).status, 200);
    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "false");
}

TEST_F(AiGenerate, EachFailureOfTheToolHasItsTextAndLeavesNothing) {
    install_tools();
    install_model();
    // One process serves all the cases, so each failure must also free the slot; otherwise the
    // next case would be told that an image is already being made.
    auto web = start();
    struct Case {
        std::string mode;
        std::string text;
    } cases[] = {
        {"fail-line", "The local AI stopped with an error: RuntimeError: out of memory"},
        {"fail-silent", "The local AI stopped with an error: no details"},
        {"killed", "The local AI stopped with an error: working"},
        {"flood", "The local AI stopped with an error: the last word"},
        {"no-picture", "The local AI finished but made no picture."},
        {"not-png", "The AI result is not a PNG image."},
        {"oversize", "The AI result is larger than 40 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        set_mode(c.mode);
        EXPECT_EQ(web->refused("ai_generate", request("\"a fox\"")), c.text);
        // No two cases share a text, so a line left by an earlier case cannot satisfy this.
        EXPECT_TRUE(logged(activity(*web), "AI Studio: " + c.text));
        expect_no_scratch_left();
    }
    // A tool that is not a program at all.
    fs::remove(tools_ / "mflux-generate-flux2");
    std::ofstream(tools_ / "mflux-generate-flux2") << "not a program";
    EXPECT_EQ(web->refused("ai_generate", request("\"a fox\"")),
              "The AI tool could not start: Permission denied");
    expect_no_scratch_left();
}

}  // namespace
}  // namespace quorvex::ai::generate_tests
