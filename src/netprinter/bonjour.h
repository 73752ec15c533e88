#pragma once
// Finding announced printers through Avahi's command-line browser: the fixed-time runner of
// `avahi-browse`, the browse and resolve runs built on it, and the readers of their output (both
// Avahi's parsable lines and the classic `dns-sd` listing). Everything read here comes from
// announcements on the network: the readers skip what they cannot read and never fail.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "netprinter/records.h"

namespace quorvex::netprinter {

// One service instance a browse saw.
struct BonjourInstance {
    std::string name;          // the decoded instance name shown to the user
    std::string service_type;  // "_ipp._tcp", without trailing dots
    std::string domain;
    std::vector<std::string> interfaces;  // where it is announced at the moment

    bool operator==(const BonjourInstance&) const = default;
};

// What a resolve answered.
struct BonjourAddress {
    std::string host;  // without trailing dots
    std::uint16_t port = 0;
    std::vector<TxtEntry> txt;
    // The address the host resolved to ("10.0.0.5", "fe80::1"); the `dns-sd` listing has none.
    std::optional<std::string> address;

    bool operator==(const BonjourAddress&) const = default;
};

// The classic `dns-sd -B` listing: "Add"/"Rmv" lines keyed by (name, type), per interface index.
std::vector<BonjourInstance> parse_browse_listing(std::string_view text);
// The classic `dns-sd -L` answer: the " can be reached at " line and the TXT line after it.
std::optional<BonjourAddress> parse_resolve_answer(std::string_view text);

// `avahi-browse --parsable` lines: "+" adds and "-" removes an instance on one (interface,
// protocol); names carry Avahi's escapes ("\032", "\.", "\\") and are decoded.
std::vector<BonjourInstance> parse_avahi_browse(std::string_view text);
// The first resolved ("=") line of this instance and type whose address is IPv4; else the first
// with a routable IPv6 address; else the first with a link-local one.
std::optional<BonjourAddress> parse_avahi_resolve(std::string_view text, std::string_view instance_name,
                                                  std::string_view service_type);
// Avahi's label escapes decoded to bytes, then read as UTF-8 with invalid sequences replaced.
std::string decode_avahi_label(std::string_view text);

// How the runner finds the tool; tests put a stand-in here.
struct AvahiTool {
    std::string program = "avahi-browse";
};

// Runs the tool with these arguments for the full run time and then kills it; its standard output
// (lossy UTF-8). A tool that ends by itself before the time is up failed, whatever its code:
// "avahi-browse {args} stopped early ({status}): {stderr}". One that cannot start:
// "avahi-browse failed to start: {error}".
Result<std::string> run_avahi_browse(const AvahiTool& tool, const std::vector<std::string>& args,
                                     std::chrono::milliseconds run_time);

constexpr std::chrono::seconds browse_time{3};
constexpr std::chrono::seconds resolve_time{2};

std::vector<std::string> browse_arguments(std::string_view service_type);
std::vector<std::string> resolve_arguments(std::string_view service_type);

// Browses one type in the domain "local" for the browse time.
Result<std::vector<BonjourInstance>> browse_bonjour_type(const AvahiTool& tool,
                                                         const std::string& service_type,
                                                         std::chrono::milliseconds run_time = browse_time);
// Resolves one instance for the resolve time; nothing when it did not answer with an address.
Result<std::optional<BonjourAddress>> resolve_bonjour_instance(
    const AvahiTool& tool, const std::string& name, const std::string& service_type,
    std::chrono::milliseconds run_time = resolve_time);

}  // namespace quorvex::netprinter
