#pragma once
// The application handle that commands, menu handlers and workers reach the shell through:
// managed state, events to the front end and the shell's process control.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/managed.h"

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

struct App {
    Managed managed;
    EventSink* events = nullptr;
    ShellControl* shell = nullptr;
};

// Set by "quit_ack", cleared by the menu's quit handling, read by the quit watchdog.
extern std::atomic<bool> quit_acknowledged;

}  // namespace quorvex::state
