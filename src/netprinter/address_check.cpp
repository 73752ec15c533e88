/*
 * Judges a typed printer address by its text alone and gives either a normalised host, port and
 * credential or the sentence that refuses them. check_address_arguments tries the trimmed text as
 * IPv6, then as dotted IPv4, then as a host name, and each branch refuses this computer itself
 * before it refuses what lies outside the local network. Typed and resolved addresses go through
 * the same two byte tests, so both are held to the same ranges. Names are not looked up here, so
 * whoever resolves one still has to test the resulting address with is_local_network_address.
 */
#include "netprinter/address_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "netprinter/stores.h"

namespace quorvex::netprinter {
namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

bool is_local_v4(const std::array<std::uint8_t, 4>& a) {
    return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 169 && a[1] == 254);
}

bool is_local_v6(const in6_addr& a) {
    return (a.s6_addr[0] & 0xFE) == 0xFC || (a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80);
}

// Expects lower-case labels, since only "0x" is compared, and non-empty ones, since an empty label
// counts as digits.
bool all_numeric(const std::vector<std::string_view>& labels) {
    return std::all_of(labels.begin(), labels.end(), [](std::string_view l) {
        const bool digits = std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; });
        return digits || (l.size() > 1 && l.starts_with("0x"));
    });
}

AppError msg(std::string text) {
    return AppError::message(std::move(text));
}

}  // namespace

// The object behind the reference must be as large as its family's own structure, because the IPv6
// branch copies more bytes than a plain sockaddr has.
bool is_local_network_address(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address, sizeof v4);
        std::array<std::uint8_t, 4> bytes{};
        // The address is stored in network byte order, so bytes[0] is the first octet on any host.
        std::memcpy(bytes.data(), &v4.sin_addr, 4);
        return is_local_v4(bytes);
    }
    if (address.sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address, sizeof v6);
        return is_local_v6(v6.sin6_addr);
    }
    return false;
}

Result<CheckedAddress> check_address_arguments(NetworkPrinterKind family, std::string_view address,
                                               std::uint32_t port,
                                               const std::optional<std::string>& api_key) {
    if (family == NetworkPrinterKind::Ipp) {
        return fail(msg(
            "IPP printers are added in the printer settings (http://localhost:631/printers/), not here."));
    }
    // The port arrives as 32 bits so that 70000 is refused here instead of wrapping to 4464 in the
    // cast below.
    if (port == 0 || port > 65535)
        return fail(msg(fmt::format("Port {} is not valid; use a number from 1 to 65535.", port)));
    const std::string_view typed = trim(address);
    if (typed.empty())
        return fail(msg("Type the printer's address: an IP address or a host name such as printer.local."));
    if (typed.find("://") != std::string_view::npos ||
        typed.find_first_of("/?@#") != std::string_view::npos) {
        return fail(
            msg("Type only the address (for example 192.168.1.20 or printer.local), without http://, a path "
                "or a user name."));
    }
    const std::string itself =
        fmt::format("{} is this computer itself, not a printer on the network.", typed);
    const std::string outside = fmt::format(
        "{} is not a local-network address. Quorvex only reads printers on your own network: private or "
        "link-local IP addresses, .local names, or plain host names.",
        typed);

    CheckedAddress out;
    out.family = family;
    out.port = static_cast<std::uint16_t>(port);
    // Brackets are dropped for the IPv6 attempt only; the IPv4 and name branches still see them.
    std::string_view v6_text = typed;
    if (typed.size() > 1 && typed.front() == '[' && typed.back() == ']')
        v6_text = typed.substr(1, typed.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, std::string(v6_text).c_str(), &v6) == 1) {
        // Loopback goes first: ::1 also fails the local test and would otherwise get the wrong
        // sentence.
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return fail(msg(itself));
        if (!is_local_v6(v6)) return fail(msg(outside));
        // Rewriting gives one address one spelling: FE80:0:0:0:0:0:0:1 becomes fe80::1.
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &v6, text, sizeof text);  // RFC 5952: lower case, longest zero run compressed
        out.host = text;
        out.is_ip = true;
    } else if (const auto v4 = parse_dotted_ipv4(typed)) {
        if ((*v4)[0] == 127) return fail(msg(itself));
        if (!is_local_v4(*v4)) return fail(msg(outside));
        out.host = std::string(typed);
        out.is_ip = true;
    } else {
        const std::string invalid = fmt::format(
            "\"{}\" is not a valid address. Use an IP address or a host name made of letters, digits, "
            "hyphens and dots (not this computer itself).",
            typed);
        std::string name(typed);
        while (!name.empty() && name.back() == '.') name.pop_back();
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        // "localhost" names this computer as 127.0.0.1 does; say so rather than call the name invalid.
        if (name == "localhost" || name.ends_with(".localhost") || name == "localhost.localdomain")
            return fail(msg(itself));
        if (!is_plain_network_host(typed)) return fail(msg(invalid));
        std::vector<std::string_view> labels;
        // The labels are views into name, which must stay unchanged while they are used. "a..b"
        // yields an empty middle label, and an empty name yields one empty label; the next loop
        // refuses both.
        for (std::size_t start = 0;;) {
            const auto dot = name.find('.', start);
            labels.push_back(std::string_view(name).substr(
                start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        for (const auto l : labels) {
            if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return fail(msg(invalid));
        }
        // Labels such as 192, 168, 1 and 300 are a mistyped address, not a name.
        if (all_numeric(labels)) return fail(msg(fmt::format("{} is not a valid IP address.", typed)));
        // A single label such as "printer" passes, as does "printer.local"; "printer.example.com"
        // does not.
        if (labels.size() > 1 && !name.ends_with(".local")) return fail(msg(outside));
        out.host = name;
    }
    if (api_key && !api_key->empty()) {
        if (family == NetworkPrinterKind::PrusaLink) {
            return fail(msg(fmt::format(
                "{} does not use an API key here; leave it empty and enter the user + password if it asks.",
                family_label(family))));
        }
        Credential key = credential::ApiKey{*api_key};
        // Called only for its refusal of an unusable key; the text it returns is dropped.
        if (auto text = credential_config_text(key); !text) return fail(text.error());
        out.credential = std::move(key);
    }
    return out;
}

}  // namespace quorvex::netprinter
