/*
 * Checks the small value rules that printer scans and status reads build on. Tables of cases go
 * through the JSON readers, the host name and IPv4 checks and the quoting of credentials for
 * curl's config text, with the JSON readers' failures matched by a part of their error text. The
 * later tests fill the in-memory credential and remembered-printer stores by hand and look the
 * entries up again. Both stores identify a printer by family, host and port together, so the same
 * host can stand for several printers. Nothing here touches the network.
 */
#include "netprinter/records.h"

#include <gtest/gtest.h>

#include "netprinter/stores.h"

namespace quorvex::netprinter {
namespace {

// A family arrives either as a bare string or as a map with the variant as its key and null as its
// value. Spelling is case-sensitive: "octoPrint" reads, "OctoPrint" does not, and the error lists
// the accepted names. A map whose value is not null fails too, because the variants carry no data.
TEST(NetworkPrinterRecords, FamilyIsReadOnlyFromItsExactValues) {
    struct Case {
        const char* json;
        // No value here means that the read must fail, and error_part is then looked for inside
        // the error text.
        std::optional<NetworkPrinterKind> kind;
        const char* error_part;
    };
    for (const Case& c :
         {Case{R"("moonraker")", NetworkPrinterKind::Moonraker, ""},
          Case{R"("octoPrint")", NetworkPrinterKind::OctoPrint, ""},
          Case{R"("prusaLink")", NetworkPrinterKind::PrusaLink, ""},
          Case{R"("ipp")", NetworkPrinterKind::Ipp, ""},
          Case{R"({"prusaLink": null})", NetworkPrinterKind::PrusaLink, ""},
          Case{R"("OctoPrint")", std::nullopt,
               "unknown variant `OctoPrint`, expected one of `moonraker`, `octoPrint`, `prusaLink`, `ipp`"},
          Case{"3", std::nullopt, "invalid type: integer `3`, expected string or map"},
          Case{R"({"ipp": 1})", std::nullopt, "expected unit variant"}}) {
        SCOPED_TRACE(c.json);
        // As the dispatcher reads an argument: from the parsed payload.
        const auto read = json::from_value<NetworkPrinterKind>(*json::parse(c.json));
        if (c.kind) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.kind);
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
        }
    }
}

// The label is more than display text: credential_key starts with it, so rewording a label also
// changes the keys under which credentials are stored.
TEST(NetworkPrinterRecords, LabelsAndCredentialKinds) {
    EXPECT_EQ(family_label(NetworkPrinterKind::Moonraker), "Klipper (Moonraker)");
    EXPECT_EQ(family_label(NetworkPrinterKind::OctoPrint), "OctoPrint");
    EXPECT_EQ(family_label(NetworkPrinterKind::PrusaLink), "PrusaLink");
    EXPECT_EQ(family_label(NetworkPrinterKind::Ipp), "CUPS print queue (IPP)");
    EXPECT_EQ(credential_kind(NetworkPrinterKind::Moonraker), "apiKey");
    EXPECT_EQ(credential_kind(NetworkPrinterKind::PrusaLink), "digest");
    EXPECT_EQ(credential_kind(NetworkPrinterKind::Ipp), std::nullopt);
}

// A plain network host is a name or IPv4 address that does not mean this computer. Loopback is
// recognised whatever the letter case and with trailing dots, so "foo.LocalHost.." is refused just
// like "localhost".
TEST(NetworkPrinterRecords, PlainNetworkHosts) {
    struct Case {
        std::string host;
        bool plain;
    };
    // The length limit is 253 bytes for the whole name; a single label of 253 letters passes, so
    // there is no separate limit per label. Underscores, spaces, line breaks and colons are
    // refused, and the colon rules out IPv6 literals such as "fe80::1".
    for (const Case& c : {Case{"printer.local", true}, Case{"Printer.Local.", true}, Case{"10.0.0.5", true},
                          Case{"printer", true}, Case{"127.0.0.1", false}, Case{"127.1.2.3.", false},
                          Case{"localhost", false}, Case{"localhost.", false}, Case{"LOCALHOST", false},
                          Case{"foo.localhost", false}, Case{"foo.LocalHost..", false},
                          Case{"0127.0.0.1", true},  // not dotted decimal: an ordinary name by the byte rule
                          Case{"my_printer.local", false}, Case{"my printer", false}, Case{"fe80::1", false},
                          Case{"", false}, Case{std::string(253, 'a'), true},
                          Case{std::string(254, 'a'), false}, Case{"printer\n.local", false}}) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_plain_network_host(c.host), c.plain);
    }
}

// The parser wants exactly four decimal parts from 0 to 255 and nothing before, between or after
// them but the three dots. A part may be "0" but not "01".
TEST(NetworkPrinterRecords, DottedDecimalHasNoLeadingZeros) {
    for (const char* bad : {"192.168.01.20", "256.1.1.1", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "01.2.3.4",
                            "1..3.4", " 1.2.3.4", "1.2.3.4a", "1234.1.1.1"}) {
        EXPECT_FALSE(parse_dotted_ipv4(bad)) << bad;
    }
    // The bytes come back in written order; this address covers a lone zero and the highest value
    // a part can have.
    EXPECT_EQ(parse_dotted_ipv4("0.10.255.100"), (std::array<std::uint8_t, 4>{0, 10, 255, 100}));
}

TEST(NetworkPrinterRecords, DeviceAndCredentialJsonForms) {
    NetworkPrinterDevice d;
    d.family = NetworkPrinterKind::OctoPrint;
    d.family_label = "OctoPrint";
    d.service_type = "added by address";
    // emplace returns a reference to the new host string, so this one statement gives host and
    // name the same text.
    d.name = d.host.emplace("10.0.0.5");
    d.port = 80;
    d.credential_kind = "apiKey";
    // The whole text is compared, so key order and spelling are fixed. Unset optionals are written
    // as null and an empty txt as [], which means a reader finds every key each time.
    EXPECT_EQ(
        json::to_text(d),
        R"({"family":"octoPrint","familyLabel":"OctoPrint","serviceType":"added by address","name":"10.0.0.5",)"
        R"("host":"10.0.0.5","port":80,"txt":[],"resolveProblem":null,"cupsQueue":null,"credentialKind":"apiKey",)"
        R"("hasCredential":false,"status":null,"statusNotRead":null})");

    struct Case {
        const char* json;
        const char* error_part;  // empty: read
    };
    // The `kind` field selects the credential type, and the other fields are then read for that
    // type. Unknown extra fields are ignored, while a missing one is an error that names it.
    for (const Case& c :
         {Case{R"({"kind":"apiKey","key":"k","extra":1})", ""},
          Case{R"({"kind":"digest","user":"u","password":"p"})", ""},
          Case{R"({"kind":"digest","user":"u"})", "missing field `password`"},
          Case{R"({"kind":"apiKey"})", "missing field `key`"}, Case{R"({"key":"k"})", "missing field `kind`"},
          Case{R"({"kind":"basic","key":"k"})", "unknown variant `basic`"},
          Case{R"("k")", "internally tagged enum Credential"}}) {
        SCOPED_TRACE(c.json);
        const auto read = json::from_text<Credential>(c.json);
        // Tests the first character: an empty error_part starts with the terminating zero, which
        // marks a case that must read.
        if (!*c.error_part) {
            EXPECT_TRUE(read) << read.error();
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
        }
    }
}

// Backslashes and double quotes are escaped, but control characters are refused outright, since
// the config text is line-based. The check understands UTF-8: U+0085 and U+009F (bytes C2 85 and
// C2 9F) are refused, while U+00A0 (C2 A0), just past that range, is kept.
TEST(NetworkPrinterCredentials, ConfigValuesAreQuotedOrRefused) {
    const std::string refusal = "The entered key or password contains a control character; it was not used.";
    struct Case {
        std::string text;
        std::string quoted;  // empty: refused
    };
    // The zero-byte case passes its length of 4 explicitly; built from the literal alone, the
    // string would end at the zero and test plain "nul" instead.
    for (const Case& c : {Case{"abc", "\"abc\""}, Case{"", "\"\""}, Case{R"(a\b)", R"("a\\b")"},
                          Case{R"(say "hi")", R"("say \"hi\"")"}, Case{R"(\")", R"("\\\"")"},
                          Case{"é ü 鍵", "\"é ü 鍵\""}, Case{"a\nb", ""}, Case{"a\rb", ""}, Case{"tab\t", ""},
                          Case{std::string("nul\0", 4), ""}, Case{"del\x7f", ""}, Case{"c1\xc2\x85", ""},
                          Case{"c1\xc2\x9f", ""}, Case{"\xc2\xa0nbsp", "\"\xc2\xa0nbsp\""}}) {
        SCOPED_TRACE(c.text);
        const auto q = quote_config_value(c.text);
        // An empty string can stand for "refused" because even an empty input quotes to two quote
        // characters, so no accepted value is empty.
        if (c.quoted.empty()) {
            ASSERT_FALSE(q);
            EXPECT_EQ(q.error().message(), refusal);
        } else {
            ASSERT_TRUE(q);
            EXPECT_EQ(*q, c.quoted);
        }
    }

    struct CredCase {
        std::optional<Credential> credential;
        std::string text;  // empty with refused
        bool refused;
    };
    for (const CredCase& c :
         {CredCase{std::nullopt, "", false},
          CredCase{credential::ApiKey{"k\"1"}, "header = \"X-Api-Key: k\\\"1\"\n", false},
          CredCase{credential::Digest{"maker", "p:w\\"}, "digest\nuser = \"maker:p:w\\\\\"\n", false},
          CredCase{credential::ApiKey{"k\n"}, "", true},
          CredCase{credential::Digest{"ma\x01ker", "pw"}, "", true},
          CredCase{credential::Digest{"maker", "pw\n"}, "", true}}) {
        const auto text = credential_config_text(c.credential);
        EXPECT_EQ(!text, c.refused);
        if (text) {
            EXPECT_EQ(*text, c.text);
        }
    }
}

TEST(NetworkPrinterStores, CredentialKeysCompareHostsByteForByte) {
    EXPECT_EQ(credential_key(NetworkPrinterKind::Moonraker, "printer.local", 7125),
              "Klipper (Moonraker)|printer.local:7125");
    CredentialStore store;
    store.put(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80), credential::ApiKey{"k"});
    EXPECT_TRUE(store.contains(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80)));
    EXPECT_FALSE(store.contains(credential_key(NetworkPrinterKind::OctoPrint, "printer.local", 80)));
    EXPECT_FALSE(store.contains(credential_key(NetworkPrinterKind::Moonraker, "Printer.local", 80)));
    EXPECT_FALSE(store.contains(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 8080)));
    store.put(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80), credential::ApiKey{"k2"});
    // A second put under the same key replaces the first credential, so k2 is found and k is gone.
    EXPECT_EQ(store.find(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80)),
              std::optional<Credential>(credential::ApiKey{"k2"}));
    store.remove(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80));
    store.remove(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80));  // absent is fine
    EXPECT_FALSE(store.contains(credential_key(NetworkPrinterKind::OctoPrint, "Printer.local", 80)));
}

// Builds a device with just its identity filled in. The name is copied from host before host is
// moved into the device; in the other order the name would be taken from a moved-from string.
NetworkPrinterDevice device(std::string host, std::uint16_t port,
                            NetworkPrinterKind family = NetworkPrinterKind::Moonraker) {
    NetworkPrinterDevice d;
    d.family = family;
    d.family_label = std::string(family_label(family));
    d.name = host;
    d.host = std::move(host);
    d.port = port;
    return d;
}

TEST(NetworkPrinterStores, RememberedListKeepsTheNewestTwentyAndMovesARepeatToTheEnd) {
    RememberedPrinters list;
    for (int i = 0; i < 20; ++i) list.remember(device("10.0.0." + std::to_string(i), 80), std::nullopt);
    list.remember(device("10.0.0.0", 80), "10.0.0.99");  // again: replaced and moved to the end
    auto entries = list.entries();
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(*entries.front().device.host, "10.0.0.1");
    EXPECT_EQ(*entries.back().device.host, "10.0.0.0");
    EXPECT_EQ(entries.back().pinned_address, "10.0.0.99");

    list.remember(device("10.0.0.20", 80), std::nullopt);  // the 21st drops the oldest
    entries = list.entries();
    ASSERT_EQ(entries.size(), 20u);
    // Before this addition the order was .1 to .19 and then .0. Adding .20 pushed out .1, and the
    // refreshed .0 survived although it was first entered before it.
    EXPECT_EQ(*entries.front().device.host, "10.0.0.2");
    EXPECT_FALSE(list.find(NetworkPrinterKind::Moonraker, "10.0.0.1", 80));

    // Another family or port is another printer.
    list.remember(device("10.0.0.5", 80, NetworkPrinterKind::OctoPrint), std::nullopt);
    EXPECT_TRUE(list.find(NetworkPrinterKind::Moonraker, "10.0.0.5", 80));
    EXPECT_TRUE(list.find(NetworkPrinterKind::OctoPrint, "10.0.0.5", 80));
    EXPECT_FALSE(list.find(NetworkPrinterKind::OctoPrint, "10.0.0.5", 81));

    list.forget(NetworkPrinterKind::Moonraker, "10.0.0.5", 80);
    EXPECT_FALSE(list.find(NetworkPrinterKind::Moonraker, "10.0.0.5", 80));
    EXPECT_TRUE(list.find(NetworkPrinterKind::OctoPrint, "10.0.0.5", 80));

    // An entry without a host or port never matches a look-up.
    NetworkPrinterDevice unresolved = device("x", 1);
    unresolved.host.reset();
    unresolved.port.reset();
    list.remember(unresolved, std::nullopt);
    // An empty host and port 0 are what unset fields would turn into if defaults were filled in,
    // so this look-up shows that unset is not treated as equal to them.
    EXPECT_FALSE(list.find(NetworkPrinterKind::Moonraker, "", 0));
}

}  // namespace
}  // namespace quorvex::netprinter
