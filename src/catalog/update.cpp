/*
 * Decides whether a downloaded catalogue may be used, and with which control levels.
 * verify_catalog_update runs a fixed chain: decode and probe the key, decode the signature,
 * verify, parse, compare the version with the floor, then cap each profile through
 * control_ceiling. The first step that fails returns its text and no later step runs. Nothing is
 * kept between calls; the built-in profiles are passed in and only read.
 */
#include "catalog/update.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/utf8.h"
#include "updater/updater.h"

namespace quorvex::catalog {
namespace {

using profile_catalog::ControlLevel;
using profile_catalog::Profile;

// Trimmed standard base64 whose bytes must be UTF-8 text (a key file or a signature file).
tl::expected<std::string, std::string> decode_base64_text(std::string_view text) {
    // Whitespace around the text, such as a final newline, is trimmed before decoding. The
    // decoder's own error gives way to one fixed text.
    auto bytes = base64_decode_minisign(trim_unicode_whitespace(text));
    if (!bytes) return tl::unexpected(std::string("not base64: the text is not standard base64"));
    if (!is_valid_utf8(*bytes)) return tl::unexpected(std::string("not UTF-8 after base64 decoding"));
    return *bytes;
}

std::string stage_prefix(updater::MinisignFailure::Stage stage) {
    switch (stage) {
        case updater::MinisignFailure::Stage::PublicKey:
            return "public key: ";
        case updater::MinisignFailure::Stage::Signature:
            return "signature: ";
        case updater::MinisignFailure::Stage::Verify:
            break;
    }
    // Verify leaves the switch for this return, which also gives the function a result for a value
    // outside the enum.
    return "signature does not verify: ";
}

}  // namespace

ControlLevel control_ceiling(const std::vector<Profile>& builtin, const Profile& profile) {
    const auto same_id =
        std::find_if(builtin.begin(), builtin.end(), [&](const Profile& b) { return b.id == profile.id; });
    // The id alone earns nothing: with a changed match or family, a known id could carry its
    // control level over to other devices.
    if (same_id != builtin.end() && same_id->match == profile.match && same_id->family == profile.family) {
        return same_id->control;
    }
    // Looks at the family the downloaded profile claims, which can differ from that of the
    // built-in profile with its id.
    const bool family_controls = std::any_of(builtin.begin(), builtin.end(), [&](const Profile& b) {
        return b.family == profile.family && b.control > ControlLevel::ExportOnly;
    });
    if (!family_controls) return ControlLevel::ExportOnly;
    if (same_id == builtin.end()) return ControlLevel::ReadStatus;
    // Reached when the id is known but its match or family changed: a built-in level above
    // EXPORT_ONLY gives READ_STATUS.
    return same_id->control > ControlLevel::ExportOnly ? ControlLevel::ReadStatus : ControlLevel::ExportOnly;
}

tl::expected<VerifiedCatalog, std::string> verify_catalog_update(const std::vector<Profile>& builtin,
                                                                 std::uint32_t floor, std::string_view key,
                                                                 std::string_view catalog_bytes,
                                                                 std::string_view signature_text) {
    auto key_file = decode_base64_text(key);
    if (!key_file) return tl::unexpected(key_file.error());
    // The key is read before the signature is decoded, so that a bad key is reported first.
    if (auto key_only = updater::verify_minisign("", "", *key_file, updater::MinisignMode::Catalog);
        !key_only && key_only.error().stage == updater::MinisignFailure::Stage::PublicKey) {
        // Only a key failure counts here; other failures of this probe are ignored, because its
        // message and signature are empty.
        return tl::unexpected(stage_prefix(key_only.error().stage) + key_only.error().message);
    }
    auto signature_file = decode_base64_text(signature_text);
    if (!signature_file) return tl::unexpected(signature_file.error());
    auto trusted =
        updater::verify_minisign(catalog_bytes, *signature_file, *key_file, updater::MinisignMode::Catalog);
    if (!trusted) return tl::unexpected(stage_prefix(trusted.error().stage) + trusted.error().message);

    // Only bytes that verified reach the reader.
    auto catalog = profile_catalog::parse_catalog(catalog_bytes);
    if (!catalog) return tl::unexpected(catalog.error());
    // An equal version passes: with a floor of 7, version 7 goes on and version 6 is refused.
    if (catalog->catalog_version < floor) {
        return tl::unexpected(fmt::format("catalogVersion {} is older than the {} already in use",
                                          catalog->catalog_version, floor));
    }
    VerifiedCatalog verified{std::move(*catalog), {}};
    for (Profile& profile : verified.catalog.profiles) {
        const ControlLevel ceiling = control_ceiling(builtin, profile);
        // The cap only lowers. A profile at or below its ceiling keeps its level and is not listed
        // in control_capped.
        if (profile.control > ceiling) {
            profile.control = ceiling;
            verified.control_capped.push_back(profile.id);
        }
    }
    return verified;
}

}  // namespace quorvex::catalog
