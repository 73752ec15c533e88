/*
 * Checks the printer status probe end to end. All tests but the last start a PrinterPeer with
 * canned routes, let the probe run curl against it on loopback, and compare readings, problems and
 * often the requests the peer logged. Probe bundles the credential store, the remembered
 * addresses, the curl path and a recorder of raw replies, so a test can change one of them before
 * calling read(). The last test swaps curl for small shell scripts and then calls classify_reply
 * directly. Expected texts are exact, so a changed wording or order in the probe shows up here.
 */
#include "netprinter/probe.h"

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printer_peer.h"

namespace quorvex::netprinter {
namespace {

using test::PrinterPeer;
using ::testing::ElementsAre;
using Json = json::Value;

// The stores live as long as the Probe, so a test can read, add a credential and read again.
// exchanges grows by one entry per path tried and is not cleared between reads.
struct Probe {
    CredentialStore credentials;
    RememberedPrinters remembered;
    std::string curl = "/usr/bin/curl";
    std::vector<std::pair<std::string, std::string>> exchanges;

    NetworkStatusReading read(NetworkPrinterKind family, const std::string& host, std::uint16_t port) {
        return probe_network_printer_status(
            {credentials, remembered, curl}, family, host, port,
            [&](std::string_view path, std::string_view raw) { exchanges.emplace_back(path, raw); });
    }
};

// Flattens each reading to "label=value @endpoint", so one string comparison covers all three
// parts and a list comparison covers their order.
std::vector<std::string> texts(const NetworkStatusReading& r) {
    std::vector<std::string> out;
    for (const auto& x : r.readings) out.push_back(x.label + "=" + x.value + " @" + x.endpoint);
    return out;
}

// The peer takes a body as text, so the JSON is serialised here and ends up as a string inside the
// scenario. Cases that need a malformed body build the status and body object themselves.
Json route(const Json& body, int status = 200) {
    return Json{{"status", status}, {"body", json::write(body)}};
}

// Besides the plain fields, the data covers the conversions: " v0.8.0 " is trimmed, the number 12
// becomes "12", and 214.96 is rounded to "215.0 °C". A blank state_message, a null target and the
// text "hot" as a temperature are left out without a problem being reported.
TEST(NetworkPrinterProbe, ReadsEachFamilysDocumentedFields) {
    struct Case {
        NetworkPrinterKind family;
        Json routes;
        std::vector<std::string> readings;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {NetworkPrinterKind::Moonraker,
         {{"/server/info", route({{"result",
                                   {{"moonraker_version", " v0.8.0 "},
                                    {"klippy_state", "ready"},
                                    {"api_version_string", "1.4.0"}}}})},
          {"/printer/info",
           route({{"result", {{"state", "ready"}, {"state_message", "   "}, {"software_version", 12}}}})}},
         {"Moonraker version=v0.8.0 @GET /server/info", "Klipper connection=ready @GET /server/info",
          "Moonraker API=1.4.0 @GET /server/info", "Klipper state=ready @GET /printer/info",
          "Klipper version=12 @GET /printer/info"},
         {"GET /server/info HTTP/1.1", "GET /printer/info HTTP/1.1"}},
        {NetworkPrinterKind::OctoPrint,
         {{"/api/version", route({{"server", "1.9.3"}, {"api", "0.1"}})},
          {"/api/printer", route({{"state", {{"text", "Operational"}}},
                                  {"temperature",
                                   {{"tool0", {{"actual", 214.96}, {"target", 215}}},
                                    {"bed", {{"actual", 60}, {"target", nullptr}}}}}})}},
         {"OctoPrint version=1.9.3 @GET /api/version", "OctoPrint API=0.1 @GET /api/version",
          "Printer state=Operational @GET /api/printer",
          "Nozzle=215.0 °C (target 215.0 °C) @GET /api/printer", "Bed=60.0 °C @GET /api/printer"},
         {"GET /api/version HTTP/1.1", "GET /api/printer HTTP/1.1"}},
        {NetworkPrinterKind::PrusaLink,
         {{"/api/version", route({{"text", "PrusaLink 0.7.0"}, {"firmware", "5.1.2"}, {"api", "2.0.0"}})},
          {"/api/v1/status", route({{"printer",
                                     {{"state", "PRINTING"},
                                      {"temp_nozzle", 209.94},
                                      {"target_nozzle", 210.0},
                                      {"temp_bed", "hot"}}},
                                    {"job", {{"progress", 42.5}}}})}},
         {"PrusaLink=PrusaLink 0.7.0 @GET /api/version", "Firmware=5.1.2 @GET /api/version",
          "PrusaLink API=2.0.0 @GET /api/version", "Printer state=PRINTING @GET /api/v1/status",
          "Nozzle=209.9 °C (target 210.0 °C) @GET /api/v1/status", "Job progress=42.5 % @GET /api/v1/status"},
         {"GET /api/version HTTP/1.1", "GET /api/v1/status HTTP/1.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(family_label(c.family)));
        // A new peer for each case starts with an empty log, so request_lines() below holds this
        // case's requests alone.
        PrinterPeer peer(Json{{"routes", c.routes}});
        ASSERT_NE(peer.port(), 0);
        Probe probe;
        const auto r = probe.read(c.family, "127.0.0.1", peer.port());
        EXPECT_EQ(texts(r), c.readings);
        // gtest evaluates the streamed message only when the expectation fails, so front() is not
        // called on an empty vector.
        EXPECT_TRUE(r.problems.empty()) << r.problems.front();
        EXPECT_FALSE(r.needs_credentials);
        EXPECT_FALSE(r.read_at.empty());
        EXPECT_EQ(peer.request_lines(), c.lines);
        // Fatal, because the next line indexes the vector. The recorded text is curl's raw output
        // with the status marker still attached, not just the body.
        ASSERT_EQ(probe.exchanges.size(), 2u);
        EXPECT_NE(probe.exchanges[0].second.find("__QUORVEX_HTTP_STATUS__200"), std::string::npos);
    }
}

// The first reply has its fields at the top level and the second has them under "result";
// Moonraker readings are taken from either shape. true and false become "yes" and "no", and 1e300
// is written as 1e+300.
TEST(NetworkPrinterProbe, TrueReadsAsYesAndOtherValuesAsTheWriterWritesThem) {
    PrinterPeer peer(
        Json{{"routes",
              {{"/server/info",
                route({{"moonraker_version", true}, {"klippy_state", false}, {"api_version_string", 1e300}})},
               {"/printer/info", route({{"result",
                                         {{"state", {{"nested", "junk"}}},
                                          {"state_message", Json::array({1, 2})},
                                          {"software_version", nullptr}}}})}}}});
    Probe probe;
    const auto r = probe.read(NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port());
    EXPECT_THAT(texts(r), ElementsAre("Moonraker version=yes @GET /server/info",
                                      "Klipper connection=no @GET /server/info",
                                      "Moonraker API=1e+300 @GET /server/info"));
    // An object, an array and null are not usable values. With all three fields lost that way, the
    // path counts as having no documented field, while the readings of the other path stay.
    EXPECT_THAT(r.problems,
                ElementsAre("GET /printer/info: replied, but none of the documented fields were present."));
}

// Each case breaks one or both paths of a family and names the exact problem for each. A failure
// on the first path must not keep the second from being asked.
TEST(NetworkPrinterProbe, HostileRepliesBecomeProblemsNeverFailures) {
    struct Case {
        NetworkPrinterKind family;
        Json first;   // the family's first path
        Json second;  // its second path
        std::vector<std::string> problems;
        bool needs_credentials;
        // Only the first case sets this: its version and API readings must survive the 409 on the
        // second path.
        std::size_t readings = 0;
    };
    // Well-formed JSON nested 100,000 levels deep. At 200,000 bytes it stays below the 262,144
    // byte limit, so it reaches the parser, and the expected outcome is a "not JSON" problem
    // instead of an exhausted stack.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<Case> cases{
        {NetworkPrinterKind::OctoPrint,
         route({{"server", "1.9"}, {"api", "0.1"}}),
         route({{"error", "x"}}, 409),
         {"GET /api/printer: HTTP 409 — OctoPrint says it is not connected to an operational printer."},
         false,
         2},
        {NetworkPrinterKind::PrusaLink,
         Json{{"status", 409}, {"body", ""}},
         Json{{"status", 500}, {"body", "oops"}},
         {"GET /api/version: HTTP 409.", "GET /api/v1/status: HTTP 500."},
         false},
        {NetworkPrinterKind::Moonraker,
         Json{{"status", 200}, {"body", "<html>not json"}},
         Json{{"status", 200}, {"body", "[1,2,3]"}},
         {"GET /server/info: HTTP 200, but the reply was not JSON.",
          "GET /printer/info: replied, but none of the documented fields were present."},
         false},
        {NetworkPrinterKind::Moonraker,
         Json{{"status", 200}, {"body", nested}},
         Json{{"status", 200}, {"body", ""}},
         {"GET /server/info: HTTP 200, but the reply was not JSON.",
          "GET /printer/info: HTTP 200, but the reply was not JSON."},
         false},
        {NetworkPrinterKind::OctoPrint,
         route({}, 401),
         route({}, 403),
         {"GET /api/version: HTTP 401 — OctoPrint asked for credentials. Enter them below; Quorvex never "
          "guesses them.",
          "GET /api/printer: HTTP 403 — OctoPrint asked for credentials. Enter them below; Quorvex never "
          "guesses them."},
         true},
        {NetworkPrinterKind::OctoPrint,
         Json{{"kind", "redirect"}},
         Json{{"kind", "big_length"}},
         {"GET /api/version: HTTP 302 redirect, not followed.",
          "GET /api/printer: reply larger than 256 KB; not read."},
         false},
        // A body holding the marker text: the status is still the one curl wrote after it.
        {NetworkPrinterKind::Moonraker,
         Json{{"status", 200},
              {"body", R"({"klippy_state":"__QUORVEX_HTTP_STATUS__500"} __QUORVEX_HTTP_STATUS__404)"}},
         Json{{"kind", "chunked_endless"}},
         {"GET /server/info: HTTP 200, but the reply was not JSON.",
          "GET /printer/info: reply larger than 256 KB; not read."},
         false},
    };
    for (const auto& c : cases) {
        // The routes are keyed by request_paths(), whose order is also the order in which the
        // probe asks, so first and second line up with the order of the expected problems.
        const auto paths = request_paths(c.family);
        PrinterPeer peer(
            Json{{"routes", {{std::string(paths[0]), c.first}, {std::string(paths[1]), c.second}}}});
        Probe probe;
        const auto r = probe.read(c.family, "127.0.0.1", peer.port());
        SCOPED_TRACE(c.problems.front());
        EXPECT_EQ(r.problems, c.problems);
        EXPECT_EQ(r.needs_credentials, c.needs_credentials);
        EXPECT_EQ(r.readings.size(), c.readings);
        // Nothing but the family's GETs arrived: no redirect target, no retry.
        std::vector<std::string> expected_lines;
        for (const auto p : paths) expected_lines.push_back(fmt::format("GET {} HTTP/1.1", p));
        EXPECT_EQ(peer.request_lines(), expected_lines);
    }
}

// The raw output holds two markers: the one ending in 500 inside the JSON string and the one
// ending in 200 that curl appended. Cutting at the last one keeps the JSON whole and gives status
// 200; cutting at the first would break the string. The peer has no route for /printer/info, hence
// the 404.
TEST(NetworkPrinterProbe, MarkerInsideAJsonBodyIsSplitAtTheLastMarker) {
    PrinterPeer peer(
        Json{{"routes",
              {{"/server/info",
                Json{{"status", 200}, {"body", R"({"klippy_state":"x__QUORVEX_HTTP_STATUS__500"})"}}}}}});
    Probe probe;
    const auto r = probe.read(NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port());
    EXPECT_THAT(texts(r), ElementsAre("Klipper connection=x__QUORVEX_HTTP_STATUS__500 @GET /server/info"));
    EXPECT_THAT(r.problems, ElementsAre("GET /printer/info: HTTP 404."));
}

// The same 404 is reported as a plain "HTTP 404." in the marker test above, where klippy_state was
// not "disconnected".
TEST(NetworkPrinterProbe, MoonrakerWithoutKlipperSaysSoInsteadOfAMissingPage) {
    // Moonraker running while Klipper is not connected to it: /server/info says "disconnected" and
    // Klipper's endpoint answers with an error (404 or 503, by Moonraker's version).
    for (const int status : {404, 503}) {
        SCOPED_TRACE(status);
        PrinterPeer peer(
            Json{{"routes",
                  {{"/server/info", route({{"result", {{"klippy_state", "disconnected"}}}})},
                   {"/printer/info",
                    route({{"error", {{"code", status}, {"message", "Klippy Disconnected"}}}}, status)}}}});
        Probe probe;
        const auto r = probe.read(NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port());
        EXPECT_THAT(texts(r), ElementsAre("Klipper connection=disconnected @GET /server/info"));
        EXPECT_THAT(
            r.problems,
            ElementsAre(fmt::format(
                "GET /printer/info: HTTP {} — Moonraker says Klipper is not connected to it.", status)));
    }
}

TEST(NetworkPrinterProbe, ApiKeyTravelsOnlyInItsHeader) {
    // The quote and the backslash are special inside quoted values of a curl config, so this key
    // reaches the peer unchanged only if both are escaped on the way.
    const std::string key = "s3cr\"t\\key";
    PrinterPeer peer(Json{{"api_key", key},
                          {"routes",
                           {{"/api/version", route({{"server", "1.9"}})},
                            {"/api/printer", route({{"state", {{"text", "Ready"}}}})}}}});
    Probe probe;
    // The peer wants the key, so a read without one must ask for credentials. This also puts
    // requests without a key into the log.
    EXPECT_TRUE(probe.read(NetworkPrinterKind::OctoPrint, "127.0.0.1", peer.port()).needs_credentials);
    // Credentials are stored per family, host and port; the key built here has to match the
    // arguments of the next read.
    probe.credentials.put(credential_key(NetworkPrinterKind::OctoPrint, "127.0.0.1", peer.port()),
                          credential::ApiKey{key});
    const auto r = probe.read(NetworkPrinterKind::OctoPrint, "127.0.0.1", peer.port());
    EXPECT_THAT(texts(r), ElementsAre("OctoPrint version=1.9 @GET /api/version",
                                      "Printer state=Ready @GET /api/printer"));
    EXPECT_FALSE(r.needs_credentials);
    // The log covers both reads. The search uses "s3cr", the part before the quote, so an escaped
    // copy of the key would be found as well.
    for (const auto& request : peer.requests()) {
        const std::string line = request["line"];
        EXPECT_EQ(line.find("s3cr"), std::string::npos);
        for (const auto& h : request["headers"]) {
            if (h[0] != "X-Api-Key") {
                EXPECT_EQ(h[1].get<std::string>().find("s3cr"), std::string::npos) << h[0];
            }
        }
    }
}

// Reads three times against one peer: without a credential, with a wrong password and with the
// right one. The first two must both end in needs_credentials, so a refused password leads to a
// new prompt.
TEST(NetworkPrinterProbe, DigestCredentialAnswersTheChallenge) {
    PrinterPeer peer(Json{{"digest", {{"user", "maker"}, {"password", "p\"w\\x"}}},
                          {"routes",
                           {{"/api/version", route({{"text", "PrusaLink"}})},
                            {"/api/v1/status", route({{"printer", {{"state", "IDLE"}}}})}}}});
    Probe probe;
    auto r = probe.read(NetworkPrinterKind::PrusaLink, "127.0.0.1", peer.port());
    EXPECT_TRUE(r.needs_credentials);
    const auto key = credential_key(NetworkPrinterKind::PrusaLink, "127.0.0.1", peer.port());
    probe.credentials.put(key, credential::Digest{"maker", "wrong"});
    EXPECT_TRUE(probe.read(NetworkPrinterKind::PrusaLink, "127.0.0.1", peer.port()).needs_credentials);
    probe.credentials.put(key, credential::Digest{"maker", "p\"w\\x"});
    // The earlier reads have already logged requests, so the last read is measured as a
    // difference.
    const std::size_t before = peer.requests().size();
    r = probe.read(NetworkPrinterKind::PrusaLink, "127.0.0.1", peer.port());
    EXPECT_THAT(texts(r), ElementsAre("PrusaLink=PrusaLink @GET /api/version",
                                      "Printer state=IDLE @GET /api/v1/status"));
    EXPECT_TRUE(r.problems.empty());
    // Each path: the unauthenticated leg, then the answer to the challenge; the user name only there.
    const auto requests = peer.requests();
    // Two paths with two requests each make four: curl sends one without an Authorization header,
    // gets the challenge, then repeats the request with the answer.
    ASSERT_EQ(requests.size(), before + 4);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        for (const auto& h : requests[i]["headers"]) {
            const std::string value = h[1];
            if (h[0] == "Authorization") {
                EXPECT_EQ(value.rfind("Digest username=\"maker\"", 0), 0u);
                // A digest answer carries a hash computed from the password, not the password
                // itself. The loop covers the requests made with the wrong password too.
                EXPECT_EQ(value.find("p\"w"), std::string::npos);
            } else {
                EXPECT_EQ(value.find("maker"), std::string::npos) << h[0];
            }
        }
    }
}

// The newline would end the header line and turn "X-Other: 1" into a header of its own. The value
// is therefore refused as a whole, with a single problem for the read instead of one per path.
TEST(NetworkPrinterProbe, ControlCharacterInTheStoredKeyStopsTheReadBeforeAnyRequest) {
    PrinterPeer peer(Json{{"routes", Json::object()}});
    Probe probe;
    probe.credentials.put(credential_key(NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port()),
                          credential::ApiKey{"key\nX-Other: 1"});
    const auto r = probe.read(NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port());
    EXPECT_THAT(r.problems,
                ElementsAre("The entered key or password contains a control character; it was not used."));
    // Set although no printer asked for anything, so that the user can enter the key again.
    EXPECT_TRUE(r.needs_credentials);
    EXPECT_TRUE(r.readings.empty());
    EXPECT_TRUE(peer.requests().empty());
    // No exchange was recorded, which shows that the read ended before the per-path step as well
    // as before the network.
    EXPECT_TRUE(probe.exchanges.empty());
}

TEST(NetworkPrinterProbe, PinnedAddressIsReachedWhateverTheNameSays) {
    PrinterPeer peer(Json{{"routes",
                           {{"/server/info", route({{"klippy_state", "ready"}})},
                            {"/printer/info", route({{"state", "ready"}})}}}});
    Probe probe;
    NetworkPrinterDevice d;
    d.family = NetworkPrinterKind::Moonraker;
    d.host = "printer.invalid";  // resolves nowhere
    d.port = peer.port();
    probe.remembered.remember(d, "127.0.0.1");
    const auto r = probe.read(NetworkPrinterKind::Moonraker, "printer.invalid", peer.port());
    EXPECT_EQ(r.readings.size(), 2u);
    EXPECT_TRUE(r.problems.empty());
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The connection goes to the remembered address, but the Host header keeps the name and port
    // that were asked for. The peer logs headers as name and value pairs in order of arrival, and
    // Host comes first.
    EXPECT_EQ(requests[0]["headers"][0],
              Json::array({"Host", fmt::format("printer.invalid:{}", peer.port())}));
}

TEST(NetworkPrinterProbe, Ipv6HostsAreBracketed) {
    // curl honours -q only as its first argument; there it keeps a user's curlrc from changing the
    // request. --globoff stops curl from treating the brackets in the URL as a range. There is no
    // --location in the list, which is why a redirect is reported instead of followed. --noproxy
    // "*" bypasses proxies set in the environment.
    EXPECT_THAT(
        curl_arguments("fe80::1", 80, "/api/version", "fe80::2"),
        ElementsAre("-q", "--silent", "--show-error", "--globoff", "--proto", "=http", "--max-redirs", "1",
                    "--connect-timeout", "2", "--max-filesize", "262144", "--config", "-", "--noproxy", "*",
                    "--max-time", "4", "--write-out", "\n__QUORVEX_HTTP_STATUS__%{http_code}", "--resolve",
                    "[fe80::1]:80:[fe80::2]", "http://[fe80::1]:80/api/version"));
    // Index 21 is the value after --resolve, in the form host:port:address. Adding or removing an
    // option before it shifts this index.
    EXPECT_EQ(curl_arguments("printer.local", 7125, "/server/info", "10.0.0.5")[21],
              "printer.local:7125:10.0.0.5");
    // Without a pinned address the URL is still the last argument, and an IPv4 host gets no
    // brackets.
    EXPECT_EQ(curl_arguments("10.0.0.5", 7125, "/server/info", std::nullopt).back(),
              "http://10.0.0.5:7125/server/info");

    PrinterPeer peer(Json{{"routes", {{"/server/info", route({{"klippy_state", "ready"}})}}}}, "::1");
    // Port 0 means that the peer could not listen on ::1. The argument checks above have already
    // run by then, so skipping loses only the live read.
    if (peer.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
    Probe probe;
    const auto r = probe.read(NetworkPrinterKind::Moonraker, "::1", peer.port());
    EXPECT_THAT(texts(r), ElementsAre("Klipper connection=ready @GET /server/info"));
}

TEST(NetworkPrinterProbe, UnreachableAndSilentPrintersGiveOneProblemPerPath) {
    // The port comes from a peer that really listened on it, so it is valid and was free a moment
    // ago, which a fixed number could not promise.
    std::uint16_t closed_port = 0;
    {
        PrinterPeer gone(Json{{"routes", Json::object()}});
        closed_port = gone.port();
    }  // killed: nothing listens there now
    Probe probe;
    auto r = probe.read(NetworkPrinterKind::OctoPrint, "127.0.0.1", closed_port);
    EXPECT_THAT(r.problems, ElementsAre("GET /api/version: could not connect (refused or unreachable).",
                                        "GET /api/printer: could not connect (refused or unreachable)."));
    // A failed connection is still recorded, once for each path.
    EXPECT_EQ(probe.exchanges.size(), 2u);

    PrinterPeer silent(
        Json{{"routes",
              {{"/api/version", Json{{"kind", "hang"}}}, {"/api/v1/status", route({{"job", nullptr}})}}}});
    // The 4 s come from --max-time, so this read takes about that long. The second path is asked
    // even after the first has timed out, and its null job yields no reading.
    r = probe.read(NetworkPrinterKind::PrusaLink, "127.0.0.1", silent.port());
    EXPECT_THAT(r.problems,
                ElementsAre("GET /api/version: no answer within 4 s (timed out).",
                            "GET /api/v1/status: replied, but none of the documented fields were present."));

    // For Ipp the probe reports nothing at all, neither a reading nor a problem, even with a live
    // port behind it.
    r = probe.read(NetworkPrinterKind::Ipp, "127.0.0.1", silent.port());
    EXPECT_TRUE(r.readings.empty() && r.problems.empty() && !r.needs_credentials);
}

// Outcomes no peer can give: curl missing or killed, and status texts curl would not write.
TEST(NetworkPrinterProbe, CurlOutcomesWithoutAPeer) {
    // Within quorvex, testing names the project's own namespace; gtest's needs the leading ::, as
    // in the using declaration for ElementsAre.
    testing::TempDir dir;
    const auto killed = dir / "curl-killed";
    // The shell kills itself with SIGKILL, so the run ends by a signal and without an exit code of
    // its own. The temporary stream closes at the end of the statement, so the script is complete
    // before it is started.
    std::ofstream(killed) << "#!/bin/sh\nkill -9 $$\n";
    // A file created through ofstream is not executable, so the permission has to be added before
    // the probe can start it.
    std::filesystem::permissions(killed, std::filesystem::perms::owner_all);
    const auto failing = dir / "curl-failing";
    // Reads its standard input to the end, where curl would read its config, before it fails. The
    // spaces around the error text check that it is trimmed, and 35 is a code that gets the
    // generic "curl exit" wording.
    std::ofstream(failing) << "#!/bin/sh\ncat >/dev/null\necho '  curl: (35) odd failure ' >&2\nexit 35\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    struct Case {
        std::string program;
        std::string first_problem;
    };
    for (const Case& c :
         {Case{(dir / "absent").string(),
               "GET /server/info: curl exit -1: curl failed to start: No such file or directory"},
          Case{killed.string(), "GET /server/info: curl was stopped before it finished."},
          Case{failing.string(), "GET /server/info: curl exit 35: curl: (35) odd failure"}}) {
        Probe probe;
        probe.curl = c.program;
        // None of the three programs opens a connection, so the address does not matter.
        const auto r = probe.read(NetworkPrinterKind::Moonraker, "10.0.0.5", 7125);
        // A curl that cannot run is reported for both paths. Fatal, because the next line takes
        // the first entry.
        ASSERT_EQ(r.problems.size(), 2u);
        EXPECT_EQ(r.problems[0], c.first_problem);
    }

    struct StatusCase {
        std::optional<int> exit_code;
        std::string out;
        std::string problem;
    };
    // curl writes 000 when it got no response, and 99999 is out of range, so both count as no
    // status. " +204 " is accepted as 204, and its empty object then has no documented field. With
    // 409 the body "x" is not parsed as JSON, since the status decides first. Exit codes 6 and 63
    // are curl's own for an unresolved host and an exceeded size limit; they win over the empty
    // output.
    for (const StatusCase& c :
         {StatusCase{0, "{}\n__QUORVEX_HTTP_STATUS__000", "GET /p: no HTTP status in the reply."},
          StatusCase{0, "{}", "GET /p: no HTTP status in the reply."},
          StatusCase{0, "{}\n__QUORVEX_HTTP_STATUS__99999", "GET /p: no HTTP status in the reply."},
          StatusCase{0, "{}\n__QUORVEX_HTTP_STATUS__ +204 ",
                     "GET /p: replied, but none of the documented fields were present."},
          StatusCase{0, "x\n__QUORVEX_HTTP_STATUS__409", "GET /p: HTTP 409."},
          StatusCase{6, "", "GET /p: the host name could not be resolved."},
          StatusCase{63, "", "GET /p: reply larger than 256 KB; not read."}}) {
        CurlRun run;
        run.exit_code = c.exit_code;
        run.out = c.out;
        NetworkStatusReading reading;
        // The reading starts empty for every case, so the single expected problem is the one added
        // by this call.
        classify_reply(NetworkPrinterKind::Moonraker, "/p", run, reading);
        EXPECT_THAT(reading.problems, ElementsAre(c.problem)) << c.out;
    }
}

}  // namespace
}  // namespace quorvex::netprinter
