// Base64 both ways: the encoder's standard form, the strict reader of embedded file data and the
// reader of minisign keys and signatures, held to libsodium's own reader.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "base/base64.h"

namespace quorvex::base64_tests {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesEveryTailLengthWithoutLineBreaks) {
    EXPECT_EQ(base64_encode({}), "");
    EXPECT_EQ(base64_encode(bytes_of("f")), "Zg==");
    EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(bytes_of("foo")), "Zm9v");
    EXPECT_EQ(base64_encode(bytes_of("foob")), "Zm9vYg==");
    std::vector<std::uint8_t> all(1000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = base64_encode(all);
    EXPECT_EQ(text.size(), (all.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto back = base64_decode_strict(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, all);
}

TEST(Base64, StrictDecoderReadsLongTextsAndNamesTheFirstBadByte) {
    // Long enough for the reader's many-characters-at-a-time runs, with every tail length, a line
    // break now and then, and one bad byte or "=" put at each place of a stretch.
    std::uint32_t state = 99;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (std::size_t size = 0; size < 200; ++size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(next());
        const std::string text = base64_encode(bytes);
        ASSERT_EQ(base64_decode_strict(text).value(), bytes) << size;
        std::string wrapped;
        for (std::size_t i = 0; i < text.size(); ++i)
            wrapped += (i % 61 == 60 ? "\n" : "") + text.substr(i, 1);
        ASSERT_EQ(base64_decode_strict(wrapped).value(), bytes) << size;
    }
    const std::string text = base64_encode(std::vector<std::uint8_t>(96, 0xA7));
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const char bad : {'-', '\x80', '\0', ':'}) {
            std::string spoiled = text;
            spoiled[at] = bad;
            const auto got = base64_decode_strict(spoiled);
            ASSERT_FALSE(got) << at;
            EXPECT_EQ(got.error().message(),
                      fmt::format("Invalid input: invalid base64 character 0x{:02x} in embedded artwork",
                                  static_cast<unsigned char>(bad)))
                << at;
        }
        std::string padded = text;
        padded[at] = '=';
        EXPECT_FALSE(base64_decode_strict(padded) && at + 1 < text.size()) << at;
    }
}

TEST(Base64, StrictDecoderAcceptsWhitespaceAndShortGroups) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"", ""},       {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {" Zm\t9v\nYm\fFy\r", "foobar"},
        {"Zh==", "f"},  // the leftover bits of a padded group are ignored
        {"Zm9=", "fo"},
    };
    for (const auto& c : cases) {
        auto got = base64_decode_strict(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().message();
        EXPECT_EQ(std::string(got->begin(), got->end()), c.bytes) << c.text;
    }
    // Lines of 76 characters read as the unbroken text.
    std::vector<std::uint8_t> data(300, 0xA5);
    const std::string flat = base64_encode(data);
    std::string wrapped;
    for (std::size_t i = 0; i < flat.size(); i += 76) wrapped += flat.substr(i, 76) + "\r\n";
    auto got = base64_decode_strict(wrapped);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, data);
}

TEST(Base64, StrictDecoderRefusals) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Zg===", "Invalid input: invalid base64 in embedded artwork: too much padding"},
        {"Zm8==", "Invalid input: invalid base64 in embedded artwork: length is not a multiple of 4"},
        {"Zg==Zm9v", "Invalid input: invalid base64 in embedded artwork: data after padding"},
        {"Zm8=Zg==", "Invalid input: invalid base64 in embedded artwork: data after padding"},
        {"Zm9-", "Invalid input: invalid base64 character 0x2d in embedded artwork"},
        {"Zm9_", "Invalid input: invalid base64 character 0x5f in embedded artwork"},
        {"Zm9\xc3\xa9", "Invalid input: invalid base64 character 0xc3 in embedded artwork"},
        {std::string("Zm\0v", 4), "Invalid input: invalid base64 character 0x00 in embedded artwork"},
        {"Zm9", "Invalid input: invalid base64 in embedded artwork: length is not a multiple of 4"},
    };
    for (const auto& c : cases) {
        auto got = base64_decode_strict(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().message(), c.message) << c.text;
    }
}

TEST(Base64, StandardDecoderTakesOnlyTheExactForm) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy+/+/", std::string("foobar\xfb\xff\xbf")},
        {"Zm9vYg", std::nullopt},  // no fill
        {"Zm9 v", std::nullopt},   // white space
        {"Zm9v\n", std::nullopt},
        {" Zm9v", std::nullopt},
        {"Zm9v-_-_", std::nullopt},  // the URL-safe alphabet
        {"Zg=a", std::nullopt},      // data after "="
        {"Z===", std::nullopt},      // three "="
        {"Zg==Zm9v", std::nullopt},  // "=" inside
        {"====", std::nullopt},
        {std::string("Zm\0v", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = base64_decode_standard(c.text);
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (got) {
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
        }
    }
}

// libsodium's reader as minisign's files are read (the original variant, " \t\r\n" ignored).
std::optional<std::string> sodium_reading(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

TEST(Base64, MinisignReaderReadsAsLibsodiumDoes) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", ""},
        {"  \r\n", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9vYmFy", "foobar"},
        {" Zm\t9v\r\nYm Fy\n", "foobar"},
        {"Zg=\n=", "f"},                    // white space between the "="
        {std::string("Zm\09v", 5), "foo"},  // NUL is skipped, as libsodium skips it
        {"Zh==", std::nullopt},             // leftover bits not zero
        {"Zm9=", std::nullopt},
        {"Zm9v\f", std::nullopt},  // a form feed is no white space here
        {"Zg=", std::nullopt},     // short fill
        {"Zg", std::nullopt},
        {"Zg===", std::nullopt},
        {"Zm9v=", std::nullopt},
        {"Zg==Zm9v", std::nullopt},
        {"Zm9-", std::nullopt},
        {"Z", std::nullopt},
        {"====", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_decode_minisign(c.text), c.bytes);
        EXPECT_EQ(sodium_reading(c.text), c.bytes);
    }
    for (const char* text : {"QUJ\x80", "QUJ\xc3", "QUJ\xff", "Zm9v\xc3\xa9Zg=="}) {
        EXPECT_EQ(base64_decode_minisign(text), std::nullopt) << ::testing::PrintToString(std::string(text));
    }
    // A real minisign public key line and an Ed25519 signature's worth of bytes.
    const auto key = base64_decode_minisign("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 42u);
    EXPECT_EQ(key->substr(0, 2), "Ed");
}

// Texts built from the alphabet's edges, "=", the skipped characters and ASCII outside: every one
// is read to the same bytes, or refused, by both readers. (Bytes from 0x80 up are refused; the
// libsodium here reads them as signed chars and takes each for some digit.)
TEST(Base64, MinisignReaderAgreesWithLibsodiumOnMixedTexts) {
    const std::string pieces[] = {"A", "Q", "R",  "g",   "h",  "/",  "+",
                                  "=", " ", "\t", "\r",  "\n", "\f", std::string(1, '\0'),
                                  "-", "_", "~",  "Zm9v"};
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const auto length = next() % 12;
        for (std::uint32_t i = 0; i < length; ++i) text += pieces[next() % std::size(pieces)];
        ASSERT_EQ(base64_decode_minisign(text), sodium_reading(text)) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace quorvex::base64_tests
