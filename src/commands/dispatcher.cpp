#include "commands/dispatcher.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "base/log.h"

namespace quorvex::commands {
namespace {

Reply unsupported(Call& call) {
    return Reply::error(
        AppError::unsupported(fmt::format("{} is not available in this build yet", call.command())));
}

std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return fmt::format("task panicked: {}", ex.what());
    } catch (...) {
        return "task panicked";
    }
}

}  // namespace

HandlerTable::HandlerTable() { handlers_.fill(&unsupported); }

std::optional<CommandId> find_command(std::string_view name) {
    // Every command name is 7 to 30 bytes long.
    if (name.size() < 7 || name.size() > 30) return std::nullopt;
    auto it = std::lower_bound(command_names_sorted.begin(), command_names_sorted.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    if (it == command_names_sorted.end() || it->first != name) return std::nullopt;
    return it->second;
}

bool Dispatcher::invoke(Call&& call) {
    auto id = find_command(call.command());
    if (!id) return false;
    const CommandSpec& spec = command_specs[static_cast<std::size_t>(*id)];
    Handler handler = handlers_.get(*id);

    if (spec.cls == CommandClass::Sync || spec.cls == CommandClass::Inline) {
        call.reply(handler(call));
        return true;
    }

    // The task owns the call; the reply may leave from any thread.
    auto shared = std::make_shared<Call>(std::move(call));
    const std::string_view what = spec.what;
    auto run = [handler, shared, what] {
        try {
            shared->reply(handler(*shared));
        } catch (...) {
            const std::string error = describe(std::current_exception());
            log::get("quorvex::commands")->error("{} failed: {}", shared->command(), error);
            const std::string_view label = what.empty() ? std::string_view(shared->command()) : what;
            shared->reply(Reply::error(fmt::format("{} worker failed: {}", label, error)));
        }
    };
    if (spec.cls == CommandClass::Worker) {
        executor_.tasks().post([this, run] { executor_.blocking().post(run); });
    } else {
        executor_.tasks().post(run);
    }
    return true;
}

void Dispatcher::dispatch(Call&& call) {
    // invoke() takes the call over only when it accepts the name.
    if (!invoke(std::move(call))) call.reply(Reply::error(fmt::format("Command {} not found", call.command())));
}

}  // namespace quorvex::commands
