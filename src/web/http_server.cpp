#include "web/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quorvex::web {
namespace {

// Large enough for a 128 MiB byte argument written as a JSON array of numbers.
constexpr std::size_t max_body = 1ull << 30;
constexpr std::size_t max_head = 64 * 1024;

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Error";
    }
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

bool EventStream::send(const std::string& event, const std::string& data) {
    std::lock_guard lock(mutex_);
    if (!alive_) return false;
    std::string frame = "event: " + event + "\n";
    std::size_t start = 0;
    // Each line of the data is its own "data:" field.
    for (;;) {
        auto nl = data.find('\n', start);
        frame += "data: " + data.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    frame += "\n";
    alive_ = write_all(fd_, frame.data(), frame.size());
    return alive_;
}

HttpServer::HttpServer(Handler handler, std::string events_path, StreamHandler on_stream)
    : handler_(std::move(handler)), events_path_(std::move(events_path)), on_stream_(std::move(on_stream)) {}

HttpServer::~HttpServer() { stop(); }

Result<std::uint16_t> HttpServer::start(std::uint16_t port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fail(AppError::io_errno(errno));
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listen_fd_, 64) < 0) {
        auto err = AppError::io_errno(errno);
        ::close(listen_fd_);
        listen_fd_ = -1;
        return fail(err);
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    running_ = true;
    acceptor_ = std::thread([this] { accept_loop(); });
    return ntohs(addr.sin_port);
}

void HttpServer::stop() {
    if (!running_.exchange(false)) return;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    if (acceptor_.joinable()) acceptor_.join();
}

void HttpServer::accept_loop() {
    while (running_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (!running_) break;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread([this, fd] { serve(fd); }).detach();
    }
}

void HttpServer::serve(int fd) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        // Read the head.
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > max_head) {
                ::close(fd);
                return;
            }
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        HttpRequest req;
        std::string head = buffer.substr(0, head_end);
        buffer.erase(0, head_end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        auto sp1 = request_line.find(' ');
        auto sp2 = request_line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) {
            ::close(fd);
            return;
        }
        req.method = request_line.substr(0, sp1);
        std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        req.path = target.substr(0, target.find('?'));
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos) req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
            pos = end + 2;
        }
        std::size_t length = 0;
        if (auto cl = req.header("content-length"); !cl.empty()) {
            length = std::strtoull(cl.c_str(), nullptr, 10);
        }
        bool too_large = length > max_body;
        if (!too_large) {
            if (buffer.size() < length) buffer.reserve(length);
            while (buffer.size() < length) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            req.body = buffer.substr(0, length);
            buffer.erase(0, length);
        }

        if (req.method == "GET" && req.path == events_path_ && on_stream_) {
            std::string head_out =
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                "Connection: keep-alive\r\n\r\n";
            if (!write_all(fd, head_out.data(), head_out.size())) {
                ::close(fd);
                return;
            }
            auto stream = std::make_shared<EventStream>(fd);
            on_stream_(stream);
            // Hold the connection until the client goes away.
            while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
            }
            stream->send("close", "");
            ::close(fd);
            return;
        }

        HttpResponse res = too_large ? HttpResponse{413, "text/plain", "request body too large", {}} : handler_(req);
        std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n", res.status,
                                      reason(res.status), res.content_type, res.body.size());
        for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
        out += "Cache-Control: no-store\r\n\r\n";
        if (!write_all(fd, out.data(), out.size()) || !write_all(fd, res.body.data(), res.body.size()) ||
            too_large || lower(req.header("connection")) == "close") {
            ::close(fd);
            return;
        }
    }
}

}  // namespace quorvex::web
