// The real quorvex-web binary against clients that do not play by the rules: foreign sites,
// smuggled bodies, missing keys, idle and half-open connections. Sockets carry a generous receive
// time-out only so that a server that never answers fails the test instead of hanging it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::hostile_client_tests {
namespace {

// A blocking loopback connection that sends bytes exactly as given, so requests that a proper HTTP
// client would not write can be tried. Received bytes collect in buffer_, and read_response()
// takes out just one response, which lets several requests share a connection. The object owns its
// descriptor.
class RawConnection {
public:
    // A failed connect does not throw; it is kept for connected(). Tests that do not ask still
    // notice, because send() then returns false.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    // A vector moves its elements when it grows. Without the -1, the destructor of the emptied
    // object would close the descriptor that the new one goes on using.
    RawConnection(RawConnection&& o) noexcept
        : fd_(o.fd_), connected_(o.connected_), buffer_(std::move(o.buffer_)) {
        o.fd_ = -1;
    }

    bool connected() const { return connected_; }
    // Setting fd_ to -1 makes a second call do nothing, so a test may close early and the
    // destructor still runs.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a closed connection into an error; otherwise SIGPIPE would end the test
            // program.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads more bytes into the buffer; false at the end of the stream or on a time-out.
    bool fill() {
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // 0 is the end of the stream and -1 an error or the time-out; callers cannot tell them
        // apart.
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // Everything the server sends until it closes the connection.
    std::string read_to_end() {
        while (fill()) {
        }
        return std::exchange(buffer_, {});
    }
    bool read_until(std::string_view marker) {
        // The buffer is searched before anything is received, so a marker that came with earlier
        // bytes is found without waiting. Searching it whole also finds a marker split over two
        // reads. The marker stays in the buffer.
        while (buffer_.find(marker) == std::string::npos) {
            if (!fill()) return false;
        }
        return true;
    }
    const std::string& received() const { return buffer_; }

    // One whole response with a Content-Length body; status 0 when none arrived.
    HttpReply read_response() {
        HttpReply reply;
        if (!read_until("\r\n\r\n")) return reply;
        const auto head_end = buffer_.find("\r\n\r\n");
        const std::string head = buffer_.substr(0, head_end);
        std::sscanf(head.c_str(), "HTTP/1.%*d %d", &reply.status);
        std::size_t length = 0;
        const std::string lower_head = lowered(head);
        if (auto cl = lower_head.find("\r\ncontent-length:"); cl != std::string::npos) {
            // The searched text is 17 bytes long, line break included, so cl + 17 is where the
            // value starts. The line break keeps the name from matching in the middle of another
            // header. Without the header, length stays 0 and the body is empty.
            length = std::stoul(head.substr(cl + 17));
        }
        if (auto ct = lower_head.find("\r\ncontent-type:"); ct != std::string::npos) {
            const auto start = head.find_first_not_of(' ', ct + 15);
            // For the last header line find() gives npos, as head was cut before the blank line;
            // npos - start is then longer than what is left, and substr() runs to the end of head.
            reply.content_type = head.substr(start, head.find("\r\n", start) - start);
        }
        while (buffer_.size() < head_end + 4 + length) {
            // A body cut short returns the status and type already read, with no body.
            if (!fill()) return reply;
        }
        reply.body = buffer_.substr(head_end + 4, length);
        // What follows this response stays at the front of the buffer for the next call.
        buffer_.erase(0, head_end + 4 + length);
        return reply;
    }

private:
    static std::string lowered(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

std::string fmt_hex(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

std::string host_of(const WebProcess& web) {
    return "127.0.0.1:" + std::to_string(web.port());
}

// A complete request, key included, that can be sent whole, in part or behind another one. Lines
// in extra_headers must end in \r\n themselves, since Content-Length follows directly.
std::string post(const WebProcess& web, const std::string& command, const std::string& body,
                 const std::string& extra_headers = "") {
    return "POST /ipc/" + command + " HTTP/1.1\r\nHost: " + host_of(web) + "\r\nX-Quorvex-Key: " + web.key() +
           "\r\nContent-Type: application/json\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HostileClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(web_.started()); }
    TempDir data_;
    WebProcess web_{QUORVEX_WEB_BIN, data_.path(), {{"QUORVEX_WEB_TEST_HOOKS", "1"}}};
};

// The requests leave the key out, and their statuses are not checked: refused or served, no byte
// of head or body may give the key away.
TEST_F(HostileClient, NoReplyToAGetCarriesTheKey) {
    for (const char* path : {"/", "/index.html", "/workspace/laser", "/manifest.webmanifest", "/sw.js",
                             "/events", "/ipc/quit_ack", "/nothing/here?key=1"}) {
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(std::string(method) + " " + path);
            RawConnection c(web_.port());
            ASSERT_TRUE(c.send(std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + host_of(web_) +
                               "\r\nConnection: close\r\n\r\n"));
            const std::string reply = c.read_to_end();
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 ")) << reply;
            EXPECT_EQ(reply.find(web_.key()), std::string::npos) << reply.substr(0, 400);
        }
    }
}

TEST_F(HostileClient, RequestsThatDoNotNameThisServerAreRefusedEvenWithTheKey) {
    const std::string port = std::to_string(web_.port());
    const std::string other_port = std::to_string(web_.port() == 65535 ? 1 : web_.port() + 1);
    struct Case {
        std::string headers;  // Host and Origin lines
        int status;
    };
    const std::vector<Case> cases = {
        {"Host: 127.0.0.1:" + port + "\r\n", 200},
        {"Host: LocalHost:" + port + "\r\n", 200},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", 200},
        {"Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", 200},
        {"Host: attacker.example:" + port + "\r\n", 403},
        {"Host: attacker.example\r\n", 403},
        {"Host: 127.0.0.1\r\n", 403},
        {"Host: 127.0.0.1:" + other_port + "\r\n", 403},
        {"Host: 127.0.0.1:" + port + ".attacker.example\r\n", 403},
        {"", 400},  // HTTP/1.1 without Host
        {"Host: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n", 400},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://attacker.example\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: https://127.0.0.1:" + port + "\r\n", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        for (const char* target : {"POST /ipc/quit_ack", "GET /"}) {
            SCOPED_TRACE(target);
            RawConnection conn(web_.port());
            ASSERT_TRUE(conn.send(std::string(target) + " HTTP/1.1\r\n" + c.headers +
                                  "X-Quorvex-Key: " + web_.key() + "\r\nContent-Length: 2\r\n\r\n{}"));
            const HttpReply reply = conn.read_response();
            EXPECT_EQ(reply.status, c.status) << reply.body;
            if (c.status == 200 && std::string_view(target).starts_with("POST")) {
                EXPECT_EQ(reply.body, "null");
            }
        }
    }
}

TEST_F(HostileClient, ChunkedBodiesAreReadAsTheBodyOfTheirOwnRequest) {
    // In the raw literal \r and \n are JSON escapes, so no line break travels in the body.
    // Decoded, the stored value looks like the end of a chunked body with a new request behind it,
    // and it must come back unchanged.
    const std::string body = R"({"key":"chunked_test","value":"a\r\n0\r\n\r\nGET / HTTP/1.1"})";
    std::string chunked;
    // Seven-byte pieces cut through words and escapes. The first is {"key": and goes out as 7, a
    // line break, the piece and a line break; substr() shortens the last one by itself.
    for (std::size_t at = 0; at < body.size(); at += 7) {
        const std::string piece = body.substr(at, 7);
        chunked += fmt_hex(piece.size()) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    RawConnection c(web_.port());
    // Both requests go out together. The second gets its proper answer only if the server stopped
    // reading the first body at the right byte, and it can return the value only after the first
    // has stored it.
    ASSERT_TRUE(c.send("POST /ipc/set_setting HTTP/1.1\r\nHost: " + host_of(web_) +
                       "\r\nX-Quorvex-Key: " + web_.key() + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       chunked + post(web_, "get_setting", R"({"key":"chunked_test"})")));
    const HttpReply set = c.read_response();
    EXPECT_EQ(set.status, 200) << set.body;
    const HttpReply got = c.read_response();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"("a\r\n0\r\n\r\nGET / HTTP/1.1")");
}

// Two length headers are refused even when they agree, and so is a length beside chunked in either
// order, since two readers could end the body at different bytes. The 23-digit number does not fit
// in 64 bits, yet it must count as too large (413) and not wrap round to something small.
TEST_F(HostileClient, AmbiguousBodyFramingIsRefused) {
    struct Case {
        const char* framing;
        int status;
    };
    for (const Case& c :
         {Case{"Transfer-Encoding: chunked\r\nContent-Length: 2\r\n", 400},
          Case{"Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", 400},
          Case{"Content-Length: 2\r\nContent-Length: 2\r\n", 400},
          Case{"Content-Length: 2\r\nContent-Length: 40\r\n", 400}, Case{"Content-Length: abc\r\n", 400},
          Case{"Content-Length: -2\r\n", 400}, Case{"Content-Length: +2\r\n", 400},
          Case{"Content-Length: 2 2\r\n", 400}, Case{"Content-Length: 2, 2\r\n", 400},
          Case{"Content-Length: 99999999999999999999999\r\n", 413}}) {
        SCOPED_TRACE(c.framing);
        RawConnection conn(web_.port());
        ASSERT_TRUE(conn.send("POST /ipc/quit_ack HTTP/1.1\r\nHost: " + host_of(web_) +
                              "\r\nX-Quorvex-Key: " + web_.key() + "\r\n" + c.framing + "\r\n{}"));
        const HttpReply reply = conn.read_response();
        EXPECT_EQ(reply.status, c.status) << reply.body;
    }
}

TEST_F(HostileClient, AHugeBodyIsRefusedBeforeItIsSent) {
    struct Case {
        const char* name;
        std::string key;
        int status;
    };
    // The key is checked before the size: a wrong or absent one gets 403 although the announced 64
    // GiB is over the limit, too.
    for (const Case& c : {Case{"wrong key", "not-the-key", 403}, Case{"no key", "", 403},
                          Case{"right key, over the limit", web_.key(), 413}}) {
        SCOPED_TRACE(c.name);
        RawConnection conn(web_.port());
        // Only the head goes out; the answer must come without a single body byte.
        ASSERT_TRUE(conn.send("POST /ipc/get_setting HTTP/1.1\r\nHost: " + host_of(web_) +
                              "\r\nX-Quorvex-Key: " + c.key + "\r\nContent-Length: 68719476736\r\n\r\n"));
        EXPECT_EQ(conn.read_response().status, c.status);
    }
    // A chunked body has no announced size: its connection is cut once it passes the limit.
    RawConnection conn(web_.port());
    ASSERT_TRUE(conn.send("POST /ipc/get_setting HTTP/1.1\r\nHost: " + host_of(web_) +
                          "\r\nX-Quorvex-Key: " + web_.key() + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
    bool cut = false;
    // send() fails once the server has closed the connection, possibly some chunks later, as the
    // kernel goes on buffering. 2048 chunks, 2 GiB, bound the loop if that does not happen.
    for (int i = 0; i < 2048 && !cut; ++i) cut = !conn.send(chunk);
    EXPECT_TRUE(cut);
    EXPECT_EQ(conn.read_to_end().find("200 OK"), std::string::npos);
    // The cut must hit that one connection alone: a new one is served.
    EXPECT_EQ(web_.ipc("quit_ack", "{}").status, 200);
}

TEST_F(HostileClient, CommandNamesArePercentDecodedBeforeTheLookup) {
    struct Case {
        const char* segment;
        int status;
        const char* body;
    };
    // %5F is _ and %71 is q, so the first two name quit_ack. A decoded %2F is part of the name and
    // does not divide the path. A % without two hexadecimal digits behind it stays as it is. The
    // NUL comes back as an escape because the body is a JSON string.
    for (const Case& c : {Case{"quit%5Fack", 200, "null"}, Case{"%71uit_ack", 200, "null"},
                          Case{"quit_ack%00", 400, "\"Command quit_ack\\u0000 not found\""},
                          Case{"quit_ack%2Fx", 400, "\"Command quit_ack/x not found\""},
                          Case{"quit%_ack", 400, "\"Command quit%_ack not found\""},
                          Case{"quit_ack%", 400, "\"Command quit_ack% not found\""}}) {
        SCOPED_TRACE(c.segment);
        const HttpReply reply = http_request(web_.port(), "POST", std::string("/ipc/") + c.segment, "{}",
                                             {{"X-Quorvex-Key", web_.key()}});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST_F(HostileClient, TheEventStreamNeedsTheKey) {
    struct Case {
        std::string target;
        std::string header;
        int status;
    };
    const std::string key = web_.key();
    std::string escaped;
    for (unsigned char ch : key) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", ch);
        escaped += std::isalnum(ch) ? std::string(1, static_cast<char>(ch)) : std::string(hex);
    }
    const std::vector<Case> cases = {
        {"/events", "", 403},
        {"/events?key=wrong", "", 403},
        {"/events?key=", "", 403},
        {"/events", "X-Quorvex-Key: wrong\r\n", 403},
        {"/events?key=" + escaped, "", 200},
        {"/events", "X-Quorvex-Key: " + key + "\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.header);
        RawConnection conn(web_.port());
        ASSERT_TRUE(conn.send("GET " + c.target + " HTTP/1.1\r\nHost: " + host_of(web_) + "\r\n" + c.header +
                              "\r\n"));
        // Only the head is awaited: an accepted stream stays open, so reading to the end would
        // last until the time-out.
        ASSERT_TRUE(conn.read_until("\r\n\r\n"));
        int status = 0;
        std::sscanf(conn.received().c_str(), "HTTP/1.1 %d", &status);
        EXPECT_EQ(status, c.status);
        if (c.status == 200) {
            EXPECT_NE(conn.received().find("text/event-stream"), std::string::npos);
        }
    }
}

// The server answers true while a stream takes the event and false when none is left, which is how
// the test below sees a stream drop out. event is put into the JSON as it is, so it must need no
// escaping.
HttpReply emit(const WebProcess& web, const std::string& event) {
    return http_request(web.port(), "POST", "/test/emit", R"({"event":")" + event + R"(","payload":{"n":1}})",
                        {{"X-Quorvex-Key", web.key()}});
}

TEST_F(HostileClient, AnEventReachesOnlyLiveStreams) {
    const std::string open =
        "GET /events HTTP/1.1\r\nHost: " + host_of(web_) + "\r\nX-Quorvex-Key: " + web_.key() + "\r\n\r\n";
    // Streams whose clients leave at once: their descriptors are free for the next connections.
    for (int i = 0; i < 8; ++i) {
        // Closed at the end of each round, but only after the head of its answer has come, so the
        // server has really opened the stream.
        RawConnection gone(web_.port());
        ASSERT_TRUE(gone.send(open));
        ASSERT_TRUE(gone.read_until("\r\n\r\n"));
    }
    RawConnection live(web_.port());
    ASSERT_TRUE(live.send(open));
    ASSERT_TRUE(live.read_until("\r\n\r\n"));

    // Connections that are mid-request while events go out.
    std::vector<RawConnection> bystanders;
    // Cutting five bytes leaves off {} and the last three of the four that end the head, so the
    // server holds an unfinished head while the events go out.
    const std::string request = post(web_, "quit_ack", "{}");
    for (int i = 0; i < 8; ++i) {
        bystanders.emplace_back(web_.port());
        ASSERT_TRUE(bystanders.back().send(request.substr(0, request.size() - 5)));
    }
    for (int i = 0; i < 3; ++i) {
        const HttpReply sent = emit(web_, "menu");
        EXPECT_EQ(sent.status, 200);
        EXPECT_EQ(sent.body, "true");
    }
    for (auto& b : bystanders) {
        ASSERT_TRUE(b.send(request.substr(request.size() - 5)));
        const HttpReply reply = b.read_response();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "null");
        // The reply has been taken out of the buffer, so an event found here was written to a
        // connection that did not ask for events.
        EXPECT_EQ(b.received().find("event:"), std::string::npos) << b.received();
    }
    ASSERT_TRUE(live.read_until("event: menu\ndata: {\"n\":1}\n\n"));
    live.close();
    // Once its client has gone, the last stream drops out: the events sent after it find the
    // connection closed (how many depends on when the kernel reports it, hence the loop).
    bool dropped = false;
    for (int i = 0; i < 1000 && !dropped; ++i) dropped = emit(web_, "menu").body == "false";
    EXPECT_TRUE(dropped);
}

TEST_F(HostileClient, IdleAndHalfOpenConnectionsDoNotStopACall) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    // 100 descriptors are kept for everything else: a limit of 1024 gives 924 connections, 4096
    // gives the full 2000. At 200 or less the count is 100.
    const std::size_t count = std::min<std::size_t>(2000, limit.rlim_cur > 200 ? limit.rlim_cur - 100 : 100);
    std::vector<RawConnection> idle;
    idle.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        idle.emplace_back(web_.port());
        ASSERT_TRUE(idle.back().connected()) << i;
        // Every third one stops in the middle of its head, as a slow client would.
        if (i % 3 == 0) idle.back().send("POST /ipc/quit_ack HTTP/1.1\r\nHost: ");
    }
    // A client that sends requests and never reads a reply.
    RawConnection deaf(web_.port());
    const std::string request = post(web_, "quit_ack", "{}");
    for (int i = 0; i < 200; ++i) deaf.send(request);

    const HttpReply reply = web_.ipc("quit_ack", "{}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
}

// A pids cgroup of the test's own holding one process: its task limit refuses every new thread the
// process starts, whatever stacks the thread library has cached (an address-space limit does not:
// a cached stack needs no new mapping). Left, the process goes back to the root group.
class PidsGroup {
public:
    // The test program's pid in the name keeps runs side by side apart. A folder left from before
    // is no error for create_directory() and is used again. Without the right to write here, or
    // without this hierarchy, usable() turns false and the test is skipped.
    explicit PidsGroup(pid_t pid) : dir_("/sys/fs/cgroup/pids/quorvex-test-" + std::to_string(getpid())) {
        std::error_code ec;
        std::filesystem::create_directory(dir_, ec);
        usable_ = !ec && write("cgroup.procs", std::to_string(pid));
        pid_ = pid;
    }
    // The process must leave first, because the kernel does not remove a group that still holds
    // one. Results are ignored, as a destructor has nobody to tell.
    ~PidsGroup() {
        write_to("/sys/fs/cgroup/pids/cgroup.procs", std::to_string(pid_));
        std::error_code ec;
        std::filesystem::remove(dir_, ec);
    }
    PidsGroup(const PidsGroup&) = delete;
    PidsGroup& operator=(const PidsGroup&) = delete;

    bool usable() const { return usable_; }
    // No task beyond those the process has now.
    bool freeze_count() {
        // pids.current counts threads as well as processes. With the limit set to that number,
        // what runs goes on running and the next thread fails to start. An unreadable count stays
        // -1 and no limit is written.
        std::FILE* f = std::fopen((dir_ + "/pids.current").c_str(), "r");
        long current = -1;
        if (f) {
            if (std::fscanf(f, "%ld", &current) != 1) current = -1;
            std::fclose(f);
        }
        return current > 0 && write("pids.max", std::to_string(current));
    }
    bool lift() { return write("pids.max", "max"); }

private:
    bool write(const std::string& file, const std::string& text) { return write_to(dir_ + "/" + file, text); }
    static bool write_to(const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        const bool wrote = std::fputs(text.c_str(), f) >= 0;
        // stdio buffers the text, so the kernel's refusal may show only in fclose(). It is called
        // first, so the file is closed even after a failed fputs().
        return std::fclose(f) == 0 && wrote;
    }
    std::string dir_;
    pid_t pid_ = 0;
    bool usable_ = false;
};

// The same call is made twice: while frozen it gets 503 because its thread cannot start, and after
// lift() the ordinary 400 for a missing file, which shows that the process lived on and recovered.
// group is a local and so destroyed before the fixture's web_, which moves the server back before
// its own object goes.
TEST_F(HostileClient, RunningOutOfThreadsFailsTheCallNotTheProcess) {
    PidsGroup group(web_.pid());
    if (!group.usable()) GTEST_SKIP() << "no writable pids cgroup (/sys/fs/cgroup/pids) to hold the threads";
    // No room for another thread: a command that needs a task thread cannot start.
    ASSERT_TRUE(group.freeze_count());
    const HttpReply refused = web_.ipc("import_artwork", R"({"path":"/no/such/file.png"})");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("no thread could take the request"), std::string::npos) << refused.body;
    EXPECT_EQ(web_.ipc("quit_ack", "{}").body, "null");

    ASSERT_TRUE(group.lift());
    const HttpReply answered = web_.ipc("import_artwork", R"({"path":"/no/such/file.png"})");
    EXPECT_EQ(answered.status, 400);
    EXPECT_EQ(answered.body, "\"Not found: Artwork file not found: /no/such/file.png\"");
}

TEST_F(HostileClient, OldAndSloppyRequestLinesAreAnsweredNotLeftHanging) {
    for (const std::string& request :
         {"GET / HTTP/1.0\r\nHost: " + host_of(web_) + "\r\n\r\n",
          "GET / HTTP/1.1\nHost: " + host_of(web_) + "\nConnection: close\n\n",
          std::string("GARBAGE\r\n\r\n"), std::string("GET / HTTP/9.9\r\n\r\n")}) {
        SCOPED_TRACE(request);
        RawConnection c(web_.port());
        ASSERT_TRUE(c.send(request));
        // The server answers or closes the connection; it never waits for more.
        const std::string reply = c.read_to_end();
        EXPECT_TRUE(reply.empty() || reply.starts_with("HTTP/1.")) << reply;
        // Only the two requests with a Host must get the page: HTTP/1.0 and bare line feeds are
        // accepted. For the others a closed connection without a reply will do.
        if (request.find("Host") != std::string::npos) {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
        }
    }
}

// Percent-encodes every byte but letters, digits and "/-._~", as the page's asset addresses do
// (a Z85 key holds "+", "&", "#", "?" and "%", among others).
std::string url_path(const std::string& path) {
    std::string out;
    for (unsigned char ch : path) {
        if (std::isalnum(ch) ||
            std::string_view("/-._~").find(static_cast<char>(ch)) != std::string_view::npos) {
            out += static_cast<char>(ch);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", ch);
            out += hex;
        }
    }
    return out;
}

// ASSERT_NE leaves only this helper; the calling test goes on, so a test that depends on the file
// has to check for it.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST_F(HostileClient, DataFolderFilesNeedTheKeyAndStayInsideTheAssetScope) {
    namespace fs = std::filesystem;
    const fs::path app = data_.path() / "com.quorvex.redozuvizera";
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
    write_bytes(app / "artwork" / "ab" / "thumb.png", picture);
    write_bytes(app / "rip-cache" / "h1" / "result.json", "{}");
    // An unescaped # would end the path of an address, so this name shows that escapes are decoded
    // before the file is opened.
    write_bytes(app / "artwork" / "ab" / "name with space#.jpg", "jpeg");
    write_bytes(data_.path() / "secret.txt", "outside the scope");
    // Links are judged by where they lead: leak.png and up point out of the scope and are refused,
    // alias.png points to a picture inside it and is served.
    fs::create_symlink(data_.path() / "secret.txt", app / "artwork" / "leak.png");
    fs::create_symlink(data_.path(), app / "artwork" / "up");
    fs::create_symlink(app / "artwork" / "ab" / "thumb.png", app / "artwork" / "alias.png");
    ASSERT_EQ(::mkfifo((app / "artwork" / "pipe.png").c_str(), 0600), 0);

    // The key travels percent-encoded in the query, as the page sends it.
    const std::string key = url_path(web_.key());
    const std::string thumb = url_path((app / "artwork" / "ab" / "thumb.png").string());
    const std::string appdir = url_path(app.string());
    struct Case {
        std::string target;
        std::string headers;  // besides Host
        int status;
        std::string content_type;  // checked when the status is 200
    };
    // 403 is for a wrong key and for anything outside the scope, 404 for a path inside it that is
    // no regular file, 400 for a NUL or a broken escape. The application folder itself is already
    // outside (403), while its artwork folder is inside and merely no file (404). The traversal
    // cases mix plain and encoded dots and slashes, since a check made before decoding would miss
    // some.
    const std::vector<Case> cases = {
        {"/asset" + thumb + "?key=" + key, "", 200, "image/png"},
        {"/asset" + thumb, "X-Quorvex-Key: " + web_.key() + "\r\n", 200, "image/png"},
        {"/asset" + url_path((app / "rip-cache" / "h1" / "result.json").string()) + "?key=" + key, "", 200,
         "application/json"},
        {"/asset" + url_path((app / "artwork" / "ab" / "name with space#.jpg").string()) + "?key=" + key, "",
         200, "image/jpeg"},
        {"/asset" + url_path((app / "artwork" / "alias.png").string()) + "?key=" + key, "", 200, "image/png"},
        // the key
        {"/asset" + thumb, "", 403, ""},
        {"/asset" + thumb + "?key=wrong", "", 403, ""},
        {"/asset" + thumb + "?key=", "", 403, ""},
        {"/asset" + thumb, "X-Quorvex-Key: wrong\r\n", 403, ""},
        // traversal, plain and encoded
        {"/asset" + appdir + "/../secret.txt?key=" + key, "", 403, ""},
        {"/asset" + appdir + "/%2E%2E/secret.txt?key=" + key, "", 403, ""},
        {"/asset" + appdir + "%2F%2e%2e%2Fsecret.txt?key=" + key, "", 403, ""},
        {"/asset" + appdir + "/artwork/../../secret.txt?key=" + key, "", 403, ""},
        {"/asset" + appdir + "/artwork/..%2F..%2Fsecret.txt?key=" + key, "", 403, ""},
        // absolute paths elsewhere, relative paths
        {"/asset/etc/passwd?key=" + key, "", 403, ""},
        {"/asset//etc/passwd?key=" + key, "", 403, ""},
        {"/asset/%2Fetc%2Fpasswd?key=" + key, "", 403, ""},
        {"/asset" + url_path(data_.path().string()) + "/secret.txt?key=" + key, "", 403, ""},
        // links that leave the scope, directly or through a folder
        {"/asset" + appdir + "/artwork/leak.png?key=" + key, "", 403, ""},
        {"/asset" + appdir + "/artwork/up/secret.txt?key=" + key, "", 403, ""},
        // not files
        {"/asset" + appdir + "/artwork?key=" + key, "", 404, ""},
        {"/asset" + appdir + "/artwork/pipe.png?key=" + key, "", 404, ""},
        {"/asset" + appdir + "/artwork/none.png?key=" + key, "", 404, ""},
        {"/asset" + appdir + "?key=" + key, "", 403, ""},
        {"/asset" + appdir + "/artwork/ab/thumb.png%00.txt?key=" + key, "", 400, ""},
        {"/asset" + appdir + "/artwork/%zz.png?key=" + key, "", 400, ""},
        // the server's own checks come first
        {"/asset" + thumb + "?key=" + key, "Origin: http://attacker.example\r\n", 403, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.headers);
        RawConnection conn(web_.port());
        ASSERT_TRUE(conn.send("GET " + c.target + " HTTP/1.1\r\nHost: " + host_of(web_) + "\r\n" + c.headers +
                              "Connection: close\r\n\r\n"));
        const HttpReply reply = conn.read_response();
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(reply.content_type, c.content_type);
            if (c.content_type == "image/png") {
                EXPECT_EQ(reply.body, picture);
            }
        } else {
            // A refusal must not carry the contents of secret.txt.
            EXPECT_EQ(reply.body.find("outside the scope"), std::string::npos);
        }
        EXPECT_EQ(reply.body.find(web_.key()), std::string::npos);
    }

    // A foreign Host is refused even with the key; other methods are not served.
    for (const std::string& request :
         {"GET /asset" + thumb + "?key=" + key + " HTTP/1.1\r\nHost: attacker.example:" +
              std::to_string(web_.port()) + "\r\nConnection: close\r\n\r\n",
          "POST /asset" + thumb + "?key=" + key + " HTTP/1.1\r\nHost: " + host_of(web_) +
              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}) {
        SCOPED_TRACE(request);
        RawConnection conn(web_.port());
        ASSERT_TRUE(conn.send(request));
        const HttpReply reply = conn.read_response();
        EXPECT_TRUE(reply.status == 403 || reply.status == 405) << reply.status;
        EXPECT_EQ(reply.body.find("picture bytes"), std::string::npos);
    }
}

// The longest address the page can ask for: a data-folder file whose path is as long as the
// system allows, every byte of it percent-escaped, with the key and a browser's own headers. Its
// head must fit in the server's per-connection memory and be answered with the file.
TEST_F(HostileClient, TheLongestDataFolderAddressIsServed) {
    namespace fs = std::filesystem;
    fs::path file = data_.path() / "com.quorvex.redozuvizera" / "artwork";
    // A folder name of 120 bytes stays under the usual limit of 255 for one name, so depth makes
    // the path long. The loop stops while the file name still fits below 4000 bytes, under Linux's
    // 4096 for a path.
    std::string component;
    for (int i = 0; i < 60; ++i) component += "\xc3\xa9";  // 120 bytes of "é"
    while (file.string().size() + component.size() + 16 < 4000) file /= component;
    file /= "picture.png";
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "deep picture";
    write_bytes(file, picture);
    ASSERT_TRUE(fs::is_regular_file(file));

    std::string target = "/asset";
    for (unsigned char ch : file.string()) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", ch);
        // Slashes stay; any other byte takes three characters, so about 3,900 bytes of path give
        // well over 11,000.
        target += ch == '/' ? std::string("/") : std::string(hex);
    }
    target += "?key=" + url_path(web_.key());
    // Guards the test itself: if the loop or the temporary folder changes, the address must still
    // be a long one.
    ASSERT_GT(target.size(), 11000u);
    const std::string browser_headers =
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 "
        "Safari/537.36\r\nAccept: "
        "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\nAccept-Encoding: gzip, deflate, "
        "br, zstd\r\nAccept-Language: en-GB,en;q=0.9,de;q=0.8\r\nReferer: http://" +
        host_of(web_) +
        "/\r\nsec-ch-ua: \"Chromium\";v=\"156\", \"Not)A;Brand\";v=\"24\"\r\nsec-ch-ua-mobile: "
        "?0\r\nsec-ch-ua-platform: \"Linux\"\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: "
        "no-cors\r\nSec-Fetch-Dest: image\r\n";
    RawConnection conn(web_.port());
    ASSERT_TRUE(conn.send("GET " + target + " HTTP/1.1\r\nHost: " + host_of(web_) + "\r\n" + browser_headers +
                          "Connection: close\r\n\r\n"));
    const HttpReply reply = conn.read_response();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, picture);
}

}  // namespace
}  // namespace quorvex::testing::hostile_client_tests
