#include "base/redact.h"

#include <emmintrin.h>
#include <re2/re2.h>

#include <bit>

namespace quorvex {
namespace {

struct Patterns {
    // A dot stops at line feeds; the negated classes run across them.
    RE2 single_quoted{R"(\('.*?'\))"};
    RE2 double_quoted{R"("[^"]*")"};
    // White space is Unicode's White_Space property, not just ASCII blanks.
    RE2 path{
        R"((^|[\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}(=])(?:~/|/)[^:,)'"]*)"};
    // A path into a home or drive folder, to the next white space or quote.
    RE2 user_path{R"((?:/Users/|/home/|/root/|~/|[A-Za-z]:\\)[^\s"']*)"};
};

const Patterns& patterns() {
    static const Patterns p;  // compiled once, thread-safe initialisation
    return p;
}

}  // namespace

std::string redact_diagnostic_text(std::string_view text) {
    const Patterns& p = patterns();
    std::string out(text);
    RE2::GlobalReplace(&out, p.single_quoted, "('[removed]')");
    RE2::GlobalReplace(&out, p.double_quoted, "\"[removed]\"");
    RE2::GlobalReplace(&out, p.path, "\\1[path removed]");
    return out;
}

namespace {

// The length of the user-folder prefix starting at `at`, or 0.
std::size_t user_path_prefix(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    switch (rest.front()) {
        case '/':
            if (rest.starts_with("/Users/")) return 7;
            if (rest.starts_with("/home/") || rest.starts_with("/root/")) return 6;
            return 0;
        case '~':
            return rest.starts_with("~/") ? 2 : 0;
        default: {
            const char c = rest.front();
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            return letter && rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\' ? 3 : 0;
        }
    }
}

// The user-path pattern's run: anything but ASCII white space (the pattern's \s) and quotes.
bool ends_user_path(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '"' || c == '\'';
}

// The first byte from `from` on that is '/', '~', ':' or past ASCII, or the text's size.
std::size_t next_path_mark(std::string_view text, std::size_t from) {
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i tilde = _mm_set1_epi8('~');
    const __m128i colon = _mm_set1_epi8(':');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, tilde)),
                                          _mm_cmpeq_epi8(v, colon));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hits, v)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; i < n; ++i) {
        const char c = data[i];
        if (c == '/' || c == '~' || c == ':' || static_cast<unsigned char>(c) >= 0x80) return i;
    }
    return n;
}

}  // namespace

std::string redact_user_paths(std::string_view text) {
    // ASCII text is matched here, left to right as the pattern would: most reports are ASCII, and
    // the pattern's search costs several times this scan. Other text keeps the pattern's own
    // reading of UTF-8.
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Only '/', '~', the colon after a drive letter and bytes past ASCII need a look.
        i = next_path_mark(text, i);
        if (i == text.size()) break;
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.assign(text);
            RE2::GlobalReplace(&out, patterns().user_path, "[path removed]");
            return out;
        }
        // A drive path starts at the letter before its colon.
        if (c == ':' && i > 0 && user_path_prefix(text, i - 1) == 3) --i;
        const std::size_t prefix = text[i] == ':' ? 0 : user_path_prefix(text, i);
        if (prefix == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + prefix;
        while (end < text.size() && !ends_user_path(text[end])) {
            if (static_cast<unsigned char>(text[end]) >= 0x80) {
                out.assign(text);
                RE2::GlobalReplace(&out, patterns().user_path, "[path removed]");
                return out;
            }
            ++end;
        }
        out.append(text.substr(copied, i - copied));
        out += "[path removed]";
        copied = i = end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace quorvex
