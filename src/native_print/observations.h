#pragma once
// The flatbed's channel observations as the owner records them, and the channel map read from
// them: for each head slot, which ink it carries and what that statement rests on. Nothing is
// interpreted when an observation is written; the map is computed afresh on every read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/channel_observation.h"
#include "protocol/escp2.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::native_print {

// The one printer profile that channel observations and the channel map work on.
inline constexpr std::string_view FLATBED_PROFILE_ID = "zuzur-a3-l1800";

// An observation as the owner sends it, before it is checked and trimmed.
struct ObservationInput {
    std::uint8_t colorbyte = 0;
    models::ObservedInk observed_ink = models::ObservedInk::NothingPrinted;
    std::optional<std::string> observed_other;
    std::string media;
    std::optional<std::string> stream_sha256;
    std::optional<std::string> notes;
    std::optional<std::string> operator_name;
    bool operator==(const ObservationInput&) const = default;
};

// The record to store: checks in this order (slot, OTHER's description, media), trims with the
// Unicode white space, drops observedOther unless OTHER, turns blank optional texts into none.
Result<models::ChannelObservation> make_observation(ObservationInput input, std::string id,
                                                    std::string observed_at);

// Checks, stores under the flatbed's profile and returns the stored record.
Result<models::ChannelObservation> record_channel_observation(Guarded<db::Connection>& db,
                                                              ObservationInput input);

enum class SlotBasis : std::uint8_t { Measured, Hypothesis, FirmwareLabelOnly };

struct WhiteHypothesisRecord {
    std::string statement;
    std::vector<std::string> evidence;
    std::string not_established;
    std::string settled_by;
    bool operator==(const WhiteHypothesisRecord&) const = default;
};

struct ChannelMapEntry {
    protocol::Escp2Channel channel = protocol::Escp2Channel::Black;
    std::uint8_t colorbyte = 0;
    std::string colorbyte_hex;
    std::string firmware_name;
    std::uint8_t st2_color_code = 0;
    std::string st2_color_code_hex;
    std::optional<WhiteHypothesisRecord> white_hypothesis;
    std::optional<models::ChannelObservation> latest_observation;
    std::uint32_t observation_count = 0;
    SlotBasis basis = SlotBasis::FirmwareLabelOnly;
    bool operator==(const ChannelMapEntry&) const = default;
};

// The six slots in table order from observations listed newest first.
std::vector<ChannelMapEntry> channel_map_from(const std::vector<models::ChannelObservation>& newest_first);
// The flatbed's channel map from its stored observations; fails only when the read fails.
Result<std::vector<ChannelMapEntry>> build_channel_map(Guarded<db::Connection>& db);

// "0x" and two lower-case hex digits.
std::string colorbyte_hex(std::uint8_t value);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct EnumTraits<native_print::SlotBasis> {
    static constexpr std::array<std::string_view, 3> names{"MEASURED", "HYPOTHESIS", "FIRMWARE_LABEL_ONLY"};
};
template <>
struct RecordTraits<native_print::WhiteHypothesisRecord> {
    using R = native_print::WhiteHypothesisRecord;
    static constexpr std::string_view name = "WhiteHypothesis";
    static constexpr auto fields =
        std::make_tuple(field("statement", &R::statement), field("evidence", &R::evidence),
                        field("notEstablished", &R::not_established), field("settledBy", &R::settled_by));
};
template <>
struct RecordTraits<native_print::ChannelMapEntry> {
    using R = native_print::ChannelMapEntry;
    static constexpr std::string_view name = "ChannelMapEntry";
    static constexpr auto fields = std::make_tuple(
        field("channel", &R::channel), field("colorbyte", &R::colorbyte),
        field("colorbyteHex", &R::colorbyte_hex), field("firmwareName", &R::firmware_name),
        field("st2ColorCode", &R::st2_color_code), field("st2ColorCodeHex", &R::st2_color_code_hex),
        field("whiteHypothesis", &R::white_hypothesis), field("latestObservation", &R::latest_observation),
        field("observationCount", &R::observation_count), field("basis", &R::basis));
};

}  // namespace quorvex::json
