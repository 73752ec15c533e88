/*
 * Checks the gate that NetworkPrinterService puts in front of status reads and credential changes.
 * A printer passes when the last scan advertised it under a plain network host, or when it is on
 * the remembered list. The tests fill those two lists directly instead of scanning or adding a
 * printer. The curl path names no real program, so no request leaves the machine.
 */
#include "netprinter/service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvex::netprinter {
namespace {

using K = NetworkPrinterKind;

// Family, host and port must all match a scanned entry, with the host compared byte for byte. The
// host must also pass the plain host rule, and IPP is refused even when advertised.
TEST(NetworkPrinterGate, OnlyAdvertisedPlainHostsOrRememberedPrintersAreRead) {
    NetworkPrinterService service("/nonexistent/curl");
    // 250 letters plus ".lan" make 254 bytes, one more than a plain host may have.
    const std::string long_host = std::string(250, 'a') + ".lan";
    // The unsuitable hosts are put into the memory as well, so their refusals below come from the
    // host and family rules and not from a missing entry.
    service.scan_addresses().replace({{"printer.local", 7125, K::Moonraker},
                                      {"localhost.", 7125, K::Moonraker},
                                      {"127.0.0.1", 7125, K::Moonraker},
                                      {"foo.localhost", 7125, K::Moonraker},
                                      {"my_printer.local", 7125, K::Moonraker},
                                      {long_host, 7125, K::Moonraker},
                                      {"queue.local", 631, K::Ipp}});
    struct Case {
        K family;
        std::string host;
        std::uint16_t port;
        bool allowed;
    };
    for (const Case& c :
         {Case{K::Moonraker, "printer.local", 7125, true}, Case{K::Moonraker, "printer.local", 80, false},
          Case{K::OctoPrint, "printer.local", 7125, false}, Case{K::Moonraker, "Printer.local", 7125, false},
          Case{K::Moonraker, "localhost.", 7125, false}, Case{K::Moonraker, "127.0.0.1", 7125, false},
          Case{K::Moonraker, "foo.localhost", 7125, false},
          Case{K::Moonraker, "my_printer.local", 7125, false}, Case{K::Moonraker, long_host, 7125, false},
          Case{K::Ipp, "queue.local", 631, false}}) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        const auto r = service.require_scanned_network_printer(c.family, c.host, c.port);
        EXPECT_EQ(r.has_value(), c.allowed);
        if (!r) {
            // The wording is the same whichever rule refused the printer.
            EXPECT_EQ(r.error().message(), fmt::format("{}:{} did not advertise a {} service in the last "
                                                       "scan; Quorvex only reads printers it found.",
                                                       c.host, c.port, family_label(c.family)));
        }
    }
    // A later scan that no longer sees it takes the permission away.
    service.scan_addresses().replace({});
    EXPECT_FALSE(service.require_scanned_network_printer(K::Moonraker, "printer.local", 7125));
}

// Storing a credential passes the gate first, so nothing is kept for a printer that was not found.
TEST(NetworkPrinterGate, CredentialsFollowTheGateAndForgettingClearsThem) {
    NetworkPrinterService service("/nonexistent/curl");
    const auto key = credential_key(K::OctoPrint, "printer.local", 80);
    EXPECT_FALSE(service.set_credential(K::OctoPrint, "printer.local", 80, credential::ApiKey{"k"}));
    EXPECT_FALSE(service.credentials().contains(key));

    service.scan_addresses().replace({{"printer.local", 80, K::OctoPrint}, {"printer.local", 631, K::Ipp}});
    EXPECT_FALSE(service.set_credential(K::Ipp, "printer.local", 631, credential::ApiKey{"k"}));
    ASSERT_TRUE(service.set_credential(K::OctoPrint, "printer.local", 80, credential::ApiKey{"k"}));
    // DEL (0x7f) is a control character. The value is checked before it is stored, so a refused
    // entry leaves the earlier API key in place.
    const auto refused =
        service.set_credential(K::OctoPrint, "printer.local", 80, credential::Digest{"u", "p\x7f"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "The entered key or password contains a control character; it was not used.");
    EXPECT_EQ(service.credentials().find(key), std::optional<Credential>(credential::ApiKey{"k"}));
    // Passing no credential removes the stored one.
    EXPECT_TRUE(service.set_credential(K::OctoPrint, "printer.local", 80, std::nullopt));
    EXPECT_TRUE(
        service.set_credential(K::OctoPrint, "printer.local", 80, std::nullopt));  // none stored: fine
    EXPECT_FALSE(service.credentials().contains(key));

    // Forgetting a printer that was never remembered still removes its credential.
    ASSERT_TRUE(service.set_credential(K::OctoPrint, "printer.local", 80, credential::ApiKey{"k"}));
    service.forget(K::OctoPrint, "printer.local", 80);
    EXPECT_FALSE(service.credentials().contains(key));
}

// "Printer_1" has an underscore and would fail the plain host rule, so passing here shows that
// remembered printers skip that rule. Family, host and port still have to match, as port 7126
// shows.
TEST(NetworkPrinterGate, ARememberedPrinterIsReadWithoutAnyScan) {
    NetworkPrinterService service("/nonexistent/curl");
    NetworkPrinterDevice d;
    d.family = K::Moonraker;
    d.host = "Printer_1";  // the remembered list is trusted: its own checks ran when it was added
    d.port = 7125;
    service.scan_addresses().replace({{"other.local", 7125, K::Moonraker}});
    // The address check is what fills the list in the program; here it is filled directly.
    service.remembered().remember(d, std::nullopt);
    EXPECT_TRUE(service.require_scanned_network_printer(K::Moonraker, "Printer_1", 7125));
    EXPECT_FALSE(service.require_scanned_network_printer(K::Moonraker, "Printer_1", 7126));
    const auto reading =
        service.read_status(K::Moonraker, "Printer_1", 7125);  // curl missing here: problems only
    // A curl that cannot start does not fail the call; the reading comes back with the trouble
    // listed in problems, so callers must look there too.
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->problems.size(), 2u);
}

}  // namespace
}  // namespace quorvex::netprinter
