// Identification of print queues against the private CUPS scheduler and of network printers
// against the stand-in HTTP printers on loopback, through the catalogue service with the built-in
// catalogue and a real fingerprint store.
#include "catalog/identify.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog/probes.h"
#include "catalog/service.h"
#include "netprinter/service.h"
#include "printer_peer.h"
#include "report_sources.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace identify_tests {
namespace {

namespace fs = std::filesystem;
using namespace profile_catalog;
using netprinter::NetworkPrinterKind;
using Json = json::Value;

// Follows a device from its address to an answer: a key, the evidence read from it, the match
// against the catalogue and the saved fingerprint. The first tests call the helpers for keys, USB
// ids and HTTP replies directly. The others go through Identifier, which joins a CatalogService to
// a fresh data folder; queues come from CupsBench, network printers from PrinterPeer together with
// scan lists that must be filled before identify is called. A device that cannot be looked up
// gives an error and stores nothing, while a failed USB listing or an unwritable store still gives
// an answer, with a note or a save_problem.
TEST(DeviceKeys, EveryTransportGivesAKeyTheStoreTakes) {
    struct Case {
        const char* what;
        Transport transport;
        bool simulated;
        std::string key;
    };
    // 114 + 1 + 85 = 200 characters. After the five of "cups-", the 114 letters end at 119 and the
    // dash for the space is the 120th. The cut at 120 would leave that dash last, so it is dropped
    // and the key has 119 characters.
    const std::string long_name = std::string(114, 'a') + " " + std::string(85, 'b');
    // Letters are lower-cased, a run of other characters becomes one dash, and dashes at the ends
    // go, so a name of symbols leaves the bare "cups". A serial key uses the last part of the port
    // path and includes the USB ids only when both are known: ttyACM0 with a vendor id alone gives
    // serial-ttyacm0. Lower-casing comes before the ASCII filter, which is why the Kelvin sign
    // survives as "k" while the accented capital is lost.
    const std::vector<Case> cases{
        {"serial with ids", transport::Serial{"/dev/cu.usbserial-1420", "1a86", "7523", "USB Serial"}, false,
         "serial-1a86-7523-cu-usbserial-1420"},
        {"serial by id",
         transport::Serial{"/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0", "1a86", "7523", {}}, false,
         "serial-1a86-7523-usb-1a86-usb-serial-if00-port0"},
        {"serial with one id only", transport::Serial{"ttyACM0", "1a86", std::nullopt, {}}, false,
         "serial-ttyacm0"},
        {"simulated, no port", transport::Serial{}, true, "sim-serial-simulator"},
        {"network", transport::Bonjour{"_octoprint._tcp", "i", "Printer.LOCAL", 80, {}}, false,
         "net-octoprint-tcp-printer-local-80"},
        {"queue with symbols", transport::Cups{"Office Printer #2", "u", {}, {}, {}}, false,
         "cups-office-printer-2"},
        {"runs of symbols", transport::Cups{"--__**a//b  ", "u", {}, {}, {}}, false, "cups-a-b"},
        {"nothing but symbols", transport::Cups{"###", "u", {}, {}, {}}, false, "cups"},
        {"Unicode letters are lower-cased, then only ASCII stays",
         transport::Cups{"\xc3\x84RMEL Drucker", "u", {}, {}, {}}, false, "cups-rmel-drucker"},
        {"a sign that lower-cases to an ASCII letter", transport::Cups{"\xe2\x84\xaa-9", "u", {}, {}, {}},
         false, "cups-k-9"},
        {"invalid UTF-8",
         transport::Cups{"a\xff\xfe"
                         "b",
                         "u",
                         {},
                         {},
                         {}},
         false, "cups-a-b"},
        {"200 characters, cut at 120 and no dash at the end", transport::Cups{long_name, "u", {}, {}, {}},
         false, "cups-" + std::string(114, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = device_key_for(c.transport, c.simulated);
        EXPECT_EQ(key, c.key);
        // The key names the fingerprint's file, so one the store refused could never be saved.
        EXPECT_TRUE(is_device_key(key));
        // Building a fingerprint must arrive at the same key as the direct call, or a device's
        // captures would be filed under two names.
        const auto f = build_fingerprint(ProfileFamily::Grbl, c.transport, {}, c.simulated);
        EXPECT_EQ(f.device_key, c.key);
        EXPECT_EQ(f.app_version, "0.1.38");
        // A fixed UTC offset in one spelling matters because the store orders captures by
        // comparing these texts.
        EXPECT_TRUE(f.captured_at.ends_with("+00:00")) << f.captured_at;
    }
}

TEST(IdentificationProbes, UsbIdsAndSerialsFromTheListing) {
    // The serial numbers differ in case from some URIs below, and the last holds a literal "%20"
    // to show whether anything decodes it.
    std::vector<discovery::UsbDeviceInfo> bus(3);
    bus[0].vendor_id = "0x04F9", bus[0].serial_number = "OTHER";
    bus[1].vendor_id = "0x04B8", bus[1].serial_number = "abc";
    bus[2].vendor_id = "0x0000", bus[2].serial_number = "%20x";
    struct Case {
        const char* uri;
        int device;  // index into the bus, -1 for none
    };
    // The comparison ignores case and blanks around the URI's serial, but needs the whole serial:
    // "abcd" does not find "abc". The first serial parameter decides, so "serial=&serial=abc"
    // finds nothing. Percent escapes are compared as written: "%20X" finds the listed "%20x",
    // while " X" is trimmed to "X" and finds nothing. Other schemes than usb are not looked up.
    for (const Case& c :
         {Case{"usb://EPSON/L800?serial=ABC", 1}, Case{"usb://EPSON/L800?serial= ABC ", 1},
          Case{"usb://EPSON/L800?interface=1&serial=abc&serial=OTHER", 1},
          Case{"usb://EPSON/L800?serial=&serial=abc", -1}, Case{"usb://EPSON/L800", -1},
          Case{"usb://EPSON/L800?serial=%20X", 2}, Case{"usb://EPSON/L800?serial= X", -1},
          Case{"ipp://EPSON/L800?serial=abc", -1}, Case{"usb://EPSON/L800?serial=abcd", -1}}) {
        SCOPED_TRACE(c.uri);
        // The result points into the vector passed in, so it is compared by address, and a caller
        // must keep that vector alive and unchanged while using it.
        EXPECT_EQ(find_usb_device_by_uri_serial(c.uri, bus), c.device < 0 ? nullptr : &bus[c.device]);
    }
    // Blanks and one 0x or 0X prefix are removed, then exactly four hex digits must remain, which
    // come back in lower case. "4b8" is refused, not padded. "0x0x04" shows that the prefix is
    // removed once: what remains, "0x04", has four characters but "x" is no hex digit.
    for (const auto& [listed, normal] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{{"0x04B8", "04b8"},
                                                                         {" 0X04b8 ", "04b8"},
                                                                         {"04b8", "04b8"},
                                                                         {"4b8", std::nullopt},
                                                                         {"0x04b8 Seiko Epson", std::nullopt},
                                                                         {"0xg4b8", std::nullopt},
                                                                         {"", std::nullopt},
                                                                         {"0x", std::nullopt},
                                                                         {"0x0x04", std::nullopt}}) {
        EXPECT_EQ(normalize_listed_usb_id(listed), normal) << listed;
    }
}

TEST(IdentificationProbes, HttpRepliesAreKeptWithTheirStatusAndCut) {
    // The marker divides curl's output: the body comes before it and the HTTP status after it.
    const std::string marker = "__QUORVEX_HTTP_STATUS__";
    const std::string ascii(70000, 'a');
    // "é" (two bytes) across the limit: the cut falls before it.
    const std::string straddling = std::string(65535, 'a') + "\xc3\xa9" + "tail";
    struct Case {
        const char* what;
        std::string output;
        std::vector<std::string> reply;
    };
    // The text is split at the last marker, so an earlier one stays in the body. White space is
    // trimmed from the end of the body but not from its start. With a marker the reply has two
    // entries, even when the body is empty; without one there is a single entry and no status. For
    // the straddling case 65535 bytes are kept, since byte 65536 would be half a character, yet
    // the notice still names the limit.
    const std::vector<Case> cases{
        {"status and body", "{\"a\":1}\n" + marker + "200\n", {"HTTP 200", "{\"a\":1}"}},
        {"the last marker counts",
         "x" + marker + "1" + marker + " 404 ",
         {"HTTP 404", "x__QUORVEX_HTTP_STATUS__1"}},
        {"no marker", "  partial body \n\n", {"  partial body"}},
        {"empty body", marker + "204", {"HTTP 204", ""}},
        {"nothing at all", "", {""}},
        {"70000 bytes",
         ascii + marker + "200",
         {"HTTP 200", std::string(65536, 'a') + "… [cut at 65536 bytes]"}},
        {"a character across the limit",
         straddling + marker + "200",
         {"HTTP 200", std::string(65535, 'a') + "… [cut at 65536 bytes]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = build_http_exchange("/api/version", c.output);
        EXPECT_EQ(e.sent, "GET /api/version");
        EXPECT_EQ(e.reply, c.reply);
    }
}

// The service with the built-in catalogue, a fresh data folder and what identification reads.
struct Identifier {
    // A network test passes in its own NetworkPrinterService so that it can fill the scan lists;
    // queue tests take the default new one. The service is built from the member `network`, not
    // from the parameter, which has been moved from by then.
    explicit Identifier(discovery::CupsSettings cups,
                        std::shared_ptr<netprinter::NetworkPrinterService> net =
                            std::make_shared<netprinter::NetworkPrinterService>())
        : network(std::move(net)),
          service(load_profile_catalog(), platform::DataLayout(data.path()), {std::move(cups), network},
                  report.sources()) {}

    Result<DeviceIdentification> identify(DeviceRef device) { return service.identify_device(device); }

    // Members are initialised in this order, and `service` takes its paths from `data` and its
    // sources from `report`, so both must stay declared above it. Destruction runs the other way,
    // so the folder outlives the service.
    testing::TempDir data;
    testing_support::ReportSources report;
    std::shared_ptr<netprinter::NetworkPrinterService> network;
    CatalogService service;
};

// The framework makes a new fixture object for each test, so a test may stop the scheduler or add
// queues without affecting the next.
class QueueIdentification : public ::testing::Test {
protected:
    testing::CupsBench cups;
};

TEST_F(QueueIdentification, QueuesAreDescribedFromTheListingWithTheirUsbDevice) {
    // The listed serials are in lower case and the queues' URIs in upper case, so the lookup has
    // to ignore case. "04F9" is given in capitals to show that the fingerprint stores it as
    // "04f9".
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3A", "gt3a", "04F9", "5002"},
                           {"usb://EPSON/L800?serial=%20X", "%20x", "04b8", "002a"}});
    // This queue alone is given a driver, which supplies the make and model checked further down.
    cups.add_queue("Garment", "usb://Brother/GT-3?serial=GT3A", {"-E", "-m", "quorvex/brother-gt3.ppd"});
    cups.add_queue("Encoded", "usb://EPSON/L800?serial=%20X", {"-E"});
    cups.add_queue("NoSerial", "usb://Brother/GT-3", {"-E"});
    // Has a serial number, but one that no attached device carries. The queue before it has none
    // at all, and both get the same note.
    cups.add_queue("Unplugged", "usb://Brother/GT-3?serial=ELSEWHERE", {"-E"});
    // This queue and the next are not on USB, so no device is looked for and no note is expected.
    cups.add_queue("Bonjour", "dnssd://Printer._ipp._tcp.local/", {"-E"});
    cups.add_queue("Ipp", "ipp://10.0.0.9/ipp/print", {"-E"});

    // The note writes the ids in capitals after 0x, while the transport below holds them in lower
    // case without a prefix.
    const std::string found =
        "USB id 0x04F9:0x5002 is read from the attached USB device whose serial number is the one in this "
        "queue's device URI.";
    const std::string not_found =
        "No attached USB device has the serial number in this queue's device URI, so the queue is matched "
        "without a USB id.";
    struct Case {
        const char* queue;
        std::optional<std::string> vid, pid;
        std::vector<std::string> notes;
        MatchResult outcome;
    };
    // A usb queue gets exactly one note, saying whether its device was found; the others get none.
    // The two queues with a USB id are the two that match. "Plain" is not added above: it comes
    // with the bench.
    const std::vector<Case> cases{
        {"Garment", "04f9", "5002", {found}, MatchResult::Matched},
        {"Encoded",
         "04b8",
         "002a",
         {"USB id 0x04B8:0x002A is read from the attached USB device whose serial number is the one in this "
          "queue's device URI."},
         MatchResult::Matched},
        {"NoSerial", {}, {}, {not_found}, MatchResult::NoMatch},
        {"Unplugged", {}, {}, {not_found}, MatchResult::NoMatch},
        {"Bonjour", {}, {}, {}, MatchResult::NoMatch},
        {"Ipp", {}, {}, {}, MatchResult::NoMatch},
        {"Plain", {}, {}, {}, MatchResult::NoMatch},
    };
    Identifier id(cups.settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        auto v = id.identify(device_ref::CupsQueue{c.queue});
        ASSERT_TRUE(v) << v.error().message();
        EXPECT_EQ(v->outcome, c.outcome);
        EXPECT_EQ(v->notes, c.notes);
        // True for queues that match nothing as well: being confirmed as a CUPS queue is separate
        // from finding a profile.
        EXPECT_TRUE(v->family_confirmed);
        EXPECT_EQ(v->family_label, "CUPS print queue");
        const auto& t = std::get<transport::Cups>(v->fingerprint.transport);
        EXPECT_EQ(t.queue, c.queue);
        EXPECT_EQ(t.usb_vid, c.vid);
        EXPECT_EQ(t.usb_pid, c.pid);
        // The four commands named in `sent` are recorded as one exchange, not four.
        ASSERT_EQ(v->fingerprint.exchanges.size(), 1u);
        const Exchange& e = v->fingerprint.exchanges[0];
        EXPECT_EQ(e.sent, "CUPS queue attributes (lpstat -v, lpstat -p, lpstat -l -p, lpoptions -p)");
        ASSERT_FALSE(e.reply.empty());
        // The first line repeats the URI held in the transport, so the evidence and the transport
        // cannot disagree.
        EXPECT_EQ(e.reply[0], "device-uri: " + t.device_uri);
        EXPECT_FALSE(v->save_problem);
    }
    // A second identification of the first queue, which makes its capture the newest and gives it
    // a history of two for the checks on the store.
    const auto garment = id.identify(device_ref::CupsQueue{"Garment"});
    ASSERT_TRUE(garment);
    EXPECT_EQ(garment->device_key, "cups-garment");
    // The match rests on the USB id, even though the make and model is also among the evidence.
    EXPECT_EQ(garment->matched_by, std::vector<std::string>{"USB id 04f9:5002"});
    EXPECT_EQ(garment->fingerprint.exchanges[0].reply,
              (std::vector<std::string>{"device-uri: usb://Brother/GT-3?serial=GT3A",
                                        "printer-make-and-model: Brother GT-3 test driver", "state: idle",
                                        "description: Garment"}));

    // Every identification was kept, newest first.
    const auto saved = id.service.list_device_fingerprints();
    EXPECT_TRUE(saved.problems.empty());
    // Eight identifications but seven documents, because both captures of Garment went under the
    // same key.
    ASSERT_EQ(saved.devices.size(), cases.size());
    EXPECT_EQ(saved.devices[0].device_key, "cups-garment");
    EXPECT_EQ(saved.devices[0].history.size(), 2u);

    // Queue names are matched with their case. The lower-case name finds nothing, although the
    // device key is in lower case.
    const auto missing = id.identify(device_ref::CupsQueue{"garment"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Not found: CUPS has no print queue named \"garment\".");
}

TEST_F(QueueIdentification, AUsbListingThatFailsIsANote) {
    cups.add_queue("Garment", "usb://Brother/GT-3?serial=GT3A", {"-E"});
    auto settings = cups.settings();
    // Changed on a copy of the settings and before the Identifier takes them; the bench and its
    // queues are left as they were.
    settings.usb_devices_root = cups.root() / "no-such-bus";
    Identifier id(settings);
    const auto v = id.identify(device_ref::CupsQueue{"Garment"});
    ASSERT_TRUE(v) << v.error().message();
    ASSERT_EQ(v->notes.size(), 1u);
    // The reason from the failed listing is put inside the note, and the queue is still answered,
    // without a USB id. This text differs from the one for a device that was looked for and not
    // found.
    EXPECT_EQ(v->notes[0],
              fmt::format("The attached USB devices could not be listed (Could not list the USB devices in "
                          "{}: No such file or directory), so the queue is matched without its USB id.",
                          settings.usb_devices_root.string()));
}

TEST_F(QueueIdentification, AStoppedSchedulerIsAFailureNotAMissingQueue) {
    // Built while the scheduler is still running, so the failure comes from the identification
    // itself.
    Identifier id(cups.settings());
    cups.stop_scheduler();
    const auto v = id.identify(device_ref::CupsQueue{"Plain"});
    ASSERT_FALSE(v);
    // Only the start is checked, which leaves lpstat's exit status and its own words open. The
    // point is that this is not the "Not found" error, although the queue cannot be seen.
    EXPECT_TRUE(v.error().message().starts_with("CUPS scan unavailable: lpstat exited with "))
        << v.error().message();
    EXPECT_TRUE(id.service.list_device_fingerprints().devices.empty()) << "nothing is stored for a failure";
}

TEST_F(QueueIdentification, AStoreThatCannotBeWrittenStillAnswers) {
    Identifier id(cups.settings());
    // A plain file under that name keeps the store from making its folder, so the save fails after
    // the queue has been read.
    std::ofstream(id.data.path() / "fingerprints") << "a file where the folder should be";
    const auto v = id.identify(device_ref::CupsQueue{"Plain"});
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(v->outcome, MatchResult::NoMatch);
    // A failed save is reported in its own field and leaves the outcome and the notes as they
    // would have been.
    ASSERT_TRUE(v->save_problem);
    EXPECT_FALSE(v->save_problem->empty());
    EXPECT_TRUE(v->notes.empty());

    // An unreadable history is set aside, and the answer says so last.
    fs::remove(id.data.path() / "fingerprints");
    fs::create_directories(id.data.path() / "fingerprints");
    // The file name is the device key plus .json, so this is the document the next save will try
    // to read, and it is cut short.
    std::ofstream(id.data.path() / "fingerprints" / "cups-plain.json") << "{\"deviceKey\":";
    const auto again = id.identify(device_ref::CupsQueue{"Plain"});
    ASSERT_TRUE(again);
    // Setting the old history aside counts as a successful save, so its notice goes to the notes
    // and save_problem stays empty.
    EXPECT_FALSE(again->save_problem);
    // Plain has no notes of its own, as the first half showed, so the one note here is the
    // store's.
    ASSERT_EQ(again->notes.size(), 1u);
    EXPECT_TRUE(again->notes[0].starts_with("The saved fingerprints for this device could not be read ("));
}

// ---- network printers --------------------------------------------------------------------------

Json route(int status, const std::string& body) {
    // One canned answer for PrinterPeer, whose routes map a request path to a status and a body.
    return Json{{"status", status}, {"body", body}};
}

// A printer as the scan lists it, with its TXT entries left empty. The fixed name comes back as
// the transport's `instance`.
netprinter::NetworkPrinterDevice record(NetworkPrinterKind family, const std::string& host,
                                        std::uint16_t port, const std::string& service_type) {
    netprinter::NetworkPrinterDevice d;
    d.family = family;
    d.service_type = service_type;
    d.name = "Shop printer";
    d.host = host;
    d.port = port;
    return d;
}

// For each case this checks the requests sent, their order, the replies kept and whether those
// replies confirm the family.
TEST(NetworkIdentification, TheReadOnlyRequestsAreTheEvidence) {
    struct Case {
        const char* what;
        NetworkPrinterKind family;
        Json routes;
        bool confirmed;
        std::vector<Exchange> exchanges;
    };
    const std::string big(70000, 'x');
    const std::string router_page =
        "<!DOCTYPE html><html><head><title>Router</title></head><body>Log in</body></html>";
    // Confirmation needs a successful reply with the service's own JSON: the router's page and the
    // plain "hello" both come with 200 and confirm nothing. One good reply is enough, as PrusaLink
    // is confirmed although its second request gets 404. Refusals are kept as evidence too.
    // "hello\r\n" loses its line end, and the 70000-byte body is cut as in the helper test above.
    const std::vector<Case> cases{
        {"Moonraker answering 2xx",
         NetworkPrinterKind::Moonraker,
         {{"/server/info", route(200, R"({"result":{"klippy_state":"ready"}})")},
          {"/printer/info", route(200, R"({"result":{"state":"ready"}})")}},
         true,
         {{"GET /server/info", {"HTTP 200", R"({"result":{"klippy_state":"ready"}})"}},
          {"GET /printer/info", {"HTTP 200", R"({"result":{"state":"ready"}})"}}}},
        {"OctoPrint refusing",
         NetworkPrinterKind::OctoPrint,
         {{"/api/version", route(403, "Forbidden")},
          {"/api/printer", route(409, "Printer is not operational")}},
         false,
         {{"GET /api/version", {"HTTP 403", "Forbidden"}},
          {"GET /api/printer", {"HTTP 409", "Printer is not operational"}}}},
        {"PrusaLink answering text and a huge body",
         NetworkPrinterKind::PrusaLink,
         {{"/api/version", route(200, "hello\r\n")}, {"/api/v1/status", route(200, big)}},
         false,
         {{"GET /api/version", {"HTTP 200", "hello"}},
          {"GET /api/v1/status", {"HTTP 200", std::string(65536, 'x') + "… [cut at 65536 bytes]"}}}},
        {"a router's login page answering 200",
         NetworkPrinterKind::Moonraker,
         {{"/server/info", route(200, router_page)}, {"/printer/info", route(200, router_page)}},
         false,
         {{"GET /server/info", {"HTTP 200", router_page}}, {"GET /printer/info", {"HTTP 200", router_page}}}},
        {"PrusaLink answering its JSON",
         NetworkPrinterKind::PrusaLink,
         {{"/api/version", route(200, R"({"api":"2.0.0","text":"PrusaLink"})")},
          {"/api/v1/status", route(404, "")}},
         true,
         {{"GET /api/version", {"HTTP 200", R"({"api":"2.0.0","text":"PrusaLink"})"}},
          {"GET /api/v1/status", {"HTTP 404", ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so its log holds this case's requests alone. It comes first
        // because the scan lists below need its port.
        netprinter::test::PrinterPeer peer(Json{{"routes", c.routes}});
        auto network = std::make_shared<netprinter::NetworkPrinterService>();
        // As the scan leaves it: the advertised address, pinned to where its host resolved, and
        // the record with the service type as Bonjour spells it.
        network->scan_addresses().replace({{"printer.local", peer.port(), c.family}});
        // The pin is what leads printer.local to the loopback peer; the fingerprint and the key
        // still carry the advertised name.
        network->scan_addresses().replace_pinned({{{"printer.local", peer.port(), c.family}, "127.0.0.1"}});
        // The trailing dot of the service type is gone from both the transport and the key checked
        // below.
        auto scanned = record(c.family, "printer.local", peer.port(), "_printer._tcp.");
        // "model" appears twice and the later value wins, so the transport is expected to hold Mk4
        // and not "old".
        scanned.txt = {{"model", "old"}, {"path", "/"}, {"model", "Mk4"}};
        // The first record has the same family and port but another host, so a lookup that ignored
        // the host would pick the wrong one.
        network->scan_devices().replace({record(c.family, "other.local", peer.port(), "_x._tcp"), scanned});
        Identifier id(discovery::CupsSettings{}, network);

        const auto v = id.identify(device_ref::Network{c.family, "printer.local", peer.port()});
        ASSERT_TRUE(v) << v.error().message();
        EXPECT_EQ(v->family, ProfileFamily::NetworkFdm);
        EXPECT_EQ(v->family_confirmed, c.confirmed);
        // No profile matches even when the family is confirmed, so the two answers must be read
        // separately.
        EXPECT_EQ(v->outcome, MatchResult::NoMatch);
        EXPECT_EQ(v->fingerprint.exchanges, c.exchanges);
        EXPECT_EQ(v->device_key, fmt::format("net-printer-tcp-printer-local-{}", peer.port()));
        const auto& t = std::get<transport::Bonjour>(v->fingerprint.transport);
        EXPECT_EQ(t, (transport::Bonjour{"_printer._tcp",
                                         "Shop printer",
                                         "printer.local",
                                         peer.port(),
                                         {{"model", "Mk4"}, {"path", "/"}}}));
        std::vector<std::string> requested;
        // Cuts "GET /server/info HTTP/1.1" down to "GET /server/info", the form used in an
        // exchange's `sent`, so the two lists can be compared in order.
        for (const auto& line : peer.request_lines())
            requested.push_back(line.substr(0, line.find(" HTTP/")));
        std::vector<std::string> sent;
        for (const auto& e : c.exchanges) sent.push_back(e.sent);
        EXPECT_EQ(requested, sent) << "nothing but the read-only requests reached the printer";
    }
}

TEST(NetworkIdentification, RefusalsComeBeforeAnyRequest) {
    // No routes are set up; the peer is here to show whether anything reaches it.
    netprinter::test::PrinterPeer peer(Json{{"routes", Json::object()}});
    auto network = std::make_shared<netprinter::NetworkPrinterService>();
    // The Moonraker printer has an advertised address but no device record, while the IPP queue
    // has both. Together with a host that is in neither list, that makes each case below fail for
    // a different reason.
    network->scan_addresses().replace({{"printer.local", peer.port(), NetworkPrinterKind::Moonraker},
                                       {"queue.local", 631, NetworkPrinterKind::Ipp}});
    network->scan_devices().replace({record(NetworkPrinterKind::Ipp, "queue.local", 631, "_ipp._tcp.")});
    Identifier id(discovery::CupsSettings{}, network);
    struct Case {
        device_ref::Network device;
        std::string error;
    };
    for (const Case& c : {
             // Refused for its kind even though it was advertised and is in the last scan.
             Case{{NetworkPrinterKind::Ipp, "queue.local", 631},
                  "Invalid input: IPP printers are identified through their CUPS print queue."},
             Case{{NetworkPrinterKind::Moonraker, "unknown.local", 7125},
                  "unknown.local:7125 did not advertise a Klipper (Moonraker) service in the last scan; "
                  "Quorvex only reads printers it found."},
             Case{{NetworkPrinterKind::Moonraker, "printer.local", peer.port()},
                  fmt::format("printer.local:{} is not in the last network scan; scan again.", peer.port())},
         }) {
        SCOPED_TRACE(c.error);
        const auto v = id.identify(c.device);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().message(), c.error);
    }
    // The Moonraker case points at this peer's port, so an empty log shows that its refusal came
    // before any request.
    EXPECT_TRUE(peer.request_lines().empty());
    EXPECT_TRUE(id.service.list_device_fingerprints().devices.empty());

    // A printer the user added by address is found among the remembered ones.
    network->remembered().remember(
        record(NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port(), "added by address"), std::nullopt);
    // The same peer under its loopback address, which is in neither scan list; being remembered is
    // enough to let the requests go out.
    const auto v = id.identify(device_ref::Network{NetworkPrinterKind::Moonraker, "127.0.0.1", peer.port()});
    ASSERT_TRUE(v) << v.error().message();
    // The words given as the service type go into the key like any other text, with blanks and
    // dots turned into dashes.
    EXPECT_EQ(v->device_key, fmt::format("net-added-by-address-127-0-0-1-{}", peer.port()));
    EXPECT_FALSE(v->family_confirmed);  // two 404s
}

}  // namespace
}  // namespace identify_tests
}  // namespace quorvex::catalog
