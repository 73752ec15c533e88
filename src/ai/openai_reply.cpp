// The reading of OpenAI's reply and the key's redaction, apart from the transfer so that the
// reader can be fuzzed on its own.
#include <fmt/format.h>

#include "ai/openai.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"

namespace quorvex::ai {

namespace {

tl::unexpected<std::string> reply_failed(std::string message) {
    return tl::unexpected(std::move(message));
}

// A member of an object node, or none.
const json::Node* member(const json::Node* node, std::string_view key) {
    if (!node || node->kind != json::Node::Kind::Object) return nullptr;
    return node->find(key);
}

bool is_text(const json::Node* node) {
    return node && node->kind == json::Node::Kind::String;
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, std::string> parse_openai_reply(std::string_view reply) {
    auto doc = json::parse_node(reply);
    if (!doc) return reply_failed("OpenAI sent a reply this app could not read.");
    const json::Node* root = &doc->root();
    if (const auto* message = member(member(root, "error"), "message"); is_text(message))
        return reply_failed(fmt::format("OpenAI refused the request: {}", message->string()));
    const json::Node* data = member(root, "data");
    if (data && data->kind == json::Node::Kind::Array && data->array_size() > 0) {
        const json::Node first = data->element(0);
        if (const auto* picture = member(&first, "b64_json"); is_text(picture)) {
            auto bytes = base64_decode_standard(picture->string());
            if (!bytes) return reply_failed("OpenAI's image could not be decoded.");
            return std::move(*bytes);
        }
    }
    return reply_failed("OpenAI sent no image.");
}

std::string redact_openai_key(std::string message, std::string_view key) {
    return replace_all(std::move(message), key, "[your key]");
}

}  // namespace quorvex::ai
