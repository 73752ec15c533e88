#pragma once
// A small HTTP/1.1 server bound to 127.0.0.1 only, for the loopback shell: one thread per
// connection, keep-alive, Content-Length bodies, and server-sent event streams.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.h"

namespace quorvex::web {

struct HttpRequest {
    std::string method;
    std::string path;  // without the query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// An open event stream; send() returns false once the client has gone.
class EventStream {
public:
    explicit EventStream(int fd) : fd_(fd) {}
    bool send(const std::string& event, const std::string& data);
    bool alive() const { return alive_; }

private:
    std::mutex mutex_;
    int fd_;
    bool alive_ = true;
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Called for GET requests of `events_path`; the stream stays open until the client leaves.
    using StreamHandler = std::function<void(std::shared_ptr<EventStream>)>;

    HttpServer(Handler handler, std::string events_path, StreamHandler on_stream);
    ~HttpServer();

    // Binds 127.0.0.1:port (0 = any free port) and starts accepting; the port in use.
    Result<std::uint16_t> start(std::uint16_t port);
    void stop();

private:
    void accept_loop();
    void serve(int fd);

    Handler handler_;
    std::string events_path_;
    StreamHandler on_stream_;
    int listen_fd_ = -1;
    std::atomic<bool> running_{false};
    std::thread acceptor_;
};

}  // namespace quorvex::web
