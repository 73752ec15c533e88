/*
 * Holds round_to_u8 to a plain reference built on std::round and a clamp, over chosen edge values,
 * every half step around the byte range and 200000 random doubles.
 */
#include "rip/common.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace quorvex::rip {
namespace {

// The definition the fast form must match: std::round (halves away from zero), then the clamp.
std::uint8_t reference_round(double v) {
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it. The clamps likewise keep the cast within 0 to 255.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= 0.0) return 0;
    if (r >= 255.0) return 255;
    return static_cast<std::uint8_t>(r);
}

TEST(RoundToU8, MatchesRoundAndClampEverywhere) {
    // 0.49999999999999994 catches the shortcut of adding 0.5 and truncating: that sum rounds to
    // 1.0 in doubles, while the right answer is 0.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-300,
                                  -1e-300,
                                  0.49999999999999994,
                                  0.5,
                                  254.49999999999997,
                                  254.5,
                                  255.0,
                                  255.5,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  127.49999999999999,
                                  50 * 2.55};
    // Every half and integer in range with its neighbours on both sides.
    for (int i = -2; i <= 520; ++i) {
        const double v = i / 2.0;
        values.insert(values.end(), {v, std::nextafter(v, -1e9), std::nextafter(v, 1e9)});
    }
    std::mt19937_64 rng(7);
    // Reaches past both ends of the byte range, so both clamps are used.
    std::uniform_real_distribution<double> any(-10.0, 270.0);
    for (int i = 0; i < 200000; ++i) values.push_back(any(rng));
    for (double v : values) ASSERT_EQ(round_to_u8(v), reference_round(v)) << v;
}

}  // namespace
}  // namespace quorvex::rip
