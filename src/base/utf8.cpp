/*
 * Validates, repairs, trims, splits and lower-cases UTF-8 text. One strict decoder decides what a
 * well-formed character is, and the validator, the repair and the white space functions all step
 * through text with it, so they agree on where an invalid sequence ends. Long ASCII runs bypass it
 * for speed. Utf8Check carries an unfinished character from one piece of a stream to the next, and
 * lower-casing goes through ICU after invalid input has been repaired. Trimming and splitting
 * return views into the caller's text, which must outlive them.
 */
#include "base/utf8.h"
#include "base/cpu_features.h"

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>

#include <unicode/ucasemap.h>

namespace quorvex {

// Returns the character's length in bytes, or 0 when the sequence at `i` is invalid or cut short.
// `bad` then says how many bytes to step over, and `cp` may hold a partial value, so it must not
// be used. `i` must lie inside `s`.
std::size_t utf8_decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // The second byte's range is narrowed here: after 0xE0 anything below 0xA0 would be
        // overlong, and after 0xED anything above 0x9F would be a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        // Likewise 0xF0 needs at least 0x90 to avoid an overlong form, and 0xF4 at most 0x8F to
        // stay within U+10FFFF.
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
        // Counts only the bytes accepted so far: for E2 82 41 it ends at 2, so the 'A' is read
        // afresh as a character of its own.
        bad = k + 1;
    }
    return len;
}

namespace {

std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) {
    return utf8_decode_one(s, i, cp, bad);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

namespace {

#if defined(__x86_64__)
// The length of the leading run of ASCII, a multiple of 128 bytes, with AVX2 where the processor
// has it (the build targets baseline x86-64, so it is chosen at run time).
__attribute__((target("avx2"))) std::size_t ascii_run_avx2(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
        // Some byte in this block is past ASCII. Its exact place is left to the caller, which goes
        // on from the block's start.
        if (_mm256_movemask_epi8(any) != 0) break;
    }
    return i;
}

std::size_t ascii_run_sse2(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    return i;
}

std::size_t ascii_run(const char* p, std::size_t n) {
    return cpu_has_avx2() ? ascii_run_avx2(p, n) : ascii_run_sse2(p, n);
}
#endif

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, most of a drawing or a G-code file, are passed many bytes at a time: the
        // top bits of four vector loads at once, then of four words.
#if defined(__x86_64__)
        i += ascii_run(text.data() + i, text.size() - i);
#endif
        constexpr std::uint64_t high_bits = 0x8080808080808080u;
        while (i + 32 <= text.size()) {
            std::uint64_t w[4];
            std::memcpy(w, text.data() + i, 32);
            // One of these 32 bytes is past ASCII, so a single character is decoded below before
            // the block scans are tried again.
            if (((w[0] | w[1] | w[2] | w[3]) & high_bits) != 0) break;
            i += 32;
        }
        // The block scans may have consumed the whole text, and the decoder must not be called at
        // its end.
        if (i == text.size()) break;
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Counts the bytes at the end that begin a character whose rest is absent: E2 82 gives 2, since
// the lead asks for three bytes. Looking back three bytes is enough, because a four-byte character
// with all its bytes is finished. Only lead bytes are judged here; validity is left to
// is_valid_utf8.
std::size_t utf8_unfinished_tail(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = (byte & 0xE0) == 0xC0   ? 2
                                 : (byte & 0xF0) == 0xE0 ? 3
                                 : (byte & 0xF8) == 0xF0 ? 4
                                                         : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// Between calls `pending_` holds the unfinished end of what has been added, and once `ok_` is
// false further pieces are ignored.
void Utf8Check::add(std::string_view piece) {
    if (!ok_) return;
    if (!pending_.empty()) {
        // Takes bytes one at a time until the held character is finished or broken. With E2 held,
        // the piece 82 AC 41 completes E2 82 AC and leaves 'A' for the check below; the piece 41
        // makes E2 41, which fails.
        while (!piece.empty() && utf8_unfinished_tail(pending_) != 0) {
            pending_.push_back(piece.front());
            piece.remove_prefix(1);
        }
        if (utf8_unfinished_tail(pending_) != 0) return;  // its rest is still to come
        ok_ = is_valid_utf8(pending_);
        pending_.clear();
        if (!ok_) return;
    }
    const std::size_t tail = utf8_unfinished_tail(piece);
    // The tail is held back because a character split between pieces would otherwise count as
    // invalid.
    ok_ = is_valid_utf8(piece.substr(0, piece.size() - tail));
    if (ok_) pending_.assign(piece.substr(piece.size() - tail));
}

// The value's range picks one to four bytes, with six bits in each byte after the first: U+20AC
// becomes E2 82 AC. Surrogates and values past U+10FFFF are not checked for, so the caller must
// not pass them.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string cut_to_size(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    constexpr std::string_view ellipsis = "\u2026";
    // Leaves room for the ellipsis, three bytes in UTF-8, so the result stays within the limit: a
    // limit of 10 keeps at most 7 bytes of text.
    std::size_t end = max_bytes - ellipsis.size();
    // Never inside a character: step back over continuation bytes to its first byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += ellipsis;
    return text;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, i, cp, bad);
        if (n == 0) {
            // U+FFFD stands in for each invalid sequence, not each byte: E2 82 41 becomes one mark
            // followed by 'A'.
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
    return trim_unicode_whitespace_end(trim_unicode_whitespace_start(text));
}

std::string_view trim_unicode_whitespace_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, start, cp, bad);
        // An invalid sequence counts as text, so trimming stops at it.
        if (n == 0 || !is_white_space(cp)) break;
        start += n;
    }
    return text.substr(start);
}

std::string_view trim_unicode_whitespace_end(std::string_view text) {
    // Forward, so that invalid sequences are stepped over as the decoder sees them.
    std::size_t end = 0, i = 0;
    while (i < text.size()) {
        char32_t cp;
        std::size_t bad;
        const std::size_t n = decode_one(text, i, cp, bad);
        const std::size_t step = n == 0 ? bad : n;
        // Moves past every character that is not white space, so only the final run of white space
        // is left out: " a b  " ends at 4.
        if (n == 0 || !is_white_space(cp)) end = i + step;
        i += step;
    }
    return text.substr(0, end);
}

bool starts_with_unicode_whitespace(std::string_view text) {
    if (text.empty()) return false;
    char32_t cp;
    std::size_t bad;
    return decode_one(text, 0, cp, bad) != 0 && is_white_space(cp);
}

// Finds the next word from `pos` on and moves `pos` to the white space after it, or to the end of
// the text. For "ab  c" the calls give "ab" with `pos` 2, then "c" with `pos` 5. An empty view
// means no words are left.
std::string_view next_unicode_word(std::string_view text, std::size_t& pos) {
    std::size_t word_start = std::string_view::npos;
    std::size_t i = pos;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t step = 1;
        bool space;
        if (byte < 0x80) {
            // ASCII (nearly every byte of a model file) without the decoder.
            space = (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
        } else {
            char32_t cp;
            std::size_t bad;
            const std::size_t n = decode_one(text, i, cp, bad);
            step = n == 0 ? bad : n;
            space = n != 0 && is_white_space(cp);
        }
        if (space && word_start != std::string_view::npos) {
            pos = i;
            return text.substr(word_start, i - word_start);
        }
        if (!space && word_start == std::string_view::npos) word_start = i;
        i += step;
    }
    pos = text.size();
    return word_start == std::string_view::npos ? std::string_view{} : text.substr(word_start);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    for (auto word = next_unicode_word(text, pos); !word.empty(); word = next_unicode_word(text, pos)) {
        words.push_back(word);
    }
    return words;
}

// There is always one more line than there are line feeds: empty text gives one empty line, and
// "a\n" gives "a" and an empty one. A carriage return is dropped only at a line's end and does not
// split by itself.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Only A-Z are folded; bytes past ASCII must match exactly.
bool ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string unicode_lower(std::string_view text) {
    // ICU wants well-formed input within 32-bit lengths.
    std::string input = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    // Past this size, and whenever ICU fails, the text comes back repaired but not lower-cased.
    if (input.size() > INT32_MAX / 4) return input;
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian special cases, so the result never depends on
    // the machine's settings.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status) || !map) return input;
    // Lower-casing can lengthen text: U+0130 takes two bytes, its lower case three. The spare room
    // makes a second pass rare.
    std::string out(input.size() + 16, '\0');
    int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), input.data(),
                                       static_cast<int32_t>(input.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {  // ICU said how much room it needs
        // ICU calls do nothing when the status passed in is already a failure, so it must be
        // cleared before the retry.
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(len) + 1, '\0');
        len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), input.data(),
                                   static_cast<int32_t>(input.size()), &status);
    }
    if (U_FAILURE(status)) return input;
    // Drops the spare room, as `len` counts only the bytes of the result.
    out.resize(static_cast<std::size_t>(len));
    return out;
}

}  // namespace quorvex
