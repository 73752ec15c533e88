#include "base/base64.h"

#include <algorithm>

#include <array>

#include <fmt/format.h>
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
Reading read_groups(std::string_view text, const std::array<std::int8_t, 256>& t, bool zero_leftover_bits,
                    std::vector<std::uint8_t>& out) {
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;
    int padding = 0;  // "=" seen so far in the whole text: it only grows
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const std::int8_t v = t[byte];
        if (v == skip) continue;
        if (v == bad) return {Flaw::Character, byte};
        if (v == pad) {
            if (padding == 2) return {Flaw::TooMuchPadding};
            ++padding;
            group <<= 6;
        } else {
            if (padding > 0) return {Flaw::DataAfterPadding};
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        if (++filled < 4) continue;
        if (zero_leftover_bits && (group & (padding == 2 ? 0xFFFFu : padding == 1 ? 0xFFu : 0u)) != 0) {
            return {Flaw::LeftoverBits};
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding == 0) out.push_back(static_cast<std::uint8_t>(group));
        group = 0;
        filled = 0;
    }
    if (filled != 0) return {Flaw::Unfinished};
    return {};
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
