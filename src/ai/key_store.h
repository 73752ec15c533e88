#pragma once
// Where the OpenAI key is kept on this desktop: one item of the Secret Service (the desktop's
// keyring, through libsecret) when a session bus and a Secret Service answer, otherwise one file
// of mode 0600 in the data directory. Every operation asks afresh; nothing is cached, so a
// keyring that appears later is used from then on.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvex::ai {

// The keyring item's attributes, by which it is found, replaced and deleted whatever schema name
// it carries (an item another program wrote under them is the same item).
inline constexpr std::string_view keyring_service_suffix = ".openai-key";
inline constexpr std::string_view keyring_account = "openai";
// The service attribute: the bundle identifier followed by ".openai-key".
std::string keyring_service_name();

// Where a save put the secret, or a removal removed it from.
enum class KeyPlace {
    Keyring,         // the desktop's keyring (the Secret Service)
    DataFolderFile,  // the private file in the data folder
};

// One secret under a fixed name. Errors are the store's own description (the Secret Service's
// message, or the file's system error). Safe to call from several threads at once.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The secret's bytes as stored, or none when there is no item.
    virtual tl::expected<std::optional<std::string>, std::string> load() = 0;
    // Replaces the secret in place, or creates the item when there is none, and says where. A
    // failure leaves the earlier secret as it was.
    virtual tl::expected<KeyPlace, std::string> save(std::string_view secret) = 0;
    // Removes the item (none there is no failure), and says from where.
    virtual tl::expected<KeyPlace, std::string> erase() = 0;
};

// The file alone: `file` holds the secret, created 0600 through the atomic writer.
std::unique_ptr<KeyStore> make_file_key_store(std::filesystem::path file);

// The Secret Service on the session bus, or `fallback_file` when no session bus answers or
// nothing owns, or can start, "org.freedesktop.secrets". Any other failure of the Secret Service
// (a locked keyring that cannot be unlocked, a refused call) is the operation's failure, never a
// fall back to the file. Saving in the Secret Service removes a leftover file; erasing clears both.
std::unique_ptr<KeyStore> make_desktop_key_store(std::filesystem::path fallback_file);

}  // namespace quorvex::ai
