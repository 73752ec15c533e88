#pragma once
// Ranking catalogue profiles against the facts of one device. A profile counts only when every
// match rule it declares accepts the device; ties at the top are reported, never broken.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "profile_catalog/catalog.h"

namespace quorvex::profile_catalog {

// The facts of one device, as it reported them. Absent (missing or null) facts accept no rule.
// Read strictly: an unknown or repeated key, a null "bonjourTxt" or a value that is not text is
// refused.
struct MatchInput {
    std::optional<std::string> usb_vid;  // any case, with or without "0x"
    std::optional<std::string> usb_pid;
    std::optional<std::string> firmware_machine_type;
    std::optional<std::string> ipp_make_model;
    std::optional<std::string> bonjour_service;
    std::map<std::string, std::string> bonjour_txt;  // empty when missing
};

enum class MatchResult : std::uint8_t { Matched, Ambiguous, NoMatch };

struct MatchOutcome {
    MatchResult outcome = MatchResult::NoMatch;
    std::optional<std::string> profile_id;  // MATCHED only
    std::vector<std::string> candidates;    // AMBIGUOUS only: the tied ids in catalogue order
    std::uint32_t specificity = 0;          // satisfied rules of the best profiles; 0 for NO_MATCH
};

// A reported USB id in the catalogue's form: trimmed, ASCII lower-cased, then a leading "0x"
// dropped (so "0X483" gives "0483"), then padded with "0" on the left to four characters. A longer
// text stays longer, so it can never equal a catalogue id.
std::string normalize_usb_id(std::string_view id);

// How many of the profile's rules accept the input (1 to 4), or none when one does not or the
// profile has no rule. Rules in the order usb, firmwareMachineType, ippMakeModel, bonjour; device
// texts of the two text rules are trimmed first, the Bonjour service and TXT values are not.
std::optional<std::uint32_t> profile_match_specificity(const Profile& profile, const MatchInput& input);

// The profiles of `profiles` (in their order) with the highest specificity: MATCHED for one,
// AMBIGUOUS for several, NO_MATCH for none. Never fails; takes no lock.
MatchOutcome select_best_match(std::span<const Profile> profiles, const MatchInput& input);

}  // namespace quorvex::profile_catalog

template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::MatchInput> {
    using T = quorvex::profile_catalog::MatchInput;
    static constexpr std::string_view name = "MatchInput";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(
        field("usbVid", &T::usb_vid, omit_if_none | default_if_missing),
        field("usbPid", &T::usb_pid, omit_if_none | default_if_missing),
        field("firmwareMachineType", &T::firmware_machine_type, omit_if_none | default_if_missing),
        field("ippMakeModel", &T::ipp_make_model, omit_if_none | default_if_missing),
        field("bonjourService", &T::bonjour_service, omit_if_none | default_if_missing),
        field("bonjourTxt", &T::bonjour_txt, default_if_missing));
};
template <>
struct quorvex::json::EnumTraits<quorvex::profile_catalog::MatchResult> {
    static constexpr std::array<std::string_view, 3> names{"MATCHED", "AMBIGUOUS", "NO_MATCH"};
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::MatchOutcome> {
    using T = quorvex::profile_catalog::MatchOutcome;
    static constexpr std::string_view name = "MatchOutcome";
    static constexpr auto fields =
        std::make_tuple(field("outcome", &T::outcome), field("profileId", &T::profile_id),
                        field("candidates", &T::candidates), field("specificity", &T::specificity));
};
