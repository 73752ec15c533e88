/*
 * Pins down how JSON is written and read, mostly through tables of texts with their exact output,
 * kind or error. The writer's tests cover number layout, escaping and the two document forms. The
 * reader's tests go through parse_node and look at node kinds, values, positions and refusals,
 * with std::from_chars as the reference for reals and integers. The last group runs check beside
 * parse_node, requires the same verdict and words from both, and then measures the memory that
 * check needs. Random inputs come from fixed seeds, so each run sees the same texts.
 */
#include "base/json.h"
#include "base/real_text.h"

#include <gtest/gtest.h>

#include "testing/peak_memory.h"
#include "testing/repeated.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace quorvex::json {
namespace {

TEST(JsonNumbers, ShortestRoundTripInTheProgramsLayout) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole values keep a ".0", so they read back as reals and not as integers. Plain digits reach
    // up to 1e15, and 1e16 switches to an exponent with a plus sign; at the small end 0.00001 is
    // still plain and 0.0000015 becomes 1.5e-6. JSON has no NaN or infinity, so both are written
    // as null.
    const Case cases[] = {
        {720.0, "720.0"},
        {0.00001, "0.00001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.0000015, "1.5e-6"},
        {0.00000123, "1.23e-6"},
        {0.000123, "0.000123"},
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1e-7, "1e-7"},
        {-1.5, "-1.5"},
        {100.0, "100.0"},
        {1e21, "1e+21"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real_text(c.value, RealForm::json), c.text);
        // The null of a value that is not finite cannot be read back as a number, so those rows
        // skip the round trip.
        if (std::isfinite(c.value)) {
            auto back = parse_node(c.text);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->float_value, c.value);
            // -0.0 == 0.0 holds, so the comparison above would miss a lost minus sign.
            EXPECT_EQ(std::signbit(back->float_value), std::signbit(c.value));
        }
    }
}

TEST(JsonStrings, EscapesOnlyWhatMustBeEscaped) {
    std::string out;
    append_string(out, std::string("a\"b\\c\b\f\n\r\t\x01\x1f/\xc3\xa9\x7f", 16));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f/\xc3\xa9\x7f\"");
}

// A default view has a null data pointer; under UBSan the writer must not hand it to memcpy.
TEST(JsonStrings, EmptyViewsWithNullDataAreWritten) {
    std::string out;
    append_string(out, std::string_view{});
    EXPECT_EQ(out, "\"\"");
}

TEST(JsonNumbers, WholeRealsAndIntegerLimits) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole reals near 2^53, where exactness ends, on both sides.
    const Case reals[] = {
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {-9007199254740991.0, "-9007199254740991.0"},
        {-4096.0, "-4096.0"},
        {1.0, "1.0"},
    };
    for (const auto& c : reals) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real_text(c.value, RealForm::json), c.text);
    }
    std::string out;
    // The magnitude of this value, 2^63, does not fit in a signed 64-bit integer, so a writer that
    // simply negated it would overflow.
    append_number(out, std::numeric_limits<std::int64_t>::min());
    out += ' ';
    append_number(out, std::numeric_limits<std::int64_t>::max());
    out += ' ';
    append_number(out, std::numeric_limits<std::uint64_t>::max());
    out += ' ';
    append_number(out, std::int64_t{-7});
    out += ' ';
    // Zero must still give one digit; a loop that stops as soon as the value is 0 would write
    // nothing.
    append_number(out, std::uint64_t{0});
    EXPECT_EQ(out, "-9223372036854775808 9223372036854775807 18446744073709551615 -7 0");
}

TEST(JsonStrings, EveryPositionOfALongTextIsExamined) {
    struct Case {
        char byte;
        const char* written;
    };
    // Escaped bytes, and bytes that differ from them only in the high bit (raw UTF-8 bytes).
    const Case cases[] = {
        {'"', "\\\""},    {'\\', "\\\\"},   {'\n', "\\n"},    {'\x1f', "\\u001f"}, {'\0', "\\u0000"},
        {'\xa2', "\xa2"}, {'\xdc', "\xdc"}, {'\x9f', "\x9f"}, {'\x80', "\x80"},    {' ', " "},
    };
    for (const auto& c : cases) {
        // Forty positions cover five words of eight bytes, so a byte that is missed at one offset,
        // or in the last word, shows up as a wrong text.
        for (std::size_t at = 0; at < 40; ++at) {
            SCOPED_TRACE(::testing::Message()
                         << static_cast<int>(static_cast<unsigned char>(c.byte)) << " at " << at);
            std::string text(40, 'a');
            text[at] = c.byte;
            std::string out;
            append_string(out, text);
            // The bytes with the high bit set are not valid UTF-8 on their own here and still come
            // out unchanged: append_string does not check the encoding of what it is given.
            EXPECT_EQ(out, "\"" + text.substr(0, at) + c.written + text.substr(at + 1) + "\"");
        }
    }
    // Escapes that grow the text sixfold, inside a document.
    const std::string controls(5000, '\x01');
    std::string expected = "{\"k\":\"";
    for (std::size_t i = 0; i < controls.size(); ++i) expected += "\\u0001";
    expected += "\"}";
    EXPECT_EQ(write(Value{{"k", controls}}), expected);
}

TEST(JsonWriter, CompactAndIndentedForms) {
    // The members are given in the order b, a, c, d and come out sorted, because a Value keeps its
    // keys in order.
    Value v = Value::parse(R"({"b":[1,2.5,{"x":null}],"a":"t","c":{},"d":[]})");
    EXPECT_EQ(write(v), R"({"a":"t","b":[1,2.5,{"x":null}],"c":{},"d":[]})");
    // The indented form uses two spaces a level and one item a line, but empty containers stay
    // closed up as {} and [].
    EXPECT_EQ(write_pretty(v),
              "{\n  \"a\": \"t\",\n  \"b\": [\n    1,\n    2.5,\n    {\n      \"x\": null\n    }\n  ],\n  "
              "\"c\": {},\n  \"d\": []\n}");
}

TEST(JsonReader, ErrorsNameWhatAndWhere) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count bytes from 1 and usually name the offending byte: in {"a":1,} the closing
    // brace is the eighth. When the text ends too early, the column is the number of bytes on the
    // last line, so the empty text gives 0. A bad surrogate is reported at its last hex digit, and
    // a number out of range at its end.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"\n\n  ?", "expected value at line 3 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_node(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(JsonReader, NumberKindsAndLimits) {
    struct Case {
        const char* text;
        Node::Kind kind;
    };
    // The kind follows from spelling and size. Integers from 0 to 2^64 - 1 are UInt, negative ones
    // down to -2^63 are Int, and anything beyond either end becomes Float. A point or an exponent
    // makes a Float even when the value is whole, as in 1e2. 1e-400 is too small for a double and
    // is still accepted, while 1e999 is refused.
    const Case cases[] = {
        {"0", Node::Kind::UInt},
        {"-0", Node::Kind::UInt},
        {"-1", Node::Kind::Int},
        {"18446744073709551615", Node::Kind::UInt},
        {"18446744073709551616", Node::Kind::Float},
        {"-9223372036854775808", Node::Kind::Int},
        {"-9223372036854775809", Node::Kind::Float},
        {"9999999999999999999", Node::Kind::UInt},
        {"10000000000000000000", Node::Kind::UInt},
        {"-9999999999999999999", Node::Kind::Float},
        {"-10000000000000000000", Node::Kind::Float},
        {"1.0", Node::Kind::Float},
        {"1e2", Node::Kind::Float},
        {"1e-400", Node::Kind::Float},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_node(c.text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->kind, c.kind);
    }
}

TEST(JsonReader, DeepNestingIsRefusedNotACrash) {
    // Nesting is allowed 128 levels deep, so the 129th bracket is refused and the other 99871 are
    // not reached. Without a limit, a reader that recursed for each bracket could run out of
    // stack.
    std::string deep(100000, '[');
    auto r = parse_node(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, SurrogatePairsAndUtf8) {
    // The raw literal hands the escapes to the parser undecoded. The pair d83d de00 joins to
    // 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, which is four bytes in UTF-8. The escaped and the
    // literal é must end up as the same two bytes.
    auto r = parse_node(R"("\ud83d\ude00 \u00e9 é")");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->string(), "\xf0\x9f\x98\x80 \xc3\xa9 \xc3\xa9");
}

TEST(JsonReader, SmallIntegerArraysArePackedAsBytes) {
    // Every element is a whole number from 0 to 255, so the array is held as plain bytes. Spaces
    // and line feeds between the elements do not prevent that.
    auto r = parse_node("[0, 1,255 ,\n 7]");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, Node::Kind::Bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(r->bytes().begin(), r->bytes().end()),
              (std::vector<std::uint8_t>{0, 1, 255, 7}));

    // Anything else in the array falls back to the general form, unchanged.
    for (const char* text : {"[1,256]", "[1,-1]", "[1,2.0]", "[1,\"a\"]", "[1,01]", "[]", "[1e1]"}) {
        SCOPED_TRACE(text);
        auto g = parse_node(text);
        // A leading zero is not valid JSON, so this text must fail as a whole; falling back to the
        // general form may not hide the error.
        if (std::string_view(text) == "[1,01]") {
            EXPECT_FALSE(g);
            continue;
        }
        ASSERT_TRUE(g) << g.error();
        EXPECT_EQ(g->kind, Node::Kind::Array);
    }
}

TEST(JsonReader, IntegersReadExactlyAtTheirLimits) {
    struct Case {
        const char* text;
        std::int64_t int_value;
        std::uint64_t uint_value;
    };
    const Case cases[] = {
        {"-0", 0, 0},
        {"7", 0, 7},
        {"-7", -7, 0},
        {"9999999999999999999", 0, 9999999999999999999ull},
        {"18446744073709551615", 0, 18446744073709551615ull},
        {"-9223372036854775807", -9223372036854775807ll, 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_node(c.text);
        ASSERT_TRUE(r) << r.error();
        if (r->kind == Node::Kind::Int) {
            EXPECT_EQ(r->int_value, c.int_value);
        } else {
            ASSERT_EQ(r->kind, Node::Kind::UInt);
            // A row that expects a negative value fails here if it was read as UInt, instead of
            // passing on an unset field. -0 has 0 in both columns because it reads as an unsigned
            // zero.
            EXPECT_EQ(c.int_value, 0);
            EXPECT_EQ(r->uint_value, c.uint_value);
        }
    }
}

// Strings are scanned eight bytes a step: whatever needs attention must be seen at every offset
// of a word, whether it ends the text, is unescaped, refused or passed through.
TEST(JsonReader, EveryPositionOfALongStringIsExamined) {
    struct Case {
        std::string raw;     // what stands in the text at the offset
        std::string read;    // what the string holds there, when it reads
        const char* error;   // the refusal otherwise, before " at line 1 column N"
        std::size_t column;  // ... N, counted from the offset
    };
    // The opening quote is column 1, so a bad byte at offset 0 stands in column 2. A bad escape is
    // reported at the letter after the backslash, one further on. Column 0 marks the line feed,
    // which the check below handles separately.
    const Case cases[] = {
        {"\\\"", "\"", nullptr, 0},
        {"\\\\", "\\", nullptr, 0},
        {"\\n", "\n", nullptr, 0},
        {"\\u00e9", "\xc3\xa9", nullptr, 0},
        {"\xc3\xa9", "\xc3\xa9", nullptr, 0},
        {"\x7f", "\x7f", nullptr, 0},
        {" ", " ", nullptr, 0},
        {"!", "!", nullptr, 0},
        {"]", "]", nullptr, 0},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string", 2},
        {"\x1f", "", "control character (\\u0000-\\u001F) found while parsing a string", 2},
        {"\n", "", "control character (\\u0000-\\u001F) found while parsing a string", 0},
        {std::string(1, '\0'), "", "control character (\\u0000-\\u001F) found while parsing a string", 2},
        {"\xff", "", "invalid unicode code point", 2},
        {"\xc3", "", "invalid unicode code point", 2},
        {"\\x", "", "invalid escape", 3},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 24; ++at) {
            SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << " at " << at);
            const std::string before(at, 'a');
            const std::string after(24 - at, 'b');
            auto r = parse_node("\"" + before + c.raw + after + "\"");
            if (!c.error) {
                ASSERT_TRUE(r) << r.error();
                EXPECT_EQ(r->string(), before + c.read + after);
                continue;
            }
            ASSERT_FALSE(r);
            // A line feed in a string is refused after it, on the line it starts.
            const std::string where =
                c.column == 0 ? " at line 2 column 0" : " at line 1 column " + std::to_string(at + c.column);
            EXPECT_EQ(r.error(), std::string(c.error) + where);
        }
    }
}

// Every node, key and text lives in the document's store: large documents take many blocks,
// values stay where they were read, and the store lives as long as any copy of the document.
// Reals are read by a shortcut where that is exact and by from_chars otherwise; both must give
// the same double, bit for bit, on each side of the shortcut's limits (15 digits, 22 decimals).
TEST(JsonReader, RealsReadAsFromCharsReadsThem) {
    // An ASSERT in this lambda leaves the lambda alone, so the loops below go on to the next text
    // after a failure.
    const auto expect_same = [](const std::string& text) {
        SCOPED_TRACE(text);
        double expected = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc());
        auto r = parse_node(text);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->kind, Node::Kind::Float);
        // Comparing the bits tells -0.0 from 0.0 and accepts no rounding error, not even in the
        // last place.
        std::uint64_t got_bits = 0, expected_bits = 0;
        std::memcpy(&got_bits, &r->float_value, 8);
        std::memcpy(&expected_bits, &expected, 8);
        EXPECT_EQ(got_bits, expected_bits) << r->float_value << " vs " << expected;
    };
    // 9007199254740993.0 is 2^53 + 1, which no double can hold; it lies midway between two and
    // must round to the even one, 9007199254740992. Other rows have one digit or one decimal too
    // many for the shortcut, or carry an exponent.
    for (const char* text : {"0.0",
                             "-0.0",
                             "0.5",
                             "47.5",
                             "-47.5",
                             "0.1",
                             "0.3",
                             "1.7976931348623157",
                             "123456789012345.6",
                             "12345678901234.5",
                             "999999999999999.9",
                             "9007199254740993.0",
                             "0.0000000000000000000001",
                             "0.00000000000000000000001",
                             "-0.0000000000000000000005",
                             "1.0000000000000002",
                             "2.2250738585072014",
                             "100.0",
                             "1.5e1",
                             "0.1e-5"}) {
        expect_same(text);
    }
    // Random decimals of 1 to 18 digits with the point anywhere, and their negatives.
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // Plain remainders of the engine's output are used because the standard fixes that output,
        // while the results of its distributions may differ between libraries.
        const int digits = 1 + static_cast<int>(random() % 18);
        std::string mantissa;
        for (int d = 0; d < digits; ++d) mantissa += static_cast<char>('0' + random() % 10);
        const std::size_t point = 1 + random() % static_cast<std::size_t>(digits);
        std::string text = mantissa.substr(0, point);
        // JSON refuses a leading zero: "007" becomes "7". For "000" the search finds nothing, and
        // the minimum keeps the last zero, giving "0".
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));  // no leading zeros
        // With the point behind the last digit a "0" is added, since "1." is refused for having no
        // digit after it.
        text += "." + (point < mantissa.size() ? mantissa.substr(point) : std::string("0"));
        if (random() % 2) text.insert(0, "-");
        expect_same(text);
    }
    // 16 to 19 digits, up to 27 decimals, and the shortest texts of random doubles: read by one
    // extended-precision division, which must still round as from_chars does.
    for (int i = 0; i < 50000; ++i) {
        const int digits = 16 + static_cast<int>(random() % 4);
        std::string mantissa(1, static_cast<char>('1' + random() % 9));
        while (static_cast<int>(mantissa.size()) < digits) mantissa += static_cast<char>('0' + random() % 10);
        const std::size_t decimals = 1 + random() % 27;
        std::string text;
        // When there are at least as many decimals as digits, zeros fill the gap: 16 digits with
        // 18 decimals give "0.", two zeros and then the digits.
        if (decimals >= mantissa.size()) {
            text = "0." + std::string(decimals - mantissa.size(), '0') + mantissa;
        } else {
            text = mantissa.substr(0, mantissa.size() - decimals) + "." +
                   mantissa.substr(mantissa.size() - decimals);
        }
        if (text.size() - 1 > 19) continue;  // "0." and leading zeros count as digits too
        expect_same(text);
        // Random bits give doubles of every magnitude, which random decimal digits would not
        // reach.
        std::uint64_t bits = random();
        double d = 0;
        std::memcpy(&d, &bits, 8);
        // Bit patterns for infinity and NaN would be written as null, which is not a number to
        // compare.
        if (!std::isfinite(d)) continue;
        const std::string shortest = write(Value(d));
        // The shortest text comes from the writer itself; texts that it gives an exponent are left
        // out of this comparison.
        if (shortest.find_first_of("eE") == std::string::npos) expect_same(shortest);
    }
    // Exactly halfway between two doubles: an odd multiple of half, a quarter or an eighth of the
    // last place of a double above 2^53, each with its ties-to-even answer.
    for (int i = 0; i < 20000; ++i) {
        // The value lies between 2^53 and 2^54 and is odd, so it needs 54 bits where a double has
        // 53. That puts it exactly midway between two doubles: 2^53 + 1 lies between 2^53 and 2^53
        // + 2.
        const std::uint64_t odd =
            ((std::uint64_t{1} << 53) + (random() & ((std::uint64_t{1} << 53) - 1))) | 1;
        const int shift = static_cast<int>(random() % 4);  // the double's last place: 2^(1-shift)
        // value = odd * 2^(-shift): halfway between two doubles whose last place is 2^(1-shift).
        const std::uint64_t whole = odd >> shift;
        std::string text = std::to_string(whole);
        if (shift == 0) {
            text += ".0";
        } else {
            // The bits shifted out are the fraction, counted in steps of 2^(-shift). With shift 2
            // and the low bits 11, rest is 3 and the text ends in ".75". These decimals are exact,
            // so the text names the midpoint itself.
            const std::uint64_t rest = odd & ((std::uint64_t{1} << shift) - 1);
            static const char* const parts[4][8] = {
                {""},
                {".0", ".5"},
                {".0", ".25", ".5", ".75"},
                {".0", ".125", ".25", ".375", ".5", ".625", ".75", ".875"}};
            text += parts[shift][rest];
        }
        expect_same(text);
        // Rounding a tie to even works on the magnitude, so the negative must give the same digits
        // with the sign set.
        expect_same("-" + text);
    }
}

// Digits are summed eight at a time where they can be: integers of every length up to the
// 64-bit limit, and with a sign, come back exactly.
TEST(JsonReader, IntegersOfEveryLengthReadExactly) {
    // The seed is fixed, so a failure comes back on the next run with the same text.
    std::mt19937_64 random(12);
    // The largest number of 19 digits is below 2^64, so the from_chars call below cannot overflow.
    // With 20 digits it could.
    for (int length = 1; length <= 19; ++length) {
        for (int trial = 0; trial < 200; ++trial) {
            std::string text(1, static_cast<char>('1' + random() % 9));
            while (static_cast<int>(text.size()) < length) text += static_cast<char>('0' + random() % 10);
            SCOPED_TRACE(text);
            std::uint64_t expected = 0;
            std::from_chars(text.data(), text.data() + text.size(), expected);
            // The negative element keeps even a pair of small numbers from being packed as bytes,
            // so items() has a node for each of them.
            auto r = parse_node("[" + text + ",-" + text + "]");
            ASSERT_TRUE(r) << r.error();
            ASSERT_EQ(r->items()[0].kind, Node::Kind::UInt);
            EXPECT_EQ(r->items()[0].uint_value, expected);
            // A negative number fits an Int down to -2^63. Beyond that the reader gives a Float,
            // so larger magnitudes are left out here.
            if (expected <= std::uint64_t{1} << 63) {
                ASSERT_EQ(r->items()[1].kind, Node::Kind::Int);
                // The subtraction is done unsigned, where it wraps: for 2^63 it gives 2^63 again,
                // which converts to the smallest signed value without a signed overflow.
                EXPECT_EQ(r->items()[1].int_value, static_cast<std::int64_t>(0 - expected));
            }
        }
    }
}

// Wide objects inside wide arrays inside wide objects: children of one container wait on the
// reader's stack beside their ancestors' and must come back complete and in order.
TEST(JsonReader, WideNestedContainersKeepEveryChild) {
    std::string text = "{";
    for (int a = 0; a < 300; ++a) {
        text += (a ? ",\"k" : "\"k") + std::to_string(a) + "\":[";
        // Every seventh array has 600 objects and the others have 3, so the reader's stack grows
        // and shrinks again while the outer object is still open.
        for (int b = 0; b < (a % 7 == 0 ? 600 : 3); ++b) {
            text += (b ? ",{" : "{");
            // Objects 0, 97, 194 and so on have 300 members and the rest have one. Each value is
            // made from its place: a = 7, b = 97 and c = 2 give 7099.25, so a child that is lost
            // or moved to another parent shows up. A quarter is exact in binary, which allows the
            // plain comparison below.
            for (int c = 0; c < (b % 97 == 0 ? 300 : 1); ++c) {
                text += (c ? ",\"m" : "\"m") + std::to_string(c) + "\":" + std::to_string(a * 1000 + b + c) +
                        ".25";
            }
            text += "}";
        }
        text += "]";
    }
    text += "}";
    auto r = parse_node(text);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->members().size(), 300u);
    for (int a = 0; a < 300; ++a) {
        // Members are looked up by index, so this also checks that nodes keep the order of the
        // text, unlike a Value, which sorts its keys.
        const Member& member = r->members()[static_cast<std::size_t>(a)];
        ASSERT_EQ(member.first, "k" + std::to_string(a));
        const auto items = member.second.items();
        ASSERT_EQ(items.size(), a % 7 == 0 ? 600u : 3u);
        for (std::size_t b = 0; b < items.size(); ++b) {
            const auto members = items[b].members();
            ASSERT_EQ(members.size(), b % 97 == 0 ? 300u : 1u) << a << " " << b;
            for (std::size_t c = 0; c < members.size(); ++c) {
                ASSERT_EQ(members[c].first, "m" + std::to_string(c));
                ASSERT_EQ(members[c].second.float_value, a * 1000.0 + static_cast<double>(b + c) + 0.25);
            }
        }
    }
}

TEST(JsonReader, LargeDocumentsKeepEveryValue) {
    std::string text = "{\"rows\":[";
    constexpr int rows = 20000;
    for (int i = 0; i < rows; ++i) {
        // One line feed between rows puts row i on line i + 1, which the position check below
        // relies on.
        if (i) text += ",\n";
        // The run of x gives the ids different lengths, so texts and nodes do not fall into one
        // regular pattern in the store. Both numbers of the list fit in a byte, so it is read as
        // Bytes.
        text += "{\"id\":\"row-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x') +
                "\",\"v\":" + std::to_string(i) + ".5,\"list\":[" + std::to_string(i % 256) + ",1]}";
    }
    text += "],\"blob\":[";
    // All 100000 values lie between 0 and 250, so the whole array is packed into bytes.
    for (int i = 0; i < 100000; ++i) text += (i ? "," : "") + std::to_string(i % 251);
    text += "]}";

    // The copy outlives the result it was taken from, which is destroyed at the end of the inner
    // block. All reads below go through the copy and would touch freed memory if it did not keep
    // the store alive.
    Document kept;
    {
        auto r = parse_node(text);
        ASSERT_TRUE(r) << r.error();
        kept = *r;
    }
    const Node* list = kept.find("rows");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->array_size(), static_cast<std::size_t>(rows));
    // A step of 997 takes 21 rows spread over the document, with varying id lengths and list
    // values.
    for (int i = 0; i < rows; i += 997) {
        SCOPED_TRACE(i);
        const Node& row = list->items()[static_cast<std::size_t>(i)];
        ASSERT_EQ(row.kind, Node::Kind::Object);
        EXPECT_EQ(row.find("id")->string(),
                  "row-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x'));
        EXPECT_EQ(row.find("v")->float_value, i + 0.5);
        ASSERT_EQ(row.find("list")->kind, Node::Kind::Bytes);
        EXPECT_EQ(int{row.find("list")->bytes()[0]}, i % 256);
        // Each row object ends on line i + 1, where its text ends.
        const Position end = kept.position(row);
        EXPECT_EQ(end.line, static_cast<std::size_t>(i) + 1);
    }
    const Node* blob = kept.find("blob");
    ASSERT_EQ(blob->kind, Node::Kind::Bytes);
    ASSERT_EQ(blob->bytes().size(), 100000u);
    for (std::size_t i = 0; i < 100000; i += 4999) EXPECT_EQ(std::size_t{blob->bytes()[i]}, i % 251);
    // tail(n) leaves out the first n elements, so 2 of the 100000 remain.
    EXPECT_EQ(blob->tail(99998).bytes().size(), 2u);
    // Element 1 of the tail is element 99999 of the array, with the value 99999 % 251 = 101. A
    // packed byte is handed out as a UInt node.
    EXPECT_EQ(blob->tail(99998).element(1).uint_value, 99999u % 251);

    // Arrays and texts of every size around the arena's block sizes, one after another.
    std::string mixed = "[";
    // The sizes run 1, 2, 4, 7, 11, 17 and on up to 40000. The integer division and the + 1 make
    // sure that n grows even from 1.
    for (std::size_t n = 1; n <= 40000; n = n * 3 / 2 + 1) {
        if (n > 1) mixed += ",";
        mixed += "[\"" + std::string(n, 't') + "\"";
        for (std::size_t i = 0; i < n / 8; ++i) mixed += ",0.5";
        mixed += "]";
    }
    mixed += "]";
    auto many = parse_node(mixed);
    ASSERT_TRUE(many) << many.error();
    std::size_t n = 1;
    for (const Node& item : many->items()) {
        SCOPED_TRACE(n);
        ASSERT_EQ(item.array_size(), 1 + n / 8);
        EXPECT_EQ(item.items().front().string(), std::string(n, 't'));
        // Up to n = 7 there are no reals after the text, so the first item is also the last and is
        // a String.
        EXPECT_EQ(item.items().back().kind, n / 8 ? Node::Kind::Float : Node::Kind::String);
        // Repeats the step of the loop that built the text; the two must stay the same, or the
        // expected sizes no longer match.
        n = n * 3 / 2 + 1;
    }
}

TEST(JsonReader, PositionsCountLinesAndColumns) {
    const std::string text = "{\n  \"a\": [1,\n   2.5],\n\n\"b\" :\"x\"   }\n";
    auto r = parse_node(text);
    ASSERT_TRUE(r) << r.error();
    struct Case {
        const Node* node;
        std::size_t line;
        std::size_t column;
    };
    const Node* a = r->find("a");
    ASSERT_NE(a, nullptr);
    // 2.5 keeps this array from being packed as bytes, so both elements are nodes with positions
    // of their own.
    ASSERT_EQ(a->kind, Node::Kind::Array);
    const Case cases[] = {
        {&a->items()[0], 2, 9}, {&a->items()[1], 3, 6}, {a, 3, 7}, {r->find("b"), 5, 8}, {&r->root(), 5, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const Position at = r->position(*c.node);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
    // A byte array tried and abandoned across lines leaves the line count as it was.
    auto mixed = parse_node("[1,\n2,\n\"x\"]");
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_EQ(mixed->position(mixed->items()[2]).line, 3u);
    EXPECT_EQ(mixed->position(mixed->items()[2]).column, 3u);
    auto bad = parse_node("[1,\n2,\n\"x\" 3]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "expected `,` or `]` at line 3 column 5");
}

TEST(JsonValue, ParsedObjectsKeepTheLaterKeyInByteOrder) {
    // Of the two members named b the later one, 3, wins. Byte order puts Z (0x5a) before a (0x61)
    // and é last, as its first byte is 0xc3.
    auto v = parse(R"({"b":1,"a":2,"b":3,"\u00e9":0,"Z":4})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(write(*v), "{\"Z\":4,\"a\":2,\"b\":3,\"\xc3\xa9\":0}");
}

TEST(JsonReader, AValueBudgetCountsEveryValueAndRefusesTheFirstPastIt) {
    struct Case {
        const char* text;
        std::size_t budget;
        const char* error;  // empty when the text reads
    };
    // Containers count as well as what they hold, and keys do not: [1.5,2] is 3 values. The
    // refusal names the place just before the value that goes past the budget: column 5 is the
    // comma in front of the 2, and column 0 means nothing of the line was read yet. An error in
    // the text is still reported as such while the budget lasts.
    const Case cases[] = {
        {"7", 1, ""},
        {"[]", 1, ""},
        {"[1.5,2]", 3, ""},
        {"[1.5,2]", 2, "more than 2 values at line 1 column 5"},
        {"{\"a\":{\"b\":[]}}", 3, ""},
        {"{\"a\":{\"b\":[]}}", 2, "more than 2 values at line 1 column 10"},
        // An array of byte values is held as its bytes, one each: it counts as one value.
        {"[0,255,3]", 1, ""},
        {"[[0,255,3],[]]", 2, "more than 2 values at line 1 column 11"},
        {"\n[[],\n[]]", 2, "more than 2 values at line 3 column 0"},
        {"[1,", 2, "EOF while parsing a value at line 1 column 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_node(c.text, c.budget);
        EXPECT_EQ(r ? std::string() : r.error(), c.error);
        if (r) {
            // A budget that suffices must not change the result, so the document is compared with
            // one read without a budget.
            EXPECT_EQ(write(to_value(*r)), write(*parse(c.text)));
        }
    }
}

// A check reads by the reader's own code: for every text it accepts what the reader accepts,
// gives the root's kind, and refuses with the reader's own words at the reader's own place.
TEST(JsonCheck, AcceptsAndRefusesAsTheReaderDoes) {
    // The texts include errors after a byte array has been started, errors in keys and nesting on
    // both sides of the limit. The one with a zero byte needs its length given, because a plain
    // literal would end there.
    const std::string texts[] = {
        // refused
        "",
        "   ",
        "[1,2",
        "{\"a\":1",
        "\"abc",
        "1 2",
        "{\"a\":1,}",
        "[1,]",
        "{1:2}",
        "{\"a\" 1}",
        "[1 2]",
        "{\"a\":1 \"b\":2}",
        "nul",
        "nulx",
        "x",
        "\n\n  ?",
        "01",
        "1.",
        "1.e3",
        "-",
        "1e999",
        "\"a\\qb\"",
        "\"a\x01\"",
        "\"\\udc00\"",
        "\"\\ud800x\"",
        "\"\\ud800\\u0041\"",
        "\"\\u12\"",
        "\"\xff\"",
        "\"\xc3\"",
        "\"\n\"",
        "[0,1,\n256 7]",
        "[0,1,\n01]",
        "[0, 1,\n2",
        "[1,2]x",
        "{\"a\":[1,{\"b\":\n[}]}",
        "{\"\\q\":1}",
        "[\"\xe2\x82\"]",
        "{\"a\":1}\n\n ]",
        std::string(200, '['),
        "[" + std::string(127, '{'),
        std::string("\"a\0b\"", 5),
        // accepted
        "7",
        "-0",
        "1e-400",
        "\"\\ud83d\\ude00 \\u00e9 \xc3\xa9\"",
        "[0, 1,255 ,\n 7]",
        "[1,256]",
        "[]",
        "{}",
        " {\"a\":[1,2.5,{\"x\":null}],\n\"b\":\"t\\n\",\"a\":true} ",
        std::string(128, '[') + std::string(128, ']'),
        "null",
        "false",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto read = parse_node(text);
        const auto checked = check(text);
        ASSERT_EQ(static_cast<bool>(checked), static_cast<bool>(read))
            << (read ? checked.error() : read.error());
        if (read) {
            // The reader tells packed arrays (Bytes) from general ones, while check calls both
            // Array. is_array() holds for both kinds, so [0, 1,255 ,\n 7] is compared as an Array
            // too.
            EXPECT_EQ(*checked, read->is_array() ? Node::Kind::Array : read->kind);
        } else {
            EXPECT_EQ(checked.error(), read.error());
        }
    }
}

// What a check holds does not grow with what the text holds: 20 MiB of empty arrays (seven
// million values, which the reader would hold at 80 bytes each), of line feeds, of one long
// escaped string and of byte values.
TEST(JsonCheck, HoldsNothingPerValueOrPerByte) {
    constexpr std::size_t size = 20u << 20;
    // Fills about 20 MiB with repeats of one piece. A piece that ends in a comma needs a value
    // after it, which is why those rows close with "0]" and not with a bare bracket.
    const auto filled = [&](std::string_view open, std::string_view each, std::string_view close) {
        std::string text(open);
        text.reserve(size + 16);
        // As many of `each` as leave room for `close`.
        quorvex::testing::append_repeated(text, each, (size - open.size() - close.size()) / each.size());
        text += close;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        Node::Kind kind;
    };
    // All the texts are built here, before any measuring starts, so their own memory is not
    // counted. In the last row the same empty key comes back each time, and check must not keep
    // the keys to compare them.
    const Case cases[] = {
        {"empty arrays", filled("[", "[],", "0]"), Node::Kind::Array},
        {"line feeds", filled("{", "\n", "}"), Node::Kind::Object},
        {"an escaped string", filled("\"", "\\n", "\""), Node::Kind::String},
        {"byte values", filled("[", "7,", "0]"), Node::Kind::Array},
        {"members", filled("{\"\":0", ",\"\":0", "}"), Node::Kind::Object},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Measuring starts right before the check and is read right after it, so what the
        // assertions allocate stays out of the figure.
        const quorvex::testing::PeakGrowth growth;
        const auto checked = check(c.text);
        const std::uint64_t grown = growth.bytes();
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(*checked, c.kind);
        // The bound of 1 MiB is a twentieth of the text. A copy of the text, or even one byte kept
        // for each of the seven million arrays, would go past it.
        EXPECT_LT(grown, 1u << 20);
    }
}

}  // namespace
}  // namespace quorvex::json
