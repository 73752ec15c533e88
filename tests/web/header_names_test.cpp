// Header names are matched without regard to case: a second Host or Content-Length spelt in other
// letters is still a second one, and the key, Origin and framing headers count in any spelling.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/temp_dir.h"
#include "testing/web_process.h"
#include "web/http_server.h"

namespace quorvex::testing::header_names_tests {
namespace {

TEST(HeaderNames, AreMatchedInAnySpelling) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string port = std::to_string(web.port());
    struct Case {
        const char* what;
        std::map<std::string, std::string> headers;  // the request always carries Content-Length
        int status;
    };
    const Case cases[] = {
        {"key in other letters", {{"x-QUORVEX-key", web.key()}}, 200},
        {"no key", {}, 403},
        {"second Host in capitals", {{"x-quorvex-key", web.key()}, {"HOST", "attacker.example"}}, 400},
        {"second Host in mixed case", {{"x-quorvex-key", web.key()}, {"hOsT", "127.0.0.1:" + port}}, 400},
        {"second Content-Length in capitals", {{"x-quorvex-key", web.key()}, {"CONTENT-LENGTH", "5"}}, 400},
        {"chunked beside a length", {{"x-quorvex-key", web.key()}, {"Transfer-ENCODING", "chunked"}}, 400},
        {"foreign Origin in capitals",
         {{"x-quorvex-key", web.key()}, {"ORIGIN", "http://attacker.example"}},
         403},
        {"own Origin in capitals",
         {{"x-quorvex-key", web.key()}, {"ORIGIN", "HTTP://127.0.0.1:" + port}},
         200},
        {"own Origin of another port", {{"x-quorvex-key", web.key()}, {"Origin", "http://127.0.0.1:1"}}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = http_request(web.port(), "POST", "/ipc/quit_ack", "{}", c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
    }
}

// Only letters meet their other case: bytes that differ in the same bit but are no letters (the
// pairs "@`", "[{", "^~", a byte and itself plus 0x20 beyond ASCII) stay different.
TEST(HeaderNames, OnlyLettersMatchTheirOtherCase) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Host", "host", true},
        {"HOST", "host", true},
        {"x-QUORVEX-key", "x-quorvex-key", true},
        {"AZ", "az", true},
        {"az", "AZ", true},
        {"", "", true},
        {"Host", "hosts", false},
        {"Hos", "host", false},
        {"hast", "host", false},
        {"@", "`", false},
        {"[", "{", false},
        {"]", "}", false},
        {"^", "~", false},
        {"\r", "-", false},
        {"\xC1", "\xE1", false},
        {"\xE1", "\xC1", false},
        {"\xC1", "\xC1", true},
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), std::string("A b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(web::ascii_iequals(c.a, c.b), c.equal);
    }
}

}  // namespace
}  // namespace quorvex::testing::header_names_tests
