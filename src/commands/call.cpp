/*
 * Holds one command call: its arguments, its error texts and its single reply. The typed readers
 * in the header go through required or optional_node to find a node, then convert it, and each
 * failure becomes a finished text from invalid_args. A raw byte body has no named arguments, so
 * both lookups refuse it.
 */
#include "commands/call.h"

#include <fmt/format.h>

namespace quorvex::commands {

Call::Call(std::string command, json::Document payload, state::App* app, ReplyFn reply)
    : command_(std::move(command)), payload_(std::move(payload)), app_(app), reply_(std::move(reply)) {}

// The flag, not the empty document, marks a byte body; without it a read would report a missing
// key instead.
Call Call::raw_body(std::string command, state::App* app, ReplyFn reply) {
    Call call(std::move(command), json::Document{}, app, std::move(reply));
    call.raw_body_ = true;
    return call;
}

void Call::reply(Reply r) {
    if (replied_) return;
    // Set before the callback runs, so a reply made from inside it is ignored. An empty callback
    // still counts as replied.
    replied_ = true;
    if (reply_) reply_(std::move(r));
}

std::string Call::invalid_args(std::string_view key, std::string_view detail) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

std::string Call::not_managed() const {
    return fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this "
        "command",
        command_);
}

std::string Call::no_app() const {
    return "the application handle is not available";
}

namespace {

constexpr std::string_view nul_in_path =
    "invalid value: a path with a NUL character, expected a file or folder path";

}  // namespace

Arg<std::string> Call::read_path(std::string_view key) const {
    auto text = read<std::string>(key);
    // The search covers the string's full length, so a NUL in the middle is found.
    if (text && text->find('\0') != std::string::npos) return tl::unexpected(invalid_args(key, nul_in_path));
    return text;
}

Arg<std::optional<std::string>> Call::read_optional_path(std::string_view key) const {
    auto text = read_optional<std::string>(key);
    // Two checks before the text: the read succeeded, and a value was given. An absent path passes
    // through as none.
    if (text && *text && (*text)->find('\0') != std::string::npos) {
        return tl::unexpected(invalid_args(key, nul_in_path));
    }
    return text;
}

// The node belongs to the call's payload, so it must not outlive the call. An explicit null is
// found like any other value.
Arg<const json::Node*> Call::required(std::string_view key) const {
    if (raw_body_) {
        return tl::unexpected(invalid_args(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                             command_, key)));
    }
    // A payload that is not an object is reported as a missing key.
    const json::Node* node = payload_.kind == json::Node::Kind::Object ? payload_.find(key) : nullptr;
    if (!node) {
        return tl::unexpected(
            invalid_args(key, fmt::format("command {} missing required key {}", command_, key)));
    }
    return node;
}

Arg<const json::Node*> Call::optional_node(std::string_view key) const {
    // For a byte body required always returns its refusal, so an optional argument fails too
    // instead of reading as absent.
    if (raw_body_) return required(key);
    // A null pointer here is a success meaning absent; read_optional turns it into an empty
    // optional.
    if (payload_.kind != json::Node::Kind::Object) return nullptr;
    return payload_.find(key);
}

}  // namespace quorvex::commands
