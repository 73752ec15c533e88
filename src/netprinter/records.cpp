/*
 * Maps each printer family to its label and credential kind, and decides from the text alone,
 * without any name lookup, whether a host may be contacted. is_plain_network_host uses
 * parse_dotted_ipv4 to recognise loopback addresses.
 */
#include "netprinter/records.h"

namespace quorvex::netprinter {

std::string_view family_label(NetworkPrinterKind kind) {
    switch (kind) {
        case NetworkPrinterKind::Moonraker:
            return "Klipper (Moonraker)";
        case NetworkPrinterKind::OctoPrint:
            return "OctoPrint";
        case NetworkPrinterKind::PrusaLink:
            return "PrusaLink";
        case NetworkPrinterKind::Ipp:
            return "CUPS print queue (IPP)";
    }
    return "";
}

// The strings equal the JSON tags of the Credential variants in TaggedTraits; keep the two in
// step.
std::optional<std::string_view> credential_kind(NetworkPrinterKind kind) {
    switch (kind) {
        case NetworkPrinterKind::Moonraker:
        case NetworkPrinterKind::OctoPrint:
            return "apiKey";
        case NetworkPrinterKind::PrusaLink:
            return "digest";
        case NetworkPrinterKind::Ipp:
            return std::nullopt;
    }
    return std::nullopt;
}

// Reads exactly four parts from left to right; "1.2.3" fails at the missing third dot.
std::optional<std::array<std::uint8_t, 4>> parse_dotted_ipv4(std::string_view text) {
    std::array<std::uint8_t, 4> out{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        // Stopping after three digits keeps the value at 999 or less. In "10.0.0.2000" the fourth
        // part reads 200 and the leftover '0' fails the final length check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255) return std::nullopt;
        if (digits > 1 && text[start] == '0') return std::nullopt;  // no leading zeros
        out[part] = static_cast<std::uint8_t>(value);
    }
    if (at != text.size()) return std::nullopt;
    return out;
}

bool is_plain_network_host(std::string_view host) {
    // The loopback tests use a lowercased copy without trailing dots, so "LOCALHOST." is refused
    // like "localhost".
    std::string copy(host);
    while (!copy.empty() && copy.back() == '.') copy.pop_back();
    for (char& c : copy) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The leading dot matters: "a.localhost" is refused, "mylocalhost" is not.
    constexpr std::string_view suffix = ".localhost";
    if (copy == "localhost" || (copy.size() >= suffix.size() && copy.ends_with(suffix))) return false;
    if (const auto v4 = parse_dotted_ipv4(copy); v4 && (*v4)[0] == 127) return false;
    // Length and characters are checked on the original text, so trailing dots count towards the
    // 253. A colon is not allowed, which rules out IPv6 addresses.
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quorvex::netprinter
