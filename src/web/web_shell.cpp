#include "web/web_shell.h"

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/log.h"
#include "base/z85.h"
#include "commands/dispatcher.h"
#include "lib/quit.h"
#include "lib/setup.h"
#include "state/app.h"
#include "web/http_server.h"
#include "web/loopback.h"

namespace quorvex::web {
namespace {

class ExitLatch : public state::ShellControl {
public:
    void request_exit(int status) override {
        std::lock_guard lock(mutex_);
        status_ = status;
        requested_ = true;
        done_.notify_all();
    }
    int wait(const sigset_t& signals) {
        // A helper thread turns SIGINT/SIGTERM into an exit request.
        std::thread([this, signals] {
            int sig = 0;
            sigwait(&signals, &sig);
            request_exit(0);
        }).detach();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return requested_; });
        return status_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool requested_ = false;
    int status_ = 0;
};

}  // namespace

int run_web_shell() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started later inherits it

    log::install_from_environment();
    auto logger = log::get("quorvex::web");
    auto key = new_invoke_key();
    if (!key) {
        std::fprintf(stderr, "failed to read the entropy source: %s\n", key.error().message().c_str());
        return 1;
    }

    state::App app;
    ExitLatch latch;
    app.shell = &latch;
    commands::Executor executor;
    commands::HandlerTable handlers;
    commands::register_all_handlers(handlers);
    lib::register_shell_handlers(handlers);
    commands::Dispatcher dispatcher(handlers, executor);

    Loopback loopback(dispatcher, app, *key, lib::web_asset_handler(*key));
    app.events = &loopback;

    if (auto ok = lib::setup_app(app); !ok) {
        logger->error("start-up failed: {}", ok.error().message());
        std::fprintf(stderr, "%s\n", ok.error().message().c_str());
        return 1;
    }

    HttpServer server([&](const HttpRequest& r) { return loopback.handle(r); }, "/events",
                      [&](std::shared_ptr<EventStream> s) { loopback.add_stream(std::move(s)); });
    std::uint16_t port = 0;
    if (const char* p = std::getenv("QUORVEX_WEB_PORT"); p && *p) port = static_cast<std::uint16_t>(std::atoi(p));
    auto bound = server.start(port);
    if (!bound) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", port, bound.error().message().c_str());
        return 1;
    }
    std::printf("quorvex-web listening on http://127.0.0.1:%u key=%s\n", *bound, key->c_str());
    std::fflush(stdout);
    int status = latch.wait(signals);
    server.stop();
    std::fflush(stderr);
    // Worker threads may still hold calls; the process ends here as the desktop shell's would.
    std::_Exit(status);
}

}  // namespace quorvex::web
