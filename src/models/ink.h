#pragma once
// The program's vocabulary for ink: the role an ink plays, one channel of a printer (which slot
// carries which role, and how far that is confirmed) and the ink system of a printer profile.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::models {

enum class InkRole : std::uint8_t { Cyan, Magenta, Yellow, Black, White, White2, Varnish, Unassigned };
enum class MappingState : std::uint8_t { Supported, Unsupported, Unverified };
enum class InkSystem : std::uint8_t { DtgTextile, DtfPigment, Uv, Custom };

struct InkChannel {
    std::uint8_t slot = 0;  // the printer's own slot numbering
    InkRole role = InkRole::Unassigned;
    MappingState mapping_state = MappingState::Unverified;

    bool operator==(const InkChannel&) const = default;
};

json::ReadResult<InkRole> ink_role_from_name(std::string_view name);
json::ReadResult<InkSystem> ink_system_from_name(std::string_view name);
// A parsed value: "NAME" or {"NAME": null}.
json::ReadResult<InkSystem> ink_system_from_value(const json::Node& value);
// The stored text of the `ink_system` column: "DTG_TEXTILE", "DTF_PIGMENT", "UV" or "CUSTOM".
std::string ink_system_text(InkSystem system);

// Whole column texts: a JSON array, white space around it allowed, nothing else after it.
json::ReadResult<std::vector<InkChannel>> ink_channels_from_json(std::string_view text);
json::ReadResult<std::vector<InkRole>> ink_roles_from_json(std::string_view text);

// Compact JSON array of channels ({"slot":0,"role":"CYAN","mappingState":"UNVERIFIED"}, ...); "[]" when
// empty.
Result<std::string> channels_to_json(const std::vector<InkChannel>& channels);

// Writes the role's name as a JSON string at the writer's current place (either layout).
void write_ink_role_name(InkRole role, json::Writer& writer);

}  // namespace quorvex::models

template <>
struct quorvex::json::EnumTraits<quorvex::models::InkRole> {
    static constexpr std::array<std::string_view, 8> names{"CYAN",  "MAGENTA", "YELLOW",  "BLACK",
                                                           "WHITE", "WHITE2",  "VARNISH", "UNASSIGNED"};
};
template <>
struct quorvex::json::EnumTraits<quorvex::models::MappingState> {
    static constexpr std::array<std::string_view, 3> names{"SUPPORTED", "UNSUPPORTED", "UNVERIFIED"};
};
template <>
struct quorvex::json::EnumTraits<quorvex::models::InkSystem> {
    static constexpr std::array<std::string_view, 4> names{"DTG_TEXTILE", "DTF_PIGMENT", "UV", "CUSTOM"};
};
template <>
struct quorvex::json::RecordTraits<quorvex::models::InkChannel> {
    using C = quorvex::models::InkChannel;
    static constexpr std::string_view name = "InkChannel";
    static constexpr auto fields = std::make_tuple(field("slot", &C::slot), field("role", &C::role),
                                                   field("mappingState", &C::mapping_state));
};

// Their readers and writers are compiled once, in ink.cpp.
extern template struct quorvex::json::RecordCodec<quorvex::models::InkChannel>;
