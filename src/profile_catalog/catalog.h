#pragma once
// The `profile_catalog` module, file by file (its tier and uses are in src/README.md): the device-profile
// catalogue, readable by every subsystem: its records (`catalog`: `Catalog`, `Profile`, `MatchRule`,
// `TextMatch`, `UsbId`, `BonjourMatch`, `Fact`, read strictly, and `write_catalog_profile`), `parse_catalog`
// with the rules a catalogue must pass (`validate`: `validate_catalog`, and the one RE2 compiler of match
// patterns), the ranking of profiles against one device's facts (`match`: `MatchInput`, `MatchOutcome`,
// `normalize_usb_id`, `select_best_match`), the catalogue in force behind its lock (`state`: `CatalogState`,
// `CatalogView`, `catalog_in_force`), the records of what an identification recorded (`fingerprint`:
// `Fingerprint`, `Exchange`, `Transport`, `SavedDevice`, the device-key rule, `serialize_fingerprint`), the
// identification verdict (`identification`: `DeviceIdentification`, the family labels,
// `match_input_from_fingerprint`, `answered_as_family`, `match_catalog_profiles`, reading Marlin's M115 line
// through `protocol`), and the built-in catalogue, compiled in from `builtin_catalog.json`.
//
// The device-profile catalogue: the devices the program knows by name, how a found device is
// recognised (match rules), what is known about it (facts, each with its evidence), and what the
// program may do with it (control level).
//
// Every record here reads strictly: a key its table does not list, a key given twice, a missing
// required key, a value of the wrong type or an enumeration name in other capitals refuses the
// whole document. Inside "facts", "txt" and a fact's value a repeated key is not an error: the
// later member wins. Records also read from the array form of their values (in written order).
//
// Reading a document is `parse_catalog`, which also runs `validate_catalog` (validate.h); a
// catalogue that reached the program through either has passed both.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace quorvex::profile_catalog {

// How the device is reached and driven.
enum class ProfileFamily : std::uint8_t { MarlinSerial, NetworkFdm, Grbl, CupsIpp, FileBased };
// What the program may do with a matching device, least to most (the order is compared).
enum class ControlLevel : std::uint8_t { ExportOnly, ReadStatus, VerifiedControl };
// Where a fact's value comes from.
enum class EvidenceSource : std::uint8_t { VendorPublished, Observed, OwnerConfirmed };

// A USB vendor and product id as four lower-case hexadecimal digits each ("04b8").
struct UsbId {
    std::string vid;
    std::string pid;
    bool operator==(const UsbId&) const = default;
};

// One comparison with a device's text, written {"exact": text} or {"regex": pattern}. A regex
// covers the whole (trimmed) text: it is compiled as "^(?:" + pattern + ")$".
struct TextMatch {
    enum class Kind : std::uint8_t { Exact, Regex };
    Kind kind = Kind::Exact;
    std::string text;
    // The compiled pattern of a regex rule, kept by `parse_catalog` so that matching does not
    // compile it again; empty for exact rules and for rules built in code (the matcher then
    // compiles on use). Shared read-only between copies and threads; not part of equality.
    std::shared_ptr<const re2::RE2> compiled;

    // Same alternative, same text, byte for byte.
    bool operator==(const TextMatch& other) const { return kind == other.kind && text == other.text; }
};

// A Bonjour service type and the TXT entries a device's record must carry.
struct BonjourMatch {
    std::string service;
    std::map<std::string, std::string> txt;  // missing reads as empty; null is refused
    bool operator==(const BonjourMatch&) const = default;
};

// How a found device is recognised: every rule present must accept it. No rule at all never
// matches. A missing rule and a null one are both absent.
struct MatchRule {
    std::optional<UsbId> usb;
    std::optional<TextMatch> firmware_machine_type;
    std::optional<TextMatch> ipp_make_model;
    std::optional<BonjourMatch> bonjour;

    // Rule by rule: both absent or equal; a missing "txt" equals an empty one. Texts byte for
    // byte, no trimming, no folding of capitals; an exact rule never equals a regex rule.
    bool operator==(const MatchRule&) const = default;
    bool empty() const { return !usb && !firmware_machine_type && !ipp_make_model && !bonjour; }
};

// One known property. `value` is any JSON value (null is refused by validation); its numbers keep
// integer against real, and its objects hold their members in key order.
struct Fact {
    json::Value value;
    EvidenceSource source = EvidenceSource::VendorPublished;
    std::string note;
    bool operator==(const Fact&) const = default;
};

struct Profile {
    std::string id;
    std::string display_name;
    ProfileFamily family = ProfileFamily::FileBased;
    MatchRule match;
    std::map<std::string, Fact> facts;  // in byte order of the keys
    ControlLevel control = ControlLevel::ExportOnly;
    std::vector<std::string> evidence;
    bool operator==(const Profile&) const = default;
};

struct Catalog {
    std::uint32_t schema_version = 1;
    std::uint32_t catalog_version = 0;
    std::vector<Profile> profiles;  // catalogue order: decides the order of tied candidates
    bool operator==(const Catalog&) const = default;
};

// The family whose name equals `name` exactly; otherwise the reader's "unknown variant" text,
// which lists the five names.
json::ReadResult<ProfileFamily> profile_family_from_name(std::string_view name);

// The most values (every scalar, array and object) a catalogue text may hold: one for every ten
// bytes of the 5,000,000-byte download an update comes in. The built-in catalogue holds 500, one
// for every 45 bytes. A value costs the reader up to 80 bytes while it is read, so a catalogue of
// empty arrays at the download's size would ask for over 130 MB; the budget holds that to 40 MB.
inline constexpr std::size_t max_catalog_values = 500'000;

// Reads and validates a catalogue document: "not a valid catalog: {reader message}" when the text
// does not read as a `Catalog` (anything after the value included), else the first validation
// message unchanged. Regex rules come back compiled. A document is taken or refused whole. A text
// of more than `max_catalog_values` values is refused as it passes the budget, with "not a valid
// catalog: more than 500000 values at line L column C"; what the reader holds is bounded by the
// text and the budget (about 80 bytes a value), whatever the text's size.
tl::expected<Catalog, std::string> parse_catalog(std::string_view text);

// One profile as JSON: "id", "displayName", "family", "match" (present rules only, {} for none),
// "facts" (key order, each {"value", "source", "note"}), "control", "evidence". Never fails.
void write_catalog_profile(json::Writer& w, const Profile& profile);
std::string write_catalog_profile(const Profile& profile);
// A whole catalogue: "schemaVersion", "catalogVersion", "profiles"; indented when `pretty`.
std::string write_catalog(const Catalog& catalog, bool pretty = false);

// The catalogue built into the program (schemaVersion 1, catalogVersion 3, 19 profiles), as text;
// compiled in at build time, never read from disk.
std::string_view builtin_catalog_text();

}  // namespace quorvex::profile_catalog

template <>
struct quorvex::json::EnumTraits<quorvex::profile_catalog::ProfileFamily> {
    static constexpr std::array<std::string_view, 5> names{"MARLIN_SERIAL", "NETWORK_FDM", "GRBL", "CUPS_IPP",
                                                           "FILE_BASED"};
};
template <>
struct quorvex::json::EnumTraits<quorvex::profile_catalog::ControlLevel> {
    static constexpr std::array<std::string_view, 3> names{"EXPORT_ONLY", "READ_STATUS", "VERIFIED_CONTROL"};
};
template <>
struct quorvex::json::EnumTraits<quorvex::profile_catalog::EvidenceSource> {
    static constexpr std::array<std::string_view, 3> names{"VENDOR_PUBLISHED", "OBSERVED", "OWNER_CONFIRMED"};
};

// {"exact": text} or {"regex": text}: an object with exactly one of the two keys, nothing else.
template <>
struct quorvex::json::Codec<quorvex::profile_catalog::TextMatch> {
    static constexpr std::string_view ts_type = "{ exact: string } | { regex: string }";
    static void write(Writer& w, const quorvex::profile_catalog::TextMatch& v);
    static ReadResult<quorvex::profile_catalog::TextMatch> read(const Node& n, ReadCtx& ctx);
};

template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::UsbId> {
    static constexpr std::string_view name = "UsbId";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(field("vid", &quorvex::profile_catalog::UsbId::vid),
                                                   field("pid", &quorvex::profile_catalog::UsbId::pid));
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::BonjourMatch> {
    using T = quorvex::profile_catalog::BonjourMatch;
    static constexpr std::string_view name = "BonjourMatch";
    static constexpr bool strict = true;
    static constexpr auto fields =
        std::make_tuple(field("service", &T::service), field("txt", &T::txt, default_if_missing));
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::MatchRule> {
    using T = quorvex::profile_catalog::MatchRule;
    static constexpr std::string_view name = "MatchRule";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(
        field("usb", &T::usb, omit_if_none | default_if_missing),
        field("firmwareMachineType", &T::firmware_machine_type, omit_if_none | default_if_missing),
        field("ippMakeModel", &T::ipp_make_model, omit_if_none | default_if_missing),
        field("bonjour", &T::bonjour, omit_if_none | default_if_missing));
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::Fact> {
    using T = quorvex::profile_catalog::Fact;
    static constexpr std::string_view name = "Fact";
    static constexpr bool strict = true;
    static constexpr auto fields =
        std::make_tuple(field("value", &T::value), field("source", &T::source), field("note", &T::note));
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::Profile> {
    using T = quorvex::profile_catalog::Profile;
    static constexpr std::string_view name = "Profile";
    static constexpr bool strict = true;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("displayName", &T::display_name),
                        field("family", &T::family), field("match", &T::match), field("facts", &T::facts),
                        field("control", &T::control), field("evidence", &T::evidence));
};
template <>
struct quorvex::json::RecordTraits<quorvex::profile_catalog::Catalog> {
    using T = quorvex::profile_catalog::Catalog;
    static constexpr std::string_view name = "Catalog";
    static constexpr bool strict = true;
    static constexpr auto fields =
        std::make_tuple(field("schemaVersion", &T::schema_version),
                        field("catalogVersion", &T::catalog_version), field("profiles", &T::profiles));
};

namespace quorvex::json {
extern template struct RecordCodec<quorvex::profile_catalog::Catalog>;
extern template struct RecordCodec<quorvex::profile_catalog::Profile>;
}  // namespace quorvex::json
