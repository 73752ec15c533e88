#pragma once
// Menu choices reach the front end as the event "menu"; "app.quit" also starts the quit
// protocol: the front end acknowledges ("quit_ack"), asks its open work and calls "exit_app",
// while a watchdog ends a front end that never answers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "state/app.h"

namespace quorvex::lib {

inline constexpr std::chrono::milliseconds quit_watchdog_delay{3000};

class QuitProtocol {
public:
    // Sleeps the full time (resuming after interruptions); tests hand in a clock of their own.
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    // Runs a watchdog on a thread of its own; the default starts a detached thread.
    using Spawn = std::function<void(std::function<void()>)>;

    explicit QuitProtocol(state::App& app, Sleep sleep = {}, Spawn spawn = {});

    // The menu's listener, on the main thread: emits "menu" with `id`; for "app.quit" clears the
    // acknowledgement and starts a watchdog.
    void handle_menu_event(std::string_view id);

private:
    void watchdog(std::uint64_t request, bool emitted);

    state::App& app_;
    Sleep sleep_;
    Spawn spawn_;
    std::mutex mutex_;
    std::uint64_t requests_ = 0;       // quit requests so far
    std::uint64_t acked_through_ = 0;  // every request up to this one has been acknowledged
};

}  // namespace quorvex::lib
