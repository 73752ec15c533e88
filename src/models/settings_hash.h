#pragma once
// The settings hash: the lower-case hex SHA-256 of one compact JSON text made of everything that
// decides a RIP raster. It names the RIP cache folder and fingerprints print history, so every
// byte of that text is fixed; a change here changes every cache folder and every fingerprint.
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "models/placement.h"
#include "models/settings.h"
#include "models/shop.h"

namespace quorvex::models {

// Bumped only together with a deliberate change of the hashed text or of the RIP's output.
inline constexpr int settings_hash_format_version = 1;
inline constexpr int settings_hash_algorithm_version = 1;

// The exact text that is hashed. The settings are hashed without `media` and with `substrateId`
// none: neither changes the raster. Of the profile only channels and ink system count, of the
// platen its id and printable geometry (not its origin).
std::string settings_hash_text(std::string_view artwork_sha256, const Placement& placement,
                               const JobSettings& settings, const PrinterProfileData& profile, double dpi,
                               const PlatenData& platen, const std::optional<std::string>& icc_sha256);

// 64 lower-case hex characters. Depends only on its arguments; safe on any thread.
Result<std::string> compute_settings_hash(std::string_view artwork_sha256, const Placement& placement,
                                          const JobSettings& settings, const PrinterProfileData& profile,
                                          double dpi, const PlatenData& platen,
                                          const std::optional<std::string>& icc_sha256);

}  // namespace quorvex::models
