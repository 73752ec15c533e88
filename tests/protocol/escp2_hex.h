/*
 * Turns spaced hexadecimal text and plain characters into byte vectors and prints byte vectors
 * back as upper-case hexadecimal, so a test can state a stream as text and compare it in readable
 * form.
 */
#pragma once
// Byte strings written as the references print them: "1B 28 55 05 00".
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quorvex::protocol::testing {

// std::stoul throws on a token without hexadecimal digits, and empty text gives no bytes.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::istringstream in{std::string(text)};
    std::string token;
    while (in >> token) out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

inline std::string show(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", b);
    return out;
}

inline std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace quorvex::protocol::testing
