#pragma once
// The vendor package inspection's readers of file text, on the bytes as read: the word rule, the
// category of a path, quoted lines made safe to show (invalid UTF-8 replaced there), the keyword
// lines of a configuration file, its INI keys and the USB ids a driver INF names. Keywords and ids
// are ASCII, and a byte of a broken UTF-8 sequence is no letter or digit, so reading undecoded
// bytes finds what reading the decoded text would. Pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::inspection {

inline constexpr std::size_t vendor_context_lines = 5;
inline constexpr std::size_t vendor_detail_line_chars = 80;
inline constexpr std::size_t vendor_ini_items = 40;

// Occurrences of `token` in `text` that start and end where a run of ASCII letters or of ASCII
// digits does: "rip" counts in "rip_settings", "my-rip" and "rip2", not in "ripper" or "acrorip".
std::uint64_t count_word_hits(std::string_view text, std::string_view token);

// The category of a relative path: its lower-cased extension first, then words in the path.
std::string vendor_file_category(std::string_view rel_path);

// A quoted line made safe to show: trimmed, C0 and C1 controls and DEL dropped, at most 80
// characters.
std::string sanitize_detail_line(std::string_view line);

// "keyword hit: {keyword} ({n}×)" per keyword the text names, then up to five "context: " lines
// quoting the lines that name one.
std::vector<std::string> keyword_detail_lines(std::string_view text);

// "ini structure: " and the first 40 section headers and keys, with the count of the rest; none
// when the text has neither.
std::optional<std::string> ini_structure_line(std::string_view text);

// The "USB\VID_XXXX&PID_XXXX" ids the text names, each once, in byte order.
std::vector<std::string> inf_device_ids(std::string_view text);

}  // namespace quorvex::inspection
