#pragma once
// What a person saw when one head slot of the flatbed printed alone. Stored append-only; which
// ink a slot carries is decided from these when the map or the setup status is read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"

namespace quorvex::models {

// NOTHING_PRINTED is an outcome of its own (a refused stream looks blank too), never "no record".
enum class ObservedInk : std::uint8_t { White, Cyan, Magenta, Yellow, Black, Clear, NothingPrinted, Other };

struct ChannelObservation {
    std::string id;
    std::uint8_t colorbyte = 0;  // the ESC i raster colour byte printed alone
    ObservedInk observed_ink = ObservedInk::NothingPrinted;
    std::optional<std::string> observed_other;  // only with OTHER
    std::string media;
    std::optional<std::string> stream_sha256;
    std::optional<std::string> notes;
    std::optional<std::string> operator_name;
    std::string observed_at;  // RFC 3339 UTC; text order is time order

    bool operator==(const ChannelObservation&) const = default;
};

}  // namespace quorvex::models

template <>
struct quorvex::json::EnumTraits<quorvex::models::ObservedInk> {
    static constexpr std::array<std::string_view, 8> names{"WHITE", "CYAN",  "MAGENTA",         "YELLOW",
                                                           "BLACK", "CLEAR", "NOTHING_PRINTED", "OTHER"};
};
template <>
struct quorvex::json::RecordTraits<quorvex::models::ChannelObservation> {
    using C = quorvex::models::ChannelObservation;
    static constexpr std::string_view name = "ChannelObservation";
    static constexpr auto fields = std::make_tuple(
        field("id", &C::id), field("colorbyte", &C::colorbyte), field("observedInk", &C::observed_ink),
        field("observedOther", &C::observed_other), field("media", &C::media),
        field("streamSha256", &C::stream_sha256), field("notes", &C::notes),
        field("operator", &C::operator_name), field("observedAt", &C::observed_at));
};
