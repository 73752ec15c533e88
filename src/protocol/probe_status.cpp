#include "protocol/probe_status.h"

namespace quorvex::protocol {

std::string probe_status_to_json(const ProbeStatusParse& status) {
    return json::to_text(status);
}

Result<ProbeStatusParse> probe_status_from_json(std::string_view text) {
    auto node = json::parse_node(text);
    if (!node) return fail(AppError::serialization(std::move(node.error())));
    // Only the object form is ever written; the record reader's array form is not taken here.
    if (node->kind != json::Node::Kind::Object) {
        return fail(AppError::serialization(json::with_position(
            "invalid type: " + node->unexpected() + ", expected internally tagged enum ProbeStatusParse",
            node->position(*node))));
    }
    json::ReadCtx ctx{&*node};  // positions on errors, repeated keys refused
    auto value = json::Codec<ProbeStatusParse>::read(*node, ctx);
    if (!value) return fail(AppError::serialization(std::move(value.error())));
    return std::move(*value);
}

}  // namespace quorvex::protocol
