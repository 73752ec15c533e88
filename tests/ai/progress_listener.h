/*
 * Subscribes to quorvex-web's event stream over a plain loopback socket and collects the
 * "ai-progress" payloads for tests to wait on. A reader thread cuts the stream into frames and
 * stores payloads under a mutex; the waiting methods sleep on a condition variable that it
 * signals. The constructor emits test events until one comes back, so a listener should be made
 * before the action it observes. That needs the program's test hooks to be switched on.
 */
#pragma once
// A listener on quorvex-web's event stream that keeps the payloads of "ai-progress", for the AI
// studio's tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/web_process.h"

namespace quorvex::ai::test {

using namespace std::chrono_literals;
using testing::WebProcess;

// Listens to quorvex-web's event stream and keeps the payloads of "ai-progress".
class ProgressListener {
public:
    explicit ProgressListener(const WebProcess& web) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(web.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An early return leaves the reader thread unstarted. Later waits then run into their
        // limit and return false, and the destructor copes because it joins only a thread that was
        // started.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        const std::string head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) +
                                 "\r\nX-Quorvex-Key: " + web.key() + "\r\n\r\n";
        if (::write(fd_, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return;
        reader_ = std::thread([this] { read_events(); });
        // The stream takes events once its head has gone out: the test hook's event shows it.
        const std::map<std::string, std::string> key{{"X-Quorvex-Key", web.key()}};
        // At most 600 tries of 100 ms, about a minute. The event is sent again on each try because
        // one emitted before the stream is ready may be lost; several copies can arrive, which is
        // why payloads() drops them by value.
        for (int i = 0; i < 600 && !wait_for("\"listening\"", 100ms); ++i) {
            testing::http_request(web.port(), "POST", "/test/emit",
                                  R"({"event":"ai-progress","payload":"listening"})", key);
        }
    }
    // Shutting the socket down wakes the blocked read, so the thread ends and can be joined. The
    // descriptor is closed only after that, so the thread never reads from a number that has been
    // given to another file.
    ~ProgressListener() {
        ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        ::close(fd_);
    }

    // Whether the payload (JSON text) has arrived within `limit`.
    bool wait_for(const std::string& payload, std::chrono::milliseconds limit = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::find(payloads_.begin(), payloads_.end(), payload) != payloads_.end();
        });
    }
    // Whether a payload that `matches` has arrived within `limit`.
    template <typename Match>
    bool wait_for_one(Match matches, std::chrono::milliseconds limit = 60s) {
        // `matches` runs with the mutex held, so it must not call back into this listener.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit,
                                 [&] { return std::any_of(payloads_.begin(), payloads_.end(), matches); });
    }
    // The payloads after the "listening" ones.
    std::vector<std::string> payloads() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& p : payloads_) {
            if (p != "\"listening\"") out.push_back(p);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        payloads_.clear();
    }

private:
    void read_events() {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            // A read may end inside a frame or bring several at once. Whole frames, each ended by
            // an empty line, are taken off the front and the rest waits in the buffer for more
            // bytes.
            for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
                const std::string frame = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                const auto event = frame.find("event: ai-progress\ndata: ");
                if (event == std::string::npos) continue;
                std::lock_guard lock(mutex_);
                // 25 is the length of "event: ai-progress\ndata: ", 18 + 1 + 6 characters. What
                // follows is the payload as JSON text, so a string keeps its quotes, as in
                // "\"listening\"".
                payloads_.push_back(frame.substr(event + 25));
                changed_.notify_all();
            }
        }
    }

    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> payloads_;
};

}  // namespace quorvex::ai::test
