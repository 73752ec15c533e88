// The AI studio's commands through quorvex-web: the key connected to the real Secret Service on
// a private session bus (and to the 0600 file where no Secret Service answers), the engines'
// status, the fill picture as a raw reply, and Stop. The key must never show up in a reply, the
// database, the data folder, the activity log or the process log.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peers.h"
#include "testing/private_keyring.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::ai::command_tests {
namespace {
namespace fs = std::filesystem;
using testing::WebProcess;

const std::string key_one = "sk-webtest0000000000000000key1";
const std::string key_two = "sk-webtest0000000000000000key2";

class AiCommands : public ::testing::Test {
protected:
    // quorvex-web with the home folder here, the process log in a file, and `env` on top.
    std::unique_ptr<WebProcess> start(std::map<std::string, std::string> env,
                                      std::vector<std::string> unset = {}) {
        if (std::find(unset.begin(), unset.end(), "HOME") == unset.end()) env.emplace("HOME", home_.string());
        env.emplace("QUORVEX_LOG", "debug");
        unset.push_back("DISPLAY");
        unset.push_back("WAYLAND_DISPLAY");
        auto web = std::make_unique<WebProcess>(QUORVEX_WEB_BIN, data_home_, env, unset, log_);
        EXPECT_TRUE(web->started());
        return web;
    }
    fs::path data_folder() const { return data_home_ / "com.quorvex.redozuvizera"; }

    // Neither key anywhere the program writes or says things.
    void expect_no_key_leaked(const WebProcess& web) {
        for (const std::string& key : {key_one, key_two})
            test::expect_secret_nowhere(web, data_home_, log_, key);
    }

    testing::TempDir dir_;
    fs::path home_ = dir_ / "home";
    fs::path data_home_ = dir_ / "data";
    fs::path log_ = dir_ / "quorvex-web.log";
};

TEST_F(AiCommands, TheKeyRoadThroughTheRealKeyring) {
    testing::PrivateKeyring keyring(dir_ / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    auto web = start({{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}});

    EXPECT_EQ(json::write(web->ok("ai_status", "{}")["openai"]), R"({"connected":false,"endsWith":null})");
    auto reply = web->ipc("ai_connect_openai_key", R"({"key":"  )" + key_one + R"(  "})");
    EXPECT_EQ(reply.status, 200);
    // The reply says where the key went; the status, which stores nothing, does not.
    EXPECT_EQ(reply.body, R"({"connected":true,"endsWith":"key1","storedIn":"keyring"})");
    EXPECT_EQ(json::write(web->ok("ai_status", "{}")["openai"]), R"({"connected":true,"endsWith":"key1"})");

    reply = web->ipc("ai_connect_openai_key", R"({"key":")" + key_two + R"("})");
    EXPECT_EQ(reply.body, R"({"connected":true,"endsWith":"key2","storedIn":"keyring"})");

    // A bad key stores nothing and keeps the earlier one.
    for (const std::string bad :
         {"sk-short", "SK-webtest0000000000000000key3", "sk-webtest000000000000000.key3"}) {
        EXPECT_EQ(web->refused("ai_connect_openai_key", R"({"key":")" + bad + R"("})"),
                  R"(Invalid input: That does not look like an OpenAI API key (they start with "sk-").)");
    }
    EXPECT_EQ(web->refused("ai_connect_openai_key", R"({"key":42})"),
              "invalid args `key` for command `ai_connect_openai_key`: invalid type: integer `42`, expected "
              "a string");
    EXPECT_EQ(json::write(web->ok("ai_status", "{}")["openai"]), R"({"connected":true,"endsWith":"key2"})");

    // Stop with no AI job running.
    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "false");

    expect_no_key_leaked(*web);
    for (int i = 0; i < 2; ++i) {
        reply = web->ipc("ai_disconnect_openai_key", "{}");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, R"({"connected":false,"endsWith":null,"storedIn":"keyring"})");
    }
    EXPECT_EQ(json::write(web->ok("ai_status", "{}")["openai"]), R"({"connected":false,"endsWith":null})");
    expect_no_key_leaked(*web);
}

TEST_F(AiCommands, ALockedKeyringRefusesConnectAndDisconnectAndShowsNoKey) {
    testing::PrivateKeyring keyring(dir_ / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    auto web = start({{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}});
    ASSERT_EQ(web->ipc("ai_connect_openai_key", R"({"key":")" + key_one + R"("})").status, 200);
    ASSERT_EQ(keyring.lock_default_collection(), "");

    // No display: the unlock prompt cannot open, so the locked item can be neither changed nor read.
    EXPECT_EQ(web->refused("ai_connect_openai_key", R"({"key":")" + key_two + R"("})"),
              "Invalid input: The keyring did not keep the key (Cannot set secret of a locked item). Nothing "
              "was saved.");
    EXPECT_EQ(web->refused("ai_disconnect_openai_key", "{}"),
              "The key could not be removed (Cannot delete a locked item). Remove it with your desktop's "
              "keyring manager.");
    EXPECT_EQ(json::write(web->ok("ai_status", "{}")["openai"]), R"({"connected":false,"endsWith":null})");
    // Never a silent fall back to the file.
    EXPECT_FALSE(fs::exists(data_folder() / "openai-key"));
    expect_no_key_leaked(*web);
}

TEST_F(AiCommands, WithoutASecretServiceTheKeyIsAFileOnlyItsOwnerCanRead) {
    struct Case {
        const char* name;
        bool bus;  // a session bus on which nothing owns or can start the Secret Service
    };
    for (const Case c : {Case{"no session bus", false}, Case{"no Secret Service on the bus", true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testing::PrivateKeyring> bus;
        std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", (dir_ / "no-runtime").string()}};
        std::vector<std::string> unset;
        if (c.bus) {
            bus = std::make_unique<testing::PrivateKeyring>(dir_ / "bare-bus", false);
            ASSERT_EQ(bus->problem(), "");
            env.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address());
        } else {
            unset.push_back("DBUS_SESSION_BUS_ADDRESS");
        }
        auto web = start(env, unset);
        auto reply = web->ipc("ai_connect_openai_key", R"({"key":")" + key_one + R"("})");
        EXPECT_EQ(reply.body, R"({"connected":true,"endsWith":"key1","storedIn":"file"})");
        const fs::path file = data_folder() / "openai-key";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(testing::read_file(file), key_one);
        EXPECT_EQ(json::write(web->ok("ai_status", "{}")["openai"]),
                  R"({"connected":true,"endsWith":"key1"})");
        EXPECT_EQ(web->ipc("ai_disconnect_openai_key", "{}").body,
                  R"({"connected":false,"endsWith":null,"storedIn":"file"})");
        EXPECT_FALSE(fs::exists(file));
        const std::string process_log = testing::read_file(log_);
        EXPECT_EQ(process_log.find(key_one), std::string::npos);
        // The key's moves reach the process log as well as the activity log.
        EXPECT_NE(process_log.find("OpenAI key connected"), std::string::npos);
        EXPECT_NE(process_log.find("OpenAI key disconnected"), std::string::npos);
    }
}

TEST_F(AiCommands, StatusNamesTheLocalEngineAndNeedsAHomeFolder) {
    fs::create_directories(home_ / ".local/bin");
    std::ofstream(home_ / ".local/bin/mflux-generate-flux2") << "#!/bin/sh\n";
    auto web = start({}, {"DBUS_SESSION_BUS_ADDRESS"});
    EXPECT_EQ(web->ipc("ai_status", "{}").body,
              R"({"local":{"generateToolFound":true,"editToolFound":false,"modelDownloaded":false,)"
              R"("model":"flux2-klein-4b","modelRepo":"black-forest-labs/FLUX.2-klein-4B",)"
              R"x("licence":"Apache 2.0 (commercial use allowed)","downloadGb":15.0,"toolsDir":")x" +
                  (home_ / ".local/bin").string() + R"("},"openai":{"connected":false,"endsWith":null}})");

    auto homeless = start({}, {"HOME", "DBUS_SESSION_BUS_ADDRESS"});
    EXPECT_EQ(homeless->refused("ai_status", "{}"), "Your home folder could not be found.");
}

TEST_F(AiCommands, TheFillPictureIsARawReplyAndRefusalsAreBare) {
    auto web = start({}, {"DBUS_SESSION_BUS_ADDRESS"});
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\1\2\3", 4);
    fs::create_directories(dir_ / "pictures");
    std::ofstream(dir_ / "pictures/fill.PNG", std::ios::binary) << png;
    const auto reply =
        web->ipc("ai_read_fill_picture", R"({"path":")" + (dir_ / "pictures/fill.PNG").string() + R"("})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "application/octet-stream");
    EXPECT_EQ(reply.body, png);
    EXPECT_EQ(web->refused("ai_read_fill_picture", R"({"path":")" + (dir_ / "pictures").string() + R"("})"),
              "Choose a PNG, JPEG or WebP picture.");
    EXPECT_EQ(web->refused("ai_read_fill_picture",
                           R"({"path":")" + (dir_ / "pictures/none.webp").string() + R"("})"),
              "The picture could not be opened.");
    EXPECT_EQ(
        web->refused("ai_read_fill_picture", R"({"path":"a\u0000.png"})").rfind("invalid args `path`", 0),
        0u);
}

}  // namespace
}  // namespace quorvex::ai::command_tests
