#pragma once
// The identification verdict: what a fingerprint says the device is, and how much the program
// may claim about it. Only the profiles of the device's own family take part, a profile counts
// only when every rule it declares accepts the device, ties are reported and never broken, and a
// device that did not answer as its family gets no family and no control.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "profile_catalog/catalog.h"
#include "profile_catalog/fingerprint.h"
#include "profile_catalog/match.h"

namespace quorvex::profile_catalog {

// One of several tied profiles.
struct ProfileCandidate {
    std::string id;
    std::string display_name;
    bool operator==(const ProfileCandidate&) const = default;
};

struct DeviceIdentification {
    std::string device_key;
    ProfileFamily family = ProfileFamily::FileBased;
    std::string family_label;  // "Not known" unless the family is confirmed
    bool family_confirmed = false;
    MatchResult outcome = MatchResult::NoMatch;
    std::optional<Profile> profile;            // MATCHED only
    std::vector<std::string> matched_by;       // MATCHED only: one text per rule of the profile
    std::vector<ProfileCandidate> candidates;  // AMBIGUOUS only, catalogue order
    ControlLevel control = ControlLevel::ExportOnly;
    std::string control_reason;
    std::string support;
    std::vector<std::string> notes;  // the caller's, then the verdict's own
    Fingerprint fingerprint;
    // Why the fingerprint could not be stored; set by identification, never by the verdict.
    std::optional<std::string> save_problem;
    bool operator==(const DeviceIdentification&) const = default;
};

// "Marlin", "network 3D printer", "GRBL", "CUPS print queue", "file-based".
std::string_view identification_family_label(ProfileFamily family);
// READ_STATUS, or EXPORT_ONLY for FILE_BASED: the most a family gets without a verified profile.
ControlLevel generic_control_level(ProfileFamily family);

// The device facts a fingerprint carries: the firmware's machine name (Marlin's MACHINE_TYPE,
// GRBL's "[MSG:board name:…]"), and by transport the USB ids, the queue's make and model, or the
// network service with its TXT record.
MatchInput match_input_from_fingerprint(const Fingerprint& fingerprint);

// Whether the replies show the family at all: a Marlin firmware line; a network request answered
// with 2xx and JSON holding a member the status probe reads for that request (any other page,
// however successful, is not a printer's answer); a GRBL banner, version or status report. Queues
// and files always count.
bool answered_as_family(const Fingerprint& fingerprint);

// The verdict of `catalog`'s profiles of the fingerprint's family against it. `notes` come first
// in the verdict's notes. Works only on its arguments; takes no lock.
DeviceIdentification match_catalog_profiles(const Catalog& catalog, Fingerprint fingerprint,
                                            std::vector<std::string> notes);

}  // namespace quorvex::profile_catalog

namespace quorvex::json {

template <>
struct RecordTraits<profile_catalog::ProfileCandidate> {
    using T = profile_catalog::ProfileCandidate;
    static constexpr std::string_view name = "ProfileCandidate";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("displayName", &T::display_name));
};
template <>
struct RecordTraits<profile_catalog::DeviceIdentification> {
    using T = profile_catalog::DeviceIdentification;
    static constexpr std::string_view name = "DeviceIdentification";
    static constexpr auto fields = std::make_tuple(
        field("deviceKey", &T::device_key), field("family", &T::family),
        field("familyLabel", &T::family_label), field("familyConfirmed", &T::family_confirmed),
        field("outcome", &T::outcome), field("profile", &T::profile), field("matchedBy", &T::matched_by),
        field("candidates", &T::candidates), field("control", &T::control),
        field("controlReason", &T::control_reason), field("support", &T::support), field("notes", &T::notes),
        field("fingerprint", &T::fingerprint), field("saveProblem", &T::save_problem));
};

}  // namespace quorvex::json
