#pragma once
// The self-updater: reads the update manifest, offers a newer release only, checks a downloaded
// package against the configured minisign key before anything else may use it, and installs the
// package's two programs beside the running one.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "config/app_config.h"

namespace quorvex::updater {

// The manifest's platform key for this build, and the Debian architecture of its package.
inline constexpr std::string_view platform_key = "linux-x86_64";
inline constexpr std::string_view package_architecture = "amd64";

struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

// The largest package a download takes, and the largest program a package may hold unpacked.
inline constexpr std::uint64_t package_limit = 536870912;  // 512 MiB

// What a download reports while it runs: its start with the announced length (none when the
// server announces none), then each chunk received.
struct Progress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
};

// Fetches a URL's body. Fails with an Io error for a transport failure or a non-2xx status.
using Fetch = std::function<Result<std::string>(const std::string& url)>;

struct Options {
    // Plain HTTP to 127.0.0.1 is accepted as well (test servers); everything else must be HTTPS.
    bool allow_loopback_http = false;
    Fetch fetch;        // libcurl when empty
    Progress progress;  // of the package's download (libcurl only)
    // Set from another thread to stop a transfer; it then fails.
    const std::atomic<bool>* cancel = nullptr;
};

// The release the manifest announces when it is newer than `current_version`; none otherwise.
Result<std::optional<UpdateInfo>> check_for_update(const config::UpdaterConfig& config,
                                                   std::string_view current_version,
                                                   const Options& options = {});

// Downloads the release for installing into `folder` (the running program's) and verifies it:
// signed by the configured key, and, when required, signed for the version the manifest
// announced. Returns the verified bytes. A package install is refused first (check_install_folder),
// before anything is fetched.
Result<std::string> download_update(const config::UpdaterConfig& config, const UpdateInfo& update,
                                    const std::filesystem::path& folder, const Options& options = {});

// A program the system's package manager updates, not the program itself: why it does not update
// itself, and the line that updates it to the offered release.
struct PackageInstall {
    std::string reason;         // "… so it does not update itself."
    std::string how_to_update;  // "Update it to {version} with the system's package manager: …"
};

// Whether the program in `folder` updates itself to the release `version`: none when it does.
// It does not when this process cannot write the folder (the Debian package's /usr/bin run by a
// user), and, since root can write anywhere, when the folder is under /usr (other than
// /usr/local) or `dpkg -S` names a package owning either program there: files a package owns are
// never overwritten behind the package manager. Fails only when that cannot be told.
Result<std::optional<PackageInstall>> package_install(const std::filesystem::path& folder,
                                                      std::string_view version);

// Whether this process may install the release `version` into `folder`: refused, in plain words
// and with the package to update it with, for a package install (package_install). Checked before
// a download and again before an install.
Status check_install_folder(const std::filesystem::path& folder, std::string_view version);

// The Debian packages that own one of `files` (absolute paths), as `dpkg -S` names them, each
// once; none when no package owns them or dpkg is not installed. Fails when dpkg does not answer.
Result<std::vector<std::string>> packages_owning(const std::vector<std::filesystem::path>& files);

// Installs a verified package into `folder`, the running program's folder: a zip archive holding
// exactly the regular files "quorvex" and "quorvex-web" at its top level, each at most 512 MiB.
// Anything else refuses the package before a byte is written. Each program is written to a
// hidden partial file in the folder, synced, made 0755 and renamed over its name ("quorvex-web"
// first, "quorvex" last), then the folder is synced. A failure before the renames removes the
// partial files and leaves the installed programs as they were; a package install is refused as
// check_install_folder refuses it.
Status install_update(const UpdateInfo& update, std::string_view package,
                      const std::filesystem::path& folder);

// The running program's path and folder, as /proc/self/exe names it now: resolved once at
// start-up, so that a restart after an install runs the new program.
std::filesystem::path running_program();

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

// -1, 0 or 1 as `a` is older, the same as or newer than `b` ("1.2.10" > "1.2.9"; a release
// without a pre-release tag is newer than one with it).
int compare_versions(std::string_view a, std::string_view b);

// The libcurl fetcher: follows redirects, HTTPS only unless `allow_loopback_http`; a body whose
// announced length passes `limit` is refused before it is read, and one that passes it while it
// arrives is stopped. `progress` hears of the transfer; `cancel` stops it.
Result<std::string> curl_fetch(const std::string& url, bool allow_loopback_http,
                               std::uint64_t limit = package_limit, const Progress& progress = {},
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace quorvex::updater
