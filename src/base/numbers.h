#pragma once
// Numbers as devices write them in their replies and model files in their text: plain decimal
// text, checked whole.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex {

// Decimal digits with an optional leading '+', no larger than `max`; nullopt for anything else
// (empty, a sign alone, other characters, or a value past `max`).
std::optional<std::uint64_t> decimal_unsigned(std::string_view text, std::uint64_t max);
// A decimal real (sign, digits, point, exponent) or the words for infinity and not-a-number, in
// any case; nullopt unless the whole text is one. No surrounding blanks are skipped.
std::optional<double> decimal_real(std::string_view text);
// The same grammar read as a 32-bit float, rounded once from the decimal itself (a double first
// would round twice: "1.00000005960464477539062500001" is 1.0000001192092896, not 1).
std::optional<float> decimal_real32(std::string_view text);

}  // namespace quorvex
