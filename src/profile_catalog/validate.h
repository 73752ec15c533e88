#pragma once
// The rules of a catalogue that its types cannot express: schema version, profile ids, blank
// names, notes and evidence, fact keys, evidence behind VERIFIED_CONTROL, USB ids, empty match
// texts and Bonjour services, and regex rules that compile.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "profile_catalog/catalog.h"

namespace quorvex::profile_catalog {

// Success, or the first broken rule: "schemaVersion {n} is not 1, the only version this app
// understands", or "profile '{id}': {problem}" for the first profile, in catalogue order, that
// breaks one of its checks (taken in a fixed order). Changes nothing, keeps nothing, takes no lock;
// regex rules are compiled to be checked and thrown away.
tl::expected<void, std::string> validate_catalog(const Catalog& catalog);

// `validate_catalog`, keeping each regex rule's compiled pattern in its `TextMatch` on success,
// so that matching never compiles it again (`parse_catalog`).
std::optional<std::string> validate_and_compile(Catalog& catalog);

// A rule's pattern compiled as "^(?:" + pattern + ")$" with RE2 (Perl-like syntax without
// backreferences or look-around; linear-time matching), or RE2's own error text. The one
// compiler of validation and matching, so whatever validates can be matched.
tl::expected<std::shared_ptr<const re2::RE2>, std::string> compile_rule_pattern(std::string_view pattern);

}  // namespace quorvex::profile_catalog
