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
struct AppCtx;
}  // namespace quorvex::state

namespace quorvex::commands {

template <typename T>
using Arg = tl::expected<T, std::string>;

// How a reply leaves: called exactly once per accepted call, from any thread.
using ReplyFn = std::function<void(Reply)>;

class Call {
public:
    // A JSON payload (normally an object of arguments).
    Call(std::string command, json::Node payload, state::App* app, ReplyFn reply);
    // A raw byte body: every argument read refuses it.
    static Call raw_body(std::string command, state::App* app, ReplyFn reply);

    const std::string& command() const { return command_; }
    state::App* app() const { return app_; }

    // The application context from managed state (argument key "state").
    Arg<state::AppCtx*> app_ctx() const;

    Arg<std::string> text(std::string_view key) const;
    Arg<std::optional<std::string>> optional_text(std::string_view key) const;
    Arg<bool> boolean(std::string_view key) const;
    Arg<std::uint32_t> u32(std::string_view key) const;
    Arg<std::uint64_t> u64(std::string_view key) const;
    Arg<std::int64_t> i64(std::string_view key) const;
    Arg<double> f64(std::string_view key) const;
    Arg<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    Arg<std::vector<std::string>> text_list(std::string_view key) const;
    Arg<json::Value> value(std::string_view key) const;

    // Any type with a json::Codec (records, enumerations, lists), required or optional.
    template <typename T>
    Arg<T> read(std::string_view key) const {
        auto node = required(key);
        if (!node) return tl::unexpected(std::move(node.error()));
        auto v = json::from_node<T>(**node);
        if (!v) return tl::unexpected(invalid_args(key, v.error()));
        return std::move(*v);
    }
    template <typename T>
    Arg<std::optional<T>> read_optional(std::string_view key) const {
        auto node = optional_node(key);
        if (!node) return tl::unexpected(std::move(node.error()));
        if (!*node || (*node)->is_null()) return std::optional<T>{};
        auto v = json::from_node<T>(**node);
        if (!v) return tl::unexpected(invalid_args(key, v.error()));
        return std::optional<T>(std::move(*v));
    }

    // The payload itself (tests, commands that take it whole).
    const json::Node& payload() const { return payload_; }

    // Sends the reply; later calls are ignored.
    void reply(Reply r);
    bool replied() const { return *replied_; }

    std::string invalid_args(std::string_view key, std::string_view detail) const;

private:
    Arg<const json::Node*> required(std::string_view key) const;
    Arg<const json::Node*> optional_node(std::string_view key) const;

    std::string command_;
    json::Node payload_;
    bool raw_body_ = false;
    state::App* app_;
    ReplyFn reply_;
    std::shared_ptr<bool> replied_ = std::make_shared<bool>(false);
};

// Reads one argument or replies with its error and returns from the handler:
//   QUORVEX_ARG(key, call.text("key"));
#define QUORVEX_ARG(name, expr)                                                                  \
    auto name##_arg = (expr);                                                                    \
    if (!name##_arg) return ::quorvex::commands::Reply::error(std::move(name##_arg.error()));  \
    auto name = std::move(*name##_arg)

}  // namespace quorvex::commands
