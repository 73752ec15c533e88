// The network printer commands through the real loopback shell, with the stand-in printer on a
// private address. The commands refuse this computer's own addresses, so the suite runs inside a
// network namespace of its own (lo up, 10.77.0.1/32 on it) and a mount namespace with a private
// /etc/hosts (private_network.h): nothing it sends can leave the machine.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printer_peer.h"
#include "private_network.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::netprinter::command_tests {
namespace {

using Json = json::Value;
using test::printer_address;
using test::PrinterPeer;

// Each test gets its own data folder and web process, so printers and credentials remembered by
// one test cannot reach another.
class NetworkPrinterCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = test::enter_private_network();
        // Skipping in SetUp also skips the test body, so the unset `web_` is not dereferenced. The
        // same holds when the assertion below fails.
        if (!why.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: no private network namespace here (" << why << ")";
        web_ = std::make_unique<quorvex::testing::WebProcess>(QUORVEX_WEB_BIN, data_.path());
        ASSERT_TRUE(web_->started());
    }

    quorvex::testing::WebProcess& web() { return *web_; }

    // Writes the argument object that the read, set and forget commands share. `extra` is copied
    // first and family, host and port are set over it, so it can add fields but not change those
    // three. The port is a plain unsigned, which lets a test send 70000, a value no 16-bit port
    // could hold.
    static std::string args(const char* family, const std::string& host, unsigned port,
                            const Json& extra = Json::object()) {
        Json a = extra;
        a["family"] = family;
        a["host"] = host;
        a["port"] = port;
        return json::write(a);
    }

    // Builds the exact sentence for a printer that is not remembered. `label` is the display name,
    // such as "Klipper (Moonraker)", not the family word the commands take.
    std::string refusal(const std::string& host, unsigned port, const char* label) {
        return fmt::format(
            "{}:{} did not advertise a {} service in the last scan; Quorvex only reads printers it found.",
            host, port, label);
    }

    // Declared before `web_` so that it is destroyed after it: the folder outlives the process
    // object that uses it.
    quorvex::testing::TempDir data_;
    std::unique_ptr<quorvex::testing::WebProcess> web_;
};

// A 200 answer whose body is JSON already written out as text, since the peer's body is a string.
// Tests that need another status or a plain text body build the object themselves.
Json route(const Json& body) {
    return Json{{"status", 200}, {"body", json::write(body)}};
}

TEST_F(NetworkPrinterCommands, CheckReadSetAndForgetAnOctoPrintByAddress) {
    // The peer is set up with a key, so the readings below also show whether the right key was
    // sent: a missing key turns up as `needsCredentials`.
    PrinterPeer peer(Json{{"api_key", "k-123"},
                          {"routes",
                           {{"/api/version", route({{"server", "1.9.3"}, {"api", "0.1"}})},
                            {"/api/printer", route({{"state", {{"text", "Operational"}}}})}}}},
                     printer_address);
    ASSERT_NE(peer.port(), 0);
    const unsigned port = peer.port();

    // Before the check nothing may be read, nor a credential set.
    EXPECT_EQ(web().refused("read_network_printer_status", args("octoPrint", printer_address, port)),
              refusal(printer_address, port, "OctoPrint"));
    EXPECT_EQ(web().refused("set_network_printer_credential",
                            args("octoPrint", printer_address, port,
                                 {{"credential", {{"kind", "apiKey"}, {"key", "x"}}}})),
              refusal(printer_address, port, "OctoPrint"));

    // The spaces around the address are deliberate. They must be trimmed before the printer is
    // remembered, because later commands look it up by the plain address. The check stores the
    // key, remembers the printer and returns a first reading in one step.
    const Json device = web().ok(
        "check_network_printer_address",
        json::write(
            Json{{"family", "octoPrint"}, {"address", " 10.77.0.1 "}, {"port", port}, {"apiKey", "k-123"}}));
    EXPECT_EQ(device["serviceType"], "added by address");
    EXPECT_EQ(device["name"], printer_address);
    EXPECT_EQ(device["port"], port);
    EXPECT_EQ(device["credentialKind"], "apiKey");
    EXPECT_EQ(device["hasCredential"], true);
    EXPECT_EQ(device["status"]["readings"].size(), 3u);
    EXPECT_EQ(device["status"]["problems"], Json::array());

    // Needs neither the address check nor the key again: both were kept by the command above. The
    // printer state comes third, after two other readings.
    Json reading = web().ok("read_network_printer_status", args("octoPrint", printer_address, port));
    EXPECT_EQ(reading["readings"][2],
              (Json{{"label", "Printer state"}, {"value", "Operational"}, {"endpoint", "GET /api/printer"}}));
    // Another port or family is another printer.
    EXPECT_EQ(web().refused("read_network_printer_status", args("octoPrint", printer_address, port + 1)),
              refusal(printer_address, port + 1, "OctoPrint"));
    EXPECT_EQ(web().refused("read_network_printer_status", args("moonraker", printer_address, port)),
              refusal(printer_address, port, "Klipper (Moonraker)"));
    EXPECT_EQ(web().refused("read_network_printer_status", args("ipp", printer_address, port)),
              refusal(printer_address, port, "CUPS print queue (IPP)"));

    // A credential with a control character keeps the stored one; null removes it.
    EXPECT_EQ(web().refused("set_network_printer_credential",
                            args("octoPrint", printer_address, port,
                                 {{"credential", {{"kind", "apiKey"}, {"key", "a\u0085"}}}})),
              "The entered key or password contains a control character; it was not used.");
    // An empty problem list shows that the key stored earlier still works after the refused one.
    EXPECT_TRUE(web()
                    .ok("read_network_printer_status", args("octoPrint", printer_address, port))["problems"]
                    .empty());
    // No credential field is sent here, and that counts as null. The next reading therefore asks
    // for credentials, while the printer itself stays remembered.
    EXPECT_TRUE(
        web().ok("set_network_printer_credential", args("octoPrint", printer_address, port)).is_null());
    reading = web().ok("read_network_printer_status", args("octoPrint", printer_address, port));
    EXPECT_EQ(reading["needsCredentials"], true);
    EXPECT_TRUE(web()
                    .ok("set_network_printer_credential",
                        args("octoPrint", printer_address, port,
                             {{"credential", {{"kind", "apiKey"}, {"key", "k-123"}}}}))
                    .is_null());
    EXPECT_EQ(
        web().ok("read_network_printer_status", args("octoPrint", printer_address, port))["readings"].size(),
        3u);

    // Checking again with the key field empty clears the stored key.
    const Json again =
        web().ok("check_network_printer_address",
                 json::write(Json{
                     {"family", "octoPrint"}, {"address", printer_address}, {"port", port}, {"apiKey", ""}}));
    EXPECT_EQ(again["hasCredential"], false);
    EXPECT_EQ(again["status"]["needsCredentials"], true);

    // Forgetting twice succeeds both times, so a caller need not know whether the printer is still
    // remembered. Afterwards a read is refused just as it was before the first check.
    EXPECT_TRUE(
        web().ok("forget_network_printer_address", args("octoPrint", printer_address, port)).is_null());
    EXPECT_TRUE(
        web().ok("forget_network_printer_address", args("octoPrint", printer_address, port)).is_null());
    EXPECT_EQ(web().refused("read_network_printer_status", args("octoPrint", printer_address, port)),
              refusal(printer_address, port, "OctoPrint"));

    // Nothing but the family's GETs ever reached the printer.
    for (const auto& line : peer.request_lines()) {
        EXPECT_THAT(line, ::testing::AnyOf("GET /api/version HTTP/1.1", "GET /api/printer HTTP/1.1"));
    }
}

// Identification of a printer added by address: its read-only requests are the evidence, kept
// in the device's fingerprint history.
TEST_F(NetworkPrinterCommands, AMoonrakerAddedByAddressIsIdentified) {
    // One endpoint answers 503 with plain text on purpose: identification has to record a failed
    // answer as evidence instead of giving up on it.
    PrinterPeer peer(Json{{"routes",
                           {{"/server/info", route({{"result", {{"klippy_state", "ready"}}}})},
                            {"/printer/info", Json{{"status", 503}, {"body", "Klipper is starting\n"}}}}}},
                     printer_address);
    ASSERT_NE(peer.port(), 0);
    const unsigned port = peer.port();
    const std::string device = json::write(
        Json{{"device",
              {{"kind", "network"}, {"family", "moonraker"}, {"host", printer_address}, {"port", port}}}});
    // Identification follows the same rule as reading: it is refused until the address check has
    // remembered the printer.
    EXPECT_EQ(web().refused("identify_device", device),
              refusal(printer_address, port, "Klipper (Moonraker)"));
    web().ok("check_network_printer_address",
             json::write(Json{{"family", "moonraker"}, {"address", printer_address}, {"port", port}}));
    // Taken after the check, which sends requests of its own, so the later comparison counts only
    // those made by identification.
    const auto before = peer.request_lines().size();

    const Json v = web().ok("identify_device", device);
    // The key joins the service text, the address and the port, with spaces and dots turned into
    // hyphens; port 7125 would give net-added-by-address-10-77-0-1-7125. Two printers at one
    // address therefore keep separate histories.
    const std::string key = fmt::format("net-added-by-address-10-77-0-1-{}", port);
    EXPECT_EQ(v["deviceKey"], key);
    EXPECT_EQ(v["family"], "NETWORK_FDM");
    EXPECT_EQ(v["familyLabel"], "network 3D printer");
    // The family is confirmed although the outcome is NO_MATCH: that the printer speaks this
    // protocol is settled, while no particular model was matched.
    EXPECT_EQ(v["familyConfirmed"], true);
    EXPECT_EQ(v["outcome"], "NO_MATCH");
    EXPECT_EQ(v["control"], "READ_STATUS");
    EXPECT_EQ(v["support"], "Generic network 3D printer support — not yet verified for this model");
    EXPECT_EQ(v["notes"], Json::array());
    EXPECT_TRUE(v["saveProblem"].is_null());
    // A printer added by address uses the same transport kind as an announced one. Only the
    // service text tells them apart, and the TXT object is empty because there was no
    // announcement.
    EXPECT_EQ(v["fingerprint"]["transport"], (Json{{"kind", "bonjour"},
                                                   {"service", "added by address"},
                                                   {"instance", printer_address},
                                                   {"host", printer_address},
                                                   {"port", port},
                                                   {"txt", Json::object()}}));
    // Exchanges are kept in the order sent, each reply as a status followed by the body. The 503
    // body has lost its final newline.
    EXPECT_EQ(v["fingerprint"]["exchanges"],
              (Json{{{"sent", "GET /server/info"},
                     {"reply", {"HTTP 200", R"({"result":{"klippy_state":"ready"}})"}}},
                    {{"sent", "GET /printer/info"}, {"reply", {"HTTP 503", "Klipper is starting"}}}}));
    // Exactly two more requests, one for each recorded exchange, so nothing was sent without being
    // written down.
    EXPECT_EQ(peer.request_lines().size(), before + 2);

    // The stored entry must equal the fingerprint just returned, which shows that it was saved and
    // read back without loss.
    const Json listed = web().ok("list_device_fingerprints", "{}");
    ASSERT_EQ(listed["devices"].size(), 1u);
    EXPECT_EQ(listed["devices"][0]["deviceKey"], key);
    EXPECT_EQ(listed["devices"][0]["history"][0], v["fingerprint"]);
}

TEST_F(NetworkPrinterCommands, PrusaLinkByNameIsReadOnlyWithTheDigestCredentialSetThroughTheCommand) {
    // Digest authentication hashes the exact password, so the quote and backslash must survive
    // JSON writing and reading unchanged; one altered character would give another 401. The peer
    // listens on all addresses because this test reaches it by name.
    PrinterPeer peer(
        Json{{"digest", {{"user", "maker"}, {"password", "pa\"ss\\word"}}},
             {"routes",
              {{"/api/version", route({{"text", "PrusaLink 0.7.0"}})},
               {"/api/v1/status", route({{"printer", {{"state", "IDLE"}, {"temp_bed", 23.25}}}})}}}},
        "0.0.0.0");
    const unsigned port = peer.port();
    // The name is stored in lower case without its final dot, so "Printer.Local." becomes
    // "printer.local". The later commands use that form to find the printer.
    const Json device =
        web().ok("check_network_printer_address",
                 json::write(Json{{"family", "prusaLink"}, {"address", "Printer.Local."}, {"port", port}}));
    EXPECT_EQ(device["host"], "printer.local");
    EXPECT_EQ(device["credentialKind"], "digest");
    EXPECT_EQ(device["hasCredential"], false);
    EXPECT_EQ(device["status"]["needsCredentials"], true);
    // It asked for credentials, so no "Nothing at" sentence.
    ASSERT_EQ(device["status"]["problems"].size(), 2u);
    EXPECT_EQ(device["status"]["problems"][0],
              "GET /api/version: HTTP 401 — PrusaLink asked for credentials. Enter them below; Quorvex never "
              "guesses them.");

    EXPECT_TRUE(
        web()
            .ok("set_network_printer_credential",
                args("prusaLink", "printer.local", port,
                     {{"credential", {{"kind", "digest"}, {"user", "maker"}, {"password", "pa\"ss\\word"}}}}))
            .is_null());
    const Json reading = web().ok("read_network_printer_status", args("prusaLink", "printer.local", port));
    EXPECT_EQ(reading["problems"], Json::array());
    // 23.25 has an exact binary form, so rounding it to one decimal is a true tie; the tie goes to
    // the even digit, giving 23.2 and not 23.3.
    EXPECT_EQ(reading["readings"][2],
              (Json{{"label", "Bed"}, {"value", "23.2 °C"}, {"endpoint", "GET /api/v1/status"}}));
    // The pinned address was used: the Host header still names the printer.
    EXPECT_EQ(peer.requests().back()["headers"][0],
              Json::array({"Host", fmt::format("printer.local:{}", port)}));
}

TEST_F(NetworkPrinterCommands, RefusedAddressesStoreNothingAndSendNothing) {
    // Has no routes, since it is there only to count requests: the last checks rely on its list
    // staying empty.
    PrinterPeer peer(Json{{"routes", Json::object()}}, printer_address);
    const unsigned port = peer.port();
    struct Case {
        Json args;
        std::string message;
    };
    // A host name is judged by the address it resolves to, so a harmless-looking name that points
    // to a public or loopback address is refused. Family words are case-sensitive: `OctoPrint` is
    // an unknown variant. The row with the newline in its key uses a good address, so only the key
    // can cause the refusal.
    const std::vector<Case> cases{
        {{{"family", "ipp"}, {"address", printer_address}, {"port", port}},
         "IPP printers are added in the printer settings (http://localhost:631/printers/), not here."},
        {{{"family", "moonraker"}, {"address", printer_address}, {"port", 70000}},
         "Port 70000 is not valid; use a number from 1 to 65535."},
        {{{"family", "moonraker"}, {"address", "127.0.0.1"}, {"port", port}},
         "127.0.0.1 is this computer itself, not a printer on the network."},
        {{{"family", "moonraker"}, {"address", "public-printer"}, {"port", port}},
         "public-printer points to 8.8.8.8, which is not on your local network; Quorvex only reads printers "
         "on your own network."},
        {{{"family", "moonraker"}, {"address", "loop-printer"}, {"port", port}},
         "loop-printer points to 127.0.0.1, which is not on your local network; Quorvex only reads printers "
         "on your own network."},
        {{{"family", "moonraker"}, {"address", "missing-printer"}, {"port", port}},
         "Could not find missing-printer on the network."},
        {{{"family", "octoPrint"}, {"address", "printer"}, {"port", port}, {"apiKey", "a\nb"}},
         "The entered key or password contains a control character; it was not used."},
        {{{"family", "OctoPrint"}, {"address", printer_address}, {"port", port}},
         "invalid args `family` for command `check_network_printer_address`: unknown variant `OctoPrint`, "
         "expected one of `moonraker`, `octoPrint`, `prusaLink`, `ipp`"},
        {{{"family", 3}, {"address", printer_address}, {"port", port}},
         "invalid args `family` for command `check_network_printer_address`: invalid type: integer `3`, "
         "expected string or map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(web().refused("check_network_printer_address", json::write(c.args)), c.message);
    }
    // These hosts got as far as a name in the check, so they could have been remembered before the
    // refusal. Only part of the sentence is compared because the label differs by family.
    for (const auto& [family, host] : std::vector<std::pair<const char*, std::string>>{
             {"moonraker", "public-printer"}, {"moonraker", "loop-printer"}, {"octoPrint", "printer"}}) {
        EXPECT_NE(
            web().refused("read_network_printer_status", args(family, host, port)).find("did not advertise"),
            std::string::npos);
    }
    EXPECT_TRUE(peer.requests().empty());
    // The same port 70000 gets a readable sentence from the check command, where a person types
    // it, but an argument error here.
    EXPECT_NE(web()
                  .refused("read_network_printer_status", args("moonraker", printer_address, 70000))
                  .find("invalid args `port`"),
              std::string::npos);
}

TEST_F(NetworkPrinterCommands, APrinterThatDoesNotAnswerStillGivesADevice) {
    // The port comes from a peer that is destroyed at the end of the block, so it is a valid
    // number on which nothing listens any more.
    std::uint16_t closed = 0;
    {
        PrinterPeer gone(Json{{"routes", Json::object()}}, printer_address);
        closed = gone.port();
    }
    const Json device =
        web().ok("check_network_printer_address",
                 json::write(Json{{"family", "moonraker"}, {"address", printer_address}, {"port", closed}}));
    // The summary sentence comes first, followed by one problem for each request that failed. It
    // belongs to the check alone: the later read expects two problems, not three.
    EXPECT_EQ(device["status"]["problems"],
              (Json::array(
                  {fmt::format("Nothing at 10.77.0.1:{} answered as Klipper (Moonraker). The printer may be "
                               "off, the address or port may be wrong, or it is a different kind of printer.",
                               closed),
                   "GET /server/info: could not connect (refused or unreachable).",
                   "GET /printer/info: could not connect (refused or unreachable)."})));
    // Remembered all the same: a later read is allowed and is a reading, not an error.
    EXPECT_EQ(web()
                  .ok("read_network_printer_status", args("moonraker", printer_address, closed))["problems"]
                  .size(),
              2u);
}

}  // namespace
}  // namespace quorvex::netprinter::command_tests
