/*
 * Pins down what check_address_arguments refuses and accepts, and which addresses
 * is_local_network_address counts as local. Two tables feed the first function a printer kind, a
 * typed address, a port and an optional key, then compare either the exact refusal text or the
 * normalised host, port and credential that come back. The third test skips text parsing and hands
 * the second function a socket address built by inet_pton. Messages are compared whole, so a
 * change of wording in the checker has to be made here too.
 */
#include "netprinter/address_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace quorvex::netprinter {
namespace {

// Begins with a space because each row puts the typed address in front of it. The rows wrap that
// address in std::string, since two C strings cannot be joined with +.
constexpr const char* outside_tail =
    " is not a local-network address. Quorvex only reads printers on your own network: private or link-local "
    "IP addresses, .local names, or plain host names.";

// Quotes the typed text in full, unlike the loopback and local-network refusals, which start with
// the bare address.
std::string invalid(const std::string& typed) {
    return "\"" + typed +
           "\" is not a valid address. Use an IP address or a host name made of letters, digits, hyphens and "
           "dots (not this computer itself).";
}

// Rows with several faults fix the order of the checks. The Ipp row also has an empty address and
// port 0 but gets the message about its kind; the next row has an empty address and port 0 and
// gets the one about the port.
TEST(NetworkPrinterAddressCheck, RefusalsInTheirOrder) {
    using K = NetworkPrinterKind;
    struct Case {
        K family;
        std::string address;
        // Wider than a real port so that 70000 reaches the check as typed; in 16 bits it would
        // wrap to 4464 and look valid.
        std::uint32_t port;
        std::optional<std::string> key;
        std::string message;
    };
    const std::string scheme =
        "Type only the address (for example 192.168.1.20 or printer.local), without http://, a path or a "
        "user name.";
    const std::vector<Case> cases{
        {K::Ipp, "", 0, "k",
         "IPP printers are added in the printer settings (http://localhost:631/printers/), not here."},
        {K::Moonraker, "", 0, std::nullopt, "Port 0 is not valid; use a number from 1 to 65535."},
        {K::Moonraker, "10.0.0.5", 70000, std::nullopt,
         "Port 70000 is not valid; use a number from 1 to 65535."},
        {K::Moonraker, " \t ", 80, std::nullopt,
         "Type the printer's address: an IP address or a host name such as printer.local."},
        {K::Moonraker, "http://10.0.0.5", 80, std::nullopt, scheme},
        {K::Moonraker, "10.0.0.5/api", 80, std::nullopt, scheme},
        {K::Moonraker, "me@10.0.0.5", 80, std::nullopt, scheme},
        {K::Moonraker, "10.0.0.5?x", 80, std::nullopt, scheme},
        {K::Moonraker, "printer#1", 80, std::nullopt, scheme},
        {K::Moonraker, " 127.0.0.1 ", 80, std::nullopt,
         "127.0.0.1 is this computer itself, not a printer on the network."},
        {K::Moonraker, "localhost", 80, std::nullopt,
         "localhost is this computer itself, not a printer on the network."},
        {K::Moonraker, "LocalHost.", 80, std::nullopt,
         "LocalHost. is this computer itself, not a printer on the network."},
        {K::Moonraker, "printer.localhost", 80, std::nullopt,
         "printer.localhost is this computer itself, not a printer on the network."},
        {K::Moonraker, "[::1]", 80, std::nullopt,
         "[::1] is this computer itself, not a printer on the network."},
        {K::Moonraker, "::1", 80, std::nullopt, "::1 is this computer itself, not a printer on the network."},
        {K::Moonraker, "8.8.8.8", 80, std::nullopt, std::string("8.8.8.8") + outside_tail},
        {K::Moonraker, "100.64.0.1", 80, std::nullopt, std::string("100.64.0.1") + outside_tail},
        {K::Moonraker, "172.32.0.1", 80, std::nullopt, std::string("172.32.0.1") + outside_tail},
        {K::Moonraker, "2001:db8::1", 80, std::nullopt, std::string("2001:db8::1") + outside_tail},
        {K::Moonraker, "::ffff:10.0.0.5", 80, std::nullopt, std::string("::ffff:10.0.0.5") + outside_tail},
        {K::Moonraker, "printer.lan", 80, std::nullopt, std::string("printer.lan") + outside_tail},
        {K::Moonraker, "192.168.01.20", 80, std::nullopt, "192.168.01.20 is not a valid IP address."},
        {K::Moonraker, "10.0x1", 80, std::nullopt, "10.0x1 is not a valid IP address."},
        {K::Moonraker, "my_printer.local", 80, std::nullopt, invalid("my_printer.local")},
        {K::Moonraker, "printer..local", 80, std::nullopt, invalid("printer..local")},
        {K::Moonraker, std::string(64, 'a') + ".local", 80, std::nullopt,
         invalid(std::string(64, 'a') + ".local")},
        {K::Moonraker, "-printer.local", 80, std::nullopt, invalid("-printer.local")},
        {K::Moonraker, "fe80::1%eth0", 80, std::nullopt, invalid("fe80::1%eth0")},
        {K::PrusaLink, "10.0.0.5", 80, "k",
         "PrusaLink does not use an API key here; leave it empty and enter the user + password if it asks."},
        {K::OctoPrint, "10.0.0.5", 80, "k\ney",
         "The entered key or password contains a control character; it was not used."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto r = check_address_arguments(c.family, c.address, c.port, c.key);
        // An address accepted by mistake ends the whole test here, before error() is asked for a
        // message that does not exist.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// The returned host is a normal form, not the typed text: brackets and outer blanks go,
// "FE80::0001" becomes "fe80::1" and "Printer.Local." becomes "printer.local". An empty key counts
// as no key, which is why PrusaLink accepts "" here but refuses "k" above.
TEST(NetworkPrinterAddressCheck, AcceptedHostsAndKeys) {
    using K = NetworkPrinterKind;
    struct Case {
        K family;
        std::string address;
        std::optional<std::string> key;
        std::string host;
        bool is_ip;
        bool has_key;
    };
    for (const Case& c :
         {Case{K::Moonraker, "[fe80::1]", std::nullopt, "fe80::1", true, false},
          Case{K::Moonraker, "FE80::0001", std::nullopt, "fe80::1", true, false},
          Case{K::Moonraker, "fd00:0:0:0:0:0:0:5", std::nullopt, "fd00::5", true, false},
          Case{K::OctoPrint, " 192.168.1.20 ", " key ", "192.168.1.20", true, true},
          Case{K::OctoPrint, "169.254.3.4", "", "169.254.3.4", true, false},
          Case{K::PrusaLink, "172.31.0.1", "", "172.31.0.1", true, false},
          Case{K::Moonraker, "printer", std::nullopt, "printer", false, false},
          Case{K::Moonraker, "Printer.Local.", std::nullopt, "printer.local", false, false},
          Case{K::Moonraker, "3d-printer.local", std::nullopt, "3d-printer.local", false, false}}) {
        SCOPED_TRACE(c.address);
        const auto r = check_address_arguments(c.family, c.address, 7125, c.key);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->host, c.host);
        EXPECT_EQ(r->is_ip, c.is_ip);
        EXPECT_EQ(r->port, 7125);
        EXPECT_EQ(r->credential.has_value(), c.has_key);
        // The key exactly as typed, not trimmed.
        if (c.has_key) {
            EXPECT_EQ(std::get<credential::ApiKey>(*r->credential).key, *c.key);
        }
    }
}

TEST(NetworkPrinterAddressCheck, LocalNetworkTest) {
    struct Case {
        const char* address;
        bool local;
    };
    for (const Case& c :
         {Case{"10.1.2.3", true}, Case{"172.16.0.1", true}, Case{"172.31.255.255", true},
          Case{"172.15.0.1", false}, Case{"192.168.0.1", true}, Case{"192.169.0.1", false},
          Case{"169.254.1.1", true}, Case{"127.0.0.1", false}, Case{"8.8.8.8", false}, Case{"fc00::1", true},
          Case{"fdff::1", true}, Case{"fe80::1", true}, Case{"febf::1", true}, Case{"fec0::1", false},
          Case{"::1", false}, Case{"2001:db8::1", false}}) {
        SCOPED_TRACE(c.address);
        // Large enough and suitably aligned for either family, and zeroed so that the fields not
        // set below have a defined value.
        sockaddr_storage storage{};
        if (std::string_view(c.address).find(':') != std::string_view::npos) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            // inet_pton returns 1 only for a well-formed address, so a typing error in the table
            // stops here instead of passing for a wrong verdict.
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6->sin6_addr), 1);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, c.address, &v4->sin_addr), 1);
        }
        EXPECT_EQ(is_local_network_address(*reinterpret_cast<const sockaddr*>(&storage)), c.local);
    }
}

}  // namespace
}  // namespace quorvex::netprinter
