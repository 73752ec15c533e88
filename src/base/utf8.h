#pragma once
// UTF-8 checks for text that comes from outside: file names, tool output, device replies.
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view text);
// Removes Unicode White_Space characters from both ends (text is taken as UTF-8).
std::string_view trim_unicode_whitespace(std::string_view text);
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace_end(std::string_view text);
// True when the text begins with a Unicode White_Space character.
bool starts_with_unicode_whitespace(std::string_view text);
// The words between runs of Unicode White_Space, as views into the text.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace quorvex
