// The identification verdict: a fingerprint matched against the profiles of its own family, with
// the family confirmed only by replies that show it, ties reported and the sentences the user reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile_catalog/identification.h"

namespace quorvex::profile_catalog {
namespace identification_tests {
namespace {

// A catalogue of (id, family, match rule as JSON, control) profiles, read and validated.
struct P {
    // These texts are pasted into the JSON unescaped, so id, family and control must hold no quote
    // or backslash, and match must itself be a complete JSON object, "{}" for a profile without
    // rules.
    const char* id;
    const char* family;
    const char* match;
    // A row that gives three texts takes this level, which is why the cases won by any-ch340,
    // octo, moon and epson expect ControlLevel::ReadStatus.
    const char* control = "READ_STATUS";
};
// The rows go through parse_catalog instead of being filled in as Profile objects, so the matcher
// gets its rules as the reader delivers them. A refused text is recorded as a failure and yields
// an empty Catalog, so the caller does not dereference an error.
Catalog catalog_of(std::initializer_list<P> profiles) {
    std::string text = R"({"schemaVersion":1,"catalogVersion":1,"profiles":[)";
    // JSON allows no comma after the last element, so the comma is written before each profile
    // except the first.
    bool first = true;
    for (const P& p : profiles) {
        // The display name is derived from the id: "octo" becomes "Name of octo". The candidate
        // check below rebuilds it the same way and the expected sentences spell it out, so a new
        // prefix has to be changed in all three places.
        text += std::string(first ? "" : ",") + R"({"id":")" + p.id + R"(","displayName":"Name of )" + p.id +
                R"(","family":")" + p.family + R"(","match":)" + p.match + R"(,"facts":{},"control":")" +
                p.control + R"(","evidence":["seen on the bench"]})";
        first = false;
    }
    auto catalog = parse_catalog(text + "]}");
    // ASSERT_TRUE cannot stand here because it returns from a void function. The streamed error()
    // is evaluated only when the check fails, so a good catalogue is not asked for its error.
    EXPECT_TRUE(catalog) << catalog.error();
    return catalog ? *catalog : Catalog{};
}

// The key, the time and the last text are the same for all fingerprints, so two of them differ
// just in family, transport, exchanges and the simulator flag. The verdict loop relies on the
// fixed "key" when it checks device_key.
Fingerprint fingerprint(ProfileFamily family, Transport transport, std::vector<Exchange> exchanges,
                        bool simulated = false) {
    return {"key", family, std::move(transport), std::move(exchanges), simulated, "2026-01-01T00:00:00+00:00",
            "0.1"};
}

// Called without arguments it describes a port that reports no USB ids. A usb rule cannot accept
// such a device, which leaves the GRBL cases to be decided by the board name alone.
transport::Serial serial(std::optional<std::string> vid = {}, std::optional<std::string> pid = {}) {
    return {"/dev/ttyUSB0", std::move(vid), std::move(pid), std::nullopt};
}

// The rows are chosen to compete. flsun and any-ch340 share one USB id but declare two rules
// against one, acmer and acmer-too both accept "ACMER S2" with one rule each, and grbl-generic
// declares none and so must not win. Adding or changing a row can shift the outcome of several
// cases below.
const Catalog shop = catalog_of({
    {"flsun", "MARLIN_SERIAL",
     R"({"usb":{"vid":"1a86","pid":"7523"},"firmwareMachineType":{"exact":"FLSUN SR"}})", "VERIFIED_CONTROL"},
    {"any-ch340", "MARLIN_SERIAL", R"({"usb":{"vid":"1a86","pid":"7523"}})"},
    {"acmer", "GRBL", R"({"firmwareMachineType":{"regex":"ACMER.*"}})", "VERIFIED_CONTROL"},
    {"acmer-too", "GRBL", R"({"firmwareMachineType":{"exact":"ACMER S2"}})", "EXPORT_ONLY"},
    {"grbl-generic", "GRBL", R"({})"},
    {"octo", "NETWORK_FDM", R"({"bonjour":{"service":"_octoprint._tcp","txt":{"model":"X"}}})"},
    {"moon", "NETWORK_FDM", R"({"bonjour":{"service":"_moonraker._tcp"}})"},
    {"epson", "CUPS_IPP", R"({"usb":{"vid":"04b8","pid":"1126"},"ippMakeModel":{"regex":"Epson.*"}})"},
    // Same rules in another family: never taken for a queue.
    {"epson-marlin", "MARLIN_SERIAL", R"({"usb":{"vid":"04b8","pid":"1126"}})"},
});

// The reply ends with a separate "ok" line, so the firmware line has to be found among the lines
// of an exchange.
Exchange m115(const std::string& line) {
    return {"M115", {line, "ok"}};
}

// Each case runs one fingerprint through match_catalog_profiles and checks the whole verdict, the
// sentences included. A change of wording in the matcher therefore has to be repeated here.
TEST(IdentificationVerdict, FingerprintsAgainstTheCatalogue) {
    struct Case {
        const char* name;
        Fingerprint f;
        MatchResult outcome;
        // Confirmation and outcome are separate answers. A GRBL banner with a blank board name is
        // confirmed and still NoMatch, whereas a silent Marlin port is neither confirmed nor
        // matched.
        bool confirmed;
        // One text for each rule of the winning profile, in the order USB id and then name. It
        // stays empty for a tie, because no profile has won.
        std::vector<std::string> matched_by;
        // Filled for a tie alone, in catalogue order. A single winner goes into the verdict's
        // profile instead.
        std::vector<std::string> candidates;
        // A winner brings its own level. A tie takes the lowest of its candidates, here
        // EXPORT_ONLY from acmer-too and not VERIFIED_CONTROL from acmer. An unconfirmed family
        // gets EXPORT_ONLY, and a confirmed one without a match READ_STATUS.
        ControlLevel control;
        std::string support;
        std::string reason;
        std::vector<std::string> notes;  // after the caller's "caller note"
    };
    // Expected whenever a Marlin fingerprint yields no machine type, both when a firmware line
    // lacks it and when nothing was answered at all.
    const std::string no_type =
        "No MACHINE_TYPE in an M115 reply: the device may not run Marlin, or uses another baud rate.";
    // Expected when no exchange holds a reply line. That covers two requests with empty replies as
    // well as a queue with no exchanges. A device that answered just "ok" has replied and does not
    // get it.
    const std::string silent = "The device sent no reply.";
    const std::string sim = "SIMULATION: these replies came from a simulator, not from hardware.";
    // Confirmation comes before ranking: the silent Marlin port reports 1a86:7523, which any-ch340
    // would accept, and still expects NoMatch. The simulated GRBL likewise names "ACMER S2", but a
    // board name and "ok" do not show the family. In the blank board name case the first such line
    // is the one that counts, so the filled line after it is not used. A reported "1A86" appears
    // as 1a86 in matched_by.
    const std::vector<Case> cases{
        {"Marlin with its machine type and USB ids",
         fingerprint(ProfileFamily::MarlinSerial, serial("1a86", "7523"),
                     {m115("FIRMWARE_NAME:Marlin 2.0 MACHINE_TYPE:FLSUN SR EXTRUDER_COUNT:1")}),
         MatchResult::Matched,
         true,
         {"USB id 1a86:7523", "Firmware machine name \"FLSUN SR\" (exactly \"FLSUN SR\")"},
         {},
         ControlLevel::VerifiedControl,
         "Matched Name of flsun",
         "From the catalog profile \"Name of flsun\".",
         {}},
        {"Marlin without MACHINE_TYPE: the USB-only profile, and the note",
         fingerprint(ProfileFamily::MarlinSerial, serial("1A86", "7523"), {m115("FIRMWARE_NAME:Marlin 2.0")}),
         MatchResult::Matched,
         true,
         {"USB id 1a86:7523"},
         {},
         ControlLevel::ReadStatus,
         "Matched Name of any-ch340",
         "From the catalog profile \"Name of any-ch340\".",
         {no_type}},
        {"Marlin that never answered",
         fingerprint(ProfileFamily::MarlinSerial, serial("1a86", "7523"), {{"M115", {}}, {"M105", {}}}),
         MatchResult::NoMatch,
         false,
         {},
         {},
         ControlLevel::ExportOnly,
         "Not known — the device did not answer as Marlin (no M115 firmware line)",
         "Not known: the device did not answer as Marlin (no M115 firmware line), so Quorvex claims no "
         "family and no control for it.",
         {no_type, silent}},
        {"GRBL board name: two profiles tie, the lowest control",
         fingerprint(ProfileFamily::Grbl, serial(),
                     {{"?", {"<Idle|MPos:0.000,0.000,0.000>"}},
                      {"$I", {"[VER:1.1h]", " [MSG:board name: ACMER S2 ]"}}}),
         MatchResult::Ambiguous,
         true,
         {},
         {"acmer", "acmer-too"},
         ControlLevel::ExportOnly,
         "Generic GRBL support — not yet verified for this model (several profiles match equally well)",
         "Several profiles match equally well and Quorvex cannot choose between them yet, so the generic "
         "GRBL level applies.",
         {}},
        {"GRBL whose replies hold only ok, from a simulator",
         fingerprint(ProfileFamily::Grbl, serial(),
                     {{"?", {"ok"}}, {"$I", {"[MSG:board name:ACMER S2]", "ok"}}}, true),
         MatchResult::NoMatch,
         false,
         {},
         {},
         ControlLevel::ExportOnly,
         "Not known — the device did not answer as GRBL (no Grbl banner, version or status report)",
         "Not known: the device did not answer as GRBL (no Grbl banner, version or status report), so "
         "Quorvex claims no family and no control for it.",
         {sim}},
        {"GRBL with an empty board name matches nothing",
         fingerprint(ProfileFamily::Grbl, serial(),
                     {{"(on connect)", {"Grbl 1.1h ['$' for help]"}},
                      {"$I", {"[MSG:board name: ]", "[MSG:board name:ACMER S2]"}}}),
         MatchResult::NoMatch,
         true,
         {},
         {},
         ControlLevel::ReadStatus,
         "Generic GRBL support — not yet verified for this model",
         "No profile matched; the generic GRBL level for this build.",
         {}},
        {"network printer with a 2xx and its TXT record",
         fingerprint(ProfileFamily::NetworkFdm,
                     transport::Bonjour{"_octoprint._tcp", "Octo", "h", 80, {{"model", "X"}, {"path", "/"}}},
                     {{"GET /api/version", {"HTTP 200", R"({"api":"0.1","server":"1.9.3"})"}}}),
         MatchResult::Matched,
         true,
         {"Bonjour service _octoprint._tcp model=X"},
         {},
         ControlLevel::ReadStatus,
         "Matched Name of octo",
         "From the catalog profile \"Name of octo\".",
         {}},
        {"network printer without TXT rules: no trailing space",
         fingerprint(ProfileFamily::NetworkFdm, transport::Bonjour{"_moonraker._tcp", "M", "h", 7125, {}},
                     {{"GET /server/info", {"HTTP 404", "no"}},
                      {"GET /printer/info", {"HTTP 200", R"({"result":{"state":"ready"}})"}}}),
         MatchResult::Matched,
         true,
         {"Bonjour service _moonraker._tcp"},
         {},
         ControlLevel::ReadStatus,
         "Matched Name of moon",
         "From the catalog profile \"Name of moon\".",
         {}},
        {"network printer answering only 4xx and text",
         fingerprint(ProfileFamily::NetworkFdm, transport::Bonjour{"_moonraker._tcp", "M", "h", 7125, {}},
                     {{"GET /server/info", {"HTTP 404", "no"}},
                      {"GET /printer/info", {"HTTP 500"}},
                      {"GET /x", {"not http", "HTTP 200"}}}),
         MatchResult::NoMatch,
         false,
         {},
         {},
         ControlLevel::ExportOnly,
         "Not known — the device answered none of the read-only requests as a network 3D printer does (a "
         "JSON reply with the fields its status is read from)",
         "Not known: the device answered none of the read-only requests as a network 3D printer does (a JSON "
         "reply with the fields its status is read from), so Quorvex claims no family and no control for it.",
         {}},
        {"a queue: always its family, the make and model by pattern",
         fingerprint(ProfileFamily::CupsIpp,
                     transport::Cups{"Q", "usb://EPSON/L800?serial=1", "Epson L800 Series", "04b8", "1126"},
                     {{"CUPS queue attributes", {"device-uri: usb://EPSON/L800?serial=1"}}}),
         MatchResult::Matched,
         true,
         {"USB id 04b8:1126", "Printer make and model \"Epson L800 Series\" (pattern Epson.*)"},
         {},
         ControlLevel::ReadStatus,
         "Matched Name of epson",
         "From the catalog profile \"Name of epson\".",
         {}},
        {"a queue whose printer is not anchored at the start",
         fingerprint(ProfileFamily::CupsIpp, transport::Cups{"Q", "usb://x", "An Epson L800", "04b8", "1126"},
                     {}),
         MatchResult::NoMatch,
         true,
         {},
         {},
         ControlLevel::ReadStatus,
         "Generic CUPS print queue support — not yet verified for this model",
         "No profile matched; the generic CUPS print queue level for this build.",
         {silent}},
    };
    for (const Case& c : cases) {
        // All cases share the checks below, so the trace is what tells a reader of a failure which
        // case it came from.
        SCOPED_TRACE(c.name);
        // The caller's note goes in so that the check on notes can show it is kept and stands
        // before the matcher's own.
        const auto v = match_catalog_profiles(shop, c.f, {"caller note"});
        EXPECT_EQ(v.outcome, c.outcome);
        EXPECT_EQ(v.family_confirmed, c.confirmed);
        // The family stays that of the fingerprint even when it is not confirmed. Just the label
        // changes to "Not known", so code that needs to know whether the family was shown must
        // read family_confirmed.
        EXPECT_EQ(v.family, c.f.family);
        EXPECT_EQ(v.family_label,
                  c.confirmed ? std::string(identification_family_label(c.f.family)) : "Not known");
        EXPECT_EQ(v.matched_by, c.matched_by);
        std::vector<std::string> ids;
        for (const auto& cand : v.candidates) {
            ids.push_back(cand.id);
            EXPECT_EQ(cand.display_name, "Name of " + cand.id);
        }
        EXPECT_EQ(ids, c.candidates);
        // A profile is present exactly for Matched. A tie leaves it empty and names its profiles
        // as candidates.
        EXPECT_EQ(v.profile.has_value(), c.outcome == MatchResult::Matched);
        // The check above records a failure and carries on, so the profile is tested again before
        // it is read.
        if (v.profile) {
            EXPECT_EQ("Matched " + v.profile->display_name, c.support);
        }
        EXPECT_EQ(v.control, c.control);
        EXPECT_EQ(v.support, c.support);
        EXPECT_EQ(v.control_reason, c.reason);
        // Vectors compare in order, so this also fixes the sequence: for the silent Marlin port
        // the caller's note, then the missing machine type, then the missing reply.
        std::vector<std::string> notes{"caller note"};
        notes.insert(notes.end(), c.notes.begin(), c.notes.end());
        EXPECT_EQ(v.notes, notes);
        // The verdict carries the fingerprint as it was given. Ids are normalised for comparing,
        // and "1A86" stays in capitals here.
        EXPECT_EQ(v.fingerprint, c.f);
        EXPECT_EQ(v.device_key, "key");
        EXPECT_FALSE(v.save_problem);
    }
}

// A status of 2xx is not enough. The body must be JSON holding a usable value in a member that
// belongs to the very request that was sent.
TEST(IdentificationVerdict, ANetworkPrinterIsConfirmedOnlyByTheJsonItsProbeReads) {
    struct Case {
        const char* name;
        // Each case has a single exchange, so nothing else in the fingerprint can confirm the
        // family in its place.
        Exchange exchange;
        bool confirmed;
    };
    // The request chooses the members: "server" counts for /api/version and not for /api/printer.
    // Null, blank text and an object are no usable value, while a state of false is one. Where a
    // "result" member exists the search goes on inside it alone, so an empty result hides a
    // klippy_state beside it; without a result the outer object is read. A cut body fails because
    // its tail is no longer JSON.
    const Case cases[] = {
        {"a router's page with 200",
         {"GET /server/info", {"HTTP 200", "<!DOCTYPE html><html><body>Login</body></html>"}},
         false},
        {"a body that is not JSON", {"GET /api/version", {"HTTP 200", "hello"}}, false},
        {"JSON without the probe's members", {"GET /api/version", {"HTTP 200", R"({"status":"ok"})"}}, false},
        {"an empty object", {"GET /api/version", {"HTTP 200", "{}"}}, false},
        {"a member that is null, blank or an object",
         {"GET /api/version", {"HTTP 200", R"({"server":null,"api":"  ","text":{"a":1}})"}},
         false},
        {"another request's members", {"GET /api/printer", {"HTTP 200", R"({"server":"1.9"})"}}, false},
        {"a temperature that is no number",
         {"GET /api/printer", {"HTTP 200", R"({"temperature":{"tool0":{"actual":"hot"}}})"}},
         false},
        {"the right JSON with 404", {"GET /api/version", {"HTTP 404", R"({"server":"1.9"})"}}, false},
        {"no body", {"GET /api/version", {"HTTP 200"}}, false},
        {"a cut body",
         {"GET /api/version", {"HTTP 200", R"({"server":"1.9"}… [cut at 65536 bytes])"}},
         false},
        {"OctoPrint's version",
         {"GET /api/version", {"HTTP 200", R"({"api":"0.1","server":"1.9.3"})"}},
         true},
        {"PrusaLink's version", {"GET /api/version", {"HTTP 200", R"({"text":"PrusaLink 0.7"})"}}, true},
        {"a temperature",
         {"GET /api/printer", {"HTTP 200", R"({"temperature":{"bed":{"actual":60}}})"}},
         true},
        {"a state as a truth value",
         {"GET /api/v1/status", {"HTTP 200", R"({"printer":{"state":false}})"}},
         true},
        {"Moonraker inside its result",
         {"GET /printer/info", {"HTTP 201", R"({"result":{"state":"ready"}})"}},
         true},
        {"Moonraker without a result",
         {"GET /server/info", {"HTTP 200", R"({"klippy_state":"ready"})"}},
         true},
        {"a result that hides the member",
         {"GET /server/info", {"HTTP 200", R"({"result":{},"klippy_state":"ready"})"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service stays _octoprint._tcp even for requests of the other printer interfaces,
        // which shows that the exchange decides and the advertised service does not.
        const Fingerprint f = fingerprint(
            ProfileFamily::NetworkFdm, transport::Bonjour{"_octoprint._tcp", "P", "h", 80, {}}, {c.exchange});
        EXPECT_EQ(answered_as_family(f), c.confirmed);
    }
}

TEST(IdentificationVerdict, MatchInputComesFromTheFamilyAndTheTransport) {
    // The unsolicited "start" is passed over, and the first MACHINE_TYPE is taken with its outer
    // blanks removed: " Super Racer " gives "Super Racer", and the later "Other" is not used.
    const auto marlin =
        match_input_from_fingerprint(fingerprint(ProfileFamily::MarlinSerial, serial("1a86", "7523"),
                                                 {{"(unsolicited)", {"start"}},
                                                  m115("FIRMWARE_NAME:Marlin MACHINE_TYPE: Super Racer "),
                                                  m115("MACHINE_TYPE:Other")}));
    EXPECT_EQ(marlin.firmware_machine_type, "Super Racer");  // the first line that carries one
    EXPECT_EQ(marlin.usb_vid, "1a86");
    // A serial transport has no Bonjour record, so the fact is absent and not an empty text.
    EXPECT_FALSE(marlin.bonjour_service);

    // A board name line in a Marlin fingerprint and an M115 line in a GRBL one count for nothing.
    EXPECT_FALSE(match_input_from_fingerprint(
                     fingerprint(ProfileFamily::MarlinSerial, serial(), {{"M115", {"[MSG:board name:X]"}}}))
                     .firmware_machine_type);
    EXPECT_FALSE(match_input_from_fingerprint(fingerprint(ProfileFamily::Grbl, serial(),
                                                          {m115("FIRMWARE_NAME:Marlin MACHINE_TYPE:X")}))
                     .firmware_machine_type);

    // Each fact of a queue is carried over on its own. The vendor id arrives although the product
    // id is missing, and the missing ones stay absent. A usb rule needs both ids, so this input
    // could not satisfy one.
    const auto queue = match_input_from_fingerprint(fingerprint(
        ProfileFamily::CupsIpp, transport::Cups{"Q", "u", std::nullopt, "04b8", std::nullopt}, {}));
    EXPECT_EQ(queue.usb_vid, "04b8");
    EXPECT_FALSE(queue.usb_pid);
    EXPECT_FALSE(queue.ipp_make_model);
}

}  // namespace
}  // namespace identification_tests
}  // namespace quorvex::profile_catalog
