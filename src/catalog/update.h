#pragma once
// A catalogue update from the maker: proven against the update-signing key, not older than the
// catalogue it would replace, and never allowed to raise a device's control level above what the
// built-in catalogue grants.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "profile_catalog/catalog.h"

namespace quorvex::catalog {

// A catalogue that verified, with the ids whose control level the ceiling lowered (catalogue order).
struct VerifiedCatalog {
    profile_catalog::Catalog catalog;
    std::vector<std::string> control_capped;
};

// Proves `catalog_bytes` against `signature_text` (base64 of a minisign signature file, pre-hashed
// form only) with `key` (base64 of a minisign public-key file), reads and validates the catalogue,
// refuses a catalogVersion below `floor`, then applies the control ceiling of `builtin`. The first
// failure is returned as the reason a user reads.
tl::expected<VerifiedCatalog, std::string> verify_catalog_update(
    const std::vector<profile_catalog::Profile>& builtin, std::uint32_t floor, std::string_view key,
    std::string_view catalog_bytes, std::string_view signature_text);

// The highest control level a downloaded `profile` may keep, decided by the built-in profiles only:
// a built-in profile with the same id, match and family keeps its level; a family in which no
// built-in profile goes above EXPORT_ONLY gets EXPORT_ONLY; anything else at most READ_STATUS
// (EXPORT_ONLY when the built-in profile of that id is EXPORT_ONLY).
profile_catalog::ControlLevel control_ceiling(const std::vector<profile_catalog::Profile>& builtin,
                                              const profile_catalog::Profile& profile);

}  // namespace quorvex::catalog
