#include "commands/call.h"

#include <fmt/format.h>

#include "state/app.h"
#include "state/app_ctx.h"

namespace quorvex::commands {

Call::Call(std::string command, json::Node payload, state::App* app, ReplyFn reply)
    : command_(std::move(command)), payload_(std::move(payload)), app_(app), reply_(std::move(reply)) {}

Call Call::raw_body(std::string command, state::App* app, ReplyFn reply) {
    Call call(std::move(command), json::Node{}, app, std::move(reply));
    call.raw_body_ = true;
    return call;
}

void Call::reply(Reply r) {
    if (*replied_) return;
    *replied_ = true;
    if (reply_) reply_(std::move(r));
}

std::string Call::invalid_args(std::string_view key, std::string_view detail) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

Arg<state::AppCtx*> Call::app_ctx() const {
    state::AppCtx* ctx = app_ ? app_->managed.try_get<state::AppCtx>() : nullptr;
    if (!ctx) {
        return tl::unexpected(fmt::format(
            "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
            command_));
    }
    return ctx;
}

Arg<const json::Node*> Call::required(std::string_view key) const {
    if (raw_body_) {
        return tl::unexpected(invalid_args(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                             key)));
    }
    const json::Node* node = payload_.kind == json::Node::Kind::Object ? payload_.find(key) : nullptr;
    if (!node) {
        return tl::unexpected(invalid_args(key, fmt::format("command {} missing required key {}", command_, key)));
    }
    return node;
}

Arg<const json::Node*> Call::optional_node(std::string_view key) const {
    if (raw_body_) return required(key);
    if (payload_.kind != json::Node::Kind::Object) return nullptr;
    return payload_.find(key);
}

Arg<std::string> Call::text(std::string_view key) const { return read<std::string>(key); }
Arg<std::optional<std::string>> Call::optional_text(std::string_view key) const {
    return read_optional<std::string>(key);
}
Arg<bool> Call::boolean(std::string_view key) const { return read<bool>(key); }
Arg<std::uint32_t> Call::u32(std::string_view key) const { return read<std::uint32_t>(key); }
Arg<std::uint64_t> Call::u64(std::string_view key) const { return read<std::uint64_t>(key); }
Arg<std::int64_t> Call::i64(std::string_view key) const { return read<std::int64_t>(key); }
Arg<double> Call::f64(std::string_view key) const { return read<double>(key); }
Arg<std::vector<std::uint8_t>> Call::bytes(std::string_view key) const {
    return read<std::vector<std::uint8_t>>(key);
}
Arg<std::vector<std::string>> Call::text_list(std::string_view key) const {
    return read<std::vector<std::string>>(key);
}

Arg<json::Value> Call::value(std::string_view key) const {
    auto node = required(key);
    if (!node) return tl::unexpected(std::move(node.error()));
    return json::to_value(**node);
}

}  // namespace quorvex::commands
