#pragma once
// The loopback shell's HTTP server over GNU libmicrohttpd, bound to 127.0.0.1 only: a small pool
// of epoll threads, a connection limit, idle time-outs, chunked bodies and strict header parsing
// are the library's. Each thread is a daemon of its own, and one accepting thread hands every
// new connection to the daemon with the fewest: the library's own pool lets whichever thread
// wakes first take up to ten waiting connections at once, so a browser's handful of parallel
// connections would share one or two threads. A request is checked once its head has arrived and before any
// body byte is read; the answer may come later from any thread (the connection waits suspended, holding no
// thread); server-sent event streams stay open without a thread of their own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/app_error.h"

struct MHD_Daemon;

namespace quorvex::web {

// Compares ASCII letters without regard to case; every other byte exactly. Inline: every request
// runs it for each header it looks up.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        // Two different bytes match only as the two cases of one letter: they differ in the
        // case bit alone and, with it set, make a lowercase letter.
        const unsigned lower = x | 0x20u;
        if ((x ^ y) != 0x20u || lower < 'a' || lower > 'z') return false;
    }
    return true;
}

struct HttpRequest {
    std::string method;
    std::string path;  // as sent, still percent-encoded, without the query
    // Names as sent (matched without regard to case), in the order sent; of repeated names the
    // first is the one read. Both views are the library's copy of the head, valid until the
    // request is answered: a handler that needs a value later copies it.
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::map<std::string, std::string> query;  // percent-decoded; the first of repeated names
    std::string body;
    // The first header named `lower_name`, or nullptr.
    const std::string_view* find_header(std::string_view lower_name) const {
        for (const auto& [name, value] : headers) {
            if (ascii_iequals(name, lower_name)) return &value;
        }
        return nullptr;
    }
    std::string header(std::string_view lower_name) const {
        const std::string_view* value = find_header(lower_name);
        return value ? std::string(*value) : std::string();
    }
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Exchange;

// Undoes %XX escapes (a "+" stays a "+"); nullopt for a "%" not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

// An open server-sent event stream. send() is safe from any thread and returns false once the
// client has gone, the stream fell too far behind, or the server stopped.
class EventStream {
public:
    explicit EventStream(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    bool send(const std::string& event, const std::string& data);
    bool alive() const;

private:
    friend class HttpServer;
    bool push(const std::string& frame);
    std::shared_ptr<Exchange> exchange_;
};

// How a request's handler answers: exactly one respond() or open_stream(), from any thread;
// later calls are ignored, and so is an answer for a connection that has already closed.
class Responder {
public:
    explicit Responder(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    void respond(HttpResponse response) const;
    // The same without extra headers, for a content type that lives as long as the program.
    void respond(int status, const char* static_content_type, std::string body) const;
    // Answers 200 text/event-stream and keeps the connection for events.
    std::shared_ptr<EventStream> open_stream() const;

private:
    std::shared_ptr<Exchange> exchange_;
};

class HttpServer {
public:
    struct Options {
        std::size_t max_body = std::size_t{1} << 30;  // larger bodies are refused with 413 while reading
        unsigned threads = 4;                         // epoll threads; none is ever held by a waiting call
        unsigned connection_limit = 4096;
        unsigned idle_timeout_s = 30;  // a connection with no traffic for this long is closed
    };
    // Runs once the request's head has arrived, before its body is read: a response refuses it.
    using Check = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    // Runs with the whole request on a server thread; answers through the responder.
    using Handler = std::function<void(HttpRequest&&, Responder)>;

    HttpServer(Check check, Handler handler, Options options);
    HttpServer(Check check, Handler handler) : HttpServer(std::move(check), std::move(handler), Options{}) {}
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 = any free port) and starts serving; the port in use.
    Result<std::uint16_t> start(std::uint16_t port);
    // Answers waiting calls with 503, ends the event streams and closes every connection.
    void stop();

    // The library's callbacks and the state they share with responders; not for other callers.
    struct Hooks;
    struct Shared;

private:
    friend struct Hooks;
    friend class EventStream;
    friend class Responder;

    struct Worker;
    void accept_loop();
    void stop_accepting();

    Check check_;
    Handler handler_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<Worker>> workers_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // an eventfd that ends the accepting thread
    std::thread acceptor_;
};

}  // namespace quorvex::web
