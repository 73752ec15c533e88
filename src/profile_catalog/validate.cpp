#include "profile_catalog/validate.h"

#include <set>
#include <vector>

#include <re2/re2.h>

#include "base/utf8.h"

namespace quorvex::profile_catalog {
namespace {

// Blank: nothing but white space. Only the start is scanned: a note is blank exactly when trimming
// its start leaves nothing, and most notes end the scan at their first letter.
bool blank(std::string_view text) {
    return trim_unicode_whitespace_start(text).empty();
}

bool kebab_id(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

bool fact_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool usb_hex(std::string_view id) {
    if (id.size() != 4) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

using Compiled = std::vector<std::shared_ptr<const re2::RE2>>;

// The problem of one text rule, or none; a compiled regex is appended to `compiled`.
std::optional<std::string> check_text_match(const std::optional<TextMatch>& rule, Compiled& compiled) {
    if (!rule) return std::nullopt;
    if (rule->kind == TextMatch::Kind::Exact) {
        // Only the length is tested: an exact text of one space is a real (if odd) name.
        if (rule->text.empty()) return "empty exact match";
        return std::nullopt;
    }
    auto re = compile_rule_pattern(rule->text);
    if (!re) return "bad regex: " + re.error();
    compiled.push_back(std::move(*re));
    return std::nullopt;
}

// The checks of one profile in their fixed order; `seen` holds the ids of earlier profiles and
// takes this one's as soon as its form passed.
std::optional<std::string> check_profile(const Profile& p, std::set<std::string_view>& seen,
                                         Compiled& compiled) {
    if (!kebab_id(p.id)) return "id must be lower-case kebab-case";
    if (!seen.insert(p.id).second) return "duplicate id";
    if (blank(p.display_name)) return "displayName is empty";
    for (const auto& [key, fact] : p.facts) {
        if (!fact_key(key)) return "fact key '" + key + "' must be camelCase letters and digits";
        if (blank(fact.note)) return "fact '" + key + "' has no note saying where it came from";
        if (fact.value.is_null()) return "fact '" + key + "' is null; leave an unknown fact out instead";
    }
    if (p.control == ControlLevel::VerifiedControl && p.evidence.empty()) {
        return "VERIFIED_CONTROL without recorded evidence";
    }
    for (const auto& entry : p.evidence) {
        if (blank(entry)) return "empty evidence entry";
    }
    if (p.match.usb && !(usb_hex(p.match.usb->vid) && usb_hex(p.match.usb->pid))) {
        return "usb vid/pid must be four lower-case hex digits";
    }
    if (auto problem = check_text_match(p.match.firmware_machine_type, compiled)) return problem;
    if (auto problem = check_text_match(p.match.ipp_make_model, compiled)) return problem;
    if (p.match.bonjour && p.match.bonjour->service.empty()) return "bonjour service is empty";
    return std::nullopt;
}

std::optional<std::string> check(const Catalog& catalog, Compiled& compiled) {
    if (catalog.schema_version != 1) {
        return "schemaVersion " + std::to_string(catalog.schema_version) +
               " is not 1, the only version this app understands";
    }
    std::set<std::string_view> seen;
    for (const Profile& p : catalog.profiles) {
        if (auto problem = check_profile(p, seen, compiled)) return "profile '" + p.id + "': " + *problem;
    }
    return std::nullopt;
}

void keep_compiled(std::optional<TextMatch>& rule, Compiled::iterator& next) {
    if (rule && rule->kind == TextMatch::Kind::Regex) rule->compiled = std::move(*next++);
}

}  // namespace

tl::expected<std::shared_ptr<const re2::RE2>, std::string> compile_rule_pattern(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);  // the error is the caller's to report, not stderr's
    std::string anchored = "^(?:";
    anchored.append(pattern);
    anchored += ")$";
    auto re = std::make_shared<const RE2>(anchored, options);
    if (!re->ok()) return tl::unexpected(re->error());
    return re;
}

tl::expected<void, std::string> validate_catalog(const Catalog& catalog) {
    Compiled compiled;
    if (auto problem = check(catalog, compiled)) return tl::unexpected(std::move(*problem));
    return {};
}

std::optional<std::string> validate_and_compile(Catalog& catalog) {
    Compiled compiled;
    if (auto problem = check(catalog, compiled)) return problem;
    // The same walk as `check_profile`'s, so the patterns go back to the rules they came from.
    auto next = compiled.begin();
    for (Profile& p : catalog.profiles) {
        keep_compiled(p.match.firmware_machine_type, next);
        keep_compiled(p.match.ipp_make_model, next);
    }
    return std::nullopt;
}

}  // namespace quorvex::profile_catalog
