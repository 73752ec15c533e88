/*
 * Checks, repairs and trims UTF-8 text, splits slash-separated paths and renders reals as plain
 * decimals, with no state kept between calls. The UTF-8 functions all walk their input through one
 * decoder, which reports either the length of a valid character or the number of bytes to skip
 * after a bad one, so they agree on what is valid. Functions that return a string_view hand back a
 * slice of the caller's text, which must outlive the result.
 */
#include "artwork/text.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace quorvex::artwork {
namespace {

// Decodes one code point at `i`; returns its length, or 0 for an invalid sequence, in which
// case `bad` is the length of the maximal invalid subpart (at least 1).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    // These bounds apply to the second byte alone; later bytes may span the full 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, so they end in the final branch with stray
    // continuation bytes and F5..FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // E0 A0 is the first three-byte form that is not overlong, and ED 9F the last before the
        // surrogates. F0 90 and F4 8F below likewise exclude overlong forms and values above
        // U+10FFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        cp = (cp << 6) | (b & 0x3F);
        // Counts the bytes accepted so far: for E2 82 41 the 41 fails at k = 2 with bad = 2, so a
        // caller skips E2 82 and reads 41 as a character of its own.
        bad = k + 1;
    }
    return len;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, i, cp, bad);
        if (n == 0) {
            // One U+FFFD replaces each invalid subpart, not each byte. It takes three bytes, so
            // the output can outgrow the reserved size.
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    // Forward: skip leading white space.
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, start, cp, bad);
        // The length must be tested first, because cp may be unset after an invalid sequence.
        if (n == 0 || !is_white_space(cp)) break;
        start += n;
    }
    // Backward: find the end of the last non-white-space character.
    std::size_t end = start, i = start;
    while (i < text.size()) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, i, cp, bad);
        const std::size_t step = n == 0 ? bad : n;
        if (n == 0 || !is_white_space(cp)) end = i + step;
        i += step;
    }
    return text.substr(start, end - start);
}

std::optional<std::string_view> last_path_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t i = 0;
    // The bound includes path.size() so that a trailing slash yields one last empty part: "a/b/"
    // splits into "a", "b" and "", and "b" remains the answer.
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") last = part;
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    if (last && *last == "..") return std::nullopt;
    return last;
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const auto name = last_path_component(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    // ".png" has no extension, while "a." has an empty one, which differs from nullopt.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Testing the range directly keeps the result independent of the locale and leaves the
        // bytes of non-ASCII characters alone.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::string display_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits, then written out without an exponent.
    const std::string shortest = fmt::format("{}", value);
    if (shortest.find_first_of("eE") == std::string::npos) {
        // fmt writes whole numbers without a fraction, as wanted.
        return shortest;
    }
    // Expand d.ddde±X.
    const std::size_t e = shortest.find_first_of("eE");
    std::string mant = shortest.substr(0, e);
    const int exp = std::stoi(shortest.substr(e + 1));
    const bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant) {
        if (c != '.') digits += c;
    }
    // The value is 0.d1d2... × 10^(exp+1).
    const int point = exp + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return neg ? "-" + out : out;
}

}  // namespace quorvex::artwork
