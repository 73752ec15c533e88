/*
 * Turns the bytes of a path or file into a category, detail lines or USB ids. Matching runs on an
 * ASCII lower-cased copy, while quoted lines and INI keys are taken from the original text and
 * pass through one sanitizer. A single word-matching rule serves both the category of a path and
 * the keyword lines, so a change to it shifts both. No state is kept between calls.
 */
#include "inspection/vendor_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::inspection {
namespace {

// Entries must be lower case, since they are searched for in lower-cased text. Their order here is
// the order of the "keyword hit" lines.
constexpr std::array<std::string_view, 19> keywords{
    "l1800", "epson", "zuzur",  "hoson",  "byhx", "royal", "white",      "varnish", "channel", "cmyk",
    "w1",    "w2",    "mirror", "platen", "bed",  "dpi",   "resolution", "passes",  "weave",
};

bool ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A word boundary between `outside` and `inside`: `outside` is no letter or digit, or one is a
// digit and the other is not.
bool boundary(unsigned char outside, unsigned char inside) {
    // For the token "w1", the 'x' of "w1x" ends the word because only one side is a digit, while
    // the '2' of "w12" carries the number on and gives no boundary.
    return !ascii_alnum(outside) || ascii_digit(outside) != ascii_digit(inside);
}

bool hex4(std::string_view text, std::size_t at) {
    // This check keeps the iterators below within the text; an id cut off at the end of the file
    // is simply no match.
    if (at + 4 > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string upper4(std::string_view text, std::size_t at) {
    std::string out(text.substr(at, 4));
    for (char& c : out) {
        // Only a to f need raising, because callers have already passed these four characters
        // through hex4.
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

std::uint64_t count_word_hits(std::string_view text, std::string_view token) {
    // An empty token must leave here: front() and back() below need at least one character.
    if (token.empty() || token.size() > text.size()) return 0;
    const auto first = static_cast<unsigned char>(token.front()),
               last = static_cast<unsigned char>(token.back());
    std::uint64_t count = 0;
    std::size_t i = text.find(token);
    while (i != std::string_view::npos) {
        const std::size_t end = i + token.size();
        const bool left = i == 0 || boundary(static_cast<unsigned char>(text[i - 1]), first);
        const bool right = end == text.size() || boundary(static_cast<unsigned char>(text[end]), last);
        if (left && right) {
            ++count;
            // A counted hit is stepped over whole, so hits never overlap. A rejected one advances
            // by a single byte, since a real hit may begin inside it. In "acrorip rip" the match
            // at 4 fails on the 'o' before it, the search resumes at 5, and the match at 8 makes
            // the count 1.
            i = text.find(token, end);
        } else {
            i = text.find(token, i + 1);
        }
    }
    return count;
}

std::string vendor_file_category(std::string_view rel_path) {
    const std::string lower = ascii_lower(rel_path);
    static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
        {"7z", "ARCHIVE"},     {"zip", "ARCHIVE"},     {"rar", "ARCHIVE"},     {"inf", "DRIVER"},
        {"cat", "DRIVER"},     {"sys", "DRIVER"},      {"dll", "DRIVER"},      {"exe", "EXECUTABLE"},
        {"msi", "EXECUTABLE"}, {"icc", "ICC_PROFILE"}, {"icm", "ICC_PROFILE"}, {"lut", "CURVE"},
        {"curve", "CURVE"},    {"ini", "CONFIG"},      {"cfg", "CONFIG"},      {"xml", "CONFIG"},
        {"reg", "CONFIG"},     {"conf", "CONFIG"},     {"json", "CONFIG"},     {"plist", "CONFIG"},
        {"prn", "RIP_PRESET"}, {"acro", "RIP_PRESET"}, {"pdf", "DOCUMENT"},    {"txt", "DOCUMENT"},
        {"doc", "DOCUMENT"},   {"chm", "DOCUMENT"},    {"htm", "DOCUMENT"},    {"docx", "DOCUMENT"},
        {"html", "DOCUMENT"},  {"png", "IMAGE"},       {"jpg", "IMAGE"},       {"bmp", "IMAGE"},
        {"gif", "IMAGE"},      {"tif", "IMAGE"},       {"ico", "IMAGE"},       {"jpeg", "IMAGE"},
        {"tiff", "IMAGE"},     {"webp", "IMAGE"},
    };
    if (const auto dot = lower.rfind('.'); dot != std::string::npos) {
        // The last dot of the whole path is used. When it sits in a folder name, as in
        // "v1.2/readme", the extension becomes "2/readme", matches no entry, and the words of the
        // path decide.
        const std::string_view extension = std::string_view(lower).substr(dot + 1);
        for (const auto& [ext, category] : by_extension) {
            if (ext == extension) return std::string(category);
        }
    }
    if (lower.find("curve") != std::string::npos || lower.find("lut") != std::string::npos) return "CURVE";
    // "rip" goes through the word rule so that "script" is not taken for a preset. That rule also
    // rejects "acrorip", which is why it has a search of its own. The curve test comes first, so
    // "preset_curve.dat" is a CURVE.
    if (lower.find("acrorip") != std::string::npos || lower.find("preset") != std::string::npos ||
        count_word_hits(lower, "rip") > 0) {
        return "RIP_PRESET";
    }
    return "OTHER";
}

std::string sanitize_detail_line(std::string_view line) {
    line = trim_unicode_whitespace(line);
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size() && chars < vendor_detail_line_chars;) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = utf8_decode_one(line, i, cp, bad);
        // Invalid bytes become one replacement character, which counts towards the limit like any
        // other.
        if (len == 0) {
            append_utf8(out, U'\uFFFD');
            i += bad;
            ++chars;
            continue;
        }
        i += len;
        // Dropped controls do not count towards the limit, and nothing takes their place: "a", a
        // tab and "b" come out as "ab".
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) continue;
        append_utf8(out, cp);
        ++chars;
    }
    return out;
}

std::vector<std::string> keyword_detail_lines(std::string_view text) {
    std::vector<std::string> details;
    const std::string lower = ascii_lower(text);
    for (const auto keyword : keywords) {
        const std::uint64_t n = count_word_hits(lower, keyword);
        if (n > 0) details.push_back(fmt::format("keyword hit: {} ({}×)", keyword, n));
    }
    // No hit in the whole text means no line can have one, so the line pass is skipped.
    if (details.empty()) return details;
    std::size_t quoted = 0;
    for (const std::string_view line : split_lines(text)) {
        if (quoted == vendor_context_lines) break;
        const std::string lower_line = ascii_lower(line);
        const bool hit = std::any_of(keywords.begin(), keywords.end(),
                                     [&](std::string_view k) { return count_word_hits(lower_line, k) > 0; });
        if (!hit) continue;
        // The original line is quoted, not its lower-cased copy. The text "DPI=720", line feed,
        // "dpi=1440" gives "keyword hit: dpi (2×)", then "context: DPI=720" and "context:
        // dpi=1440".
        details.push_back("context: " + sanitize_detail_line(line));
        ++quoted;
    }
    return details;
}

std::optional<std::string> ini_structure_line(std::string_view text) {
    std::vector<std::string> items;
    std::size_t more = 0;
    for (std::string_view line : split_lines(text)) {
        line = trim_unicode_whitespace(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        std::string_view found;
        // Three characters are the least a named section can have, so "[]" is not listed. Headers
        // keep their brackets, which tells them apart from keys in the joined line.
        if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
            found = line;
        } else if (const auto eq = line.find('='); eq != std::string_view::npos) {
            // Only the part before the first '=' is kept, so values do not reach the report. A
            // line such as "=5" leaves an empty key and is skipped below.
            found = trim_unicode_whitespace(line.substr(0, eq));
        }
        if (found.empty()) continue;
        if (items.size() < vendor_ini_items) {
            items.push_back(sanitize_detail_line(found));
        } else {
            // Items past the cap are still counted: 42 of them give 40 names and "(+2 more, capped
            // at 40)".
            ++more;
        }
    }
    if (items.empty()) return std::nullopt;
    std::string joined = "ini structure: ";
    for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? ", " : "") + items[i];
    if (more) joined += fmt::format(" (+{} more, capped at {})", more, vendor_ini_items);
    return joined;
}

std::vector<std::string> inf_device_ids(std::string_view text) {
    const std::string lower = ascii_lower(text);
    std::set<std::string> ids;
    for (std::size_t at = lower.find("vid_"); at != std::string::npos; at = lower.find("vid_", at)) {
        const std::size_t p = at + 4;
        // Any later "vid_" would have even less room, so the search can stop. The check also keeps
        // p + 4 within the string, as compare() throws for a start past the end.
        if (p + 4 > lower.size()) break;
        // In "vid_12ab&pid_34cd" p is 4: the vendor digits are at 4, "&pid_" at 8 and the product
        // digits at 13, giving "USB\VID_12AB&PID_34CD".
        if (hex4(lower, p) && lower.compare(p + 4, 5, "&pid_") == 0 && hex4(lower, p + 9)) {
            ids.insert("USB\\VID_" + upper4(lower, p) + "&PID_" + upper4(lower, p + 9));
        }
        at = p;
    }
    // The set has already removed repeats and sorted the ids; spellings differing only in case
    // were made equal before insertion.
    return {ids.begin(), ids.end()};
}

}  // namespace quorvex::inspection
