/*
 * Keeps one JSON draft per device on disk and turns a device's newest fingerprint into an
 * add-printer form, a saved draft or an identification. The form merges what the device reported
 * with what an earlier draft holds, and saving rebuilds that same form from stored data so that
 * submitted facts are checked against it and not taken on their word. Drafts read from disk pass
 * through parsing and then acceptance, which lowers their control level, before anything else sees
 * them. Matching accepts each draft once more and then runs the catalogue matcher over the drafts
 * alone. The store's only state is its folder path, so each call sees the files as they are at
 * that moment.
 */
#include "catalog/drafts.h"

#include <algorithm>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"
#include "profile_catalog/identification.h"
#include "profile_catalog/validate.h"
#include "protocol/marlin.h"

namespace quorvex::catalog {
namespace fs = std::filesystem;
using profile_catalog::Catalog;
using profile_catalog::ControlLevel;
using profile_catalog::EvidenceSource;
using profile_catalog::Fact;
using profile_catalog::Fingerprint;
using profile_catalog::MatchRule;
using profile_catalog::Profile;
using profile_catalog::ProfileFamily;
namespace transport = profile_catalog::transport;

namespace {

// A draft is a few kilobytes; a file far beyond that is not one.
constexpr std::uint64_t draft_cap = 4ull << 20;

// Shown as a note in the form and returned as the refusal when saving, so the owner reads the same
// reason in both places.
constexpr std::string_view simulated_sentence =
    "This identification came from a simulator. A draft is written from a real machine's replies.";

// A profile on its own, checked as the one profile of a catalogue.
tl::expected<void, std::string> validate_alone(const Profile& profile) {
    return profile_catalog::validate_catalog(Catalog{1, 1, {profile}});
}

// Capitals and prefixes fail, so callers lower the text first: "04F9" passes once it is "04f9",
// while "0x04f9" has six characters and is refused.
bool is_lower_hex4(const std::string& id) {
    return id.size() == 4 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A fact the device itself reported: the trimmed text, noted with where it came from. An empty
// text adds nothing, and a key already present keeps its first value.
void add_observed_fact(std::map<std::string, Fact>& facts, const std::string& key, std::string_view text,
                       std::string_view label, const std::string& captured_at) {
    const std::string_view value = trim_unicode_whitespace(text);
    if (value.empty() || facts.contains(key)) return;
    // The value is stored as JSON text even when it looks like a number: an extruder count of 2
    // becomes "2". An unconfirmed fact sent back as the number 2 therefore counts as changed when
    // the draft is saved.
    facts.emplace(key, Fact{json::Value(std::string(value)), EvidenceSource::Observed,
                            fmt::format("Reported by the device ({}) when it was identified on {}.", label,
                                        captured_at)});
}

// The facts a real device reported when it was identified, from its replies (in exchange order)
// and from how it was reached.
std::map<std::string, Fact> reported_facts(const Fingerprint& f) {
    std::map<std::string, Fact> facts;
    const std::string& at = f.captured_at;
    // Because a key keeps its first value, the order of exchanges and lines decides which reply
    // wins when a device reports the same thing twice.
    for (const auto& exchange : f.exchanges) {
        for (const std::string& raw : exchange.reply) {
            const std::string_view line = trim_unicode_whitespace(raw);
            if (f.family == ProfileFamily::MarlinSerial) {
                const auto reply = protocol::parse_marlin_reply_line(line);
                const auto* firmware = std::get_if<protocol::marlin::Firmware>(&reply);
                // Replies that do not parse as a firmware line carry no facts and are passed over
                // without an error.
                if (!firmware) continue;
                for (const auto& [name, value] : firmware->info.fields) {
                    const std::string label = "M115 " + name;
                    if (name == "FIRMWARE_NAME") add_observed_fact(facts, "firmwareName", value, label, at);
                    if (name == "MACHINE_TYPE") add_observed_fact(facts, "machineType", value, label, at);
                    if (name == "EXTRUDER_COUNT") add_observed_fact(facts, "extruderCount", value, label, at);
                }
            } else if (f.family == ProfileFamily::Grbl) {
                constexpr std::string_view board = "[MSG:board name:";
                constexpr std::string_view version = "[VER:";
                // The text between the prefix and the closing bracket is the name. "[MSG:board
                // name:X1]" has 19 characters and the prefix 16, so 19 - 16 - 1 leaves the two
                // characters "X1".
                if (line.size() > 16 && line.starts_with(board) && line.ends_with(']')) {
                    add_observed_fact(facts, "boardName",
                                      line.substr(board.size(), line.size() - board.size() - 1),
                                      "$I board name", at);
                } else if (line.size() > 5 && line.starts_with(version) && line.ends_with(']')) {
                    std::string_view rest = line.substr(version.size(), line.size() - version.size() - 1);
                    // Only the part before the first colon is kept: "[VER:1.1h:abc]" gives
                    // "1.1h:abc" and then "1.1h". Without a colon, find returns npos and the whole
                    // text stays.
                    rest = rest.substr(0, rest.find(':'));
                    add_observed_fact(facts, "firmwareVersion", rest, "$I VER", at);
                }
            }
        }
    }
    const bool reached_as_network = f.family == ProfileFamily::NetworkFdm ||
                                    f.family == ProfileFamily::CupsIpp ||
                                    f.family == ProfileFamily::FileBased;
    // The transport adds a fact only for these three families; a serial machine's facts come from
    // its replies alone. The transport holds one alternative at a time, so at most one fact is
    // added here.
    if (reached_as_network) {
        if (const auto* b = std::get_if<transport::Bonjour>(&f.transport)) {
            add_observed_fact(facts, "networkService", b->service, "its Bonjour service type", at);
        } else if (const auto* c = std::get_if<transport::Cups>(&f.transport); c && c->make_and_model) {
            add_observed_fact(facts, "makeAndModel", *c->make_and_model,
                              "the print queue's printer-make-and-model", at);
        }
    }
    return facts;
}

// 1 to 120 characters, none of them a control character (below 32, or 127 to 159). The text is
// already valid UTF-8 (it came through the JSON reader).
bool is_good_draft_name(std::string_view name) {
    // Counts decoded characters, not bytes, so a name of 120 two-byte letters fits although it
    // takes 240 bytes.
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = utf8_decode_one(name, i, cp, bad);
        // A sequence that does not decode refuses the name. It also keeps the loop finite, since a
        // step of zero would never advance.
        if (n == 0) return false;
        if (cp < 32 || (cp >= 127 && cp <= 159)) return false;
        ++count;
        i += n;
    }
    return count >= 1 && count <= max_draft_name_length;
}

AppError invalid(std::string sentence) {
    return AppError::invalid_input(std::move(sentence));
}

}  // namespace

// Settles only whether the text has a draft's shape. Callers must still pass the result to
// accept_draft before using it.
json::ReadResult<Draft> parse_draft(std::string_view text) {
    return json::from_text<Draft>(text);
}

// Takes the draft by value because it may change it: the caller gets back the lowered copy, not
// the one it passed in.
std::optional<Draft> accept_draft(Draft draft) {
    if (!profile_catalog::is_device_key(draft.device_key)) return std::nullopt;
    if (draft.profile.id != "draft-" + draft.device_key) return std::nullopt;
    // Relies on lower control levels comparing as smaller, so reordering them would turn this cap
    // around. It lowers an overreaching file before validation instead of refusing it, and leaves
    // a level already below the cap alone.
    draft.profile.control =
        std::min(draft.profile.control, profile_catalog::generic_control_level(draft.profile.family));
    if (!validate_alone(draft.profile)) return std::nullopt;
    return draft;
}

// Reading, writing and deleting all get their path here, so a key is checked before it becomes
// part of a file name.
tl::expected<fs::path, std::string> DraftStore::draft_path(std::string_view key) const {
    if (!profile_catalog::is_device_key(key)) return tl::unexpected(profile_catalog::not_a_device_key(key));
    return folder_ / (std::string(key) + ".json");
}

tl::expected<std::optional<Draft>, std::string> DraftStore::read_draft(std::string_view key) const {
    auto path = draft_path(key);
    if (!path) return tl::unexpected(path.error());
    auto text = read_whole_file(*path, draft_cap);
    if (!text) {
        // Having no file is the ordinary state of a device without a draft, so it is a success
        // with nothing in it, unlike a file that exists but cannot be read.
        if (is_missing_file(text.error())) return std::optional<Draft>();
        return tl::unexpected(store_read_failure_text(text.error(), draft_cap));
    }
    std::optional<Draft> accepted;
    // Broken JSON and a draft that fails acceptance both leave `accepted` empty and end in the
    // same sentence.
    if (auto parsed = parse_draft(*text)) accepted = accept_draft(std::move(*parsed));
    if (!accepted) return tl::unexpected(fmt::format("The saved draft for {} could not be read.", key));
    return accepted;
}

// Checks the key but not the profile; the caller must have validated that, or the file will be
// refused when it is read back.
tl::expected<void, std::string> DraftStore::write_draft(const Draft& draft) const {
    auto path = draft_path(draft.device_key);
    if (!path) return tl::unexpected(path.error());
    std::error_code ec;
    // A folder that already exists is not an error, so only the error code is looked at and the
    // returned flag is ignored.
    fs::create_directories(folder_, ec);
    if (ec) return tl::unexpected(ec.message());
    // Synced before the rename and the folder after it, so that a power cut leaves the old draft
    // or the new one, never an empty file that would read as unreadable from then on.
    if (auto written = write_file_atomic(*path, json::to_pretty_text(draft), OnExisting::Replace); !written) {
        return tl::unexpected(written.error().text());
    }
    return {};
}

// One bad file costs one problem line and the loop goes on, so it cannot hide the other drafts.
DraftListing DraftStore::list_drafts() const {
    DraftListing out;
    for (const fs::path& path : store_documents(folder_)) {
        std::optional<Draft> accepted;
        if (auto text = read_whole_file(path, draft_cap)) {
            if (auto parsed = parse_draft(*text)) accepted = accept_draft(std::move(*parsed));
        }
        if (!accepted) {
            out.problems.push_back(fmt::format("A saved draft could not be read ({}).", path.string()));
            continue;
        }
        out.drafts.push_back(std::move(*accepted));
    }
    // UTC times written in one format sort as text in time order. Drafts with equal times keep the
    // order in which the folder's files were given.
    std::ranges::stable_sort(out.drafts,
                             [](const Draft& a, const Draft& b) { return a.updated_at > b.updated_at; });
    return out;
}

tl::expected<bool, std::string> DraftStore::delete_draft(std::string_view key) const {
    auto path = draft_path(key);
    if (!path) return tl::unexpected(path.error());
    std::error_code ec;
    // The result is false both when there was no file and when removal failed, so the error code
    // must be tested before the result is returned.
    const bool removed = fs::remove(*path, ec);
    if (ec) return tl::unexpected(ec.message());
    return removed;
}

MatchRule draft_match_block(const Fingerprint& fingerprint) {
    const profile_catalog::MatchInput input = profile_catalog::match_input_from_fingerprint(fingerprint);
    MatchRule rule;
    // USB ids are used only as a pair: if either is absent or malformed, the rule has no USB part,
    // while the other parts are still filled in.
    if (input.usb_vid && input.usb_pid) {
        std::string vid = quorvex::ascii_lower(*input.usb_vid);
        std::string pid = quorvex::ascii_lower(*input.usb_pid);
        if (is_lower_hex4(vid) && is_lower_hex4(pid))
            rule.usb = profile_catalog::UsbId{std::move(vid), std::move(pid)};
    }
    // Blank text gives no rule at all, so an empty reply cannot become something to match on.
    // Other text is trimmed and must then match exactly.
    const auto exact =
        [](const std::optional<std::string>& text) -> std::optional<profile_catalog::TextMatch> {
        if (!text) return std::nullopt;
        const std::string_view trimmed = trim_unicode_whitespace(*text);
        if (trimmed.empty()) return std::nullopt;
        return profile_catalog::TextMatch{profile_catalog::TextMatch::Kind::Exact, std::string(trimmed),
                                          nullptr};
    };
    rule.firmware_machine_type = exact(input.firmware_machine_type);
    rule.ipp_make_model = exact(input.ipp_make_model);
    if (input.bonjour_service)
        rule.bonjour = profile_catalog::BonjourMatch{*input.bonjour_service, input.bonjour_txt};
    return rule;
}

// An unreadable draft ends the form with an error instead of counting as absent. Since saving
// builds the form first, such a file also blocks a new save and is not silently overwritten.
Result<AddPrinterForm> build_add_printer_form(const FingerprintStore& fingerprints, const DraftStore& drafts,
                                              const Catalog& catalog, std::string_view key) {
    auto fingerprint = fingerprints.latest_fingerprint(key);
    if (!fingerprint) return fail(fingerprint.error());
    auto draft = drafts.read_draft(key);
    if (!draft) return fail(AppError::message(draft.error()));

    AddPrinterForm form;
    form.catalog_match = profile_catalog::match_catalog_profiles(catalog, *fingerprint, {}).profile;
    if (!fingerprint->simulated) form.base_facts = reported_facts(*fingerprint);
    if (*draft) {
        for (const auto& [name, fact] : (*draft)->profile.facts) {
            // An earlier observed fact only fills a gap, while a confirmed one replaces the fresh
            // reading. If the device now reports "B" and the draft holds "A", the form shows "B"
            // when "A" was observed and "A" when the owner confirmed it. Facts from other sources
            // are not carried over.
            if (fact.source == EvidenceSource::Observed) form.base_facts.emplace(name, fact);
            if (fact.source == EvidenceSource::OwnerConfirmed) form.base_facts.insert_or_assign(name, fact);
        }
        form.suggested_name = (*draft)->profile.display_name;
    } else {
        // The first of these that holds text becomes the suggestion, in this order. A simulated
        // device has no base facts here, so its suggestion stays empty.
        for (const char* name : {"machineType", "boardName", "makeAndModel"}) {
            const auto found = form.base_facts.find(name);
            if (found != form.base_facts.end() && found->second.value.is_string()) {
                form.suggested_name = found->second.value.get<std::string>();
                break;
            }
        }
    }
    form.match_rule = draft_match_block(*fingerprint);
    if (form.match_rule.empty()) {
        form.notes.emplace_back(
            "The device reported nothing Quorvex can recognise it by again, so a draft would not be matched "
            "automatically.");
    }
    if (fingerprint->simulated) form.notes.emplace_back(simulated_sentence);
    // Moved out last, because the facts, the match rule and the notes above still read the
    // fingerprint and the draft.
    form.fingerprint = std::move(*fingerprint);
    form.draft = std::move(*draft);
    return form;
}

// Every check comes before the one write at the end, so a refused save leaves the stored draft as
// it was.
Result<Draft> write_printer_draft(const FingerprintStore& fingerprints, const DraftStore& drafts,
                                  const Catalog& catalog, const DraftInput& input, const std::string& now) {
    auto form = build_add_printer_form(fingerprints, drafts, catalog, input.device_key);
    if (!form) return fail(form.error());
    const Fingerprint& fingerprint = form->fingerprint;
    if (fingerprint.simulated) return fail(invalid(std::string(simulated_sentence)));
    if (!profile_catalog::answered_as_family(fingerprint)) {
        return fail(invalid(
            fmt::format("The device did not answer as {}. A draft is written from a machine that answered.",
                        profile_catalog::identification_family_label(fingerprint.family))));
    }
    if (fingerprint.device_key != input.device_key) {
        return fail(invalid("The draft and the fingerprint are for different devices."));
    }
    // Trimming comes before the length check, so surrounding spaces do not count and a name of
    // nothing but spaces is refused as empty.
    const std::string_view name = trim_unicode_whitespace(input.display_name);
    if (!is_good_draft_name(name)) {
        return fail(
            invalid(fmt::format("Give the machine a name of 1 to {} characters.", max_draft_name_length)));
    }
    if (input.facts.size() > max_draft_facts) {
        return fail(invalid(fmt::format("A draft holds at most {} facts.", max_draft_facts)));
    }

    std::map<std::string, Fact> facts;
    for (const FactInput& fact : input.facts) {
        // Checked explicitly because emplace would quietly keep the first value and drop the
        // second.
        if (facts.contains(fact.key)) return fail(invalid(fmt::format("\"{}\" is listed twice.", fact.key)));
        if (fact.value.is_null()) {
            return fail(invalid(fmt::format("\"{}\" has no value; leave an unknown fact out.", fact.key)));
        }
        // The limit covers the JSON text with its quotes: 1022 plain letters make 1024 bytes and
        // pass, 1023 make 1025 and are refused.
        if (json::write(fact.value).size() > max_fact_value_bytes) {
            return fail(invalid(fmt::format("\"{}\" is too long.", fact.key)));
        }
        if (fact.confirmed) {
            // A confirmed fact is not compared with the form, so it may be new or differ from what
            // the device said. The first ten characters of the save time are its date.
            facts.emplace(fact.key, Fact{fact.value, EvidenceSource::OwnerConfirmed,
                                         fmt::format("Confirmed by the owner in Add this printer on {}.",
                                                     now.substr(0, 10))});
            continue;
        }
        const auto base = form->base_facts.find(fact.key);
        if (base == form->base_facts.end()) {
            return fail(invalid(fmt::format("\"{}\" has no source: confirm it or leave it out.", fact.key)));
        }
        if (base->second.value != fact.value) {
            return fail(invalid(fmt::format("\"{}\" was changed but not confirmed.", fact.key)));
        }
        // Copies the form's entry with its source and note, so a fact confirmed in an earlier save
        // stays owner-confirmed, with its earlier date, without being confirmed again.
        facts.emplace(fact.key, base->second);
    }

    Draft draft;
    draft.device_key = input.device_key;
    // The fields are given by position, so their order must follow Profile's. The id and the
    // control level are the ones accept_draft asks for, so reading the draft back does not alter
    // them.
    draft.profile = Profile{"draft-" + input.device_key,
                            std::string(name),
                            fingerprint.family,
                            draft_match_block(fingerprint),
                            std::move(facts),
                            profile_catalog::generic_control_level(fingerprint.family),
                            {}};
    // The same check runs on every read, so a profile stored without passing it would come back as
    // an unreadable draft.
    if (auto valid = validate_alone(draft.profile); !valid) return fail(invalid(valid.error()));
    draft.fingerprint_captured_at = fingerprint.captured_at;
    draft.created_at = form->draft ? form->draft->created_at : now;
    draft.updated_at = now;
    if (auto written = drafts.write_draft(draft); !written) return fail(AppError::message(written.error()));
    return draft;
}

std::optional<profile_catalog::DeviceIdentification> match_drafts(const std::vector<Draft>& drafts,
                                                                  const Fingerprint& fingerprint,
                                                                  const std::vector<std::string>& notes) {
    // Holds drafts only, so they compete with each other here and not with the profiles of the
    // regular catalogue.
    Catalog candidates{1, 1, {}};
    for (const Draft& stored : drafts) {
        // Listed drafts were accepted once; a draft is checked again right before it names a device.
        const std::optional<Draft> draft = accept_draft(stored);
        if (!draft) continue;
        // Different machines can share a USB adapter chip and so report the same ids. Another
        // device's draft with only a USB rule is therefore left out, while one with an exact
        // machine type stays in.
        const MatchRule& m = draft->profile.match;
        // A draft for another device takes part only with a rule that tells machines apart.
        const bool candidate = draft->device_key == fingerprint.device_key || m.firmware_machine_type ||
                               m.ipp_make_model || (m.bonjour && !m.bonjour->txt.empty());
        if (candidate) candidates.profiles.push_back(draft->profile);
    }
    if (candidates.profiles.empty()) return std::nullopt;
    auto verdict = profile_catalog::match_catalog_profiles(candidates, fingerprint, notes);
    if (verdict.outcome != profile_catalog::MatchResult::Matched) return std::nullopt;
    // A reference into the verdict's own profile; the lines below change other members, so it
    // stays valid until the return.
    const std::string& name = verdict.profile->display_name;
    // The accepted profile is already capped; this caps the level the matcher put in the verdict,
    // which is the one callers receive.
    verdict.control = std::min(verdict.control, profile_catalog::generic_control_level(verdict.family));
    verdict.control_reason = fmt::format(
        "From your draft \"{}\" on this computer. A draft gives read-only status at most; control is never "
        "unlocked from it.",
        name);
    verdict.support = fmt::format("Your draft: {} (not verified by Quorvex)", name);
    return verdict;
}

}  // namespace quorvex::catalog
