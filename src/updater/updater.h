#pragma once
// The self-updater: reads the update manifest, offers a newer release only, and checks a
// downloaded package against the configured minisign key before anything else may use it.
// Installing a package is left to the platform's package manager on Linux.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "config/app_config.h"

namespace quorvex::updater {

// The manifest's platform key for this build.
inline constexpr std::string_view platform_key = "linux-x86_64";

struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

// Fetches a URL's body. Fails with an Io error for a transport failure or a non-2xx status.
using Fetch = std::function<Result<std::string>(const std::string& url)>;

struct Options {
    // Plain HTTP to 127.0.0.1 is accepted as well (test servers); everything else must be HTTPS.
    bool allow_loopback_http = false;
    Fetch fetch;  // libcurl when empty
};

// The release the manifest announces when it is newer than `current_version`; none otherwise.
Result<std::optional<UpdateInfo>> check_for_update(const config::UpdaterConfig& config,
                                                   std::string_view current_version,
                                                   const Options& options = {});

// Downloads the release and verifies it: signed by the configured key, and, when required,
// signed for the version the manifest announced. Returns the verified bytes.
Result<std::string> download_update(const config::UpdaterConfig& config, const UpdateInfo& update,
                                    const Options& options = {});

// Always fails: installing a package is not supported on this platform.
Status install_update(const UpdateInfo& update, const std::string& package);

// Verifies `data` against a minisign signature file (`signature_file`, its text) with a public
// key file (`public_key_file`, its text). The trusted comment on success.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                    std::string_view public_key_file);

// Which signatures a check accepts and how its failures read. An application update accepts
// both minisign forms; a catalogue update only the pre-hashed one ("ED").
enum class MinisignMode : std::uint8_t { UpdatePackage, Catalog };

// Where a minisign check failed: reading the key, reading the signature file, or verifying.
struct MinisignFailure {
    enum class Stage : std::uint8_t { PublicKey, Signature, Verify };
    Stage stage = Stage::Verify;
    std::string message;
};

// `verify_minisign` in the given mode, telling where it failed. The trusted comment on success.
tl::expected<std::string, MinisignFailure> verify_minisign(std::string_view data,
                                                           std::string_view signature_file,
                                                           std::string_view public_key_file,
                                                           MinisignMode mode);

// Decodes standard base64; none when malformed.
std::optional<std::string> base64_decode(std::string_view text);

// -1, 0 or 1 as `a` is older, the same as or newer than `b` ("1.2.10" > "1.2.9"; a release
// without a pre-release tag is newer than one with it).
int compare_versions(std::string_view a, std::string_view b);

// The libcurl fetcher: follows redirects, HTTPS only unless `allow_loopback_http`.
Result<std::string> curl_fetch(const std::string& url, bool allow_loopback_http);

}  // namespace quorvex::updater
