#pragma once
// What the suites compare a key store's content by.
#include <string>

#include "ai/openai_key.h"

namespace quorvex::ai::test {

// The key the store holds now, as the cloud request would read it: "" when none, "<error: …>"
// when the read failed.
inline std::string key_in(KeyStore& store) {
    auto key = read_openai_key(store);
    if (!key) return "<error: " + key.error() + ">";
    return key->value_or("");
}

}  // namespace quorvex::ai::test
