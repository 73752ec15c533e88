#pragma once
// The GRBL presets: the kind of GRBL laser the operator says they own, a vendor and a protocol
// family and nothing more. No preset carries a machine fact (work area, power, feed, head); every
// real number comes from the controller. Fixed in the program, built afresh on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "machine/registry.h"

namespace quorvex::machine {

// The note every preset carries.
extern const std::string_view preset_note;

struct GrblPreset {
    std::string id;
    std::string vendor;  // empty for the generic preset
    std::string display_name;
    std::string expected_controller_family;
    std::optional<std::uint32_t> candidate_baud;
    std::optional<WorkAreaMm> work_area_mm;
    std::optional<double> max_laser_power_w;
    std::string notes;
    bool operator==(const GrblPreset&) const = default;
};

// Family "GRBL", candidate rate 115200, no work area, no power; the note alone or the note, a
// blank and `own_note`.
GrblPreset make_grbl_preset(std::string id, std::string vendor, std::string display_name,
                            std::optional<std::string_view> own_note = std::nullopt);

// The seven presets, generic first.
std::vector<GrblPreset> grbl_preset_table();

// The preset whose id is `id` byte for byte.
std::optional<GrblPreset> find_grbl_preset(std::string_view id);

}  // namespace quorvex::machine

namespace quorvex::json {
template <>
struct RecordTraits<machine::GrblPreset> {
    using T = machine::GrblPreset;
    static constexpr std::string_view name = "GrblPreset";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("vendor", &T::vendor), field("displayName", &T::display_name),
        field("expectedControllerFamily", &T::expected_controller_family),
        field("candidateBaud", &T::candidate_baud), field("workAreaMm", &T::work_area_mm),
        field("maxLaserPowerW", &T::max_laser_power_w), field("notes", &T::notes));
};
}  // namespace quorvex::json
