/*
 * Takes one request through a chain of steps. serve_asset turns the path into a table key,
 * inflates the entry it finds and, for a page, writes nonces into the text and repeats the same
 * numbers in the policy header. The order within a page matters: placeholders are filled first and
 * the head script goes in last, so that script's text reaches the browser exactly as it was
 * hashed. A failure at any step ends the request as an error Result, and no state is kept between
 * requests.
 */
#include "assets/asset_handler.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <sodium.h>
#include <zlib.h>

#include "base/log.h"
#include "base/text.h"
#include "base/z85.h"

namespace quorvex::assets {
namespace {

Result<std::uint64_t> entropy_u64() {
    std::array<std::uint8_t, 8> bytes{};
    if (auto ok = os_random(bytes); !ok) return fail(ok.error());
    std::uint64_t v = 0;
    // The first byte ends up highest: bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708.
    for (auto b : bytes) v = (v << 8) | b;
    return v;
}

// Replaces every occurrence of `placeholder` by a fresh number; the numbers used, in order.
Result<std::vector<std::uint64_t>> fill_nonces(std::string& text, std::string_view placeholder,
                                               const std::function<Result<std::uint64_t>()>& random) {
    // The placeholder must not be empty: an empty one matches at every position, so the loop would
    // never end. On a failed random call the text is left partly rewritten, and serve_asset then
    // drops it.
    std::vector<std::uint64_t> nonces;
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        auto n = random();
        if (!n) return fail(n.error());
        std::string digits = std::to_string(*n);
        text.replace(at, placeholder.size(), digits);
        // The search goes on behind the inserted digits: a 23-character placeholder at 100
        // replaced by "42" continues at 102.
        at += digits.size();
        nonces.push_back(*n);
    }
    return nonces;
}

// Inserts <script>…</script> right after the opening <head> tag (or at the very start).
void insert_head_script(std::string& html, std::string_view script) {
    std::string tag = fmt::format("<script>{}</script>", script);
    // The copy is only searched, never sent. Lower-casing ASCII keeps every byte in its place, so
    // positions found here hold in html too.
    const std::string lower = ascii_lower(html);
    std::size_t at = 0;
    for (std::size_t p = lower.find("<head"); p != std::string::npos; p = lower.find("<head", p + 1)) {
        // The character after "<head" tells the tag from longer names: "<header>" has 'e' there
        // and the search moves on. The '\0' stands for the end of the text and matches nothing.
        char next = p + 5 < lower.size() ? lower[p + 5] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
            auto close = lower.find('>', p);
            // A tag that is never closed leaves the position at 0, so the script goes to the very
            // start.
            if (close != std::string::npos) at = close + 1;
            break;
        }
    }
    html.insert(at, tag);
}

// The reference points into the vector, and a later call that adds a directive may move the
// elements. Finish with one directive before asking for the next, as document_policy does.
config::CspDirective& directive(std::vector<config::CspDirective>& csp, std::string_view name) {
    for (auto& d : csp) {
        if (d.name == name) return d;
    }
    csp.push_back({std::string(name), {}});
    return csp.back();
}

// Puts 'self' first when it is missing; returns the position just after it.
std::size_t after_self(config::CspDirective& d) {
    auto it = std::find(d.sources.begin(), d.sources.end(), "'self'");
    // insert returns the new element's position, so the result is 1 when 'self' was added and, for
    // example, 2 when it already stood second.
    if (it == d.sources.end()) it = d.sources.insert(d.sources.begin(), "'self'");
    return static_cast<std::size_t>(it - d.sources.begin()) + 1;
}

}  // namespace

const EmbeddedFile* AssetTable::find(std::string_view path) const {
    for (const auto& f : files_) {
        // The pointer refers to the table's own entry and is valid as long as the array behind the
        // span.
        if (f.path == path) return &f;
    }
    return nullptr;
}

Result<std::string> AssetTable::inflate(const EmbeddedFile& file) const {
    std::string out(file.size, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, file.deflated,
                        static_cast<uLong>(file.deflated_size));
    // uncompress overwrites size with the bytes it produced. A stream longer than recorded fails
    // with a zlib code, but one that ends early returns Z_OK with a smaller count, so the length
    // is checked as well.
    if (rc != Z_OK || size != out.size()) {
        return fail(AppError::io(fmt::format("embedded file {} is damaged (zlib error {})", file.path, rc)));
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    // One pass from left to right, so decoded characters are not decoded again: "%2541" becomes
    // "%41".
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; a trailing "%4" is copied unchanged. "%2F" gives 2
        // * 16 + 15 = 47, a slash.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // The dot counts only in the last path component: "/v1.2/readme" has its last dot before the
    // last slash and gets the default type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string ext = ascii_lower(path.substr(dot));
        for (const auto& [e, type] : types) {
            if (e == ext) return type;
        }
    }
    return "application/octet-stream";
}

std::string script_hash_source(std::string_view script) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    // The encoded length includes the terminating zero, which lets the buffer be formatted as a C
    // string.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return fmt::format("'sha256-{}'", b64);
}

std::vector<config::CspDirective> document_policy(std::vector<config::CspDirective> base,
                                                  const std::vector<std::uint64_t>& style_nonces,
                                                  const std::vector<std::uint64_t>& script_nonces,
                                                  const std::vector<std::string>& script_hashes) {
    // base is this function's own copy, so the configured policy stays unchanged for the next
    // document.
    auto& style = directive(base, "style-src");
    auto at = after_self(style);
    // at moves on with each insertion and keeps the order: "'self' https:" with nonces 7 and 9
    // becomes "'self' 'nonce-7' 'nonce-9' https:".
    for (auto n : style_nonces)
        style.sources.insert(style.sources.begin() + static_cast<long>(at++), fmt::format("'nonce-{}'", n));

    auto& script = directive(base, "script-src");
    at = after_self(script);
    for (auto n : script_nonces)
        script.sources.insert(script.sources.begin() + static_cast<long>(at++), fmt::format("'nonce-{}'", n));
    for (const auto& h : script_hashes) {
        if (std::find(script.sources.begin(), script.sources.end(), h) == script.sources.end())
            script.sources.push_back(h);
    }
    return base;
}

Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path,
                                  const ServeContext& context) {
    auto logger = log::get("quorvex::assets");
    std::string_view raw = request_path;
    // One slash is dropped before decoding, so "/docs/" looks up "/docs" and "/" becomes empty,
    // which means the start page.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    const EmbeddedFile* file = table.find("/" + path);
    if (!file) {
        // For "about" the keys tried are "/about.html", "/about/index.html" and "/index.html", the
        // first hit winning. An unknown path is therefore answered with the start page and status
        // 200.
        for (const std::string& candidate :
             {path + ".html", path + "/index.html", std::string("index.html")}) {
            if ((file = table.find("/" + candidate))) {
                logger->debug("asset {} not found, serving {}", path, candidate);
                break;
            }
        }
    }
    if (!file) return fail(AppError::not_found(fmt::format("asset '{}'", path)));

    auto body = table.inflate(*file);
    if (!body) return fail(body.error());

    AssetResponse res;
    res.served_path = std::string(file->path);
    // The type follows the file found, not the request, so a fallback page is sent as text/html.
    res.content_type = std::string(content_type_for(file->path));
    if (file->path.size() >= 5 && file->path.substr(file->path.size() - 5) == ".html") {
        // The conditional yields a temporary function object, and binding it to the reference
        // keeps it alive to the end of this block.
        const auto& random =
            context.random ? context.random : std::function<Result<std::uint64_t>()>(entropy_u64);
        auto style_nonces = fill_nonces(*body, style_nonce_placeholder, random);
        if (!style_nonces) return fail(style_nonces.error());
        auto script_nonces = fill_nonces(*body, script_nonce_placeholder, random);
        if (!script_nonces) return fail(script_nonces.error());
        std::vector<std::string> hashes = context.injected_script_hashes;
        for (std::size_t i = 0; i < file->inline_script_hash_count; ++i) {
            hashes.emplace_back(file->inline_script_hashes[i]);
        }
        if (!context.head_script.empty()) {
            // The same text is inserted and hashed; a difference of one byte would make the
            // browser refuse the script.
            insert_head_script(*body, context.head_script);
            hashes.push_back(script_hash_source(context.head_script));
        }
        res.csp = config::csp_text(document_policy(context.csp, *style_nonces, *script_nonces, hashes));
        res.content_type += "; charset=utf-8";
    }
    res.body = std::move(*body);
    return res;
}

}  // namespace quorvex::assets
