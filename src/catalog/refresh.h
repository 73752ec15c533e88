#pragma once
// The one catalogue update check of a run: the published catalogue and its signature are fetched
// from the update host, verified, kept for the next start and installed in one locked step. Every
// attempt leaves one sentence in lastCheck, which the settings show.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "profile_catalog/state.h"

namespace quorvex::platform {
class ProcessStopper;
}

namespace quorvex::catalog {

// The largest download taken, in bytes.
inline constexpr std::size_t max_download_bytes = 5'000'000;
// The most of curl's standard error kept: its last bytes, where its one error line is.
inline constexpr std::size_t max_curl_error_bytes = 4096;
// The extension of the staging folder the cache pair is written into, beside the cache (a
// temp_file_name): the start-up sweep knows a crash's leftover by it.
inline constexpr std::string_view cache_staging_extension = "catalog";

// Downloads one URL: its bytes, or the message that says why not.
using Download = std::function<tl::expected<std::string, std::string>(const std::string& url)>;

// Downloads `url` with the system's curl, HTTPS only (redirects too, at most 3), within 10 s and
// 5,000,000 bytes. curl's own error line on failure (the last line of what it wrote, of at most
// `max_curl_error_bytes`), "curl exited with {status}" when it wrote none, "curl could not start:
// {error}" when it could not run. `stopper` ends a running curl with its process group (quitting).
tl::expected<std::string, std::string> fetch_with_curl(const std::string& url,
                                                       platform::ProcessStopper* stopper = nullptr);

// "Still using the previously verified update." while an update is in force, else "Using the
// catalog built into this version."
std::string current_catalog_note(const profile_catalog::CatalogState& state);

// lastCheck := {now, not ok, `outcome`}; nothing else changes.
void record_failed_check(profile_catalog::CatalogState& state, std::string outcome);

// The host (and port) of an update endpoint URL: "https://updates.example:8443/x" gives
// "updates.example:8443"; empty when the URL has none.
std::string update_host_of(const std::string& endpoint);

// One check: downloads "https://{host}/profiles/catalog.json" and its ".sig", verifies them with
// `key` against the catalogue in force, writes the pair to `cache_folder` (as one unit: a crash
// leaves the old pair or the new one) and installs the update. Without a key nothing is
// downloaded. A cache that cannot be written is logged and the update is still installed.
void refresh_catalog(
    profile_catalog::CatalogState& state, const std::filesystem::path& cache_folder,
    const std::optional<std::string>& key, const std::string& update_host,
    const Download& download = [](const std::string& url) { return fetch_with_curl(url); });

}  // namespace quorvex::catalog
