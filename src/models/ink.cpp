/*
 * Gives the ink types named entry points into the JSON layer. Each function forwards to one json
 * template, and the spellings come from the tables in ink.h, which list their names in enumerator
 * order, so a new role or system must be added at the same position in both.
 */
#include "models/ink.h"

namespace quorvex::models {

json::ReadResult<InkRole> ink_role_from_name(std::string_view name) {
    return json::enum_from_name<InkRole>(name);
}

json::ReadResult<InkSystem> ink_system_from_name(std::string_view name) {
    return json::enum_from_name<InkSystem>(name);
}

json::ReadResult<InkSystem> ink_system_from_value(const json::Node& value) {
    return json::from_node<InkSystem>(value);
}

std::string ink_system_text(InkSystem system) {
    return std::string(json::enum_name(system));
}

json::ReadResult<std::vector<InkChannel>> ink_channels_from_json(std::string_view text) {
    return json::from_text<std::vector<InkChannel>>(text);
}

json::ReadResult<std::vector<InkRole>> ink_roles_from_json(std::string_view text) {
    return json::from_text<std::vector<InkRole>>(text);
}

Result<std::string> channels_to_json(const std::vector<InkChannel>& channels) {
    return json::to_text(channels);
}

void write_ink_role_name(InkRole role, json::Writer& writer) {
    json::write_to(writer, role);
}

}  // namespace quorvex::models

// The one definition behind the extern template line in ink.h; without it, code using this codec
// could fail to link.
template struct quorvex::json::RecordCodec<quorvex::models::InkChannel>;
