// The OpenAI engine: the output size, the reply's reading and the key's redaction as tables, curl's
// command line, and "ai_generate" with the engine OPENAI through quorvex-web, the real runner and
// /usr/bin/curl against an HTTPS stand-in of the API (tests/tools/openai_peer.py), the key in a
// private Secret Service. The key must reach curl on its standard input only.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/openai.h"
#include "base/base64.h"
#include "base/digest.h"
#include "peers.h"
#include "progress_listener.h"
#include "testing/private_keyring.h"
#include "testing/process_end.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/web_process.h"

namespace quorvex::ai::openai_tests {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::all_bytes_under;
using test::byte_array;
using test::ProgressListener;
using testing::WebProcess;

// The tests search logs, files and curl's arguments for this exact text, so it has to be a string
// that nothing else would contain. connect_key also pastes it between JSON quotes as it stands, so
// it must hold no quote, backslash or control character.
const std::string key = "sk-openaitest0000000000000000keyZ";

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The pairs around 1.2 pin where the square ends: 1152x960 is a ratio of exactly 1.2 and stays
// 1024x1024, while 1168x960 is about 1.217 and becomes 1536x1024. The same step is checked upright
// with the sides swapped. Extreme ratios such as 1536x256 still map to one of the same three
// sizes.
TEST(OpenAiOutputSize, FollowsTheRatio) {
    struct Case {
        std::uint32_t width, height;
        std::string size;
    } cases[] = {
        {1152, 960, "1024x1024"}, {1168, 960, "1536x1024"},  {960, 1152, "1024x1024"},
        {960, 1168, "1024x1536"}, {1536, 256, "1536x1024"},  {256, 1536, "1024x1536"},
        {256, 256, "1024x1024"},  {1536, 1536, "1024x1024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openai_output_size(c.width, c.height), c.size) << c.width << "x" << c.height;
}

// An error counts only when its message is a string: with the number 42, or with a flat "error"
// text, the reader goes on to "data" and returns the picture. The list must be a real array, so an
// object with the key "0" gives no image. Text that is not JSON, the empty reply included, has a
// message of its own, apart from valid JSON without a picture.
TEST(ParseOpenAiReply, ReadsThePictureOrSaysWhy) {
    struct Case {
        std::string reply;
        // The good value is the decoded bytes: "iVBORw==" stands for the four bytes 89 50 4E 47.
        // Decoding is strict, so a space inside, a line break at the end, the URL-safe letters "-"
        // and "_", missing padding and a letter after the padding are refused instead of skipped.
        tl::expected<std::vector<std::uint8_t>, std::string> outcome;
    } cases[] = {
        {R"({"data":[{"b64_json":"iVBORw=="}]})", bytes_of("\x89PNG")},
        {R"({"error":{"message":"Billing hard limit reached"}})",
         tl::unexpected(std::string("OpenAI refused the request: Billing hard limit reached"))},
        {R"({"error":{"message":42},"data":[{"b64_json":"iVBORw=="}]})", bytes_of("\x89PNG")},
        {R"({"error":"flat","data":[{"b64_json":"iVBORw=="}]})", bytes_of("\x89PNG")},
        {"{}", tl::unexpected(std::string("OpenAI sent no image."))},
        {R"({"data":[]})", tl::unexpected(std::string("OpenAI sent no image."))},
        {R"({"data":[{"b64_json":7}]})", tl::unexpected(std::string("OpenAI sent no image."))},
        {R"({"data":{"0":{"b64_json":"iVBORw=="}}})", tl::unexpected(std::string("OpenAI sent no image."))},
        {"<html>502 Bad Gateway</html>",
         tl::unexpected(std::string("OpenAI sent a reply this app could not read."))},
        {"", tl::unexpected(std::string("OpenAI sent a reply this app could not read."))},
        {R"({"data":[{"b64_json":"iVBO Rw=="}]})",
         tl::unexpected(std::string("OpenAI's image could not be decoded."))},
        {R"({"data":[{"b64_json":"iVBORw==\n"}]})",
         tl::unexpected(std::string("OpenAI's image could not be decoded."))},
        {R"({"data":[{"b64_json":"-_-_"}]})",
         tl::unexpected(std::string("OpenAI's image could not be decoded."))},
        {R"({"data":[{"b64_json":"iVBORw"}]})",
         tl::unexpected(std::string("OpenAI's image could not be decoded."))},
        {R"({"data":[{"b64_json":"iVBORw=a"}]})",
         tl::unexpected(std::string("OpenAI's image could not be decoded."))},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_openai_reply(c.reply), c.outcome) << c.reply;
}

// The key is replaced wherever it stands, twice in the second case, and the text around it, such
// as the full stop after it, is kept. A message without the key, or an empty one, comes back
// unchanged.
TEST(RedactOpenAiKey, ReplacesEveryOccurrence) {
    struct Case {
        std::string message, redacted;
    } cases[] = {
        {"Incorrect API key provided: " + key + ".", "Incorrect API key provided: [your key]."},
        {key + " and " + key, "[your key] and [your key]"},
        {"Rate limit reached", "Rate limit reached"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_openai_key(c.message, key), c.redacted);
}

TEST(OpenAiCurlArgs, AreTheExactListForEachEndpoint) {
    const OpenAiEndpoint endpoint{"https://api.openai.com/v1", {}};
    // The folder name holds a quote and a backslash on purpose. In --output and --data-binary the
    // path must appear as it is, since curl takes those arguments literally after the "@"; inside
    // --form the same path is quoted, so there both characters need a backslash.
    const OpenAiFiles files(R"(/data/a"b\c/ai-work/j)");
    // The order matters as well as the content: curl honours -q, which skips the user's curlrc,
    // only as the first argument. "--config -" makes curl read further options from standard
    // input, which is how the key can reach it without being an argument. The reply path is the
    // thirteenth entry here, so it is argument 13 once the program name stands in front.
    const std::vector<std::string> common{"-q",
                                          "--silent",
                                          "--show-error",
                                          "--proto",
                                          "=https",
                                          "--max-redirs",
                                          "0",
                                          "--max-time",
                                          "300",
                                          "--config",
                                          "-",
                                          "--output",
                                          R"(/data/a"b\c/ai-work/j/reply.json)"};
    auto with = [&](std::vector<std::string> rest) {
        auto all = common;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // Without a source picture the prompt does not show in the arguments at all; it travels in
    // body.json. That matters for a prompt such as "@/etc/passwd", because curl would read a
    // leading "@" in a data argument as the name of a file to send.
    EXPECT_EQ(openai_curl_args(endpoint, files, "1024x1024", "@/etc/passwd", false, false),
              with({"--header", "Content-Type: application/json", "--data-binary",
                    R"(@/data/a"b\c/ai-work/j/body.json)", "https://api.openai.com/v1/images/generations"}));
    // The file names of the form are quoted, their `"` and `\` escaped.
    EXPECT_EQ(openai_curl_args(endpoint, files, "1536x1024", "<a fox", true, true),
              with({"--form", R"(image=@"/data/a\"b\\c/ai-work/j/source.png";type=image/png)", "--form",
                    R"(mask=@"/data/a\"b\\c/ai-work/j/mask.png";type=image/png)", "--form-string",
                    "model=gpt-image-1", "--form-string", "size=1536x1024", "--form-string", "prompt=<a fox",
                    "https://api.openai.com/v1/images/edits"}));
    // With a source but no mask only the mask part falls away, and the order of the rest stays.
    // Prompts go through --form-string, which takes its value literally; with --form a leading "<"
    // or "@" would make curl look for a file of that name.
    EXPECT_EQ(openai_curl_args(endpoint, files, "1024x1536", "x", true, false),
              with({"--form", R"(image=@"/data/a\"b\\c/ai-work/j/source.png";type=image/png)",
                    "--form-string", "model=gpt-image-1", "--form-string", "size=1024x1536", "--form-string",
                    "prompt=x", "https://api.openai.com/v1/images/edits"}));
}

// The HTTPS stand-in of the API with its self-signed certificate, started for one test.
class OpenAiPeer {
public:
    // The members are initialised in the order of their declaration, and the constructor depends
    // on it: control() reads dir_, and the certificate files must exist before the script is
    // started with their paths. Moving peer_ above the other two would break both.
    explicit OpenAiPeer(const fs::path& dir)
        : dir_(dir),
          certified_(test::make_test_certificate(dir)),
          peer_((testing::source_dir() / "tests/tools/openai_peer.py").string(),
                {(dir / "cert.pem").string(), (dir / "key.pem").string(), control().string()}) {}
    // A failed certificate shows as port 0, so the one check of the port in SetUp covers openssl
    // as well as the script.
    int port() const { return certified_ ? peer_.port() : 0; }
    fs::path cert() const { return dir_ / "cert.pem"; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(peer_.port()) + "/v1"; }
    // The temporary stream is closed at the end of the statement, so the word is on disk before
    // the caller can send its next request. Opening the file truncates it, which lets one word
    // replace the last.
    void scenario(const std::string& word) const { std::ofstream(dir_ / "control/scenario") << word; }
    // The log is read from its start on each call, so counts add up over a test: after a
    // generation and an edit the size is 2, not 1. Tests that send several requests have to
    // compare with the running total.
    std::vector<json::Value> requests() const {
        return test::read_json_lines(dir_ / "control/requests.jsonl");
    }

private:
    // Creates the folder as well as naming it. The constructor calls this while it builds the
    // script's arguments, so the folder is there before the script runs and before scenario()
    // writes into it.
    fs::path control() const {
        fs::create_directories(dir_ / "control");
        return dir_ / "control";
    }
    fs::path dir_;
    bool certified_;
    testing::ScriptPeer peer_;
};

// Bad input turns into a marker text instead of an empty optional being read, so a comparison
// fails with something readable in its message.
std::string b64_text(const json::Value& v) {
    auto bytes = base64_decode_strict(v.get<std::string>());
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<bad base64>";
}

// Header names are compared letter for letter, case included, and the first match wins. The marker
// for a missing header differs from an empty value, which would come back as "".
std::string header(const json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
        if (h[0].get<std::string>() == name) return h[1].get<std::string>();
    }
    return "<none>";
}

// The curl that `parent` runs now, if any.
std::optional<pid_t> curl_child_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the entries of /proc whose names are all digits are processes. The process may end
        // between the listing and the read; its stat line is then empty and the check for the
        // closing bracket skips it.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name in a stat line stands in brackets and may itself hold spaces or
        // brackets, so the fields are counted from the last ")". From "4321 (curl) S 4300 ..." the
        // rest is " S 4300 ...", which gives the state S and the parent 4300.
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(curl)") == std::string::npos) continue;
        char state;
        int ppid;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            return std::stoi(name);
    }
    return std::nullopt;
}

// Reads the format of /proc's cmdline and environ, where a NUL ends each entry: "a\0b\0" gives "a"
// and "b" and no empty third entry. Empty entries in the middle are kept, so argument positions do
// not shift.
std::vector<std::string> nul_separated(const fs::path& file) {
    const std::string all = testing::read_file(file);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < all.size();) {
        const auto end = all.find('\0', at);
        // When no NUL follows, `end` is npos and the length is far too large; substr cuts it at
        // the end of the text, so a last entry without its NUL is still kept whole.
        out.push_back(all.substr(at, end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return out;
}

// The prompt is inserted as ready JSON, so the caller supplies its quotes and escapes: "\"x\"" and
// not "x". `extra` goes in after the height and must start with a comma, as in ,"maskPng":[...].
std::string request(const std::string& prompt_json, int width, int height, const std::string& extra = "") {
    return R"({"request":{"engine":"OPENAI","cloudConsent":true,"prompt":)" + prompt_json + R"(,"width":)" +
           std::to_string(width) + R"(,"height":)" + std::to_string(height) + extra + "}}";
}

const std::string source_png = std::string("\x89PNG\r\n\x1a\n", 8) + "source picture";
// The explicit length 7 keeps the NUL in the middle; without it the string would end after "mask".
// The NUL, the quote and the byte 0xFF would each show damage if the upload treated the picture as
// text.
const std::string mask_png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("mask\0\"\xff", 7);

class OpenAiGenerate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(keyring_.problem(), "");
        ASSERT_GT(peer_.port(), 0);
        fs::create_directories(home_);
        web_ = std::make_unique<WebProcess>(
            QUORVEX_WEB_BIN, data_home_,
            std::map<std::string, std::string>{{"HOME", home_.string()},
                                               {"DBUS_SESSION_BUS_ADDRESS", keyring_.address()},
                                               {"QUORVEX_WEB_TEST_HOOKS", "1"},
                                               {"QUORVEX_TEST_OPENAI_BASE", peer_.base()},
                                               {"CURL_CA_BUNDLE", peer_.cert().string()},
                                               {"QUORVEX_LOG", "debug"},
                                               {"QUORVEX_OPENAI_TEST_MARKER", "not for curl"}},
            std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"}, log_);
        ASSERT_TRUE(web_->started());
    }
    void connect_key() {
        ASSERT_EQ(web_->ipc("ai_connect_openai_key", R"({"key":")" + key + R"("})").status, 200);
    }
    void expect_no_scratch_left() const { test::expect_no_scratch_left(data_home_); }
    void expect_key_nowhere() const { test::expect_secret_nowhere(*web_, data_home_, log_, key); }

    testing::TempDir dir_;
    fs::path home_ = dir_ / "home";
    fs::path data_home_ = dir_ / "data";
    fs::path log_ = dir_ / "quorvex-web.log";
    testing::PrivateKeyring keyring_{dir_ / "keyring"};
    OpenAiPeer peer_{dir_ / "peer"};
    std::unique_ptr<WebProcess> web_;
};

TEST_F(OpenAiGenerate, GenerationAndEditReachTheApiAsSpecified) {
    // Refused before the key is looked at, then for want of a key.
    EXPECT_EQ(web_->refused("ai_generate",
                            R"({"request":{"engine":"OPENAI","prompt":"x","width":512,"height":512}})"),
              "Confirm the cost and privacy notice before sending to OpenAI.");
    EXPECT_EQ(web_->refused("ai_generate", request("\"x\"", 512, 512)),
              "Connect your OpenAI key in AI Studio settings first.");
    EXPECT_TRUE(peer_.requests().empty());
    expect_no_scratch_left();
    connect_key();

    // The listener must exist before the request is sent, since its constructor returns only after
    // trying to see the stream deliver an event; a listener made later could miss the progress
    // text checked below.
    ProgressListener progress(*web_);
    // A generation: the trimmed prompt in a compact body, keys in order; a mask without a
    // picture changes nothing.
    const auto reply = web_->ipc("ai_generate", request(R"("  @/etc/passwd \"quoted\"\nnext línea  ")", 1168,
                                                        960, R"(,"maskPng":)" + byte_array(mask_png)));
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto requests = peer_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].get<std::string>(), "/v1/images/generations");
    EXPECT_EQ(header(requests[0], "Authorization"), "Bearer " + key);
    EXPECT_EQ(header(requests[0], "Content-Type"), "application/json");
    EXPECT_EQ(
        b64_text(requests[0]["body"]),
        R"({"model":"gpt-image-1","n":1,"prompt":"@/etc/passwd \"quoted\"\nnext línea","size":"1536x1024"})");
    EXPECT_EQ(reply.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // A PNG holds its width and height as big-endian 32-bit numbers at bytes 16 to 23. 00 00 06 00
    // is 6 × 256 = 1536 and 00 00 04 00 is 4 × 256 = 1024. The length 8 is needed because the
    // literal is full of NULs.
    EXPECT_EQ(reply.body.substr(16, 8), std::string("\0\0\x06\x00\0\0\x04\x00", 8));  // 1536 × 1024
    EXPECT_TRUE(progress.wait_for("\"Sending to OpenAI…\""));
    expect_no_scratch_left();

    // An edit: the form's parts in order, the files as given.
    const auto edit = web_->ipc("ai_generate", request("\" <a red fox \"", 960, 1168,
                                                       R"(,"sourcePng":)" + byte_array(source_png) +
                                                           R"(,"maskPng":)" + byte_array(mask_png)));
    ASSERT_EQ(edit.status, 200) << edit.body;
    requests = peer_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"].get<std::string>(), "/v1/images/edits");
    EXPECT_EQ(header(requests[1], "Authorization"), "Bearer " + key);
    struct Part {
        std::string name, filename, content_type, data;
    };
    std::vector<Part> parts;
    for (const auto& p : requests[1]["parts"]) {
        parts.push_back(
            {p["name"].get<std::string>(), p["filename"].is_null() ? "" : p["filename"].get<std::string>(),
             p["content_type"].is_null() ? "" : p["content_type"].get<std::string>(), b64_text(p["data"])});
    }
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].name, "image");
    EXPECT_EQ(parts[0].filename, "source.png");
    EXPECT_EQ(parts[0].content_type, "image/png");
    EXPECT_EQ(parts[0].data, source_png);
    EXPECT_EQ(parts[1].name, "mask");
    EXPECT_EQ(parts[1].filename, "mask.png");
    EXPECT_EQ(parts[1].content_type, "image/png");
    EXPECT_EQ(parts[1].data, mask_png);
    // The text fields come after the files. The prompt arrives without its outer spaces but with
    // its leading "<", which shows that curl did not take it for a file name, and 960x1168 has
    // become the upright size.
    EXPECT_EQ(
        (std::vector<std::string>{parts[2].name, parts[2].data, parts[3].name, parts[3].data, parts[4].name,
                                  parts[4].data}),
        (std::vector<std::string>{"model", "gpt-image-1", "size", "1024x1536", "prompt", "<a red fox"}));
    EXPECT_EQ(edit.body.substr(16, 8), std::string("\0\0\x04\x00\0\0\x06\x00", 8));  // 1024 × 1536
    expect_no_scratch_left();
    expect_key_nowhere();
}

TEST_F(OpenAiGenerate, AKeyringThatCannotBeReadStopsTheRequestBeforeCurl) {
    connect_key();
    // The key is stored first and the keyring locked afterwards, so the entry exists but cannot be
    // read. The message must therefore differ from the one that asks the user to connect a key.
    ASSERT_EQ(keyring_.lock_default_collection(), "");
    const std::string refusal = web_->refused("ai_generate", request("\"a fox\"", 512, 512));
    EXPECT_TRUE(refusal.starts_with("The keyring could not be read (")) << refusal;
    EXPECT_TRUE(peer_.requests().empty());
    expect_no_scratch_left();
    expect_key_nowhere();
}

TEST_F(OpenAiGenerate, CurlGetsTheKeyOnItsStandardInputOnly) {
    connect_key();
    peer_.scenario("hold");
    auto held = std::async(std::launch::async,
                           [&] { return web_->ipc("ai_generate", request("\"a fox\"", 512, 512)); });
    // The peer logs the request before it holds it.
    ASSERT_TRUE(testing::wait_until([&] { return !peer_.requests().empty(); }, std::chrono::seconds(60)));
    const auto curl = curl_child_of(web_->pid());
    ASSERT_TRUE(curl);
    const auto args = nul_separated("/proc/" + std::to_string(*curl) + "/cmdline");
    ASSERT_FALSE(args.empty());
    // Argument 13 is the value of --output. The scratch folder is taken from curl's own command
    // line because its name is not known beforehand; the size check keeps a shorter list from
    // being read past its end, and the comparison then reports it.
    const fs::path reply = args.size() > 13 ? fs::path(args[13]) : fs::path();
    const fs::path scratch = reply.parent_path();
    EXPECT_EQ(args, (std::vector<std::string>{
                        "/usr/bin/curl", "-q", "--silent", "--show-error", "--proto", "=https",
                        "--max-redirs", "0", "--max-time", "300", "--config", "-", "--output", reply.string(),
                        "--header", "Content-Type: application/json", "--data-binary",
                        "@" + (scratch / "body.json").string(), peer_.base() + "/images/generations"}));
    // Both lists are sorted since the order of an environment has no meaning. The match is exact:
    // these three variables and nothing else, so neither the marker nor the keyring's bus address
    // set in SetUp has reached curl.
    auto env = nul_separated("/proc/" + std::to_string(*curl) + "/environ");
    std::sort(env.begin(), env.end());
    std::vector<std::string> expected{"CURL_CA_BUNDLE=" + peer_.cert().string(), "HOME=" + home_.string(),
                                      std::string("PATH=") + std::getenv("PATH")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(env, expected);
    // No file of the scratch folder holds the key.
    EXPECT_TRUE(fs::exists(scratch / "body.json"));
    // The existence check before this proves that the right folder is being searched. Without it a
    // wrong path would yield no bytes, and the key would seem absent for the wrong reason.
    EXPECT_EQ(all_bytes_under(scratch).find(key), std::string::npos);

    EXPECT_EQ(web_->ipc("ai_cancel", "{}").body, "true");
    const auto stopped = held.get();
    EXPECT_EQ(stopped.body, "\"Stopped. Nothing was made.\"");
    EXPECT_TRUE(testing::ends_within(*curl, 5s));
    expect_no_scratch_left();

    // Removing the key while a request runs stops it as well.
    auto second = std::async(std::launch::async,
                             [&] { return web_->ipc("ai_generate", request("\"a fox\"", 512, 512)); });
    // The log still holds the first request, so the second one has arrived when the count is 2.
    // Waiting for a log that is not empty would succeed at once.
    ASSERT_TRUE(testing::wait_until([&] { return peer_.requests().size() == 2; }, std::chrono::seconds(60)));
    const auto second_curl = curl_child_of(web_->pid());
    ASSERT_TRUE(second_curl);
    EXPECT_EQ(web_->ipc("ai_disconnect_openai_key", "{}").status, 200);
    EXPECT_EQ(second.get().body, "\"Stopped. Nothing was made.\"");
    EXPECT_TRUE(testing::ends_within(*second_curl, 5s));
    // Nothing runs any more after the key's removal has stopped the request, so there is nothing
    // to cancel, in contrast to the "true" earlier.
    EXPECT_EQ(web_->ipc("ai_cancel", "{}").body, "false");
    expect_no_scratch_left();
    expect_key_nowhere();
}

TEST_F(OpenAiGenerate, EveryReplyHasItsOneMessage) {
    connect_key();
    struct Case {
        std::string scenario, outcome;
    } cases[] = {
        {"refuse-key",
         "OpenAI refused the request: Incorrect API key provided: [your key]. You can find your API key at "
         "https://example.test; [your key]"},
        {"empty-object", "OpenAI sent no image."},
        {"empty-body", "OpenAI sent a reply this app could not read."},
        {"html-502", "OpenAI sent a reply this app could not read."},
        {"bad-base64", "OpenAI's image could not be decoded."},
        {"urlsafe-base64", "OpenAI's image could not be decoded."},
        {"not-png", "The AI result is not a PNG image."},
        {"number-message", "ok"},
        {"big-png", "The AI result is larger than 40 MB."},
        {"huge", "OpenAI sent a reply this app could not read."},
        {"redirect", "OpenAI sent a reply this app could not read."},
        {"close", "The connection to OpenAI stopped with an error: curl: (52) Empty reply from server"},
    };
    // One quorvex-web serves the whole table, so each case also shows that the failure before it
    // left neither a busy job nor a scratch folder behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        peer_.scenario(c.scenario);
        const auto reply = web_->ipc("ai_generate", request("\"a fox\"", 512, 512));
        if (c.outcome == "ok") {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
        } else {
            EXPECT_EQ(reply.status, 400);
            auto text = json::parse(reply.body);
            // An error body is a JSON string. If it is anything else, the raw body is compared
            // instead, so the failure message shows what came back.
            EXPECT_EQ(text && text->is_string() ? text->get<std::string>() : reply.body, c.outcome);
        }
        expect_no_scratch_left();
    }
    expect_key_nowhere();
}

}  // namespace
}  // namespace quorvex::ai::openai_tests
