/*
 * Holds the module's in-memory state and prepares credentials as curl configuration text. Every
 * store method that touches the data takes that store's mutex, and lookups return copies, so
 * callers never hold a reference into a store. A lock covers one call only: two calls in a row can
 * see different contents. The scan stores are swapped whole, while credentials and remembered
 * printers change entry by entry.
 */
#include "netprinter/stores.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorvex::netprinter {

// Host "printer1" on port 80 gives the family label followed by "|printer1:80". The host is used
// as written, so a different letter case makes a different key.
std::string credential_key(NetworkPrinterKind family, std::string_view host, std::uint16_t port) {
    return fmt::format("{}|{}:{}", family_label(family), host, port);
}

// Makes a quoted value for a curl configuration, where a line break would end the option and start
// another. Control characters are therefore refused rather than escaped, before any output is
// built.
Result<std::string> quote_config_value(std::string_view text) {
    // Code points, not bytes: U+0080..U+009F are C1 controls; UTF-8 writes them as C2 80..C2 9F.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The bytes C2 85 are U+0085 and are refused; C2 A9 is U+00A9, a printable character, and
        // passes. The second byte is read only if it exists.
        const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (b < 0x20 || b == 0x7F || c1) {
            return fail(AppError::message(
                "The entered key or password contains a control character; it was not used."));
        }
    }
    std::string out = "\"";
    // The text a"b\c comes out as "a\"b\\c", with the outer quotes included.
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

Result<std::string> credential_config_text(const std::optional<Credential>& credential) {
    // No credential is a success with empty text, not an error.
    if (!credential) return std::string();
    if (const auto* key = std::get_if<credential::ApiKey>(&*credential)) {
        // The header name is quoted together with the key: key "abc" gives the line header =
        // "X-Api-Key: abc".
        auto quoted = quote_config_value("X-Api-Key: " + key->key);
        if (!quoted) return fail(quoted.error());
        return "header = " + *quoted + "\n";
    }
    // std::get throws if the credential is any other kind, so a new kind needs its own branch
    // above.
    const auto& digest = std::get<credential::Digest>(*credential);
    auto quoted = quote_config_value(digest.user + ":" + digest.password);
    if (!quoted) return fail(quoted.error());
    // Two options on two lines: the first selects digest authentication, the second gives user and
    // password.
    return "digest\nuser = " + *quoted + "\n";
}

std::optional<Credential> CredentialStore::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool CredentialStore::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
}

void CredentialStore::put(const std::string& key, Credential credential) {
    std::lock_guard lock(mutex_);
    // Overwrites an existing entry, so each key has at most one credential.
    entries_.insert_or_assign(key, std::move(credential));
}

void CredentialStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

std::optional<RememberedNetworkPrinter> RememberedPrinters::find(NetworkPrinterKind family,
                                                                 std::string_view host,
                                                                 std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        const auto& d = entry.device;
        // An entry without a host or port never matches here.
        if (d.family == family && d.host && *d.host == host && d.port && *d.port == port) return entry;
    }
    return std::nullopt;
}

void RememberedPrinters::remember(NetworkPrinterDevice device, std::optional<std::string> pinned_address) {
    std::lock_guard lock(mutex_);
    // Removes the entry for the same printer first, so remembering again replaces it and moves it
    // to the end. The comparison must be done before `device` is moved from.
    std::erase_if(entries_, [&](const RememberedNetworkPrinter& e) {
        return e.device.family == device.family && e.device.host == device.host &&
               e.device.port == device.port;
    });
    entries_.push_back({std::move(device), std::move(pinned_address)});
    while (entries_.size() > capacity) entries_.erase(entries_.begin());
}

void RememberedPrinters::forget(NetworkPrinterKind family, std::string_view host, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const RememberedNetworkPrinter& e) {
        const auto& d = e.device;
        return d.family == family && d.host && *d.host == host && d.port && *d.port == port;
    });
}

std::vector<RememberedNetworkPrinter> RememberedPrinters::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool ScanAddresses::contains(std::string_view host, std::uint16_t port, NetworkPrinterKind family) const {
    std::lock_guard lock(mutex_);
    // True even when the entry has no pinned address; pinned_address returns nothing for such an
    // entry.
    return addresses_.contains(std::make_tuple(std::string(host), port, family));
}

std::optional<std::string> ScanAddresses::pinned_address(std::string_view host, std::uint16_t port,
                                                         NetworkPrinterKind family) const {
    std::lock_guard lock(mutex_);
    const auto at = addresses_.find(std::make_tuple(std::string(host), port, family));
    if (at == addresses_.end() || at->second.empty()) return std::nullopt;
    return at->second;
}

// Records the keys without addresses. No lock is taken here because replace_pinned takes it.
void ScanAddresses::replace(const std::set<Key>& addresses) {
    std::map<Key, std::string> pinned;
    for (const auto& key : addresses) pinned.emplace(key, std::string());
    replace_pinned(std::move(pinned));
}

void ScanAddresses::replace_pinned(std::map<Key, std::string> pinned) {
    std::lock_guard lock(mutex_);
    // The map is swapped under one lock, so a reader sees either the old scan or the new one,
    // never a mixture.
    addresses_ = std::move(pinned);
}

std::vector<NetworkPrinterDevice> ScanDevices::copy() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

void ScanDevices::replace(std::vector<NetworkPrinterDevice> devices) {
    // The list was passed by value, so it is ready before the lock is taken and is only moved in
    // under it.
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

}  // namespace quorvex::netprinter
