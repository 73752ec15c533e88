/*
 * Pins how real_text writes a double in plain decimal, from whole numbers and tiny fractions to
 * NaN and the infinities.
 */
#include "base/real_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvex {
namespace {

TEST(RealText, PlainFormHasNoExponentAndNoFractionForWholeNumbers) {
    // The sum 0.1 + 0.2 is not the double nearest 0.3, so its text keeps 17 significant digits
    // instead of rounding to 0.3.
    struct Case {
        double value;
        const char* text;
    } const cases[] = {
        {72.0, "72"},
        {72.5, "72.5"},
        {299.9994, "299.9994"},
        {-0.25, "-0.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {-1.5e-5, "-0.000015"},
        {1e20, "100000000000000000000"},
        {1.25e17, "125000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace quorvex
