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

namespace {

// 10^0 … 10^15, each exactly a double.
constexpr double exact_tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A plain decimal of at most 15 digits with no exponent ("-12.375", ".5", "7."): its digits are
// exactly a double and so is the power of ten, so their quotient is rounded once, to the double
// strtod gives. Nullopt for anything else, which strtod then reads.
std::optional<double> short_decimal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) i = 1;
    std::uint64_t mantissa = 0;
    unsigned digits = 0, fraction = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            fraction += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
        if (digits > 15) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    const double value = static_cast<double>(mantissa) / exact_tens[fraction];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> decimal_real(std::string_view text) {
    if (const auto quick = short_decimal(text)) return quick;
    return read_decimal<double>(text, std::strtod);
}

std::optional<float> decimal_real32(std::string_view text) {
    return read_decimal<float>(text, std::strtof);
}

}  // namespace quorvex
