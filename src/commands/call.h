#pragma once
// One command call as the shell delivers it, with the argument readers. Every reader returns
// the value or the whole error text to reply with:
//   "invalid args `{key}` for command `{command}`: {detail}".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "commands/reply.h"

namespace quorvex::state {
struct App;
}  // namespace quorvex::state

namespace quorvex::commands {

struct Services;

template <typename T>
using Arg = tl::expected<T, std::string>;

// How a reply leaves: called exactly once per accepted call, from any thread.
using ReplyFn = std::function<void(Reply)>;

class Call {
public:
    // A JSON payload (normally an object of arguments).
    Call(std::string command, json::Document payload, state::App* app, ReplyFn reply);
    // A raw byte body: every argument read refuses it.
    static Call raw_body(std::string command, state::App* app, ReplyFn reply);
    Call(Call&&) = default;
    Call& operator=(Call&&) = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const std::string& command() const { return command_; }
    state::App* app() const { return app_; }

    // The subsystem services, set by the dispatcher that runs the call (null before start-up).
    Services* services() const { return services_; }
    void set_services(Services* services) { services_ = services; }

    // The refusal of a command whose service is not there yet (argument "state").
    std::string not_managed() const;
    // The refusal of a command that needs the application handle when the call has none.
    std::string no_app() const;

    // Any type with a json::Codec (text, numbers, records, enumerations, lists), required or
    // optional (absent or null is none).
    template <typename T>
    Arg<T> read(std::string_view key) const {
        auto node = required(key);
        if (!node) return tl::unexpected(std::move(node.error()));
        auto v = json::from_argument<T>(**node);
        if (!v) return tl::unexpected(invalid_args(key, v.error()));
        return std::move(*v);
    }
    template <typename T>
    Arg<std::optional<T>> read_optional(std::string_view key) const {
        auto node = optional_node(key);
        if (!node) return tl::unexpected(std::move(node.error()));
        if (!*node || (*node)->is_null()) return std::optional<T>{};
        auto v = json::from_argument<T>(**node);
        if (!v) return tl::unexpected(invalid_args(key, v.error()));
        return std::optional<T>(std::move(*v));
    }

    // Text that names a file or folder: a NUL would cut the name the system sees, so it is refused.
    Arg<std::string> read_path(std::string_view key) const;
    Arg<std::optional<std::string>> read_optional_path(std::string_view key) const;

    // The payload itself (tests, commands that take it whole).
    const json::Document& payload() const { return payload_; }

    // Sends the reply; later calls are ignored.
    void reply(Reply r);
    bool replied() const { return replied_; }

    std::string invalid_args(std::string_view key, std::string_view detail) const;

private:
    Arg<const json::Node*> required(std::string_view key) const;
    Arg<const json::Node*> optional_node(std::string_view key) const;

    std::string command_;
    json::Document payload_;
    bool raw_body_ = false;
    state::App* app_;
    Services* services_ = nullptr;
    ReplyFn reply_;
    // A plain flag, not shared: a call is moved, never copied, so that one reply function cannot
    // be reached from two calls (and every call avoids an allocation of its own).
    bool replied_ = false;
};

}  // namespace quorvex::commands
