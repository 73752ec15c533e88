/*
 * Byte-level helpers for paths and ASCII text that never decode UTF-8 and ignore the locale.
 * path_extension works on the component that last_path_component finds, and both return views into
 * the caller's path, so that storage must outlive the result. The lower-casing and replacing
 * functions return strings of their own instead.
 */
#include "base/text.h"

#include <cstdint>
#include <cstring>

namespace quorvex {

std::optional<std::string_view> last_path_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") last = part;
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    // Only a final ".." is refused: "a/../b" gives "b", while "a/.." gives nothing.
    if (last && *last == "..") return std::nullopt;
    return last;
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const auto name = last_path_component(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    // A leading dot marks a hidden name, so ".profile" has no extension, whereas "name." has an
    // empty one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Eight bytes at a time: a byte's low seven bits plus a bias set its high bit when it is at
    // least 'A' (and, with the other bias, when it is past 'Z'); bytes from 0x80 up never change.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = ones * 0x80;
    char* p = out.data();
    const std::size_t n = out.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t low7 = word & ~highs;
        // 'A' (0x41) plus 0x3F is exactly 0x80, and 'Z' (0x5A) plus 0x25 is only 0x7F. With
        // seven-bit inputs no sum carries into the next byte.
        const std::uint64_t from_a = low7 + ones * (0x80 - 'A');
        const std::uint64_t past_z = low7 + ones * (0x80 - 'Z' - 1);
        const std::uint64_t upper = from_a & ~past_z & ~word & highs;
        if (upper == 0) continue;
        // The 0x80 mark moved right by two is 0x20, which turns 'A' (0x41) into 'a' (0x61).
        word |= upper >> 2;
        std::memcpy(p + i, &word, 8);
    }
    for (; i < n; ++i) {
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] - 'A' + 'a');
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

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    if (what.empty()) return text;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace quorvex
