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
    for (const auto& c : cases) EXPECT_EQ(invoke_key_matches(c.given, c.key), c.matches) << c.given << " / " << c.key;
}

}  // namespace
}  // namespace quorvex::lib
