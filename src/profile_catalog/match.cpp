/*
 * Scores each profile by the number of its declared rules that accept one device, then picks the
 * highest score. `select_best_match` asks `profile_match_specificity` about every profile; that
 * function tests the rules through the `accepts` overloads and `normalize_usb_id` and gives up at
 * the first refusal. No state outlives a call, but the ranking holds pointers into `profiles`, so
 * the profiles must not change while it runs.
 */
#include "profile_catalog/match.h"

#include <re2/re2.h>

#include "base/utf8.h"
#include "profile_catalog/validate.h"

namespace quorvex::profile_catalog {
namespace {

// Whether a text rule accepts the device's text, taken with white space trimmed at both ends.
bool accepts(const TextMatch& rule, const std::optional<std::string>& reported) {
    if (!reported) return false;
    const std::string_view text = trim_unicode_whitespace(*reported);
    if (rule.kind == TextMatch::Kind::Exact) return text == rule.text;
    std::shared_ptr<const re2::RE2> re = rule.compiled;
    if (!re) {
        // A rule built in code rather than read: compile it here. A pattern that does not compile
        // matches nothing (a validated catalogue holds none).
        auto compiled = compile_rule_pattern(rule.text);
        if (!compiled) return false;
        re = std::move(*compiled);
    }
    return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re);
}

bool accepts(const BonjourMatch& rule, const MatchInput& input) {
    if (!input.bonjour_service || *input.bonjour_service != rule.service) return false;
    // Only the keys the rule names are compared: further TXT entries of the device do no harm, and
    // a rule with an empty `txt` accepts on the service alone.
    for (const auto& [key, value] : rule.txt) {
        const auto found = input.bonjour_txt.find(key);
        if (found == input.bonjour_txt.end() || found->second != value) return false;
    }
    return true;
}

}  // namespace

std::string normalize_usb_id(std::string_view id) {
    std::string out(trim_unicode_whitespace(id));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Runs after the lower-casing, so one test covers both "0x" and "0X". "0x83" becomes "83" here
    // and "0083" after the padding; a blank id ends as "0000".
    if (out.size() >= 2 && out.compare(0, 2, "0x") == 0) out.erase(0, 2);
    if (out.size() < 4) out.insert(0, 4 - out.size(), '0');
    return out;
}

std::optional<std::uint32_t> profile_match_specificity(const Profile& profile, const MatchInput& input) {
    const MatchRule& rule = profile.match;
    std::uint32_t count = 0;
    if (rule.usb) {
        if (!input.usb_vid || !input.usb_pid) return std::nullopt;
        if (normalize_usb_id(*input.usb_vid) != rule.usb->vid ||
            normalize_usb_id(*input.usb_pid) != rule.usb->pid) {
            return std::nullopt;
        }
        ++count;
    }
    if (rule.firmware_machine_type) {
        if (!accepts(*rule.firmware_machine_type, input.firmware_machine_type)) return std::nullopt;
        ++count;
    }
    if (rule.ipp_make_model) {
        if (!accepts(*rule.ipp_make_model, input.ipp_make_model)) return std::nullopt;
        ++count;
    }
    if (rule.bonjour) {
        if (!accepts(*rule.bonjour, input)) return std::nullopt;
        ++count;
    }
    // A count of 0 would equal the starting `best` in `select_best_match`, and a profile without
    // rules would then join the candidates for every device.
    if (count == 0) return std::nullopt;
    return count;
}

MatchOutcome select_best_match(std::span<const Profile> profiles, const MatchInput& input) {
    MatchOutcome out;
    std::uint32_t best = 0;
    std::vector<const std::string*> top;
    for (const Profile& p : profiles) {
        const auto count = profile_match_specificity(p, input);
        if (!count || *count < best) continue;
        // A strictly higher count discards the earlier leaders, an equal one joins them. Counts 1,
        // 2, 2, 1 leave the second and third profile: ambiguous, with specificity 2.
        if (*count > best) {
            best = *count;
            top.clear();
        }
        top.push_back(&p.id);
    }
    if (top.empty()) return out;
    out.specificity = best;
    if (top.size() == 1) {
        out.outcome = MatchResult::Matched;
        out.profile_id = *top.front();
        return out;
    }
    out.outcome = MatchResult::Ambiguous;
    for (const std::string* id : top) out.candidates.push_back(*id);
    return out;
}

}  // namespace quorvex::profile_catalog
