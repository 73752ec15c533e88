#pragma once
// The address check's pure half: what a typed address and port become before anything touches
// the network, and the local-network test used for typed and resolved addresses alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "netprinter/records.h"

struct sockaddr;

namespace quorvex::netprinter {

struct CheckedAddress {
    NetworkPrinterKind family = NetworkPrinterKind::Moonraker;
    // RFC 5952 text for IPv6, dotted decimal for IPv4, else the lower-case name without trailing dots.
    std::string host;
    bool is_ip = false;  // a typed IP address is used as is, without resolution
    std::uint16_t port = 0;
    std::optional<Credential> credential;  // the typed API key, if any
};

// Refuses in a fixed order with the sentence that says why; nothing is stored or sent.
Result<CheckedAddress> check_address_arguments(NetworkPrinterKind family, std::string_view address,
                                               std::uint32_t port, const std::optional<std::string>& api_key);

// Private or link-local IPv4 (10/8, 172.16/12, 192.168/16, 169.254/16), unique local or
// link-local IPv6 (fc00::/7, fe80::/10).
bool is_local_network_address(const sockaddr& address);

}  // namespace quorvex::netprinter
