#include "base/numbers.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/utf8.h"

namespace quorvex {

std::optional<std::uint64_t> decimal_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<double> decimal_real(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    const bool word =
        ascii_case_equal(body, "nan") || ascii_case_equal(body, "inf") || ascii_case_equal(body, "infinity");
    if (!word) {
        // strtod would also take hexadecimal, "nan(...)" and leading blanks: only decimal text passes.
        bool digit = false;
        for (const char c : body) {
            if (c >= '0' && c <= '9') {
                digit = true;
            } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
                return std::nullopt;
            }
        }
        if (!digit) return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

}  // namespace quorvex
