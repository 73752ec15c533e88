#pragma once
// The network printers' in-memory stores: the credentials the user typed, the printers whose
// address the user's address check accepted (with the address it resolved, so later reads go to
// that very address), and the addresses the last scan advertised. None is ever written to disk,
// the database or the log. Each is locked only for one look-up or change and never while a child
// process runs; no code holds two of these locks at once. Safe from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/app_error.h"
#include "netprinter/records.h"

namespace quorvex::netprinter {

// "{label}|{host}:{port}"; the host byte for byte as given (Printer.local and printer.local differ).
std::string credential_key(NetworkPrinterKind family, std::string_view host, std::uint16_t port);

// The text quoted for curl's configuration syntax; refuses any control character
// (below 0x20, or 0x7F to 0x9F) with "The entered key or password contains a control character;
// it was not used.".
Result<std::string> quote_config_value(std::string_view text);

// What curl reads as its configuration on standard input: empty without a credential, a header
// line for an API key, digest and user lines for a user and password; or quote_config_value's refusal.
Result<std::string> credential_config_text(const std::optional<Credential>& credential);

class CredentialStore {
public:
    std::optional<Credential> find(const std::string& key) const;
    bool contains(const std::string& key) const;
    void put(const std::string& key, Credential credential);
    void remove(const std::string& key);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Credential> entries_;
};

struct RememberedNetworkPrinter {
    NetworkPrinterDevice device;
    // The address the host resolved to when the address check accepted it, in its standard text
    // form ("10.0.0.5", "fe80::1"); absent for an address typed as an IP address.
    std::optional<std::string> pinned_address;
};

// Oldest first, at most `capacity` entries.
class RememberedPrinters {
public:
    static constexpr std::size_t capacity = 20;

    // A copy of the first entry whose device has this family, host (byte for byte) and port.
    std::optional<RememberedNetworkPrinter> find(NetworkPrinterKind family, std::string_view host,
                                                 std::uint16_t port) const;
    // Replaces any entry of the same family, host and port and appends this one; drops the oldest
    // past the capacity.
    void remember(NetworkPrinterDevice device, std::optional<std::string> pinned_address);
    // Removes every entry with this family, a present host equal to `host` and a present port equal to
    // `port`.
    void forget(NetworkPrinterKind family, std::string_view host, std::uint16_t port);
    std::vector<RememberedNetworkPrinter> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<RememberedNetworkPrinter> entries_;
};

// The (host, port, family) triples the last network scan advertised at an accepted address, each
// with the address its host resolved to; empty until a scan replaces it.
class ScanAddresses {
public:
    using Key = std::tuple<std::string, std::uint16_t, NetworkPrinterKind>;

    bool contains(std::string_view host, std::uint16_t port, NetworkPrinterKind family) const;
    // The address the scan resolved the host to, if the triple is in the set.
    std::optional<std::string> pinned_address(std::string_view host, std::uint16_t port,
                                              NetworkPrinterKind family) const;
    void replace(const std::set<Key>& addresses);
    void replace_pinned(std::map<Key, std::string> pinned);

private:
    mutable std::mutex mutex_;
    std::map<Key, std::string> addresses_;  // an empty text: no address known
};

// Every device of the last network scan, statuses included; empty until a scan replaces it.
class ScanDevices {
public:
    std::vector<NetworkPrinterDevice> copy() const;
    void replace(std::vector<NetworkPrinterDevice> devices);

private:
    mutable std::mutex mutex_;
    std::vector<NetworkPrinterDevice> devices_;
};

}  // namespace quorvex::netprinter
