#pragma once
// One started laser job as the shop keeps it: the machine, when it started, how many lines it had,
// whether the machine was the simulator, and what the operator stated about the material. The two
// JSON members are the front end's own texts, stored and returned as they are.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace quorvex::models {

struct LaserJobRecord {
    std::int64_t id = 0;
    std::string machine_id;
    std::string started_at;
    std::int64_t line_count = 0;
    bool is_simulation = false;
    bool on_garment = false;
    std::optional<std::string> garment_fabric_json;  // null for a bed job
    std::string layers_json;
    bool operator==(const LaserJobRecord&) const = default;
};

}  // namespace quorvex::models

namespace quorvex::json {

// The front end sends only onGarment, garmentFabricJson and layersJson: the row's own members
// default when reading and are filled by the program.
template <>
struct RecordTraits<models::LaserJobRecord> {
    using T = models::LaserJobRecord;
    static constexpr std::string_view name = "LaserJobRecord";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id, default_if_missing), field("machineId", &T::machine_id, default_if_missing),
        field("startedAt", &T::started_at, default_if_missing),
        field("lineCount", &T::line_count, default_if_missing),
        field("isSimulation", &T::is_simulation, default_if_missing), field("onGarment", &T::on_garment),
        field("garmentFabricJson", &T::garment_fabric_json), field("layersJson", &T::layers_json));
};

}  // namespace quorvex::json
