#pragma once
// Printer drafts: the owner's own profile for one identified device, kept as
// "printer-drafts/<device key>.json". A draft is made in the add-printer form from the device's
// newest fingerprint: every fact either repeats, unchanged, what the device reported, or is
// confirmed by the owner. A draft never counts as verified: whatever its file says, the store
// hands it out with at most READ_STATUS (EXPORT_ONLY for FILE_BASED), and identification names a
// device from it only as the owner's.
//
// The store works directly on disk and takes no lock: a save replaces the file whole through the
// atomic writer, so a listing running beside it sees the old draft or the new one.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "base/record.h"
#include "catalog/fingerprint_store.h"
#include "profile_catalog/catalog.h"
#include "profile_catalog/fingerprint.h"
#include "profile_catalog/identification.h"

namespace quorvex::catalog {

struct Draft {
    std::string device_key;
    profile_catalog::Profile profile;  // id "draft-<device key>"
    std::string fingerprint_captured_at;
    std::string created_at;  // the first save's time; kept by later saves
    std::string updated_at;  // compared only as text
    bool operator==(const Draft&) const = default;
};

// One fact the owner keeps in the form.
struct FactInput {
    std::string key;
    json::Value value;
    bool confirmed = false;
};

// The argument of `save_printer_draft`.
struct DraftInput {
    std::string device_key;
    std::string display_name;
    std::vector<FactInput> facts;  // in the form's order
};

// What the add-printer form shows for one saved device.
struct AddPrinterForm {
    profile_catalog::Fingerprint fingerprint;
    std::optional<profile_catalog::Profile> catalog_match;  // the matched profile, MATCHED only
    std::map<std::string, profile_catalog::Fact> base_facts;
    std::optional<Draft> draft;
    std::string suggested_name;
    profile_catalog::MatchRule match_rule;  // what a draft of this device would carry
    std::vector<std::string> notes;
};

// Every accepted draft, newest `updatedAt` first, and one sentence per file that was not.
struct DraftListing {
    std::vector<Draft> drafts;
    std::vector<std::string> problems;
};

// The most a draft's name may hold (characters) and the most facts a draft keeps.
inline constexpr std::size_t max_draft_name_length = 120;
inline constexpr std::size_t max_draft_facts = 40;
// The longest compact JSON text of one fact's value, in bytes.
inline constexpr std::size_t max_fact_value_bytes = 1024;

// Reads a draft file: unknown top-level members are skipped, the profile is read strictly.
json::ReadResult<Draft> parse_draft(std::string_view text);

// The draft with its control capped to the family's generic level, when its key is a device key,
// its profile id is "draft-<key>" and the profile passes the catalogue's validation alone;
// otherwise none, never saying why.
std::optional<Draft> accept_draft(Draft draft);

class DraftStore {
public:
    // `folder`: the data directory's "printer-drafts" folder; made by the first save.
    explicit DraftStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // "<folder>/<key>.json", or "\"<key>\" is not a device key". Touches nothing.
    tl::expected<std::filesystem::path, std::string> draft_path(std::string_view key) const;

    // None when the device has no draft file; the accepted draft; or one line: the key's refusal,
    // the system's text, or "The saved draft for <key> could not be read.".
    tl::expected<std::optional<Draft>, std::string> read_draft(std::string_view key) const;

    // Replaces the device's draft whole (indented, no final newline), making the folder when
    // missing. A failure is the system's text, with the earlier draft as it was.
    tl::expected<void, std::string> write_draft(const Draft& draft) const;

    // Every "*.json" file of the folder; a missing or unlistable folder gives two empty lists.
    DraftListing list_drafts() const;

    // True when a draft file was removed, false when there was none, else the key's refusal or
    // the system's text.
    tl::expected<bool, std::string> delete_draft(std::string_view key) const;

private:
    std::filesystem::path folder_;
};

// The `match` a draft of this device carries: USB ids only as four hex digits each, the firmware
// machine name and the queue's make and model as exact rules, the Bonjour service with its TXT.
profile_catalog::MatchRule draft_match_block(const profile_catalog::Fingerprint& fingerprint);

// The form for the device's newest fingerprint, against `catalog` and the device's draft.
Result<AddPrinterForm> build_add_printer_form(const FingerprintStore& fingerprints, const DraftStore& drafts,
                                              const profile_catalog::Catalog& catalog, std::string_view key);

// Checks `input` against the device's form, stores the draft and returns it. `now` is the save
// time as RFC 3339 UTC text.
Result<Draft> write_printer_draft(const FingerprintStore& fingerprints, const DraftStore& drafts,
                                  const profile_catalog::Catalog& catalog, const DraftInput& input,
                                  const std::string& now);

// The identification verdict that a draft gives, when the drafts decide it: the candidates (the
// same device's draft, or one with a rule other than USB ids or a bare Bonjour service) matched
// first, a MATCHED draft lowered to the family's generic level and named as the owner's. None when
// no candidate matched alone.
std::optional<profile_catalog::DeviceIdentification> match_drafts(
    const std::vector<Draft>& drafts, const profile_catalog::Fingerprint& fingerprint,
    const std::vector<std::string>& notes);

}  // namespace quorvex::catalog

namespace quorvex::json {

template <>
struct RecordTraits<catalog::Draft> {
    using T = catalog::Draft;
    static constexpr std::string_view name = "Draft";
    static constexpr auto fields =
        std::make_tuple(field("deviceKey", &T::device_key), field("profile", &T::profile),
                        field("fingerprintCapturedAt", &T::fingerprint_captured_at),
                        field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));
};
template <>
struct RecordTraits<catalog::FactInput> {
    using T = catalog::FactInput;
    static constexpr std::string_view name = "FactInput";
    static constexpr bool strict = true;
    static constexpr auto fields =
        std::make_tuple(field("key", &T::key), field("value", &T::value), field("confirmed", &T::confirmed));
};
template <>
struct RecordTraits<catalog::DraftInput> {
    using T = catalog::DraftInput;
    static constexpr std::string_view name = "DraftInput";
    static constexpr bool strict = true;
    static constexpr auto fields =
        std::make_tuple(field("deviceKey", &T::device_key), field("displayName", &T::display_name),
                        field("facts", &T::facts));
};
template <>
struct RecordTraits<catalog::AddPrinterForm> {
    using T = catalog::AddPrinterForm;
    static constexpr std::string_view name = "AddPrinterForm";
    static constexpr auto fields =
        std::make_tuple(field("fingerprint", &T::fingerprint), field("catalogMatch", &T::catalog_match),
                        field("baseFacts", &T::base_facts), field("draft", &T::draft),
                        field("suggestedName", &T::suggested_name), field("matchRule", &T::match_rule),
                        field("notes", &T::notes));
};
template <>
struct RecordTraits<catalog::DraftListing> {
    using T = catalog::DraftListing;
    static constexpr std::string_view name = "DraftListing";
    static constexpr auto fields =
        std::make_tuple(field("drafts", &T::drafts), field("problems", &T::problems));
};

}  // namespace quorvex::json
