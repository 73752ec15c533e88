#include "base/base64.h"

#include "base/cpu_features.h"

#include <algorithm>

#include <array>

#include <fmt/format.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <openssl/evp.h>

namespace quorvex {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    base64_append(bytes, text);
    return text;
}

void base64_append(std::span<const std::uint8_t> bytes, std::string& text) {
    // EVP_EncodeBlock takes an int length: encode in whole 3-byte groups of at most 3 MiB.
    constexpr std::size_t chunk = std::size_t{3} * 1024 * 1024;
    text.reserve(text.size() + base64_encoded_size(bytes.size()));
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        const std::size_t start = text.size();
        text.resize(start + (n + 2) / 3 * 4 + 1);  // EVP_EncodeBlock writes a terminating NUL
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + start),
                                            bytes.data() + at, static_cast<int>(n));
        text.resize(start + static_cast<std::size_t>(written));
    }
}

namespace {

constexpr std::int8_t skip = -2;
constexpr std::int8_t pad = -3;
constexpr std::int8_t bad = -1;

// The alphabet, "=" and the characters `skipped`; every other byte is bad.
constexpr std::array<std::int8_t, 256> decode_table(std::string_view skipped) {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = bad;
    for (std::size_t i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::int8_t>(i);
        t['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (std::size_t i = 0; i < 10; ++i) t['0' + i] = static_cast<std::int8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = pad;
    for (const char c : skipped) t[static_cast<unsigned char>(c)] = skip;
    return t;
}

// Files' white space (space, tab, LF, FF, CR).
constexpr auto table = decode_table(std::string_view(" \t\n\f\r"));
// libsodium's reader skips the characters of its ignore list, and NUL as well: it looks a byte up
// in the list with strchr, which finds the list's terminator. Its minisign callers give " \t\r\n".
constexpr auto sodium_table = decode_table(std::string_view(" \t\r\n\0", 5));

// What was wrong with a text read in groups of four.
enum class Flaw : std::uint8_t {
    None,
    Character,
    TooMuchPadding,
    DataAfterPadding,
    Unfinished,
    LeftoverBits
};

struct Reading {
    Flaw flaw = Flaw::None;
    unsigned char character = 0;  // the first bad byte, for Flaw::Character
};

// Reads `text` by table `t` into `out`: skipped characters anywhere, at most two "=", nothing but
// skipped characters after them, a whole number of groups. With `zero_leftover_bits`, the bits a
// padded group leaves over must be zero, else they are ignored.
#if defined(__x86_64__)
// Sixteen characters of the alphabet at a time into twelve bytes (SSSE3): each character's class
// is looked up by its high and low nibble, and a character outside the alphabet stops the run.
// The values are the characters moved by a shift looked up from their high nibble ("/" has its
// own), then merged in pairs and fours by multiply-adds and put in order by a shuffle. Writes 16
// bytes per step at `out`; returns the characters read (a multiple of 16).
__attribute__((target("ssse3"))) std::size_t read_alphabet_runs(const char* in, std::size_t n,
                                                                std::uint8_t* out, std::size_t room) {
    const __m128i low_classes = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                              0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i high_classes = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i pairs = _mm_set1_epi32(0x01400140);
    const __m128i fours = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t read = 0, written = 0;
    while (read + 16 <= n && written + 16 <= room) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + read));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(v, 4), nibble);
        const __m128i low = _mm_and_si128(v, nibble);
        const __m128i classes =
            _mm_and_si128(_mm_shuffle_epi8(low_classes, low), _mm_shuffle_epi8(high_classes, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(classes, _mm_setzero_si128())) != 0xFFFF) break;
        const __m128i shift = _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(v, slash), high));
        const __m128i values = _mm_add_epi8(v, shift);
        const __m128i merged = _mm_madd_epi16(_mm_maddubs_epi16(values, pairs), fours);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(merged, order));
        read += 16;
        written += 12;
    }
    return read;
}
#endif

Reading read_groups(std::string_view text, const std::array<std::int8_t, 256>& t, bool zero_leftover_bits,
                    std::vector<std::uint8_t>& out) {
    // Every four characters read give at most three bytes; the vector is cut to what was written.
    const std::size_t start = out.size();
    out.resize(start + text.size() / 4 * 3);
    std::uint8_t* const base = out.data() + start;
    std::size_t written = 0;
    const auto finish = [&](Reading reading) {
        out.resize(start + written);
        return reading;
    };
    std::uint32_t group = 0;
    int filled = 0;
    int padding = 0;  // "=" seen so far in the whole text: it only grows
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        // Between groups and before any "=", four characters of the alphabet are one group: the
        // common case, taken whole. Anything else goes through the steps below one at a time.
        if (filled == 0 && padding == 0) {
#if defined(__x86_64__)
            if (cpu_has_ssse3()) {
                const std::size_t room = out.size() - start - written;
                const std::size_t read = read_alphabet_runs(text.data() + i, n - i, base + written, room);
                written += read / 16 * 12;
                i += read;
            }
#endif
            while (i + 4 <= n) {
                const std::int32_t a = std::int32_t{t[static_cast<unsigned char>(text[i])]};
                const std::int32_t b = std::int32_t{t[static_cast<unsigned char>(text[i + 1])]};
                const std::int32_t c = std::int32_t{t[static_cast<unsigned char>(text[i + 2])]};
                const std::int32_t d = std::int32_t{t[static_cast<unsigned char>(text[i + 3])]};
                if ((a | b | c | d) < 0) break;
                const std::uint32_t whole =
                    (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                    (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
                base[written] = static_cast<std::uint8_t>(whole >> 16);
                base[written + 1] = static_cast<std::uint8_t>(whole >> 8);
                base[written + 2] = static_cast<std::uint8_t>(whole);
                written += 3;
                i += 4;
            }
            if (i == n) break;
        }
        const auto byte = static_cast<unsigned char>(text[i++]);
        const std::int8_t v = t[byte];
        if (v == skip) continue;
        if (v == bad) return finish({Flaw::Character, byte});
        if (v == pad) {
            if (padding == 2) return finish({Flaw::TooMuchPadding});
            ++padding;
            group <<= 6;
        } else {
            if (padding > 0) return finish({Flaw::DataAfterPadding});
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        if (++filled < 4) continue;
        if (zero_leftover_bits && (group & (padding == 2 ? 0xFFFFu : padding == 1 ? 0xFFu : 0u)) != 0) {
            return finish({Flaw::LeftoverBits});
        }
        base[written++] = static_cast<std::uint8_t>(group >> 16);
        if (padding < 2) base[written++] = static_cast<std::uint8_t>(group >> 8);
        if (padding == 0) base[written++] = static_cast<std::uint8_t>(group);
        group = 0;
        filled = 0;
    }
    if (filled != 0) return finish({Flaw::Unfinished});
    return finish({});
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    std::vector<std::uint8_t> out;
    const Reading reading = read_groups(text, table, false, out);
    switch (reading.flaw) {
        case Flaw::None:
            return out;
        case Flaw::Character:
            return fail(
                AppError::invalid_input(fmt::format("invalid base64 character 0x{:02x} in embedded artwork",
                                                    static_cast<unsigned>(reading.character))));
        case Flaw::TooMuchPadding:
            return fail(AppError::invalid_input("invalid base64 in embedded artwork: too much padding"));
        case Flaw::DataAfterPadding:
            return fail(AppError::invalid_input("invalid base64 in embedded artwork: data after padding"));
        case Flaw::Unfinished:
        case Flaw::LeftoverBits:
            break;
    }
    return fail(AppError::invalid_input("invalid base64 in embedded artwork: length is not a multiple of 4"));
}

std::optional<std::string> base64_decode_minisign(std::string_view text) {
    std::vector<std::uint8_t> out;
    if (read_groups(text, sodium_table, true, out).flaw != Flaw::None) return std::nullopt;
    return std::string(out.begin(), out.end());
}

std::optional<std::vector<std::uint8_t>> base64_decode_standard(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::vector<std::uint8_t>{};
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* to = out.data();
    // Every group but the last: four alphabet characters each. A negative table entry (a
    // character outside the alphabet, "=" included) shows in the OR of the four, as the entries
    // widen with their sign.
    const std::size_t whole = text.size() / 4 - 1;
    for (std::size_t g = 0; g < whole; ++g, in += 4, to += 3) {
        const std::int32_t a{table[in[0]]}, b{table[in[1]]}, c{table[in[2]]}, d{table[in[3]]};
        if ((a | b | c | d) < 0) return std::nullopt;
        const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        to[0] = static_cast<std::uint8_t>(v >> 16);
        to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v);
    }
    const std::int32_t a{table[in[0]]}, b{table[in[1]]};
    const std::int32_t c = padding == 2 ? 0 : table[in[2]];
    const std::int32_t d = padding >= 1 ? 0 : table[in[3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    to[0] = static_cast<std::uint8_t>(v >> 16);
    if (padding < 2) to[1] = static_cast<std::uint8_t>(v >> 8);
    if (padding < 1) to[2] = static_cast<std::uint8_t>(v);
    return out;
}

}  // namespace quorvex
