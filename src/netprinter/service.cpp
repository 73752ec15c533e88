/*
 * Ties the credential, remembered-printer and scan stores to the status probe and decides which
 * printers may be contacted. A printer enters either through a typed address, which is checked,
 * pinned and remembered, or through a scan, which publishes the addresses it accepted. Later
 * status reads and credential changes must pass a gate that looks in those two places. The stores
 * are shared by all calls, and family, host and port together identify a printer in them.
 */
#include "netprinter/service.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include <fmt/format.h>

#include "discovery/cups.h"

namespace quorvex::netprinter {
namespace {

// Deleter for the result list: one freeaddrinfo call on the head frees the whole chain, so only
// the head may be owned.
struct FreeAddrinfo {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// The buffer starts zeroed, so an address that is neither IPv4 nor IPv6 gives an empty string. The
// text has no port and no IPv6 zone.
std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// The host name's addresses through the system resolver, or the sentence that refuses it.
Result<std::string> resolve_local(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    // Asks for IPv4 and IPv6 together, so that addresses of both kinds go through the check below.
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    std::unique_ptr<addrinfo, FreeAddrinfo> owned(found);
    if (rc != 0 || !found)
        return fail(AppError::message(fmt::format("Could not find {} on the network.", host)));
    // One address outside the local network refuses the whole name, even if the others are local.
    // With two local addresses and one public one, the result is a failure, not the first local
    // address.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (!a->ai_addr || !is_local_network_address(*a->ai_addr)) {
            return fail(
                AppError::message(fmt::format("{} points to {}, which is not on your local network; Quorvex "
                                              "only reads printers on your own network.",
                                              host, a->ai_addr ? address_text(a->ai_addr) : std::string())));
        }
    }
    // The caller pins this one address. The loop above has already shown that it is present and
    // local.
    return address_text(found->ai_addr);
}

}  // namespace

Status NetworkPrinterService::require_scanned_network_printer(NetworkPrinterKind family,
                                                              const std::string& host,
                                                              std::uint16_t port) const {
    // The scan publishes only entries whose resolved address it accepted, but it does not check
    // the shape of the host name there; that is why the advertised case below also needs the
    // plain-host test. A remembered printer had its address checked when it was typed in. IPP is
    // refused in both cases.
    const bool advertised = scan_addresses_.contains(host, port, family);
    const bool remembered = remembered_.find(family, host, port).has_value();
    if (family != NetworkPrinterKind::Ipp && (remembered || (advertised && is_plain_network_host(host))))
        return {};
    return fail(AppError::message(fmt::format(
        "{}:{} did not advertise a {} service in the last scan; Quorvex only reads printers it found.", host,
        port, family_label(family))));
}

Result<NetworkStatusReading> NetworkPrinterService::read_status(NetworkPrinterKind family,
                                                                const std::string& host, std::uint16_t port,
                                                                const ExchangeCallback& on_exchange) const {
    // The gate has to come before the probe, since the probe is what contacts the host.
    if (auto allowed = require_scanned_network_printer(family, host, port); !allowed)
        return fail(allowed.error());
    return probe_network_printer_status(probe_sources(), family, host, port, on_exchange);
}

Status NetworkPrinterService::set_credential(NetworkPrinterKind family, const std::string& host,
                                             std::uint16_t port, std::optional<Credential> credential) {
    if (auto allowed = require_scanned_network_printer(family, host, port); !allowed) return allowed;
    const std::string key = credential_key(family, host, port);
    // Removing a credential that was not stored also succeeds.
    if (!credential) {
        credentials_.remove(key);
        return {};
    }
    // Run only for its check; the text itself is thrown away. It comes before the put, so a
    // refused credential leaves the stored one in place.
    if (auto text = credential_config_text(credential); !text) return fail(text.error());
    credentials_.put(key, std::move(*credential));
    return {};
}

// Needs no gate because it contacts nothing. The last scan's addresses are left alone, so a
// printer that was also advertised can still be read afterwards.
void NetworkPrinterService::forget(NetworkPrinterKind family, const std::string& host, std::uint16_t port) {
    remembered_.forget(family, host, port);
    credentials_.remove(credential_key(family, host, port));
}

Result<NetworkPrinterDevice> NetworkPrinterService::check_address(NetworkPrinterKind family,
                                                                  std::string_view address,
                                                                  std::uint32_t port,
                                                                  const std::optional<std::string>& api_key) {
    auto checked = check_address_arguments(family, address, port, api_key);
    if (!checked) return fail(checked.error());
    // Stays empty when the user typed an IP address, since there is no name to resolve.
    std::optional<std::string> pinned;
    if (!checked->is_ip) {
        auto resolved = resolve_local(checked->host, checked->port);
        if (!resolved) return fail(resolved.error());
        pinned = std::move(*resolved);
    }
    const std::string key = credential_key(family, checked->host, checked->port);
    // The typed API key does not apply to PrusaLink, so a credential stored for such a printer is
    // left as it is. For other families the store is updated before the probe, which is given that
    // store.
    if (family != NetworkPrinterKind::PrusaLink) {
        if (checked->credential)
            credentials_.put(key, *checked->credential);
        else
            credentials_.remove(key);  // an empty key field clears a key stored earlier
    }
    NetworkPrinterDevice device;
    device.family = family;
    device.family_label = std::string(family_label(family));
    device.service_type = "added by address";
    device.name = checked->host;
    device.host = checked->host;
    device.port = checked->port;
    if (const auto kind = credential_kind(family)) device.credential_kind = std::string(*kind);
    remembered_.remember(device, pinned);  // the probe reads the pinned address from here

    auto status = probe_network_printer_status(probe_sources(), family, checked->host, checked->port);
    // A printer that asks for credentials did answer, so it does not get this message. The text
    // goes in front of the probe's own problems, and the device is still remembered and returned.
    if (status.readings.empty() && !status.needs_credentials) {
        status.problems.insert(
            status.problems.begin(),
            fmt::format("Nothing at {}:{} answered as {}. The printer may be off, the address or port may be "
                        "wrong, or it is a different kind of printer.",
                        checked->host, checked->port, family_label(family)));
    }
    device.has_credential = credentials_.contains(key);
    device.status = std::move(status);
    // Replaces the entry made before the probe, as family, host and port are the same, and so adds
    // the status and the credential flag.
    remembered_.remember(device, pinned);
    return device;
}

NetworkScanRecord NetworkPrinterService::scan() {
    // The steps capture `this` and are called from the scan's threads. This is sound because the
    // scan joins those threads before it returns.
    ScanSteps steps;
    steps.browse = [this](const std::string& type) { return browse_bonjour_type(avahi_, type); };
    steps.resolve = [this](const std::string& name, const std::string& type) {
        return resolve_bonjour_instance(avahi_, name, type);
    };
    steps.list_queues = []() -> Result<std::vector<QueueUri>> {
        std::vector<QueueUri> queues;
        for (auto& q : discovery::list_cups_queues(discovery::cups_settings_from_environment()))
            queues.push_back({std::move(q.name), std::move(q.device_uri)});
        return queues;
    };
    steps.probe = [this](NetworkPrinterKind family, const std::string& host, std::uint16_t port,
                         const std::string& address) {
        ProbeSources sources = probe_sources();
        // Uses the address this scan has just resolved and checked for this very device, rather
        // than one looked up by host name.
        sources.pinned_address = address;
        return probe_network_printer_status(sources, family, host, port);
    };
    return scan_network_services(steps, {credentials_, scan_addresses_, scan_devices_});
}

}  // namespace quorvex::netprinter
