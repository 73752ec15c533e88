// compose_registration_target through the real quorvex-web: each platen, the folder argument's
// forms, the reply's record, the decoder's verdict on the file, and the timestamp that makes two
// runs in different seconds differ.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/json.h"
#include "protocol/mat.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing {
namespace {

namespace fs = std::filesystem;

// Sends commands to a quorvex-web process that works on a temporary data folder, then checks both
// the JSON reply and the file the reply's path points to. Each test starts its own process and
// must see it started before the first command; web.ok gives the reply of a command that succeeds
// and web.refused the error text of one that fails. The request body is put together as text, with
// the folder passed as ready JSON: it may be null or a quoted string, and an empty argument leaves
// the member out altogether.
std::string args(const std::string& platen, const std::string& dir_json = "") {
    std::string body = R"({"platen":")" + platen + R"(","dpi":600,"machine":"GT361")";
    if (!dir_json.empty()) body += R"(,"dir":)" + dir_json;
    return body + "}";
}

// Gives the text as a JSON string with its quotes and escapes, so a path can be pasted into a
// request body.
std::string quoted(const std::string& text) {
    return json::write(json::Value(text));
}

TEST(RegistrationTargetWeb, EachPlatenDecodes) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    struct Case {
        const char* platen;
        std::uint32_t w, h;
    };
    for (const Case c : {Case{"7x8", 1470, 1680}, Case{"10x12", 2100, 2520}, Case{"14x16", 2940, 3360},
                         Case{"16x18", 3360, 3779}}) {
        const json::Value reply = web.ok("compose_registration_target", args(c.platen));
        ASSERT_TRUE(reply.is_object()) << c.platen;
        std::vector<std::string> keys;
        for (const auto& [key, value] : reply.items()) keys.push_back(key);
        // Exactly the seven members read below: path, widthPx, heightPx, bytes, sha256, disclaimer
        // and expectation. A member added to the reply fails here.
        EXPECT_EQ(keys.size(), 7u);
        const std::string path = reply["path"].get<std::string>();
        const std::string name = std::string("registration-target-") + c.platen + "-600dpi-GT361.mat";
        EXPECT_EQ(fs::path(path).filename(), name);
        EXPECT_EQ(fs::path(path).parent_path().filename(), "mat-targets");
        // rfind with position 0 can match only at the start, so this is a prefix test: the default
        // folder lies inside the data folder given to the process.
        EXPECT_EQ(path.rfind(data.path().string(), 0), 0u) << path;
        EXPECT_EQ(reply["widthPx"], c.w);
        EXPECT_EQ(reply["heightPx"], c.h);
        EXPECT_EQ(reply["bytes"], fs::file_size(path));
        EXPECT_EQ(reply["sha256"], sha256_hex(read_file(path)));
        EXPECT_NE(reply["disclaimer"].get<std::string>().find("substitute tables"), std::string::npos);
        EXPECT_EQ(reply["expectation"].get<std::string>().rfind(
                      std::string("REGISTRATION TARGET — ") + c.platen, 0),
                  0u);

        // The same process reads the file back from its path, so the decoder sees what is on disk
        // and not the buffer that was composed.
        const json::Value report = web.ok("inspect_mat_job", R"({"filePath":)" + quoted(path) + "}");
        EXPECT_EQ(report["selfCheckPassed"], true) << c.platen << ": " << report["selfCheckDetail"];
        EXPECT_EQ(report["widthInvariantViolations"], 0);
        // The decoder spells the smallest platen with spaces, "7 x 8", and the other three just as
        // they were requested.
        EXPECT_EQ(report["platenName"], c.platen == std::string("7x8") ? "7 x 8" : c.platen);
        const json::Value preview = web.ok("render_mat_preview", R"({"filePath":)" + quoted(path) + "}");
        EXPECT_EQ(preview["background"], "white");
        EXPECT_EQ(preview["channels"].size(), 4u);
    }
}

TEST(RegistrationTargetWeb, FolderArgument) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string name = "registration-target-7x8-600dpi-GT361.mat";
    // An explicit null, a blank string and a missing member must all lead to the same default
    // path.
    const std::string by_default = web.ok("compose_registration_target", args("7x8", "null"))["path"];
    EXPECT_EQ(fs::path(by_default).parent_path().filename(), "mat-targets");
    EXPECT_EQ(web.ok("compose_registration_target", args("7x8", quoted("   ")))["path"], by_default);
    EXPECT_EQ(web.ok("compose_registration_target", args("7x8"))["path"], by_default);

    const fs::path own = data / "own" / "targets";
    EXPECT_EQ(web.ok("compose_registration_target", args("7x8", quoted(own.string())))["path"],
              (own / name).string());
    EXPECT_TRUE(fs::is_regular_file(own / name));

    EXPECT_EQ(web.refused("compose_registration_target", args("7x8", quoted("relative/targets"))),
              "Invalid input: \"relative/targets\" is not an absolute path, so nothing was written.");
    // A relative path resolved against the working directory would have left its first folder
    // here.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
    EXPECT_EQ(web.refused("compose_registration_target", args("8x10"))
                  .rfind("Invalid input: PageSize 8x10 is not", 0),
              0u);
    // A negative dpi fails while the arguments are read, before the command runs, hence the
    // different wording of the error. The body is written out because args() fixes the dpi at 600.
    EXPECT_EQ(web.refused("compose_registration_target", R"({"platen":"7x8","dpi":-1,"machine":"GT361"})")
                  .rfind("invalid args `dpi` for command `compose_registration_target`", 0),
              0u);
}

TEST(RegistrationTargetWeb, RunsInDifferentSecondsDiffer) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string first_path = web.ok("compose_registration_target", args("7x8"))["path"];
    // Read before composing again: the later runs write to the same path and replace this content.
    const std::string first = read_file(first_path);
    // Compose again until the clock's second has moved on: a run takes a few milliseconds, so
    // the bound is a time, not a count of runs.
    std::string second;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        second = read_file(web.ok("compose_registration_target", args("7x8"))["path"].get<std::string>());
        // Compares only the four timestamp bytes of the header; they stay equal as long as both
        // runs fall in the same second.
        if (second.substr(0x988, 4) != first.substr(0x988, 4)) break;
    }
    ASSERT_NE(second.substr(0x988, 4), first.substr(0x988, 4)) << "the clock did not move";
    EXPECT_NE(sha256_hex(first), sha256_hex(second));
    // The timestamp is all that differs: header, settings record and footer.
    ASSERT_EQ(first.size(), second.size());
    // Takes its bytes by value, so the caller's copy keeps its timestamps. It zeroes the three
    // places that hold the timestamp and leaves the length unchanged, which lets everything else
    // be compared byte for byte.
    auto without_stamps = [](std::string bytes) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const auto stream = protocol::parse_mat_stream({data, bytes.size()});
        EXPECT_TRUE(stream);
        // The settings record is the second one in the stream. Its position is taken from the
        // parser, and the timestamp sits 10 bytes past the record's offset (8 + 2).
        const std::size_t settings = stream->records[1].offset + 8;
        // The last copy starts 8 bytes before the end: in a file of 10000 bytes it fills 9992 to
        // 9995.
        for (const std::size_t at : {std::size_t{0x988}, settings + 2, bytes.size() - 8})
            bytes.replace(at, 4, 4, '\0');
        return bytes;
    };
    EXPECT_EQ(without_stamps(first), without_stamps(second));
}

}  // namespace
}  // namespace quorvex::testing
