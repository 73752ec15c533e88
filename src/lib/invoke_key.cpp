/*
 * Mints the invoke key, compares a given text with it and writes the page script that carries it.
 */
#include "lib/invoke_key.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/json.h"
#include "base/panic.h"
#include "base/z85.h"

namespace quorvex::lib {

std::string mint_invoke_key() {
    auto key = new_invoke_key();
    if (!key) panic(fmt::format("failed to read the entropy source: {}", key.error().message()));
    return std::move(*key);
}

bool invoke_key_matches(std::string_view given, std::string_view key) {
    // Equal lengths let both loops read `given` at the key's indexes. Without the empty test, two
    // empty texts would leave `diff` at 0 and match.
    if (key.empty() || given.size() != key.size()) return false;
    // Every byte is looked at whichever differs; eight at a time, as every call to the loopback
    // shell checks its key.
    std::uint64_t diff = 0;
    std::size_t i = 0;
    for (; i + sizeof diff <= key.size(); i += sizeof diff) {
        std::uint64_t a, b;
        // `memcpy` because the texts need not be aligned for 64-bit reads. A 20-character key
        // takes two rounds here and leaves four bytes to the loop below.
        std::memcpy(&a, given.data() + i, sizeof a);
        std::memcpy(&b, key.data() + i, sizeof b);
        diff |= a ^ b;
    }
    for (; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
    return diff == 0;
}

std::string invoke_key_script(std::string_view key) {
    std::string script = "Object.defineProperty(window, \"__QUORVEX_INVOKE_KEY__\", {value: ";
    // The script has no quotes around the value, so `append_string` must supply them along with
    // any escaping.
    json::append_string(script, key);
    script += ", writable: false, configurable: false});";
    return script;
}

}  // namespace quorvex::lib
