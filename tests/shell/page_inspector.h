#pragma once
// Drives the desktop program's page through WebKitGTK's remote inspector: the program runs with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port> and developer extras on, the inspector server
// lists its pages over HTTP and speaks the inspector protocol over a WebSocket per page. A script
// runs in the page with Runtime.evaluate; its promise is awaited with Runtime.awaitPromise.
// Only the client side of WebSocket that this needs: text frames, pings, one connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <string>

#include "base/json.h"
#include "desktop_process.h"

namespace quorvex::desktop_test {

// A free TCP port on 127.0.0.1 for a server the test starts in another process.
inline std::uint16_t free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

class PageInspector {
public:
    // What a script in the page came to: its value, or the text of what it threw.
    struct Answer {
        bool ok = false;
        json::Value value;
        std::string error;
    };

    PageInspector() = default;
    ~PageInspector() {
        if (fd_ >= 0) close(fd_);
    }
    PageInspector(const PageInspector&) = delete;
    PageInspector& operator=(const PageInspector&) = delete;

    // Connects to the first page of the server at `port` whose address starts with `url_prefix`.
    // Empty on success, else what went wrong.
    std::string connect(std::uint16_t port, const std::string& url_prefix, Clock::time_point deadline) {
        deadline_ = deadline;
        // The server's index names each page's address and its socket's path.
        auto index = http_get(port, "/");
        if (!index) return "the inspector server at port " + std::to_string(port) + " does not answer";
        const std::regex row(
            R"re(<div class="targeturl">([^<]*)</div>.*?Main\.html\?ws=' \+ window\.location\.host \+ '(/socket/[0-9]+/[0-9]+/WebPage)')re");
        std::string socket_path;
        for (std::sregex_iterator it(index->begin(), index->end(), row), end; it != end; ++it) {
            if ((*it)[1].str().rfind(url_prefix, 0) == 0) {
                socket_path = (*it)[2].str();
                break;
            }
        }
        if (socket_path.empty()) return "no inspectable page at " + url_prefix + " in:\n" + *index;
        fd_ = open_tcp(port);
        if (fd_ < 0) return "cannot connect to the inspector server";
        const std::string upgrade = "GET " + socket_path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                                    "cXVvcnZleC10ZXN0LWtleQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!write_all(upgrade)) return "the inspector server closed the connection";
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!read_some(head)) return "no WebSocket handshake from the inspector server";
        }
        const auto end = head.find("\r\n\r\n") + 4;
        if (head.rfind("HTTP/1.1 101", 0) != 0)
            return "the inspector server refused the WebSocket: " + head.substr(0, end);
        buffer_ = head.substr(end);
        // The page's own inspector target is announced first.
        for (;;) {
            auto message = next_message();
            if (!message) return "the inspector announced no page target";
            auto m = json::Value::parse(*message, nullptr, false);
            if (m.is_object() && m.value("method", "") == "Target.targetCreated" &&
                m["params"]["targetInfo"].value("type", "") == "page") {
                target_ = m["params"]["targetInfo"].value("targetId", "");
                return {};
            }
        }
    }

    // Runs `body` as the body of an async function in the page and waits for what it returns
    // (as JSON) or throws. `deadline` only ends a run that hangs.
    Answer run(const std::string& body, Clock::time_point deadline) {
        deadline_ = deadline;
        json::Value params = json::Value::object();
        params["expression"] = "(async () => {\n" + body + "\n})()";
        params["returnByValue"] = false;
        auto promise = call("Runtime.evaluate", params);
        if (!promise.ok) return promise;
        const json::Value& object = promise.value;
        if (!object.contains("objectId")) return {false, {}, "the script gave no promise"};
        json::Value await = json::Value::object();
        await["promiseObjectId"] = object["objectId"];
        await["returnByValue"] = true;
        auto settled = call("Runtime.awaitPromise", await);
        if (settled.ok)
            settled.value = settled.value.contains("value") ? settled.value["value"] : json::Value();
        return settled;
    }

    // Runs `body` in the page without waiting for an answer: for a script that ends the program,
    // whose answer may never leave it.
    bool start(const std::string& body) {
        json::Value params = json::Value::object();
        params["expression"] = "(async () => {\n" + body + "\n})()";
        return send_call(++next_id_, "Runtime.evaluate", params);
    }

private:
    bool send_call(int id, const std::string& method, const json::Value& params) {
        json::Value inner = json::Value::object();
        inner["id"] = id;
        inner["method"] = method;
        inner["params"] = params;
        json::Value outer = json::Value::object();
        outer["id"] = id;
        outer["method"] = "Target.sendMessageToTarget";
        outer["params"] = json::Value::object();
        outer["params"]["targetId"] = target_;
        outer["params"]["message"] = json::write(inner);
        return send_frame(json::write(outer));
    }

    // One protocol call to the page target; the result object, or the thrown error's text.
    Answer call(const std::string& method, const json::Value& params) {
        const int id = ++next_id_;
        if (!send_call(id, method, params)) return {false, {}, "the inspector connection is closed"};
        for (;;) {
            auto message = next_message();
            if (!message) return {false, {}, method + ": no answer from the page before the limit"};
            auto m = json::Value::parse(*message, nullptr, false);
            if (!m.is_object() || m.value("method", "") != "Target.dispatchMessageFromTarget") continue;
            auto reply = json::Value::parse(m["params"].value("message", ""), nullptr, false);
            if (!reply.is_object() || reply.value("id", -1) != id) continue;
            if (reply.contains("error"))
                return {false, {}, method + ": " + reply["error"].value("message", "failed")};
            const json::Value& result = reply["result"];
            if (result.value("wasThrown", false)) {
                const json::Value& thrown = result["result"];
                return {false,
                        {},
                        thrown.contains("description") ? thrown["description"].get<std::string>()
                                                       : json::write(thrown)};
            }
            return {true, result["result"], {}};
        }
    }

    static int open_tcp(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    std::optional<std::string> http_get(std::uint16_t port, const std::string& path) {
        const int fd = open_tcp(port);
        if (fd < 0) return std::nullopt;
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string response;
        char buf[8192];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, remaining_ms(deadline_)) != 1) break;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            response.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        return response;
    }

    bool write_all(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool read_some(std::string& into) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline_)) != 1) return false;
        char buf[65536];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    bool have(std::size_t n) {
        while (buffer_.size() < n) {
            if (!read_some(buffer_)) return false;
        }
        return true;
    }

    // A client's frames are masked (RFC 6455); the key need not be secret here.
    bool send_frame(const std::string& payload, unsigned opcode = 0x1) {
        std::string frame(1, static_cast<char>(0x80 | opcode));
        const std::uint64_t n = payload.size();
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            frame += static_cast<char>(0x80 | 126);
            for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        }
        const std::uint32_t key = static_cast<std::uint32_t>(random_());
        char mask[4];
        for (int i = 0; i < 4; ++i) mask[i] = static_cast<char>((key >> (8 * i)) & 0xff);
        frame.append(mask, 4);
        for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        return write_all(frame);
    }

    // The next whole text message; none when the connection ends or the deadline passes.
    std::optional<std::string> next_message() {
        std::string message;
        for (;;) {
            if (!have(2)) return std::nullopt;
            const auto b0 = static_cast<unsigned char>(buffer_[0]),
                       b1 = static_cast<unsigned char>(buffer_[1]);
            const bool fin = (b0 & 0x80) != 0, masked = (b1 & 0x80) != 0;
            const unsigned opcode = b0 & 0x0f;
            std::size_t at = 2;
            std::uint64_t length = b1 & 0x7f;
            const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
            if (!have(at + extra)) return std::nullopt;
            if (extra > 0) {
                length = 0;
                for (std::size_t i = 0; i < extra; ++i)
                    length = (length << 8) | static_cast<unsigned char>(buffer_[at + i]);
                at += extra;
            }
            std::string mask;
            if (masked) {
                if (!have(at + 4)) return std::nullopt;
                mask = buffer_.substr(at, 4);
                at += 4;
            }
            if (!have(at + length)) return std::nullopt;
            std::string payload = buffer_.substr(at, length);
            buffer_.erase(0, at + length);
            if (masked) {
                for (std::size_t i = 0; i < payload.size(); ++i)
                    payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            }
            if (opcode == 0x8) return std::nullopt;  // closed
            if (opcode == 0x9) {
                send_frame(payload, 0xA);
                continue;
            }
            if (opcode == 0xA) continue;
            message += payload;
            if (fin) return message;
        }
    }

    int fd_ = -1;
    int next_id_ = 0;
    std::string target_;
    std::string buffer_;
    Clock::time_point deadline_ = Clock::now();
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace quorvex::desktop_test
