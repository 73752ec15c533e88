#pragma once
// The user's OpenAI API key: its accepted shape, and reading, storing and removing it in the
// key store. The key itself never leaves these functions except to the caller that asked for it
// (the cloud request); replies carry only whether one is connected and its last four characters.
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "ai/key_store.h"
#include "base/record.h"

namespace quorvex::ai {

// The reply of the key commands and the "openai" part of the AI status.
struct OpenAiKeyState {
    bool connected = false;                // a key of the accepted shape is stored
    std::optional<std::string> ends_with;  // its last four characters; null when none is stored
    // Where a connect put the key, or a disconnect removed it from: "keyring" (the desktop's
    // keyring) or "file" (the private file in the data folder); none in the status.
    std::optional<std::string> stored_in;

    bool operator==(const OpenAiKeyState&) const = default;
};

// The prefix the provider documents for its secret API keys.
inline constexpr std::string_view openai_key_prefix = "sk-";

// The key trimmed of white space, when it has the accepted shape (the prefix, 20 to 400 bytes,
// only ASCII letters, digits, "-" and "_"); otherwise the shape message.
tl::expected<std::string, std::string> check_openai_key_shape(std::string_view text);

// The stored key, read from the store now; none when there is no item or its content is not a
// key of the accepted shape (it is left in place). Fails with "The keyring could not be read (…)."
tl::expected<std::optional<std::string>, std::string> read_openai_key(KeyStore& store);

// Tests the shape, replaces the stored key in place and reads it back. A failed store leaves the
// earlier key as it was.
tl::expected<OpenAiKeyState, std::string> store_openai_key(KeyStore& store, std::string_view key);

// Removes the stored key (succeeding when there is none) and reads again to be sure.
tl::expected<OpenAiKeyState, std::string> remove_openai_key(KeyStore& store);

// The name of a key place in the key commands' replies: "keyring" or "file".
std::string_view key_place_name(KeyPlace place);

// The state for a key read now: connected with its last four characters, or not connected.
OpenAiKeyState key_state(const std::optional<std::string>& key);

}  // namespace quorvex::ai

namespace quorvex::json {

template <>
struct RecordTraits<ai::OpenAiKeyState> {
    using S = ai::OpenAiKeyState;
    static constexpr std::string_view name = "OpenAiKeyState";
    static constexpr auto fields =
        std::make_tuple(field("connected", &S::connected), field("endsWith", &S::ends_with),
                        field("storedIn", &S::stored_in, default_if_missing | omit_if_none));
};

}  // namespace quorvex::json
