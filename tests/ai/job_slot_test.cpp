// The process's one AI job slot, Stop, and the progress event on quorvex-web's event stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/job_slot.h"
#include "commands/dispatcher.h"
#include "commands/executor.h"
#include "state/app.h"
#include "testing/wait_until.h"
#include "web/http_server.h"
#include "web/loopback.h"

namespace quorvex::ai::job_slot_tests {
namespace {

TEST(AiJobSlot, StopWithNothingRunningAnswersFalseAndChangesNothing) {
    AiJobSlot slot;
    EXPECT_FALSE(slot.request_ai_cancel());
    EXPECT_FALSE(slot.busy());
    auto claim = slot.try_begin_ai_job();
    ASSERT_TRUE(claim);
    EXPECT_FALSE(claim->cancel_requested());
}

TEST(AiJobSlot, TheHolderSeesEveryStopAndTheNextJobStartsClear) {
    AiJobSlot slot;
    {
        auto claim = slot.try_begin_ai_job();
        ASSERT_TRUE(claim);
        // A second job (a set-up while a generation runs) is refused and changes nothing.
        EXPECT_FALSE(slot.try_begin_ai_job());
        EXPECT_FALSE(claim->cancel_requested());
        EXPECT_TRUE(slot.request_ai_cancel());
        EXPECT_TRUE(slot.request_ai_cancel());
        EXPECT_TRUE(claim->cancel_requested());
        EXPECT_TRUE(claim->job()->cancel_requested.load());
    }
    EXPECT_FALSE(slot.busy());
    EXPECT_FALSE(slot.request_ai_cancel());
    auto next = slot.try_begin_ai_job();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->cancel_requested());
}

TEST(AiJobSlot, AJobThatFailsAfterItsClaimStillEmptiesTheSlot) {
    AiJobSlot slot;
    auto job = [&] {
        auto claim = slot.try_begin_ai_job();
        if (!claim) return;
        throw std::runtime_error("the tool could not start");
    };
    EXPECT_THROW(job(), std::runtime_error);
    EXPECT_FALSE(slot.busy());
    // A claim moved into the worker that runs the job ends the job once, where it goes.
    auto first = slot.try_begin_ai_job();
    ASSERT_TRUE(first);
    {
        AiJobClaim moved(std::move(*first));
        first.reset();
        EXPECT_TRUE(slot.busy());
    }
    EXPECT_FALSE(slot.busy());
}

TEST(AiJobSlot, OfJobsClaimingAtOnceExactlyOneGetsIn) {
    AiJobSlot slot;
    std::atomic<int> admitted{0};
    std::atomic<bool> go{false};
    // Each holds what it got until every one has tried.
    std::vector<std::optional<AiJobClaim>> claims(8);
    std::vector<std::thread> threads;
    for (auto& held : claims) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            if (auto claim = slot.try_begin_ai_job()) {
                ++admitted;
                held.emplace(std::move(*claim));
            }
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted.load(), 1);
}

// An event sink that passes events on and remembers whether the last one reached a listener.
class Forwarding : public state::EventSink {
public:
    explicit Forwarding(state::EventSink& to) : to_(to) {}
    bool emit(std::string_view event, std::string json_payload) override {
        const bool sent = to_.emit(event, std::move(json_payload));
        reached = sent;
        return sent;
    }
    std::atomic<bool> reached{false};

private:
    state::EventSink& to_;
};

// Reads from a socket until `text` has arrived; false on end of stream or after 30 s of silence.
bool read_until(int fd, std::string& received, const std::string& text) {
    while (received.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

TEST(AiProgress, ReachesAListenerOfTheLoopbackEventStreamAsAJsonString) {
    commands::Executor executor;
    commands::HandlerTable handlers;
    commands::Dispatcher dispatcher(handlers, executor);
    state::App app;
    const std::string key = "progress-test-key";
    web::Loopback loopback(dispatcher, app, key, nullptr);
    web::HttpServer server([&](const web::HttpRequest& head) { return loopback.check(head); },
                           [&](web::HttpRequest&& request, web::Responder responder) {
                               loopback.handle(std::move(request), responder);
                           });
    auto port = server.start(0);
    ASSERT_TRUE(port) << port.error().message();
    loopback.set_port(*port);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                                "\r\nX-Quorvex-Key: " + key + "\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string received;
    ASSERT_TRUE(read_until(fd, received, "\r\n\r\n")) << received;

    // The stream joins the listeners as its head goes out: send until one takes the event.
    Forwarding sink(loopback);
    const std::string line = "Step 2/4 \"denoise\" — 50%";
    ASSERT_TRUE(testing::wait_until([&] {
        emit_ai_progress(&sink, line);
        return sink.reached.load();
    }));
    EXPECT_TRUE(read_until(fd, received, "event: ai-progress\ndata: \"Step 2/4 \\\"denoise\\\" — 50%\"\n\n"))
        << received;
    ::close(fd);
    server.stop();
    // Without a shell to send to, progress is dropped without a word.
    emit_ai_progress(nullptr, line);
}

}  // namespace
}  // namespace quorvex::ai::job_slot_tests
