/*
 * Downloads a catalog and its signature, verifies the pair, caches it and puts it in force.
 * refresh_catalog drives this through the Download it is given, and fetch_with_curl does one HTTPS
 * transfer in curl's own process. A step that fails before verification is complete goes to
 * record_failed_check, which changes only the last check and leaves the catalog in use alone.
 * Verification has to come before both the cache write and the state update, since those two make
 * the download take effect.
 */
#include "catalog/refresh.h"

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "catalog/service.h"
#include "catalog/update.h"
#include "platform/data_layout.h"
#include "platform/process.h"

namespace quorvex::catalog {
namespace {

namespace fs = std::filesystem;
using profile_catalog::CatalogCheck;
using profile_catalog::CatalogSource;
using profile_catalog::CatalogState;
using profile_catalog::CatalogView;

// The closing sentence is taken from the state at the time of failure, so the message also says
// which catalog remains in use.
std::string fetch_failed(const std::string& error, const CatalogState& state) {
    return fmt::format("Could not download the catalog update ({}). {}", error, current_catalog_note(state));
}

std::string write_error(const fs::path& path, const WriteFailure& failure) {
    return fmt::format("{}: {}", path.string(), failure.text());
}

// The pair goes into a staging folder beside the cache, each file synced, and the folder is then
// swapped in whole: a crash leaves the old pair or the new one, never one file of each.
tl::expected<void, std::string> write_cache(const fs::path& cache_folder, const std::string& catalog,
                                            const std::string& signature) {
    std::error_code ec;
    fs::create_directories(cache_folder.parent_path(), ec);
    if (ec) return tl::unexpected(fmt::format("{}: {}", cache_folder.parent_path().string(), ec.message()));
    // Staging sits in the cache folder's own parent so that the last step can be a rename and not
    // a copy.
    const fs::path staging = cache_folder.parent_path() / temp_file_name(cache_staging_extension);
    fs::create_directory(staging, ec);
    if (ec) return tl::unexpected(fmt::format("{}: {}", staging.string(), ec.message()));
    // The steps run inside a lambda so that each early return still reaches the clean-up below.
    auto written = [&]() -> tl::expected<void, std::string> {
        for (const auto& [name, bytes] :
             {std::pair{platform::DataLayout::profile_catalog_file, &catalog},
              {platform::DataLayout::profile_catalog_signature_file, &signature}}) {
            const fs::path target = staging / std::string(name);
            if (auto ok = write_file_atomic(target, *bytes, OnExisting::Replace); !ok) {
                return tl::unexpected(write_error(target, ok.error()));
            }
        }
        // Exchange needs something to swap with, so a first write uses a plain rename that refuses
        // an existing target. If the check itself fails, exists is false and the rename is refused
        // instead of overwriting a folder.
        const bool exists = fs::exists(cache_folder, ec);
        if (auto ok =
                rename_durably(staging, cache_folder, exists ? OnExisting::Exchange : OnExisting::Refuse);
            !ok) {
            return tl::unexpected(write_error(cache_folder, ok.error()));
        }
        return {};
    }();
    // After the swap the staging name holds the earlier pair; after a failure, the partial one.
    fs::remove_all(staging, ec);
    // A failed clean-up does not alter the result, because the cache itself is already settled by
    // then.
    return written;
}

}  // namespace

tl::expected<std::string, std::string> fetch_with_curl(const std::string& url,
                                                       platform::ProcessStopper* stopper) {
    platform::ProcessRequest request;
    request.program = "curl";
    // "--fail" turns an HTTP error status into a non-zero exit, so an error page is not returned
    // as a catalog. "=https" allows that scheme alone, for the first request and, through
    // "--proto-redir", for each redirect. The 10 seconds cover the whole transfer, redirects
    // included.
    request.args = {"--fail",
                    "--silent",
                    "--show-error",
                    "--proto",
                    "=https",
                    "--proto-redir",
                    "=https",
                    "--location",
                    "--max-redirs",
                    "3",
                    "--max-time",
                    "10",
                    "--max-filesize",
                    std::to_string(max_download_bytes),
                    url};
    // Above curl's own limit, so that only a wedged curl is stopped by the runner.
    request.time_limit = std::chrono::seconds(15);
    request.fallback_dirs.clear();
    // curl ignores --max-filesize when the server announces no length: the runner's cap kills it.
    request.max_out_bytes = max_download_bytes;
    request.max_err_bytes = max_curl_error_bytes;
    request.stopper = stopper;
    auto outcome = platform::run_process(request);
    if (!outcome) return tl::unexpected("curl could not start: " + outcome.error().message());
    // Tested before the exit code, so that a curl stopped for its output size is reported as too
    // large and not as ended by a signal.
    if (outcome->out_limit_reached) {
        return tl::unexpected(fmt::format("the download is larger than {} bytes", max_download_bytes));
    }
    if (outcome->exit_code == 0) return std::move(outcome->out);
    // Trimming first matters: with its final newline still in place, the last line found below
    // would be empty.
    std::string err(trim_unicode_whitespace(lossy_utf8(outcome->err)));
    // curl says why in one line; whatever came before it (or the cut start of a flood) is not it.
    if (const auto newline = err.rfind('\n'); newline != std::string::npos) {
        err = std::string(trim_unicode_whitespace(err.substr(newline + 1)));
    }
    if (!err.empty()) return tl::unexpected(err);
    // No exit code means that the process did not end by itself, so the signal number is reported
    // in its place, or 0 when there is none.
    const std::string status = outcome->exit_code ? std::to_string(*outcome->exit_code)
                                                  : fmt::format("signal {}", outcome->signal.value_or(0));
    return tl::unexpected("curl exited with " + status);
}

// Any source other than Fetched is described as the built-in catalog.
std::string current_catalog_note(const CatalogState& state) {
    return state.view().source == CatalogSource::Fetched ? "Still using the previously verified update."
                                                         : "Using the catalog built into this version.";
}

// The false marks the check as failed. Source, catalog and verification time keep their values.
void record_failed_check(CatalogState& state, std::string outcome) {
    CatalogCheck check{now_rfc3339(), false, std::move(outcome)};
    state.update([&](CatalogView& view) { view.last_check = std::move(check); });
}

// Keeps whatever stands between "://" and the first "/", "?" or "#", a port included: with
// "host:8443/v1" after the scheme, the result is "host:8443". Text without "://" gives an empty
// string, which refresh_catalog treats as no host configured.
std::string update_host_of(const std::string& endpoint) {
    const auto scheme = endpoint.find("://");
    if (scheme == std::string::npos) return {};
    const std::string rest = endpoint.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

void refresh_catalog(CatalogState& state, const fs::path& cache_folder, const std::optional<std::string>& key,
                     const std::string& update_host, const Download& download) {
    // Without a key nothing could be verified, so the function stops before any download. A key of
    // white space alone counts as missing.
    if (!key || trim_unicode_whitespace(*key).empty()) {
        record_failed_check(
            state,
            "Not checked: this build of Quorvex has no update-signing key built in (a development build), so "
            "a downloaded catalog could not be verified. Using the catalog built into this version.");
        return;
    }
    if (update_host.empty()) {
        record_failed_check(state, fetch_failed("no update host is configured for this build", state));
        return;
    }
    const std::string url = "https://" + update_host + "/profiles/catalog.json";
    auto catalog_bytes = download(url);
    if (!catalog_bytes) return record_failed_check(state, fetch_failed(catalog_bytes.error(), state));
    // The signature is requested only once the catalog has arrived, from the same address with
    // ".sig" added.
    auto signature = download(url + ".sig");
    if (!signature) return record_failed_check(state, fetch_failed(signature.error(), state));
    // The signature is handled as text from here on, so other bytes are refused early with a
    // message of their own.
    if (!is_valid_utf8(*signature)) {
        return record_failed_check(state, fetch_failed("the signature file is not text", state));
    }

    // This is the version in use now, which may come from an earlier download, while the profiles
    // passed along with it are those of the built-in catalog.
    const std::uint32_t in_force = state.catalog_in_force().catalog_version;
    const CatalogView builtin = load_profile_catalog();
    auto verified =
        verify_catalog_update(builtin.catalog.profiles, in_force, *key, *catalog_bytes, *signature);
    if (!verified) {
        return record_failed_check(state, fmt::format("The downloaded catalog was refused: {}. {}",
                                                      verified.error(), current_catalog_note(state)));
    }

    // The bytes are stored exactly as downloaded, because the signature belongs to those bytes and
    // not to a catalog written out again. A failed cache write is only logged, and the verified
    // catalog still takes effect for this run.
    if (auto cached = write_cache(cache_folder, *catalog_bytes, *signature); !cached) {
        log::get("catalog")->warn("profile catalog cache not written: {}", cached.error());
    }

    // All fields change in one update, so the new catalog, its source and its check result arrive
    // together. The catalog has to be moved in before the message is built, because the message
    // reads its version and profile count from the view: version 7 with 42 profiles gives "Signed
    // catalog version 7 verified (42 profiles)."
    state.update([&](CatalogView& view) {
        view.source = CatalogSource::Fetched;
        view.verified_at = now_rfc3339();
        view.control_capped = std::move(verified->control_capped);
        view.catalog = std::move(verified->catalog);
        view.last_check =
            CatalogCheck{now_rfc3339(), true,
                         fmt::format("Signed catalog version {} verified ({} profiles).",
                                     view.catalog.catalog_version, view.catalog.profiles.size())};
    });
}

}  // namespace quorvex::catalog
