// The scan's rules with the browse, resolve, CUPS and probe steps played by the test: what each
// announced printer becomes, which are read, and what the scan leaves for later reads.
#include "netprinter/scan.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <stdexcept>

namespace quorvex::netprinter {
namespace {

using K = NetworkPrinterKind;

// A scripted network: what each browse sees, what each resolve answers, the CUPS queues, and
// which printers were probed at which address.
struct FakeNetwork {
    // Keyed by service type. A type without an entry answers with an empty list, not with an
    // error.
    std::map<std::string, Result<std::vector<BonjourInstance>>> browse;
    std::map<std::string, bool> browse_throws;
    // Keyed by name and type, because one name can be announced under several types. An error in
    // the Result means that the step failed; an empty optional means that it ran but nobody
    // answered.
    std::map<std::pair<std::string, std::string>, Result<std::optional<BonjourAddress>>> resolve;
    std::set<std::pair<std::string, std::string>> resolve_throws;
    Result<std::vector<QueueUri>> queues = std::vector<QueueUri>{};
    std::set<std::string> probe_throws;  // hosts
    // Guards probed and resolves, so the scan may call the steps from several threads. These
    // members are mutable because steps() is const and its lambdas still record calls.
    mutable std::mutex mutex;
    mutable std::vector<std::string> probed;  // "family host:port @address"
    mutable int resolves = 0;

    // Adds the service to its type's browse list and scripts its resolve answer; no address means
    // an unanswered resolve. It reaches into the list through the Result, so the type must not
    // already be scripted to fail.
    void announce(const std::string& type, const std::string& name, std::optional<BonjourAddress> address) {
        auto& list = browse.try_emplace(type, std::vector<BonjourInstance>{}).first->second;
        list->push_back({name, type, "local", {"lo/IPv4"}});
        resolve.insert_or_assign({name, type}, address);
    }

    // The lambdas keep a pointer to this object, so the network must outlive the scan that uses
    // them. A temporary passed straight to Harness::scan lives until that call has finished.
    ScanSteps steps() const {
        ScanSteps s;
        s.browse = [this](const std::string& type) -> Result<std::vector<BonjourInstance>> {
            // Throwing stands for a step that dies, as opposed to one that returns an error; the
            // scan must survive both and words them differently.
            if (browse_throws.contains(type)) throw std::runtime_error("browse thread ended");
            const auto at = browse.find(type);
            return at == browse.end() ? std::vector<BonjourInstance>{} : at->second;
        };
        s.resolve = [this](const std::string& name,
                           const std::string& type) -> Result<std::optional<BonjourAddress>> {
            {
                // The lock covers just the counter and is released before the scripted answer is
                // looked up. Counting comes before the throw, so resolves that die are counted
                // too.
                std::lock_guard lock(mutex);
                ++resolves;
            }
            if (resolve_throws.contains({name, type})) throw std::runtime_error("resolve thread ended");
            const auto at = resolve.find({name, type});
            return at == resolve.end() ? std::optional<BonjourAddress>{} : at->second;
        };
        s.list_queues = [this] { return queues; };
        s.probe = [this](K family, const std::string& host, std::uint16_t port, const std::string& address) {
            // Throws before anything is recorded, so a probe that dies does not appear in probed.
            if (probe_throws.contains(host)) throw std::runtime_error("probe thread ended");
            std::lock_guard lock(mutex);
            probed.push_back(fmt::format("{} {}:{} @{}", json::EnumTraits<K>::names[static_cast<int>(family)],
                                         host, port, address));
            NetworkStatusReading r;
            r.readings.push_back({"State", "ready", "GET /"});
            r.read_at = "2026-01-01T00:00:00+00:00";
            return r;
        };
        return s;
    }
};

// Takes the address third, whereas BonjourAddress holds txt before address. Cases that need a
// resolve without an address build the struct directly.
BonjourAddress at(std::string host, std::uint16_t port, std::string address, std::vector<TxtEntry> txt = {}) {
    return {std::move(host), port, std::move(txt), std::move(address)};
}

// Holds the three stores that a scan reads and writes, so a test can seed them beforehand and
// inspect what the scan left in them.
struct Harness {
    CredentialStore credentials;
    ScanAddresses addresses;
    ScanDevices devices;
    NetworkScanRecord scan(const FakeNetwork& net) {
        return scan_network_services(net.steps(), {credentials, addresses, devices});
    }
};

// Matches on type as well as name, since one printer may be listed under both IPP types. The
// pointer leads into r's device list, so the record must stay alive; it is null when nothing
// matches.
const NetworkPrinterDevice* find(const NetworkScanRecord& r, const std::string& name,
                                 const std::string& type) {
    for (const auto& d : r.devices)
        if (d.name == name && d.service_type == type) return &d;
    return nullptr;
}

// Both memories are seeded with leftovers first: a scan replaces them rather than adding to them,
// so a printer that has gone does not linger.
TEST(NetworkScan, AnEmptyNetworkEmptiesBothMemories) {
    Harness h;
    h.addresses.replace({{"old.local", 80, K::OctoPrint}});
    h.devices.replace({NetworkPrinterDevice{}});
    const auto record = h.scan(FakeNetwork{});
    EXPECT_TRUE(record.devices.empty());
    EXPECT_TRUE(record.notes.empty());
    EXPECT_EQ(record.read_only_label, "Read-only: Quorvex does not control network printers yet.");
    EXPECT_FALSE(record.scanned_at.empty());
    EXPECT_FALSE(h.addresses.contains("old.local", 80, K::OctoPrint));
    EXPECT_TRUE(h.devices.copy().empty());
}

// Browse notes come before the CUPS note, with OctoPrint ahead of IPP. A returned error adds its
// text to the note, while an exception gives just the bare sentence. The Moonraker service is
// still resolved and read despite the three failures.
TEST(NetworkScan, NotesComeInTheirOrderAndTheOtherBrowsesCount) {
    FakeNetwork net;
    net.browse["_octoprint._tcp"] =
        fail(AppError::message("avahi-browse x stopped early (exit status: 1): gone"));
    net.browse_throws["_ipp._tcp"] = true;
    // The queue failure is noted even though this scan ends up with no IPP printer to link.
    net.queues = fail(AppError::message("lpstat exited with 1"));
    net.announce("_moonraker._tcp", "Voron", at("voron.local", 7125, "10.0.0.7"));
    Harness h;
    const auto record = h.scan(net);
    EXPECT_EQ(record.notes,
              (std::vector<std::string>{
                  "Browsing _octoprint._tcp failed: avahi-browse x stopped early (exit status: 1): gone",
                  "Browsing _ipp._tcp failed.",
                  "CUPS queues could not be read to link IPP printers: lpstat exited with 1"}));
    ASSERT_EQ(record.devices.size(), 1u);
    EXPECT_TRUE(record.devices[0].status);
}

TEST(NetworkScan, FiftyServicesResolveOnlyTheFirstFortyEight) {
    FakeNetwork net;
    // Each service has its own host, so none is merged as a duplicate. With the IPP service below,
    // 49 + 1 = 50 answer, and indexes 48 and 49 fall beyond the limit of 48.
    for (int i = 0; i < 49; ++i)
        net.announce("_octoprint._tcp", fmt::format("op{:02}", i),
                     at(fmt::format("op{}.local", i), 80, "10.0.1.1"));
    net.announce("_ipp._tcp", "last ipp", at("ipp.local", 631, "10.0.1.2"));
    Harness h;
    const auto record = h.scan(net);
    EXPECT_EQ(record.notes,
              std::vector<std::string>{"50 services answered; only the first 48 were resolved."});
    EXPECT_EQ(net.resolves, 48);
    ASSERT_EQ(record.devices.size(), 50u);
    // Services over the limit are still listed, with a reason in place of host and port, so the
    // user can see that they exist.
    for (const auto* d : {&record.devices[48], &record.devices[49]}) {
        EXPECT_EQ(d->resolve_problem, "Not resolved (too many services answered).");
        EXPECT_FALSE(d->host);
        EXPECT_FALSE(d->port);
    }
    // Both devices lack an address but give different reasons: an IPP printer gets its CUPS text
    // before the missing address is considered.
    EXPECT_EQ(record.devices[48].status_not_read, "Address unknown, so status was not read.");
    EXPECT_EQ(record.devices[49].status_not_read,
              "IPP printer with no CUPS print queue yet. Add it in the printer settings "
              "(http://localhost:631/printers/); Quorvex then reads it through CUPS.");
    EXPECT_EQ(net.probed.size(), 48u);
}

// Merging goes by host and port. The OctoPrint answer on mk4.local:80 gives way to PrusaLink on
// the same port, while the OctoPrint service on port 5000 of that host is a printer of its own.
TEST(NetworkScan, PrusaLinkIsListedOnceOverItsOctoPrintAnswer) {
    FakeNetwork net;
    net.announce("_octoprint._tcp", "MK4 as OctoPrint", at("mk4.local", 80, "10.0.0.4"));
    net.announce("_octoprint._tcp", "Real OctoPrint", at("mk4.local", 5000, "10.0.0.4"));
    net.announce("_prusalink._tcp", "MK4", at("mk4.local", 80, "10.0.0.4"));
    Harness h;
    const auto record = h.scan(net);
    ASSERT_EQ(record.devices.size(), 2u);
    EXPECT_EQ(record.devices[0].name, "Real OctoPrint");
    EXPECT_EQ(record.devices[1].name, "MK4");
    EXPECT_EQ(record.devices[1].family_label, "PrusaLink");
    // The address memory follows the merged list, so port 80 is remembered as PrusaLink and not as
    // OctoPrint.
    EXPECT_TRUE(h.addresses.contains("mk4.local", 80, K::PrusaLink));
    EXPECT_FALSE(h.addresses.contains("mk4.local", 80, K::OctoPrint));
}

// A queue is linked by the service name and type inside its URI, so `_ipps._tcp` does not satisfy
// a search for `_ipp._tcp`. The address plays no part: the lpd queue at the printer's own address
// is not linked.
TEST(NetworkScan, EachIppTypeLinksByItsOwnNeedle) {
    FakeNetwork net;
    net.announce("_ipp._tcp", "Office Printer", at("office.local", 631, "10.0.0.9"));
    net.announce("_ipps._tcp", "Office Printer", at("office.local", 631, "10.0.0.9"));
    // Has no resolve answer on purpose; its queue is still found by name, once K%C3%BCche%2050%25
    // is decoded to "Küche 50%".
    net.announce("_ipp._tcp", "Küche 50%", std::nullopt);
    net.queues = std::vector<QueueUri>{
        {"lpd_queue", "lpd://10.0.0.9/queue"},
        {"secure", "dnssd://Office%20Printer._ipps._tcp.local./?uuid=1"},
        {"plain", "dnssd://Office%20Printer._ipp._tcp.local./?uuid=2"},
        {"second", "dnssd://Office%20Printer._ipp._tcp.local./?uuid=3"},
        {"kitchen", "dnssd://K%C3%BCche%2050%25._ipp._tcp.local./"},
    };
    Harness h;
    const auto record = h.scan(net);
    // Two queues name this service; the first in the list wins, so "plain" is chosen over
    // "second".
    EXPECT_EQ(find(record, "Office Printer", "_ipp._tcp")->cups_queue, "plain");
    EXPECT_EQ(find(record, "Office Printer", "_ipps._tcp")->cups_queue, "secure");
    const auto* kitchen = find(record, "Küche 50%", "_ipp._tcp");
    EXPECT_EQ(kitchen->cups_queue, "kitchen");
    EXPECT_EQ(kitchen->resolve_problem, "No address answer within 2 s.");
    for (const auto& d : record.devices) {
        EXPECT_FALSE(d.status);
        EXPECT_EQ(d.status_not_read,
                  "IPP printer: read through its CUPS print queue (CUPS discovery), not queried here.");
    }
    // IPP printers are never probed directly, even when they resolve to a local address.
    EXPECT_TRUE(net.probed.empty());
}

// Percent escapes are decoded before comparing, and a space may also stand unescaped. Broken
// escapes such as %zz stay as written, and a byte that is not valid UTF-8, such as %FF, becomes
// U+FFFD (EF BF BD). The scheme must be lower-case dnssd, and the type has to follow the name.
TEST(NetworkScan, QueueUriMatching) {
    struct Case {
        std::string uri, name, type;
        bool expected;
    } cases[] = {
        {"dnssd://Office%20Printer._ipps._tcp.local./?uuid=1", "Office Printer", "_ipps._tcp", true},
        {"dnssd://Office%20Printer._ipps._tcp.local./?uuid=1", "Office Printer", "_ipp._tcp", false},
        {"dnssd://Office Printer._ipp._tcp.local./", "Office Printer", "_ipp._tcp", true},
        {"DNSSD://Office._ipp._tcp.local./", "Office", "_ipp._tcp", false},
        {"ipp://Office._ipp._tcp.local./", "Office", "_ipp._tcp", false},
        {"dnssd://Bad%zz%4._ipp._tcp.local./", "Bad%zz%4", "_ipp._tcp", true},
        {"dnssd://A%FF._ipp._tcp.local./", "A\xEF\xBF\xBD", "_ipp._tcp", true},
        {"dnssd://Office", "Office", "_ipp._tcp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(queue_uri_names_instance(c.uri, c.name, c.type), c.expected) << c.uri;
}

// Each case announces a single service, so one rule at a time decides. A path other than empty or
// "/" stops OctoPrint and PrusaLink reads but not Moonraker, which has its own route_prefix rule.
// TXT keys are compared without regard to case, and the first match decides. Loopback is checked
// on both the advertised name and the resolved address.
TEST(NetworkScan, ReadRules) {
    struct Case {
        const char* what;
        std::string type;
        // No value means that the resolve went unanswered; a value whose own address is unset
        // means that it answered without an address.
        std::optional<BonjourAddress> address;
        std::optional<std::string> not_read;  // none: read
    } cases[] = {
        {"root path read", "_octoprint._tcp", at("a.local", 80, "10.0.0.1", {{"path", "/"}}), std::nullopt},
        {"empty path read", "_octoprint._tcp", at("b.local", 80, "10.0.0.1", {{"path", ""}}), std::nullopt},
        {"sub-path not read", "_octoprint._tcp", at("c.local", 80, "10.0.0.1", {{"path", "/octoprint/"}}),
         "The service advertises a non-root path; Quorvex does not read those yet."},
        {"PATH counts as path, first one decides", "_prusalink._tcp",
         at("d.local", 80, "10.0.0.1", {{"PATH", "/x"}, {"path", "/"}}),
         "The service advertises a non-root path; Quorvex does not read those yet."},
        {"path is no rule for Moonraker", "_moonraker._tcp",
         at("e.local", 7125, "10.0.0.1", {{"path", "/x"}}), std::nullopt},
        {"empty route prefix read", "_moonraker._tcp",
         at("f.local", 7125, "10.0.0.1", {{"route_prefix", ""}}), std::nullopt},
        {"route prefix not read", "_moonraker._tcp", at("g.local", 7125, "10.0.0.1", {{"Route_Prefix", "k"}}),
         "Moonraker advertises a route prefix; Quorvex does not read prefixed instances yet."},
        {"localhost host", "_moonraker._tcp", at("localhost", 7125, "10.0.0.1"),
         "The advertised host is not a plain host name, or is this computer itself (loopback); not "
         "contacted."},
        {"a plain name resolving to loopback", "_moonraker._tcp", at("h.local", 7125, "127.0.0.5"),
         "The advertised host is not a plain host name, or is this computer itself (loopback); not "
         "contacted."},
        {"IPv6 loopback", "_moonraker._tcp", at("h6.local", 7125, "::1"),
         "The advertised host is not a plain host name, or is this computer itself (loopback); not "
         "contacted."},
        {"a public address", "_octoprint._tcp", at("i.local", 80, "8.8.8.8"),
         "The advertised host points to 8.8.8.8, which is not on your local network; not contacted."},
        {"link-local IPv6 read", "_octoprint._tcp", at("j.local", 80, "fe80::1%lo"), std::nullopt},
        {"underscore in the host", "_octoprint._tcp", at("k_1.local", 80, "10.0.0.1"),
         "The advertised host is not a plain host name, or is this computer itself (loopback); not "
         "contacted."},
        {"host of 300 bytes", "_octoprint._tcp", at(std::string(300, 'h'), 80, "10.0.0.1"),
         "The advertised host is not a plain host name, or is this computer itself (loopback); not "
         "contacted."},
        {"a resolve without an address", "_octoprint._tcp", BonjourAddress{"l.local", 80, {}, std::nullopt},
         "Address unknown, so status was not read."},
        {"no answer", "_octoprint._tcp", std::nullopt, "Address unknown, so status was not read."},
    };
    for (const auto& c : cases) {
        FakeNetwork net;
        net.announce(c.type, "P", c.address);
        Harness h;
        const auto record = h.scan(net);
        ASSERT_EQ(record.devices.size(), 1u) << c.what;
        const auto& d = record.devices[0];
        EXPECT_EQ(d.status_not_read, c.not_read) << c.what;
        // A device carries either a status or a reason for not having one, never both and never
        // neither.
        EXPECT_EQ(d.status.has_value(), !c.not_read) << c.what;
        EXPECT_EQ(net.probed.size(), c.not_read ? 0u : 1u) << c.what;
        // Without a resolve answer there is no host or port to look up in the memory.
        if (c.address) {
            const bool accepted = c.address->address && !c.address->address->starts_with("127.") &&
                                  *c.address->address != "::1" && *c.address->address != "8.8.8.8";
            EXPECT_EQ(h.addresses.contains(c.address->host, c.address->port, d.family), accepted) << c.what;
        }
    }
}

// A returned error becomes the device's own text, while an exception gives a fixed sentence.
// Either way the device stays in the list and the others are still handled.
TEST(NetworkScan, FailedResolvesAndProbesBecomeDeviceTexts) {
    FakeNetwork net;
    net.announce("_moonraker._tcp", "error", std::nullopt);
    // Replaces the empty answer that announce has just scripted; announcing first is still needed,
    // or the browse would not list the service.
    net.resolve.insert_or_assign({"error", "_moonraker._tcp"},
                                 fail(AppError::message("avahi-browse failed to start: x")));
    net.announce("_moonraker._tcp", "thrown", std::nullopt);
    net.resolve_throws.insert({"thrown", "_moonraker._tcp"});
    net.announce("_moonraker._tcp", "probe dies", at("dies.local", 7125, "10.0.0.3"));
    net.probe_throws.insert("dies.local");
    Harness h;
    const auto record = h.scan(net);
    ASSERT_EQ(record.devices.size(), 3u);
    EXPECT_EQ(record.devices[0].resolve_problem, "avahi-browse failed to start: x");
    EXPECT_EQ(record.devices[1].resolve_problem, "Resolve failed.");
    EXPECT_EQ(record.devices[2].status_not_read, "The status read failed.");
    EXPECT_FALSE(record.devices[2].status);
}

TEST(NetworkScan, ProbesReadTheResolvedAddressAndMemoriesKeepIt) {
    FakeNetwork net;
    // One printer on a private address and one on a public address: both are listed, but just the
    // private one is probed and remembered.
    net.announce("_moonraker._tcp", "Voron", at("voron.local", 7125, "10.77.0.1", {{"k", "v"}}));
    net.announce("_octoprint._tcp", "Far", at("far.local", 80, "203.0.113.5"));
    Harness h;
    // Stored before the scan under the advertised host and port, since has_credential is worked
    // out while the device list is built.
    h.credentials.put(credential_key(K::Moonraker, "voron.local", 7125), credential::ApiKey{"secret"});
    const auto record = h.scan(net);
    // The probe receives the advertised host together with the address that the scan checked, so
    // it need not look the name up again and perhaps get a different answer.
    EXPECT_EQ(net.probed, std::vector<std::string>{"moonraker voron.local:7125 @10.77.0.1"});
    EXPECT_TRUE(record.devices[0].has_credential);
    EXPECT_EQ(record.devices[0].credential_kind, "apiKey");
    EXPECT_EQ(record.devices[0].txt, (std::vector<TxtEntry>{{"k", "v"}}));
    EXPECT_FALSE(record.devices[1].has_credential);
    EXPECT_EQ(h.addresses.pinned_address("voron.local", 7125, K::Moonraker), "10.77.0.1");
    EXPECT_FALSE(h.addresses.contains("far.local", 80, K::OctoPrint));
    // The device memory keeps the full list, including the printer that was not contacted.
    EXPECT_EQ(h.devices.copy(), record.devices);
}

}  // namespace
}  // namespace quorvex::netprinter
