#include "lib/quit.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/log.h"

namespace quorvex::lib {

QuitProtocol::QuitProtocol(state::App& app, Sleep sleep, Spawn spawn)
    : app_(app), sleep_(std::move(sleep)), spawn_(std::move(spawn)) {
    if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!spawn_) {
        spawn_ = [](std::function<void()> work) {
            try {
                std::thread(std::move(work)).detach();
            } catch (const std::system_error&) {
                std::fprintf(stderr, "failed to spawn thread\n");
                std::abort();
            }
        };
    }
}

void QuitProtocol::handle_menu_event(std::string_view id) {
    const std::string item(id);
    const bool quit = item == "app.quit";
    std::uint64_t request = 0;
    if (quit) {
        std::lock_guard lock(mutex_);
        // An acknowledgement given since the previous request answers every request made so
        // far: that quit flow is already asking about unsaved work, so its watchdog must not
        // end the application just because this new request cleared the flag.
        if (app_.quit_acknowledged.exchange(false, std::memory_order_seq_cst)) acked_through_ = requests_;
        request = ++requests_;
    }
    std::string payload;
    json::append_string(payload, item);
    const bool emitted = app_.events && app_.events->emit("menu", payload);
    if (quit) spawn_([this, request, emitted] { watchdog(request, emitted); });
}

void QuitProtocol::watchdog(std::uint64_t request, bool emitted) {
    sleep_(quit_watchdog_delay);
    bool acknowledged = false;
    {
        std::lock_guard lock(mutex_);
        // The flag set means an acknowledgement after the newest request, which covers this one.
        acknowledged = app_.quit_acknowledged.load(std::memory_order_seq_cst) || acked_through_ >= request;
    }
    if (emitted && acknowledged) return;  // the front end has taken charge of quitting
    log::get("quorvex")->info("quit not acknowledged by the front end within 3 s; exiting");
    if (app_.shell) {
        app_.shell->request_exit(0);
    } else {
        std::exit(0);
    }
}

}  // namespace quorvex::lib
