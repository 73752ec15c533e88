#include "ai/openai_key.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::ai {
namespace {

constexpr std::size_t shortest_key = 20;
constexpr std::size_t longest_key = 400;

bool key_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The last four characters of a key of the accepted shape (ASCII, so four bytes).
std::string last_four(const std::string& key) {
    return key.substr(key.size() - 4);
}

}  // namespace

tl::expected<std::string, std::string> check_openai_key_shape(std::string_view text) {
    const std::string_view key = trim_unicode_whitespace(text);
    bool fits = key.starts_with(openai_key_prefix) && key.size() >= shortest_key && key.size() <= longest_key;
    for (std::size_t i = 0; fits && i < key.size(); ++i) fits = key_character(key[i]);
    if (fits) return std::string(key);
    return tl::unexpected(fmt::format("That does not look like an OpenAI API key (they start with \"{}\").",
                                      openai_key_prefix));
}

std::string_view key_place_name(KeyPlace place) {
    return place == KeyPlace::Keyring ? "keyring" : "file";
}

OpenAiKeyState key_state(const std::optional<std::string>& key) {
    if (!key) return {};
    return {.connected = true, .ends_with = last_four(*key)};
}

tl::expected<std::optional<std::string>, std::string> read_openai_key(KeyStore& store) {
    auto secret = store.load();
    if (!secret) return tl::unexpected(fmt::format("The keyring could not be read ({}).", secret.error()));
    if (!*secret) return std::nullopt;
    // Another program may have written anything under the item: text that is not UTF-8 or not a
    // key reads as no key, and the next connect replaces it.
    auto key = check_openai_key_shape(lossy_utf8(**secret));
    if (!key) return std::nullopt;
    return std::move(*key);
}

tl::expected<OpenAiKeyState, std::string> store_openai_key(KeyStore& store, std::string_view text) {
    auto key = check_openai_key_shape(text);
    if (!key) return tl::unexpected(std::move(key.error()));
    // The secret is replaced in place, never deleted first: a refused write keeps the earlier key.
    auto saved = store.save(*key);
    if (!saved) {
        return tl::unexpected(
            fmt::format("The keyring did not keep the key ({}). Nothing was saved.", saved.error()));
    }
    auto back = read_openai_key(store);
    if (!back) return tl::unexpected(std::move(back.error()));
    if (!*back || **back != *key)
        return tl::unexpected(std::string("The keyring did not keep the key. Nothing was saved."));
    OpenAiKeyState state = key_state(*back);
    state.stored_in = std::string(key_place_name(*saved));
    return state;
}

tl::expected<OpenAiKeyState, std::string> remove_openai_key(KeyStore& store) {
    auto erased = store.erase();
    if (!erased) {
        return tl::unexpected(
            fmt::format("The key could not be removed ({}). Remove it with your desktop's keyring manager.",
                        erased.error()));
    }
    auto back = read_openai_key(store);
    if (!back) return tl::unexpected(std::move(back.error()));
    if (*back) {
        return tl::unexpected(
            std::string("The key is still in the keyring. Remove it with your desktop's keyring manager."));
    }
    OpenAiKeyState state;
    state.stored_in = std::string(key_place_name(*erased));
    return state;
}

}  // namespace quorvex::ai
