/*
 * Building a DispatchShop points the process's environment at its own temporary directory before
 * setup runs over the filled handler table. send() ties each command to a promise that the reply
 * callback fulfils, and call() blocks on the resulting future.
 */
#pragma once
// What the dispatcher benches share: the start-up step's services on a fresh data directory with a
// dispatcher over them, and the p99 of a set of timings.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "lib/setup.h"

namespace quorvex::bench {

using Clock = std::chrono::steady_clock;

// Sorts the caller's vector in place and needs at least one sample. With 1000 samples it reads
// index 990; with 100 or fewer, the largest.
inline double p99_us(std::vector<Clock::duration>& samples) {
    std::sort(samples.begin(), samples.end());
    return std::chrono::duration<double, std::micro>(samples[samples.size() * 99 / 100]).count();
}

struct DispatchShop {
    std::filesystem::path data;
    state::App app;
    commands::Executor executor;
    commands::HandlerTable table;
    commands::Services services;
    // Declared after the services it is given a pointer to, so it is destroyed before them.
    std::unique_ptr<commands::Dispatcher> dispatcher;
    // Stays false when setup fails, since the constructor still completes; check it before
    // sending.
    bool ready = false;

    explicit DispatchShop(const std::string& name)
        : data(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("HOME", data.c_str(), 1);
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);  // only the bench's own pseudo-terminal is opened
        commands::register_all_handlers(table);
        dispatcher = std::make_unique<commands::Dispatcher>(table, executor, &services);
        ready = static_cast<bool>(lib::setup_app(app, services));
    }
    ~DispatchShop() {
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    std::future<commands::Reply> send(const char* command, const std::string& payload) {
        auto node = json::parse_node(payload);
        // A malformed payload ends the whole run.
        if (!node) std::abort();
        // The callback shares ownership, keeping the promise alive after send() returns. It must
        // reply only once: a second set_value throws.
        auto promise = std::make_shared<std::promise<commands::Reply>>();
        auto reply = promise->get_future();
        dispatcher->dispatch(commands::Call(command, std::move(*node), &app, [promise](commands::Reply r) {
            promise->set_value(std::move(r));
        }));
        return reply;
    }
    commands::Reply call(const char* command, const std::string& payload) {
        return send(command, payload).get();
    }
};

}  // namespace quorvex::bench
