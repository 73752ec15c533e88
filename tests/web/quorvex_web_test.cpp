// Drives the real quorvex-web binary over HTTP.
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::quorvex_web_tests {
namespace {

// One process answers all the cases in order, so a refused call must not disturb the calls after
// it.
TEST(QuorvexWeb, AnswersCommandsOnlyWithTheKey) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    EXPECT_EQ(web.key().size(), 20u);

    struct Case {
        const char* command;
        const char* key;  // nullptr: the process's own key
        const char* body;
        int status;
        // nullptr leaves the body unchecked; the 403 cases compare the status alone.
        const char* reply;
    };
    // Command names are case-sensitive, so Quit_ack is as unknown as nope_nope.
    const Case cases[] = {
        {"quit_ack", nullptr, "{}", 200, "null"},
        {"quit_ack", nullptr, "", 200, "null"},
        {"nope_nope", nullptr, "{}", 400, "\"Command nope_nope not found\""},
        {"Quit_ack", nullptr, "{}", 400, "\"Command Quit_ack not found\""},
        {"quit_ack", "wrong-key", "{}", 403, nullptr},
        {"quit_ack", "", "{}", 403, nullptr},
        {"printer_report_payload", nullptr, R"({"deviceKey":"usb-04b8-002a"})", 400,
         "\"Not found: Nothing is saved for this device. Identify it first.\""},
    };
    // The request is built by hand here because the key has to vary from case to case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = http_request(web.port(), "POST", std::string("/ipc/") + c.command, c.body,
                              {{"X-Quorvex-Key", c.key ? c.key : web.key()}});
        EXPECT_EQ(r.status, c.status);
        // The guard is needed because a std::string must not be compared with a null pointer.
        if (c.reply) {
            EXPECT_EQ(r.body, c.reply);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(data.path() / "com.quorvex.redozuvizera"));
}

TEST(QuorvexWeb, RawBodiesAndBadJsonAreRefused) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    // The key is the right one, so the 400 is about the body and not about access.
    auto raw = http_request(web.port(), "POST", "/ipc/get_setting", "\x01\x02",
                            {{"X-Quorvex-Key", web.key()}, {"Content-Type", "application/octet-stream"}});
    EXPECT_EQ(raw.status, 400);
    // The body is five characters long and stops where a value is due, hence column 5 in the
    // message.
    auto bad = web.ipc("quit_ack", "{\"a\":");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "\"invalid JSON payload: EOF while parsing a value at line 1 column 5\"");
}

TEST(QuorvexWeb, ServesAPageAtTheRoot) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    // No key is passed: the page at the root is served without one.
    auto page = http_request(web.port(), "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Quorvex Redozu Vizera"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::testing::quorvex_web_tests
