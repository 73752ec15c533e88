#pragma once
// The command dispatcher: the fixed table of command names, their classes and handlers.
// A synchronous or inline command runs on the calling thread; an asynchronous one runs as a
// task, and a worker command moves its work onto the blocking pool.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "commands/call.h"
#include "commands/executor.h"
#include "commands/manifest.gen.h"

namespace quorvex::commands {

// A table entry reads its arguments from the call and returns the reply: for a built command,
// the reader generated from the manifest, which calls the typed handler. It runs on the thread
// its command's class chooses; it never throws on purpose. An escaping exception fails the call
// and nothing else: on a worker it becomes "{what} worker failed: task panicked: {error}", in a
// synchronous or inline command "{name} failed: {error}".
using Handler = Reply (*)(Call&);

class HandlerTable {
public:
    HandlerTable();
    void set(CommandId id, Handler handler) { handlers_[static_cast<std::size_t>(id)] = handler; }
    Handler get(CommandId id) const { return handlers_[static_cast<std::size_t>(id)]; }

private:
    std::array<Handler, command_count> handlers_;
};

// Registers the reader of every command whose manifest line names a reply (generated).
void register_all_handlers(HandlerTable& table);

// The table entry of a command name, matched exactly and case-sensitively; nullopt for anything else.
std::optional<CommandId> find_command(std::string_view name);

class Dispatcher {
public:
    // `services` may be filled later (by the start-up step), but before the first call.
    Dispatcher(HandlerTable handlers, Executor& executor, Services* services = nullptr)
        : handlers_(handlers), executor_(executor), services_(services) {}

    // True when the name is a command (the reply is then sent, now or later). False for any
    // other name: the shell replies "Command {name} not found". Throws what ThreadPool::post
    // throws when no task thread can be started; the call is then not answered, and the shell
    // answers it as a failure of its own.
    bool invoke(Call&& call);

    // invoke(), answering an unknown name with "Command {name} not found" itself.
    void dispatch(Call&& call);

    // From now on every call is answered with `closed_text` and not run (a restart is under way);
    // the calls already taken run on.
    void stop_taking_calls();
    // Waits until every call taken has been answered, or `limit` has passed; whether they have.
    bool wait_until_idle(std::chrono::milliseconds limit);
    // Calls taken and not yet answered.
    std::size_t running_calls();

    static constexpr std::string_view closed_text = "Quorvex is restarting, so this was not done.";

private:
    // One call taken: counted from acceptance until its handler has returned. False, and not
    // counted, once calls are no longer taken.
    bool call_started();
    void call_ended();

    HandlerTable handlers_;
    Executor& executor_;
    Services* services_;
    std::mutex running_mutex_;
    bool closed_ = false;
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

}  // namespace quorvex::commands
