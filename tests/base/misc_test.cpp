/*
 * Checks base helpers against fixed expectations: ASCII lowering, error display texts, decimal
 * parsing, Unicode word splitting, Z85 coding, invoke keys, log directives and RFC 3339 times. The
 * tests share no state, so they can run alone or in any order. Tables pair an input with its exact
 * result, while the byte sweep, the comparison with strtod and the fresh keys run in loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "base/app_error.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/z85.h"

namespace quorvex {
namespace {

TEST(AsciiLower, EveryByteAtEveryOffset) {
    // Each byte value at each place of a word-sized stretch and in the tail after it.
    for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < 21; ++at) {
            // The filler is upper case too, so a wrong result in a neighbouring byte shows as
            // well. With eight-byte words, 21 bytes make two words and a tail of five.
            std::string text(21, 'Q');
            text[at] = static_cast<char>(b);
            std::string expected(21, 'q');
            // Only A to Z move, by 32; the neighbours '@' (64) and '[' (91) and the bytes from 128
            // up must come back as they were.
            const bool upper = b >= 'A' && b <= 'Z';
            expected[at] = static_cast<char>(upper ? b + ('a' - 'A') : b);
            ASSERT_EQ(ascii_lower(text), expected) << b << " at " << at;
        }
    }
}

TEST(AppError, DisplayTextsCarryTheirPrefixes) {
    struct Case {
        AppError error;
        const char* text;
    };
    // Each kind adds its prefix except AppError::message, whose text stands alone; an empty text
    // still leaves the prefix with its trailing blank.
    const Case cases[] = {
        {AppError::io("disk full"), "I/O error: disk full"},
        {AppError::database("no such table: jobs"), "Database error: no such table: jobs"},
        {AppError::image("bad PNG"), "Image error: bad PNG"},
        {AppError::serialization("x"), "Serialization error: x"},
        {AppError::not_found("artwork 'a-1'"), "Not found: artwork 'a-1'"},
        {AppError::not_found(""), "Not found: "},
        {AppError::invalid_input("RIP required: stale"), "Invalid input: RIP required: stale"},
        {AppError::unsupported("x"), "Unsupported: x"},
        {AppError::hardware_verification_required("x"), "Hardware verification required: x"},
        {AppError::message("RIP worker failed: boom"), "RIP worker failed: boom"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(DecimalReal, OneGrammarForBothWidths) {
    struct Case {
        const char* text;
        std::optional<double> value;  // nullopt: refused; NaN: not a number
    };
    const Case cases[] = {
        {"1", 1.0},
        {"-2.5", -2.5},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {"NaN", NAN},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"0x10", std::nullopt},
        {"nan(1)", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1_000", std::nullopt},
        {"1e", std::nullopt},
        {"infinit", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto wide = decimal_real(c.text);
        const auto narrow = decimal_real32(c.text);
        ASSERT_EQ(wide.has_value(), c.value.has_value());
        ASSERT_EQ(narrow.has_value(), c.value.has_value());
        if (!c.value) continue;
        if (std::isnan(*c.value)) {
            EXPECT_TRUE(std::isnan(*wide) && std::isnan(*narrow));
        } else {
            EXPECT_EQ(*wide, *c.value);
            EXPECT_EQ(*narrow, static_cast<float>(*c.value));
        }
    }
    // Rounded once from the decimal: through a double first, this would round to 1.0.
    EXPECT_EQ(decimal_real32("1.00000005960464477539062500001"), 1.0000001192092896F);
    // 1e39 is past the largest float, about 3.4e38, and reads as infinity rather than being
    // refused like bad grammar.
    EXPECT_EQ(decimal_real32("1e39"), INFINITY);
}

TEST(DecimalReal, PlainDecimalsReadAsStrtodReadsThem) {
    // Short plain decimals take a quicker path than strtod: bit for bit the same double, signed
    // zeros included, on either side of its 15-digit limit.
    std::mt19937_64 random(5);
    // An ASSERT inside the lambda returns from the lambda only, so a failing text is reported and
    // the loops go on with the next.
    const auto same = [](const std::string& text) {
        const auto ours = decimal_real(text);
        ASSERT_TRUE(ours) << text;
        const double theirs = std::strtod(text.c_str(), nullptr);
        // The bytes are compared because == takes -0.0 and 0.0 as equal and would hide a lost
        // sign.
        ASSERT_EQ(std::memcmp(&*ours, &theirs, sizeof theirs), 0) << text;
    };
    for (const char* text :
         {"-0", "+0", "0.", ".0", "-.0", "000123.4500", "999999999999999", "9999999999999999",
          "0.000000000000001", "0.0000000000000001", "123456789.012345"})
        same(text);
    for (int round = 0; round < 200000; ++round) {
        const int digits = 1 + static_cast<int>(random() % 17);
        std::string text = random() % 2 ? "-" : "";
        // The point may go before any digit; when point equals digits, k never reaches it and the
        // text has none. With three digits, 0 gives a form like .123, 1 gives 1.23 and 3 gives
        // 123.
        const int point = static_cast<int>(random() % (digits + 1));
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        same(text);
    }
}

TEST(UnicodeWords, SplitAtUnicodeWhiteSpaceOneAtATime) {
    // The no-break space, tab and ideographic space each part two words, while the lone byte 0xFF,
    // which is not valid UTF-8, is kept as a word.
    const std::string text = " a\u00a0bb\tc\u3000\xff d ";
    EXPECT_EQ(split_unicode_whitespace(text), (std::vector<std::string_view>{"a", "bb", "c", "\xff", "d"}));
    std::size_t pos = 0;
    std::vector<std::string_view> words;
    // Each call moves pos past the word it returns; an empty word means the end, by which time pos
    // has passed the trailing blank too.
    for (auto w = next_unicode_word(text, pos); !w.empty(); w = next_unicode_word(text, pos))
        words.push_back(w);
    EXPECT_EQ(words, split_unicode_whitespace(text));
    EXPECT_EQ(pos, text.size());
    EXPECT_TRUE(split_unicode_whitespace("\u2028 \r\n").empty());
}

TEST(Z85, MatchesTheReferenceVector) {
    // ZeroMQ's published Z85 example (RFC 32).
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(bytes).value(), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld").value(), bytes);
    // Z85 turns four bytes into five characters, so the eight bytes above made ten, and three
    // bytes are refused.
    EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>{1, 2, 3}).has_value());
}

TEST(Z85, InvokeKeysAreTwentyCharactersAndFresh) {
    std::set<std::string> keys;
    for (int i = 0; i < 50; ++i) {
        auto key = new_invoke_key();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(z85_decode(*key)->size(), 16u);
        keys.insert(*key);
    }
    // The set drops repeats, so 50 entries mean that no two keys were equal.
    EXPECT_EQ(keys.size(), 50u);
}

TEST(Log, DirectivesChooseLevelsPerModule) {
    using spdlog::level::level_enum;
    struct Case {
        const char* directives;
        const char* target;
        level_enum level;
    };
    // A bare level applies to targets no module directive covers; without one they are off, though
    // an empty string means info. A module covers itself and what lies below it at a :: boundary,
    // so quorvex::rip reaches quorvex::rip::pipeline but not quorvex::ripper. The unreadable
    // bogus=loud is passed over and error still applies.
    const Case cases[] = {
        {"", "quorvex::state", level_enum::info},
        {"info", "quorvex::state", level_enum::info},
        {"quorvex::state=debug", "quorvex::state", level_enum::debug},
        {"quorvex::state=debug", "quorvex::rip", level_enum::off},
        {"warn,quorvex::state=debug", "quorvex::rip::pipeline", level_enum::warn},
        {"warn,quorvex::state=debug", "quorvex::state", level_enum::debug},
        {"warn,quorvex::rip=trace", "quorvex::rip::pipeline", level_enum::trace},
        {"quorvex::rip=error", "quorvex::ripper", level_enum::off},
        {"quorvex=info,quorvex::rip=off", "quorvex::rip::pack", level_enum::off},
        {"WARN", "x", level_enum::warn},
        {"bogus=loud,error", "x", level_enum::err},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.directives) + " / " + c.target);
        auto d = log::parse_directives(c.directives);
        EXPECT_EQ(log::level_for(d, c.target), c.level);
    }
    EXPECT_EQ(log::parse_style("always"), log::Style::Always);
    EXPECT_EQ(log::parse_style("never"), log::Style::Never);
    EXPECT_EQ(log::parse_style("sometimes"), log::Style::Auto);
}

TEST(Time, Rfc3339UsesTheShortestExactFraction) {
    using namespace std::chrono;
    const SystemTime base = SystemTime(seconds(1741083072));  // 2025-03-04T10:11:12Z
    // The fraction is left out when zero; in the cases below 345 ms gives three digits, 345001 us
    // gives six and 1 ns gives nine.
    EXPECT_EQ(rfc3339_utc(base), "2025-03-04T10:11:12+00:00");
    EXPECT_EQ(rfc3339_utc(base + milliseconds(345)), "2025-03-04T10:11:12.345+00:00");
    EXPECT_EQ(rfc3339_utc(base + microseconds(345001)), "2025-03-04T10:11:12.345001+00:00");
    EXPECT_EQ(rfc3339_utc(base + nanoseconds(1)), "2025-03-04T10:11:12.000000001+00:00");
}

}  // namespace
}  // namespace quorvex
