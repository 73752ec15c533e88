/*
 * Reads placements from either parsed form, json::Node or json::Value, and holds the compiled
 * codec that placement.h declares extern.
 */
#include "models/placement.h"

namespace quorvex::models {

json::ReadResult<Placement> placement_from_value(const json::Node& value) {
    return json::from_node<Placement>(value);
}

json::ReadResult<Placement> placement_from_value_map(const json::Value& value) {
    return json::from_value<Placement>(value);
}

}  // namespace quorvex::models

template struct quorvex::json::RecordCodec<quorvex::models::Placement>;
