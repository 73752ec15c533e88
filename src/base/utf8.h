#pragma once
// UTF-8 checks for text that comes from outside: file names, tool output, device replies.
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// Decodes the code point at byte `i`: returns its length, or 0 for an invalid sequence, in which
// case `bad` is the length of the maximal invalid subpart (at least 1).
std::size_t utf8_decode_one(std::string_view text, std::size_t i, char32_t& cp, std::size_t& bad);
bool is_valid_utf8(std::string_view text);
// How many bytes at the end of `text` begin a character whose rest is still to come (0 to 3).
std::size_t utf8_unfinished_tail(std::string_view text);

// Checks a text that arrives in pieces, each piece while it is still in the cache; a character
// cut between two pieces is checked whole once its rest has arrived.
class Utf8Check {
public:
    void add(std::string_view piece);
    // Whether all that was added is UTF-8, with no character left unfinished.
    bool valid() const { return ok_ && pending_.empty(); }

private:
    std::string pending_;  // the first bytes of a character whose rest has not arrived yet
    bool ok_ = true;
};
// Appends the UTF-8 form of a code point (at most U+10FFFF; surrogates are the caller's to refuse).
void append_utf8(std::string& out, char32_t cp);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view text);
// The text cut to at most `max_bytes` bytes (at least 3) ending in "…", at a character boundary;
// unchanged when it is no longer.
std::string cut_to_size(std::string text, std::size_t max_bytes);
// Removes Unicode White_Space characters from both ends (text is taken as UTF-8).
std::string_view trim_unicode_whitespace(std::string_view text);
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace_end(std::string_view text);
// Equal when the ASCII letters A to Z are taken without regard to case; texts of different byte
// length never are.
bool ascii_case_equal(std::string_view a, std::string_view b);
// Full Unicode lower-casing without regard to locale ("Ärmel" → "ärmel", "ΣΑΣ" → "σας").
// Invalid sequences become U+FFFD.
std::string unicode_lower(std::string_view text);
// True when the text begins with a Unicode White_Space character.
bool starts_with_unicode_whitespace(std::string_view text);
// Lines split at "\n", one trailing "\r" removed from each; a text ending in "\n" ends with an
// empty line.
std::vector<std::string_view> split_lines(std::string_view text);
// The words between runs of Unicode White_Space, as views into the text.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);
// The next of those words at or after byte `pos`, which moves past it; empty when none is left.
// For lines too long to hold all their words at once.
std::string_view next_unicode_word(std::string_view text, std::size_t& pos);

}  // namespace quorvex
