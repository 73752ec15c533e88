#include "base/real_text.h"

#include <cmath>

#include <fmt/format.h>

#include "base/json.h"

namespace quorvex {
namespace {

std::string plain_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits, then written out without an exponent.
    std::string shortest = fmt::format("{}", value);
    const std::size_t e = shortest.find_first_of("eE");
    if (e == std::string::npos) return shortest;  // fmt writes whole numbers without a fraction
    // Expand d.ddde±X.
    std::string mant = shortest.substr(0, e);
    const int exp = std::stoi(shortest.substr(e + 1));
    const bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant) {
        if (c != '.') digits += c;
    }
    // The value is 0.d1d2... × 10^(exp+1).
    const int point = exp + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return neg ? "-" + out : out;
}

}  // namespace

std::string real_text(double value, RealForm form) {
    if (form == RealForm::plain) return plain_text(value);
    std::string out;
    json::append_number(out, value);
    return out;
}

}  // namespace quorvex
