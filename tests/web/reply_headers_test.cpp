// Every answer to a call, whether built for it or shared between calls, carries its own content
// type and forbids caching, call after call on one kept-alive connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::reply_headers_tests {
namespace {

// An Answer with both fields empty stands for a failed exchange.
struct Answer {
    std::string head;
    std::string body;
};

// Sends one request on `fd` and reads its whole answer (head and Content-Length body).
Answer exchange(int fd, const std::string& request, std::string& buffer) {
    // A partial send counts as a failure. MSG_NOSIGNAL makes a closed connection return an error
    // instead of raising SIGPIPE, which would end the test program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    char chunk[4096];
    // The buffer is examined before reading, because it may already hold bytes left from the
    // previous call.
    for (;;) {
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            // The header must lie before the blank line; a match inside the body does not count.
            const auto cl = buffer.find("Content-Length: ");
            if (cl == std::string::npos || cl > end) return {};
            // 16 is the length of "Content-Length: ".
            const std::size_t length = std::strtoul(buffer.c_str() + cl + 16, nullptr, 10);
            // The 4 covers the blank line: a head of 100 bytes with a 4-byte body needs 108 bytes.
            if (buffer.size() >= end + 4 + length) {
                Answer a{buffer.substr(0, end), buffer.substr(end + 4, length)};
                // Removes just this answer, so later bytes stay for the next call on the same
                // connection.
                buffer.erase(0, end + 4 + length);
                return a;
            }
        }
        // Zero means the server closed the connection; a negative result includes the timeout set
        // by the test.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return {};
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

TEST(ReplyHeaders, EveryAnswerOnAKeptConnectionForbidsCaching) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Sixty seconds without data end a read, so a silent server fails the test instead of hanging
    // it.
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(web.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string command;
        const char* status;
        std::string body;
    };
    // quit_ack is asked before an error, right after it, and twice in a row, so a shared answer is
    // checked after a different one and after itself.
    const Case cases[] = {
        {"quit_ack", "200", "null"},
        {"no_such_command", "400", "\"Command no_such_command not found\""},
        {"quit_ack", "200", "null"},
        {"quit_ack", "200", "null"},
    };
    std::string buffer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string request = "POST /ipc/" + c.command +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) +
                                    "\r\nX-Quorvex-Key: " + web.key() +
                                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        const Answer a = exchange(fd, request, buffer);
        // "HTTP/1.1 " takes nine characters, so the status code starts at index 9.
        EXPECT_EQ(a.head.substr(9, 3), c.status) << a.head;
        EXPECT_NE(a.head.find("\r\nContent-Type: application/json"), std::string::npos) << a.head;
        EXPECT_NE(a.head.find("\r\nCache-Control: no-store"), std::string::npos) << a.head;
        EXPECT_EQ(a.body, c.body);
    }
    ::close(fd);
}

}  // namespace
}  // namespace quorvex::testing::reply_headers_tests
