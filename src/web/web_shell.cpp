#include "web/web_shell.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "commands/dispatcher.h"
#include "lib/invoke_key.h"
#include "lib/quit.h"
#include "lib/setup.h"
#include "state/app.h"
#include "web/front_end.h"
#include "web/http_server.h"
#include "web/loopback.h"
#include "web/save_dialog.h"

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
    // A helper thread turns SIGINT/SIGTERM into an exit request. Started before the server is,
    // so that nothing the server's clients do can keep it from starting. A second signal while
    // the program winds down (it waits for running commands) ends it at once.
    void watch(const sigset_t& signals) {
        std::thread([this, signals] {
            int sig = 0;
            sigwait(&signals, &sig);
            request_exit(0);
            sigwait(&signals, &sig);
            std::fflush(nullptr);
            std::_Exit(0);
        }).detach();
    }
    int wait() {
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

// Idle connections cost a descriptor each, not a thread: allow as many as the process may open,
// keeping some descriptors for the database, files and child processes.
HttpServer::Options server_options() {
    HttpServer::Options options;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            (void)setrlimit(RLIMIT_NOFILE, &limit);
            (void)getrlimit(RLIMIT_NOFILE, &limit);
        }
        const rlim_t usable = limit.rlim_cur > 256 ? limit.rlim_cur - 192 : 64;
        options.connection_limit = static_cast<unsigned>(std::min<rlim_t>(usable, 16384));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    options.threads = std::clamp(cores, 2u, 8u);
    return options;
}

}  // namespace

int run_web_shell(const printer::UsbLinkOpeners& openers) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started later inherits it

    log::install_from_environment();
    auto logger = log::get("quorvex::web");
    const std::string key = lib::mint_invoke_key();

    state::App app;
    ExitLatch latch;
    latch.watch(signals);
    app.shell = &latch;
    commands::Executor executor;
    commands::HandlerTable handlers;
    commands::register_all_handlers(handlers);
    commands::Services services;
    commands::Dispatcher dispatcher(handlers, executor, &services);

    StandInSaveDialog save_dialog;
    app.save_dialog = &save_dialog;
    Loopback loopback(dispatcher, app, key, front_end_files(), data_folder_files(), &save_dialog);
    app.events = &loopback;

    if (auto ok = lib::setup_app(app, services, openers); !ok) {
        logger->error("start-up failed: {}", ok.error().message());
        std::fprintf(stderr, "%s\n", ok.error().message().c_str());
        return 1;
    }

    HttpServer server([&](const HttpRequest& head) { return loopback.check(head); },
                      [&](HttpRequest&& request, const Responder& responder) {
                          loopback.handle(std::move(request), responder);
                      },
                      server_options());
    std::uint16_t port = 0;
    if (const char* p = std::getenv("QUORVEX_WEB_PORT"); p && *p)
        port = static_cast<std::uint16_t>(std::atoi(p));
    auto bound = server.start(port);
    if (!bound) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", port, bound.error().message().c_str());
        return 1;
    }
    loopback.set_port(*bound);
    std::printf("quorvex-web listening on http://127.0.0.1:%u key=%s\n", *bound, key.c_str());
    std::fflush(stdout);
    int status = latch.wait();
    // Ends the way the desktop shell's quit does: no command is taken any more, machines that may
    // be moving are stopped the safe way, the running commands end and the database is closed.
    const auto closed_db = lib::close_for_exit(dispatcher, services, lib::exit_drain_limit, "quit");
    server.stop();
    std::fflush(stderr);
    // Worker threads may still hold calls; the process ends here as the desktop shell's would.
    std::_Exit(status);
}

}  // namespace quorvex::web
