#include "commands/dispatcher.h"

#include <algorithm>
#include <cstring>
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
std::string exception_text(const std::exception_ptr& e) {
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

HandlerTable::HandlerTable() {
    handlers_.fill(&unsupported);
}

namespace {

// The command names in an open-addressed table, placed by a hash of their length and three of
// their four-byte words: a call's name is found with one or two comparisons, where a binary
// search over the sorted names took eight or nine, each a mispredicted branch.
class NameTable {
public:
    NameTable() {
        slots_.fill(empty);
        for (std::size_t i = 0; i < command_names_sorted.size(); ++i) {
            std::size_t s = slot_of(command_names_sorted[i].first);
            while (slots_[s] != empty) s = (s + 1) & mask;
            slots_[s] = static_cast<std::uint16_t>(i);
        }
    }
    // `name` is at least four bytes long.
    std::optional<CommandId> find(std::string_view name) const {
        for (std::size_t s = slot_of(name);; s = (s + 1) & mask) {
            const std::uint16_t i = slots_[s];
            if (i == empty) return std::nullopt;
            if (command_names_sorted[i].first == name) return command_names_sorted[i].second;
        }
    }

private:
    static constexpr std::size_t size = 1024;
    static constexpr std::size_t mask = size - 1;
    static constexpr std::uint16_t empty = 0xffff;
    static_assert(command_count * 3 < size,
                  "the table stays mostly empty, so runs of taken slots stay short");

    static std::uint32_t word_at(std::string_view name, std::size_t at) {
        std::uint32_t w;
        std::memcpy(&w, name.data() + at, sizeof w);
        return w;
    }
    static std::size_t slot_of(std::string_view name) {
        const std::size_t n = name.size();
        const std::uint64_t key = (std::uint64_t{word_at(name, 0)} << 32 | word_at(name, n - 4)) ^
                                  std::uint64_t{word_at(name, (n - 4) / 2)} * 0x100000001ull ^ n;
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54);  // the top ten bits
    }

    std::array<std::uint16_t, size> slots_;
};

}  // namespace

// Every call passes through here: marked hot, placed beside the other such functions.
[[gnu::hot]] std::optional<CommandId> find_command(std::string_view name) {
    // The shortest and longest command name: anything outside is no command.
    static constexpr auto lengths = [] {
        std::size_t shortest = command_names_sorted[0].first.size(), longest = shortest;
        for (const auto& entry : command_names_sorted) {
            shortest = std::min(shortest, entry.first.size());
            longest = std::max(longest, entry.first.size());
        }
        return std::pair{shortest, longest};
    }();
    static_assert(lengths.first >= 4, "the name table reads a four-byte word at each end of a name");
    if (name.size() < lengths.first || name.size() > lengths.second) return std::nullopt;
    static const NameTable table;
    return table.find(name);
}

[[gnu::hot]] bool Dispatcher::invoke(Call&& call) {
    auto id = find_command(call.command());
    if (!id) return false;
    const CommandSpec& spec = command_specs[static_cast<std::size_t>(*id)];
    Handler handler = handlers_.get(*id);
    call.set_services(services_);
    if (!call_started()) {
        call.reply(Reply::error(std::string(closed_text)));
        return true;
    }

    if (spec.cls == CommandClass::Sync || spec.cls == CommandClass::Inline) {
        // An exception must not cross into the shell's event loop: the call fails, the process
        // goes on.
        try {
            call.reply(handler(call));
        } catch (...) {
            const std::string error = exception_text(std::current_exception());
            log::get("quorvex::commands")->error("{} failed: {}", call.command(), error);
            // A read moved off the blocking pool keeps the failure text it had there.
            call.reply(Reply::error(
                spec.what.empty() ? fmt::format("{} failed: {}", call.command(), error)
                                  : task_failure(spec.what, call.command(), "task panicked: " + error)));
        }
        call_ended();
        return true;
    }

    // The task owns the call; the reply may leave from any thread.
    auto shared = std::make_shared<Call>(std::move(call));
    const std::string_view what = spec.what;
    auto run = [this, handler, shared, what] {
        try {
            shared->reply(handler(*shared));
        } catch (...) {
            const std::string error = "task panicked: " + exception_text(std::current_exception());
            log::get("quorvex::commands")->error("{} failed: {}", shared->command(), error);
            shared->reply(Reply::error(task_failure(what, shared->command(), error)));
        }
        call_ended();
    };
    try {
        if (spec.cls == CommandClass::Worker) {
            executor_.tasks().post([this, run, shared, what] {
                try {
                    executor_.blocking().post(run);
                } catch (const std::exception& e) {
                    // No blocking worker could be started: the call fails, the process goes on.
                    shared->reply(Reply::error(task_failure(what, shared->command(), e.what())));
                    call_ended();
                }
            });
        } else {
            executor_.tasks().post(run);
        }
    } catch (...) {
        call_ended();
        throw;
    }
    return true;
}

bool Dispatcher::call_started() {
    std::lock_guard lock(running_mutex_);
    if (closed_) return false;
    ++running_;
    return true;
}

void Dispatcher::call_ended() {
    std::lock_guard lock(running_mutex_);
    if (--running_ == 0) idle_.notify_all();
}

void Dispatcher::stop_taking_calls() {
    std::lock_guard lock(running_mutex_);
    closed_ = true;
}

bool Dispatcher::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(running_mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

std::size_t Dispatcher::running_calls() {
    std::lock_guard lock(running_mutex_);
    return running_;
}

[[gnu::hot]] void Dispatcher::dispatch(Call&& call) {
    // invoke() takes the call over only when it accepts the name: a refused call is still whole.
    if (!invoke(std::move(call))) {
        // NOLINTNEXTLINE(bugprone-use-after-move)
        call.reply(Reply::error(fmt::format("Command {} not found", call.command())));
    }
}

}  // namespace quorvex::commands
