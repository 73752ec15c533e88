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
    constexpr std::size_t chunk = 3 * 1024 * 1024;
    text.reserve(text.size() + base64_encoded_size(bytes.size()));
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        const std::size_t start = text.size();
        text.resize(start + (n + 2) / 3 * 4 + 1);  // EVP_EncodeBlock writes a terminating NUL
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + start), bytes.data() + at,
                                            static_cast<int>(n));
        text.resize(start + static_cast<std::size_t>(written));
    }
}

namespace {

constexpr std::int8_t skip = -2;
constexpr std::int8_t pad = -3;
constexpr std::int8_t bad = -1;

constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = bad;
    for (int i = 0; i < 26; ++i) {
        t[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(i);
        t[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = pad;
    for (const char c : {' ', '\t', '\n', '\f', '\r'}) t[static_cast<unsigned char>(c)] = skip;
    return t;
}

constexpr auto table = decode_table();

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;
    int padding = 0;  // "=" seen so far in the whole text: it only grows
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const std::int8_t v = table[byte];
        if (v == skip) continue;
        if (v == bad) {
            return fail(AppError::invalid_input(
                fmt::format("invalid base64 character 0x{:02x} in embedded artwork", static_cast<unsigned>(byte))));
        }
        if (v == pad) {
            if (padding == 2) return fail(AppError::invalid_input("invalid base64 in embedded artwork: too much padding"));
            ++padding;
            group <<= 6;
        } else {
            if (padding > 0) return fail(AppError::invalid_input("invalid base64 in embedded artwork: data after padding"));
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        if (++filled < 4) continue;
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding == 0) out.push_back(static_cast<std::uint8_t>(group));
        group = 0;
        filled = 0;
    }
    if (filled != 0) {
        return fail(AppError::invalid_input("invalid base64 in embedded artwork: length is not a multiple of 4"));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_standard(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::vector<std::uint8_t>{};
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* to = out.data();
    // Every group but the last: four alphabet characters each. A negative table entry (a
    // character outside the alphabet, "=" included) shows in the OR of the four.
    const std::size_t whole = text.size() / 4 - 1;
    for (std::size_t g = 0; g < whole; ++g, in += 4, to += 3) {
        const std::int32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        to[0] = static_cast<std::uint8_t>(v >> 16);
        to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v);
    }
    const std::int32_t a = table[in[0]], b = table[in[1]];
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
