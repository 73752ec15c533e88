#pragma once
// The application handle that commands, menu handlers and workers reach the shell through:
// events to the front end, the shell's process control and the quit protocol's flag. The
// subsystems' own state lives in their services (commands::Services), not here.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>


namespace quorvex::state {

// Delivers a back-end event ("menu", "ai-progress") with its JSON payload to the front end.
// Returns false when it could not be sent (no page, page gone). Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual bool emit(std::string_view event, std::string json_payload) = 0;
};

// The shell's process control: ending the event loop with a status.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    virtual void request_exit(int status) = 0;
};

class ActivityLog;

struct App {
    EventSink* events = nullptr;
    ShellControl* shell = nullptr;
    // Set by "quit_ack", cleared by the menu's quit handling, read by the quit watchdog.
    std::atomic<bool> quit_acknowledged{false};
    // The activity log once the start-up step has made the program's context; the panic hook
    // writes its line there too. Read from any thread without a lock.
    std::atomic<ActivityLog*> activity_log{nullptr};
};

}  // namespace quorvex::state
