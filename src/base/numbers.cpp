#include "base/numbers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

namespace {

// The decimal grammar the readers share: an optional sign, then digits with an optional point
// (or a point and digits) and an optional exponent, or one of the words nan, inf, infinity in any
// case. strtod and strtof would also take hexadecimal, "nan(...)" and leading blanks; those are
// refused here, and what strto* stops short of is refused by the caller's end check.
bool decimal_grammar(std::string_view text) {
    if (text.empty()) return false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    if (ascii_case_equal(body, "nan") || ascii_case_equal(body, "inf") ||
        ascii_case_equal(body, "infinity")) {
        return true;
    }
    bool digit = false;
    for (const char c : body) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
            return false;
        }
    }
    return digit;
}

// Reads the whole text with `convert` (strtod or strtof), which rounds once from the decimal.
template <typename T, typename Convert>
std::optional<T> read_decimal(std::string_view text, Convert convert) {
    if (!decimal_grammar(text)) return std::nullopt;
    // Short tokens (nearly all) are copied to the stack: strto* needs a terminated string.
    char small[64];
    std::string large;
    const char* start = small;
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        start = large.c_str();
    }
    char* end = nullptr;
    errno = 0;
    const T value = convert(start, &end);
    if (end != start + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> decimal_real(std::string_view text) {
    return read_decimal<double>(text, std::strtod);
}

std::optional<float> decimal_real32(std::string_view text) {
    return read_decimal<float>(text, std::strtof);
}

}  // namespace quorvex
