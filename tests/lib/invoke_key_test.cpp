#include "lib/invoke_key.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::lib {
namespace {

TEST(InvokeKey, OnlyTheWholeKeyMatches) {
    const std::string key = mint_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    std::string last_changed = key;
    last_changed.back() = last_changed.back() == 'a' ? 'b' : 'a';
    struct Case {
        std::string given, key;
        bool matches;
    } const cases[] = {
        {key, key, true},
        {"", "", false},  // a shell without a key accepts nothing
        {"", key, false},
        {key.substr(0, 19), key, false},
        {key + "x", key, false},
        {last_changed, key, false},
        {key, mint_invoke_key(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(invoke_key_matches(c.given, c.key), c.matches) << c.given << " / " << c.key;
}

// The key is compared in words and a tail of single bytes: one byte off anywhere, in keys that
// end on a word and keys that do not, is refused.
TEST(InvokeKey, AnyOneByteOffIsRefused) {
    for (const std::string& key : {std::string("0123456789abcdef"), mint_invoke_key(), std::string("x"),
                                   std::string("0123456789abcdefghijkl")}) {
        EXPECT_TRUE(invoke_key_matches(key, key)) << key;
        for (std::size_t at = 0; at < key.size(); ++at) {
            for (const unsigned char flip : {0x01, 0x20, 0x80}) {
                std::string given = key;
                given[at] = static_cast<char>(static_cast<unsigned char>(given[at]) ^ flip);
                EXPECT_FALSE(invoke_key_matches(given, key))
                    << key << " byte " << at << " flipped by " << +flip;
            }
        }
    }
}

}  // namespace
}  // namespace quorvex::lib
