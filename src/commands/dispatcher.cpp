#include "commands/dispatcher.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "base/log.h"
#include "commands/services.gen.h"

namespace quorvex::commands {
namespace {

// Reads one argument by its manifest kind, only to refuse what the real handler would refuse.
std::optional<std::string> check_argument(Call& call, std::string_view key, std::string_view kind) {
    auto first_error = [](auto result) -> std::optional<std::string> {
        if (result) return std::nullopt;
        return std::move(result.error());
    };
    if (key == "state") {
        if (call.services() && call.services()->ctx) return std::nullopt;
        return call.not_managed();
    }
    if (key == "app") return std::nullopt;
    const std::string k(key);
    if (kind.rfind("opt:", 0) == 0 || kind == "opt_text") {
        auto node = call.read_optional<json::Value>(k);
        if (!node) return std::move(node.error());
        if (!*node) return std::nullopt;
        kind = kind == "opt_text" ? "text" : kind.substr(4);
    }
    if (kind == "text") return first_error(call.read<std::string>(k));
    if (kind == "path") return first_error(call.read_path(k));
    if (kind == "bool") return first_error(call.read<bool>(k));
    if (kind == "u8") return first_error(call.read<std::uint8_t>(k));
    if (kind == "u16") return first_error(call.read<std::uint16_t>(k));
    if (kind == "u32") return first_error(call.read<std::uint32_t>(k));
    if (kind == "u64") return first_error(call.read<std::uint64_t>(k));
    if (kind == "i64") return first_error(call.read<std::int64_t>(k));
    if (kind == "f64") return first_error(call.read<double>(k));
    if (kind == "bytes") return first_error(call.read<std::vector<std::uint8_t>>(k));
    if (kind == "text_list") return first_error(call.read<std::vector<std::string>>(k));
    // Records and free values: their shape is the real handler's to check; presence is ours.
    return first_error(call.read<json::Value>(k));
}

Reply unsupported(Call& call) {
    // Arguments are read before any work, so a malformed call is refused the same way whether
    // or not the command is built yet.
    if (auto id = find_command(call.command())) {
        const CommandSpec& spec = command_specs[static_cast<std::size_t>(*id)];
        for (std::size_t i = 0; i < spec.arg_count; ++i) {
            const ArgSpec& arg = command_args[spec.first_arg + i];
            if (auto error = check_argument(call, arg.key, arg.kind)) return Reply::error(std::move(*error));
        }
    }
    return Reply::error(
        AppError::unsupported(fmt::format("{} is not available in this build yet", call.command())));
}

// What an escaped exception says, "unknown exception" when it is not a std::exception.
std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

// The reply of a task whose work threw: "{what} worker failed: {error}", "{what}: {error}"
// where the manifest's text already says how it failed ("export task failed"), or
// "{what} {error}" where it is the reply's whole beginning ("The picture could not be read:").
std::string task_failure(std::string_view what, std::string_view command, std::string_view error) {
    const std::string_view label = what.empty() ? command : what;
    if (label.ends_with(':')) return fmt::format("{} {}", label, error);
    if (label.ends_with(" failed")) return fmt::format("{}: {}", label, error);
    return fmt::format("{} worker failed: {}", label, error);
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
    call.set_services(services_);

    if (spec.cls == CommandClass::Sync || spec.cls == CommandClass::Inline) {
        // An exception must not cross into the shell's event loop: the call fails, the process
        // goes on.
        try {
            call.reply(handler(call));
        } catch (...) {
            const std::string error = exception_text(std::current_exception());
            log::get("quorvex::commands")->error("{} failed: {}", call.command(), error);
            call.reply(Reply::error(fmt::format("{} failed: {}", call.command(), error)));
        }
        return true;
    }

    // The task owns the call; the reply may leave from any thread.
    auto shared = std::make_shared<Call>(std::move(call));
    const std::string_view what = spec.what;
    auto run = [handler, shared, what] {
        try {
            shared->reply(handler(*shared));
        } catch (...) {
            const std::string error = "task panicked: " + exception_text(std::current_exception());
            log::get("quorvex::commands")->error("{} failed: {}", shared->command(), error);
            shared->reply(Reply::error(task_failure(what, shared->command(), error)));
        }
    };
    if (spec.cls == CommandClass::Worker) {
        executor_.tasks().post([this, run, shared, what] {
            try {
                executor_.blocking().post(run);
            } catch (const std::exception& e) {
                // No blocking worker could be started: the call fails, the process goes on.
                shared->reply(Reply::error(task_failure(what, shared->command(), e.what())));
            }
        });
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
