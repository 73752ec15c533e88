#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" fill), as data URIs and signatures carry it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace quorvex {

// Standard Base64 without line breaks; the text is exactly 4 * ceil(n / 3) characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// The same, appended to `text` (which grows once, by exactly the encoded size).
void base64_append(std::span<const std::uint8_t> bytes, std::string& text);
// The length of the encoding of `n` bytes.
constexpr std::size_t base64_encoded_size(std::size_t n) {
    return (n + 2) / 3 * 4;
}

// Strict reading of Base64 that came from a file (a project's embedded artwork). Whitespace
// (space, tab, LF, FF, CR) is skipped anywhere; the bits a padded group leaves over are ignored.
// Refuses, as InvalidInput, a third "=", data after "=", any other character (named by its
// first byte) and a text that ends inside a group.
Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

// Base64 read as libsodium's sodium_base642bin reads it in its original, padded variant with the
// ignore list " \t\r\n", as minisign's keys and signatures are read: space, tab, CR and LF (and,
// like libsodium, NUL) skipped anywhere, the "=" fill a short last group needs, nothing but those
// after it, and the bits the last group leaves over zero. None for anything else: a form feed,
// and any byte from 0x80 up (which libsodium, reading it as a signed char, takes for some digit).
// The bytes as a string.
std::optional<std::string> base64_decode_minisign(std::string_view text);

// Exactly standard Base64 (RFC 4648, section 4) as a peer sends it in a reply: only the alphabet
// with "+" and "/", no white space, a length that is a multiple of 4 with the last group filled
// with at most two "=". None for anything else. Decodes a group per step, for pictures of tens of
// megabytes.
std::optional<std::vector<std::uint8_t>> base64_decode_standard(std::string_view text);

}  // namespace quorvex
