/*
 * Finds a release newer than the running one, downloads its package into memory and checks its
 * minisign signature. Control starts in check_for_update, which reads the manifest from the
 * configured endpoints and fills an UpdateInfo; download_update takes that record, fetches the
 * package and returns its bytes only after the signature and the configured version rules have
 * passed. Both fetch through one helper, which admits a URL by its scheme and then uses either the
 * caller's own fetch function or curl_fetch. Nothing here writes to disk: the install folder is
 * only checked, and the verified bytes go back to the caller.
 */
#include "updater/updater.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/log.h"

namespace quorvex::updater {
namespace {

// In both the decoded key and the decoded signature the id sits right after two algorithm bytes,
// so the key or signature proper starts at offset 2 + 8 = 10.
constexpr std::size_t key_id_size = 8;

// The match is case-sensitive, and substr from position 0 accepts a URL shorter than eight
// characters, which then simply fails to compare equal.
bool is_https(std::string_view url) {
    return url.substr(0, 8) == "https://";
}

// Every prefix runs on to a colon or slash, so a longer host name that merely begins with
// localhost does not match. A bare host with neither port nor path does not match either.
bool is_loopback_http(std::string_view url) {
    for (std::string_view prefix :
         {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"}) {
        if (url.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

Status check_url(std::string_view url, bool allow_loopback_http) {
    if (is_https(url) || (allow_loopback_http && is_loopback_http(url))) return {};
    return fail(AppError::invalid_input(fmt::format("the updater only uses HTTPS, not {}", url)));
}

// The manifest is a few hundred bytes of JSON; a megabyte is far past any real one.
constexpr std::uint64_t manifest_limit = 1048576;

// The scheme is checked before either way of fetching, so a caller's own options.fetch is held to
// it too. That function receives only the URL: limit, progress and cancel reach the transfer only
// through curl_fetch.
Result<std::string> fetch(const Options& options, const std::string& url, std::uint64_t limit,
                          const Progress& progress = {}) {
    if (auto ok = check_url(url, options.allow_loopback_http); !ok) return fail(ok.error());
    return options.fetch ? options.fetch(url)
                         : curl_fetch(url, options.allow_loopback_http, limit, progress, options.cancel);
}

// Splits at each newline and drops one trailing carriage return per line, so files with Windows
// line ends parse alike. A final newline yields a last empty line: "a\nb\n" gives "a", "b" and "".
// Empty text gives one empty line, so the result is never empty.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string line(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// A missing field, a field of another type and a value that is not an object all read as empty
// text, so callers test for empty instead of handling a type error.
std::string text_field(const json::Value& v, const char* key) {
    return v.is_object() && v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : std::string();
}

// "timestamp:1700000000\tfile:quorvex.tar.gz\tversion:0.1.39" -> "0.1.39".
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        auto end = trusted_comment.find_first_of("\t ", at);
        auto token =
            trusted_comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // The token must begin with the label, so a file name containing it further on is passed
        // over. The first match wins, and a label with nothing after it gives an empty string, not
        // nullopt.
        if (token.substr(0, 8) == "version:") return std::string(token.substr(8));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

// As filled by parse_version, numbers holds at least three entries, and pre is empty for a full
// release.
struct VersionParts {
    std::vector<unsigned long> numbers;
    std::string pre;
};

// Never fails: text without digits reads as zeros. For example "v0.1.39-rc.1+5" loses the v, then
// "+5", then splits at the dash into pre "rc.1" and numbers 0, 1, 39, while "1.2" is padded to 1,
// 2, 0.
VersionParts parse_version(std::string_view v) {
    if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
    VersionParts parts;
    // The build metadata must go before the dash is looked for; otherwise "1.0.0+a-b" would be
    // taken for a pre-release named "b".
    auto plus = v.find('+');
    if (plus != std::string_view::npos) v = v.substr(0, plus);  // build metadata does not order
    auto dash = v.find('-');
    if (dash != std::string_view::npos) {
        parts.pre = std::string(v.substr(dash + 1));
        v = v.substr(0, dash);
    }
    std::size_t at = 0;
    while (at <= v.size()) {
        auto dot = v.find('.', at);
        auto piece = v.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        unsigned long n = 0;
        for (char c : piece)
            n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + static_cast<unsigned long>(c - '0')
                                                            : n;
        parts.numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    while (parts.numbers.size() < 3) parts.numbers.push_back(0);
    return parts;
}

// curl's global set-up is for the whole process, so concurrent first transfers must share this one
// flag.
std::once_flag curl_once;

// One transfer's body, held to its limit, with its progress.
struct Transfer {
    // curl_fetch fills the first five members by position, so their order here must match its
    // initialiser. The pointers are borrowed and must stay valid until the transfer ends.
    CURL* curl = nullptr;
    std::string body;
    std::uint64_t limit = 0;
    const Progress* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool started = false;
    bool too_large = false;
};

// libcurl's write callback, called once per received piece. Returning any count other than the one
// handed in makes libcurl end the transfer with an error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
    auto& t = *static_cast<Transfer*>(out);
    const std::size_t n = size * count;
    if (!t.started) {
        t.started = true;
        // The announced length is known only once the headers are in, so it is asked for at the
        // first piece of the body. It stays -1 when the server states none, and the progress
        // callback then gets nullopt.
        curl_off_t length = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (t.progress->started) {
            t.progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
        }
    }
    // Checked before appending, so the body never grows past the limit; a body of exactly the
    // limit is accepted. This also covers servers that announce no length.
    if (t.body.size() + n > t.limit) {
        t.too_large = true;
        return 0;  // ends the transfer
    }
    t.body.append(data, n);
    if (t.progress->chunk) t.progress->chunk(n);
    return n;
}

// libcurl calls this regularly during a transfer, even while no data arrives, so a cancel is
// noticed on a stalled connection too. A nonzero result aborts with CURLE_ABORTED_BY_CALLBACK.
int transfer_info(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(p);
    return t.cancel && t.cancel->load() ? 1 : 0;
}

// Whole megabytes are shown as such: 1048576 gives "1 MB", while 1000 gives "1000-byte".
std::string size_text(std::uint64_t limit) {
    return limit % 1048576 == 0 ? fmt::format("{} MB", limit / 1048576) : fmt::format("{}-byte", limit);
}

}  // namespace

// Returns -1, 0 or 1 as a is older than, equal to or newer than b. Numbers decide first, compared
// as numbers, so 0.1.10 is newer than 0.1.9; a missing one counts as zero, so 1.2 equals 1.2.0.0.
int compare_versions(std::string_view a, std::string_view b) {
    const auto pa = parse_version(a), pb = parse_version(b);
    const std::size_t n = std::max(pa.numbers.size(), pb.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned long x = i < pa.numbers.size() ? pa.numbers[i] : 0,
                      y = i < pb.numbers.size() ? pb.numbers[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    if (pa.pre == pb.pre) return 0;
    // With equal numbers the full release is newer than its pre-releases: 1.0.0 beats 1.0.0-rc.1.
    if (pa.pre.empty()) return 1;
    if (pb.pre.empty()) return -1;
    return pa.pre < pb.pre ? -1 : 1;
}

tl::expected<std::string, MinisignFailure> verify_minisign(std::string_view data,
                                                           std::string_view signature_file,
                                                           std::string_view public_key_file,
                                                           MinisignMode mode) {
    using Stage = MinisignFailure::Stage;
    // The self-updater speaks of "the update"; the catalogue check words its failures for the
    // part of the pair that failed, and its caller names that part by the stage.
    auto failure = [mode](Stage stage, std::string_view update_text, std::string_view catalog_text) {
        return tl::unexpected(MinisignFailure{
            stage, std::string(mode == MinisignMode::UpdatePackage ? update_text : catalog_text)});
    };
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) {
        return failure(Stage::Verify, "libsodium could not be initialised",
                       "libsodium could not be initialised");
    }
    // Public key file: an untrusted comment, then base64 of "Ed" + key id + 32-byte key.
    auto key_lines = lines_of(public_key_file);
    std::optional<std::string> key;
    // Only the first line that is neither empty nor an untrusted comment is decoded. If it is not
    // base64, key stays empty and the check below refuses the file.
    for (const auto& line : key_lines) {
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0) continue;
        key = base64_decode_minisign(line);
        break;
    }
    // The sizes are settled here and for the signature below, before any pointer into the decoded
    // bytes is made: 2 + 8 + 32 = 42 bytes for the key, 2 + 8 + 64 = 74 for the signature.
    if (!key || key->size() != 2 + key_id_size + crypto_sign_PUBLICKEYBYTES ||
        key->compare(0, 2, "Ed") != 0) {
        return failure(Stage::PublicKey, "the update public key is not a minisign public key",
                       "not a minisign public key");
    }
    // Signature file: untrusted comment, base64 signature, "trusted comment: …", base64 global signature.
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
        lines[2].rfind("trusted comment: ", 0) != 0) {
        return failure(Stage::Signature, "the update signature is not a minisign signature",
                       "not a minisign signature file");
    }
    auto sig = base64_decode_minisign(lines[1]);
    auto global = base64_decode_minisign(lines[3]);
    if (!sig || sig->size() != 2 + key_id_size + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES) {
        return failure(Stage::Signature, "the update signature is not a minisign signature",
                       "not a minisign signature file");
    }
    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") {
        const std::string text = fmt::format("unsupported minisign signature algorithm {}", algorithm);
        return failure(Stage::Signature, text, text);
    }
    // A legacy signature covers the raw bytes; the catalogue accepts only the pre-hashed form.
    if (algorithm == "Ed" && mode == MinisignMode::Catalog) {
        return failure(Stage::Verify, "",
                       "a legacy signature (algorithm Ed) is not accepted, only a pre-hashed one");
    }
    // Comparing the ids first gives a clearer message for a wrong key; the id itself proves
    // nothing, and the signature check below still decides.
    if (sig->compare(2, key_id_size, *key, 2, key_id_size) != 0) {
        return failure(Stage::Verify, "the update was signed with a different key",
                       "signed with a different key");
    }
    const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 2 + key_id_size);
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 2 + key_id_size);

    int verified = -1;
    if (algorithm == "ED") {
        // Pre-hashed: the signature covers BLAKE2b-512 of the file.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        // The digest must have the full 64 bytes, because BLAKE2b mixes the output length into its
        // result and a shorter one would not match what was signed.
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature, digest, sizeof digest, pk);
    } else {
        verified = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), pk);
    }
    if (verified != 0) {
        return failure(Stage::Verify, "the update signature does not match the downloaded file",
                       "the signature does not match the catalog's bytes");
    }

    const std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
    // The global signature covers the 64 raw signature bytes, without algorithm and key id,
    // followed by the comment text without its "trusted comment: " label. Only after this check
    // may the comment be relied on, for instance for the version it names.
    std::string signed_part =
        std::string(reinterpret_cast<const char*>(signature), crypto_sign_BYTES) + trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()),
                                    signed_part.size(), pk) != 0) {
        return failure(Stage::Verify, "the update signature's trusted comment has been altered",
                       "the trusted comment has been altered");
    }
    return trusted;
}

Result<std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                    std::string_view public_key_file) {
    auto trusted = verify_minisign(data, signature_file, public_key_file, MinisignMode::UpdatePackage);
    if (!trusted) return fail(AppError::invalid_input(trusted.error().message));
    return *trusted;
}

Result<std::optional<UpdateInfo>> check_for_update(const config::UpdaterConfig& config,
                                                   std::string_view current_version, const Options& options) {
    if (config.endpoints.empty())
        return fail(AppError::message("no update endpoint is configured for this build"));
    std::optional<AppError> last;
    // Endpoints are tried in order, and the first one with a usable manifest settles the answer,
    // even when that answer is "no update". Each path that moves on sets last first, and the list
    // is not empty, so last holds an error when the loop runs out.
    for (const auto& endpoint : config.endpoints) {
        auto body = fetch(options, endpoint, manifest_limit);
        if (!body) {
            last = body.error();
            continue;
        }
        auto manifest = json::parse(*body);
        if (!manifest || !manifest->is_object()) {
            last = AppError::serialization(
                fmt::format("the update manifest at {} is not a JSON object", endpoint));
            continue;
        }
        UpdateInfo info;
        info.version = text_field(*manifest, "version");
        info.current_version = std::string(current_version);
        info.notes = text_field(*manifest, "notes");
        info.pub_date = text_field(*manifest, "pub_date");
        // Either one package for every platform, or one per platform key.
        const json::Value* entry = &*manifest;
        if (manifest->contains("platforms")) {
            const auto& platforms = (*manifest)["platforms"];
            if (!platforms.is_object() || !platforms.contains(std::string(platform_key))) {
                return std::optional<UpdateInfo>{};  // nothing released for this platform
            }
            // Only url and signature come from the platform's entry; version, notes and date are
            // read from the top level in both layouts.
            entry = &platforms[std::string(platform_key)];
        }
        info.url = text_field(*entry, "url");
        info.signature = text_field(*entry, "signature");
        if (info.version.empty() || info.url.empty() || info.signature.empty()) {
            last = AppError::serialization(
                fmt::format("the update manifest at {} lacks version, url or signature", endpoint));
            continue;
        }
        const int order = compare_versions(info.version, current_version);
        if (order <= 0) {
            // An older release is never offered while downgrades are refused; the same one never.
            return std::optional<UpdateInfo>{};
        }
        return std::optional<UpdateInfo>(std::move(info));
    }
    return fail(*last);
}

Result<std::string> download_update(const config::UpdaterConfig& config, const UpdateInfo& update,
                                    const std::filesystem::path& folder, const Options& options) {
    // The folder is checked before anything is downloaded, so an installation left to the package
    // manager is refused without fetching the package.
    if (auto ok = check_install_folder(folder, update.version); !ok) return fail(ok.error());
    // Key and signature are each a whole minisign file wrapped in base64 once more. This removes
    // the outer layer; verify_minisign decodes the lines inside.
    auto key_file = base64_decode_minisign(config::updater_public_key(config).value_or(""));
    if (!key_file || key_file->empty())
        return fail(AppError::message("no update public key is configured for this build"));
    auto signature_file = base64_decode_minisign(update.signature);
    if (!signature_file) return fail(AppError::invalid_input("the update signature is not base64"));
    auto package = fetch(options, update.url, package_limit, options.progress);
    if (!package) return fail(package.error());
    auto trusted = verify_minisign(*package, *signature_file, *key_file);
    if (!trusted) return fail(trusted.error());
    // The package signature does not cover the manifest's version, but the trusted comment is
    // signed, so comparing the two ties the announced version to the package. The texts must be
    // identical: "v1.2.0" against "1.2.0" is refused.
    if (config.require_signed_version) {
        auto version = signed_version(*trusted);
        if (!version) return fail(AppError::invalid_input("the update signature names no version"));
        if (*version != update.version) {
            return fail(AppError::invalid_input(fmt::format(
                "the update was signed for version {}, not the announced {}", *version, update.version)));
        }
    }
    // Compared again here because the record comes from the caller and need not have just passed
    // check_for_update.
    if (config.refuse_downgrades && compare_versions(update.version, update.current_version) < 0) {
        return fail(AppError::invalid_input(
            fmt::format("version {} is older than the running {}", update.version, update.current_version)));
    }
    return std::move(*package);
}

Result<std::string> curl_fetch(const std::string& url, bool allow_loopback_http, std::uint64_t limit,
                               const Progress& progress, const std::atomic<bool>* cancel) {
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return fail(AppError::io("cannot start an HTTP transfer"));
    Transfer transfer{curl, {}, limit, &progress, cancel};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Redirects may not leave HTTPS (loopback tests excepted).
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // There is no limit on the total time, so a large package may take long on a slow line; a
    // transfer is given up only after 60 seconds below one byte per second.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "quorvex-updater");
    // Other threads run beside the transfer: libcurl must leave the process's signal handlers
    // alone (it would otherwise set SIGPIPE's and put the old one back under them).
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A body announced past the limit is refused before any of it is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &transfer_info);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // libcurl leaves the progress callback uncalled unless this is switched off, and cancelling
    // would then have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status must be read before the cleanup, which frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Tested before the general error: when append_body stops the transfer, rc is only a write
    // error, whose text would not mention the size.
    if (rc == CURLE_FILESIZE_EXCEEDED || transfer.too_large) {
        return fail(AppError::io(fmt::format(
            "{}: the download is larger than the {} limit; nothing was installed", url, size_text(limit))));
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return fail(AppError::io(fmt::format("{}: the download was stopped", url)));
    if (rc != CURLE_OK) return fail(AppError::io(fmt::format("{}: {}", url, curl_easy_strerror(rc))));
    // libcurl reports success for a completed 404 or 500 answer, so without this test an error
    // page would be returned as the body.
    if (status < 200 || status >= 300)
        return fail(AppError::io(fmt::format("{}: HTTP status {}", url, status)));
    return std::move(transfer.body);
}

}  // namespace quorvex::updater
