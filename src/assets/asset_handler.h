#pragma once
// Answers the web view's requests for the embedded front end: path normalisation with the
// launch-document fallbacks, inflation, and for HTML documents fresh style/script nonces and the
// content-security policy header. Pure apart from the entropy source; safe from any thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded.h"
#include "base/app_error.h"
#include "config/app_config.h"

namespace quorvex::assets {

// The placeholders an HTML document carries where the shell writes a fresh nonce.
inline constexpr std::string_view style_nonce_placeholder = "__QUORVEX_STYLE_NONCE__";
inline constexpr std::string_view script_nonce_placeholder = "__QUORVEX_SCRIPT_NONCE__";

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string csp;          // the Content-Security-Policy header; empty for non-HTML files
    std::string served_path;  // the table key that answered ("/index.html" after a fallback)
};

struct ServeContext {
    std::vector<config::CspDirective> csp;            // the configured policy
    std::vector<std::string> injected_script_hashes;  // "'sha256-…'" of the shell's own scripts
    // Script text put first into every HTML document's head (the loopback shell's invoke key);
    // its hash joins script-src. Empty: nothing is added.
    std::string head_script;
    // A fresh random number per nonce; the entropy source by default.
    std::function<Result<std::uint64_t>()> random;
};

class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}
    const EmbeddedFile* find(std::string_view path) const;
    Result<std::string> inflate(const EmbeddedFile& file) const;

private:
    std::span<const EmbeddedFile> files_;
};

// The request path (without query) answered from `table`. Fails only when even "index.html" is
// missing (a NotFound naming the path) or when a nonce cannot be made.
Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path,
                                  const ServeContext& context);

// The content type of a file by its extension ("text/javascript" for scripts).
std::string_view content_type_for(std::string_view path);

// %XX sequences decoded; anything malformed is kept as it is.
std::string percent_decode(std::string_view text);

// "'sha256-<base64>'" of `script`, as a policy source.
std::string script_hash_source(std::string_view script);

// The policy of a served document: `base` with the nonces after 'self' in style-src and
// script-src, and the script hashes in script-src.
std::vector<config::CspDirective> document_policy(std::vector<config::CspDirective> base,
                                                  const std::vector<std::uint64_t>& style_nonces,
                                                  const std::vector<std::uint64_t>& script_nonces,
                                                  const std::vector<std::string>& script_hashes);

}  // namespace quorvex::assets
