/*
 * Turns announced services into a list of printer devices in stages that depend on one another:
 * browse, resolve, link to print queues, merge doubles, publish the reachable addresses, then read
 * status. Browses, resolves and status reads run on one thread per item, and each thread writes
 * only its own result slot, so the slots need no lock. The results are gathered by index after the
 * joins, which keeps the output order independent of which answer came first. A failed step
 * becomes a note or a text on the device and the scan goes on. The injected steps do the outside
 * work, and the two scan stores are replaced whole, addresses before the status reads and devices
 * at the end.
 */
#include "netprinter/scan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/time.h"
#include "base/utf8.h"
#include "netprinter/address_check.h"

namespace quorvex::netprinter {
namespace {

constexpr std::string_view dnssd_prefix = "dnssd://";

// Returns -1 for a character that is not a hex digit, so callers must test the result before doing
// arithmetic with it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on bytes, not characters: "%C3%A9" first becomes the two bytes C3 and A9, and the UTF-8
// conversion sees the finished string only at the end. Converting piece by piece would break
// characters that span several escapes.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it is kept as it stands, so "50%" and "%zz"
        // pass through unchanged. The size test comes first so that neither lookahead reads past
        // the end.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // For "%41" this gives 4 * 16 + 1 = 65, the letter A.
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Skips the two digits; the loop's own increment then steps past the percent sign.
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return lossy_utf8(bytes);
}

// Loopback is kept apart from Outside because the device text differs: only Outside quotes the
// address. Unknown covers both a missing address and text that is not an IP address.
enum class AddressVerdict { Accepted, Unknown, Loopback, Outside };

// The local-network test on the address the resolve answered (not on the advertised name, which
// anyone on the network may announce).
AddressVerdict check_resolved_address(const std::optional<std::string>& address) {
    if (!address || address->empty()) return AddressVerdict::Unknown;
    // Drops an IPv6 zone such as "%eth0", which inet_pton does not parse. Without a percent sign,
    // find returns npos and substr keeps the whole text.
    const std::string bare = address->substr(0, address->find('%'));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    if (inet_pton(AF_INET, bare.c_str(), &v4.sin_addr) == 1) {
        // The address is in network byte order, so it is converted before the shift brings the
        // first octet down; the whole block starting with 127 is loopback, not just one address.
        // The test precedes the local-network test so that this computer gets its own verdict
        // whatever that test says about it.
        if ((ntohl(v4.sin_addr.s_addr) >> 24) == 127) return AddressVerdict::Loopback;
        return is_local_network_address(reinterpret_cast<const sockaddr&>(v4)) ? AddressVerdict::Accepted
                                                                               : AddressVerdict::Outside;
    }
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return AddressVerdict::Loopback;
        // An IPv4 address can be carried inside an IPv6 one, in bytes 12 to 15. Byte 12 is then
        // the first IPv4 octet, and IN6_IS_ADDR_LOOPBACK does not match this form.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127)
            return AddressVerdict::Loopback;
        return is_local_network_address(reinterpret_cast<const sockaddr&>(v6)) ? AddressVerdict::Accepted
                                                                               : AddressVerdict::Outside;
    }
    return AddressVerdict::Unknown;
}

// The first TXT entry whose key is `key` in any letter case.
const TxtEntry* txt_find(const std::vector<TxtEntry>& txt, std::string_view key) {
    // The returned pointer points into `txt`, so it is valid only while that vector is alive and
    // unchanged.
    for (const auto& e : txt)
        if (ascii_case_equal(e.key, key)) return &e;
    return nullptr;
}

// One result slot per thread; empty when the thread's body threw.
template <typename T>
using Slot = std::optional<T>;

// The thread keeps a reference to `slot`, so the slot must outlive the thread and its vector must
// not be resized meanwhile; callers size the slots first and declare them before the threads. The
// body is moved into the thread, so what it captures by value lives there.
template <typename T, typename Body>
void start_thread(std::vector<std::jthread>& threads, Slot<T>& slot, Body body) {
    threads.emplace_back([&slot, body = std::move(body)]() mutable {
        // An exception leaving a thread function ends the whole program through std::terminate.
        // Catching it here turns it into an empty slot, which the caller reports after the join.
        try {
            slot = body();
        } catch (...) {
            slot.reset();
        }
    });
}

struct Found {
    BonjourInstance instance;
    NetworkPrinterKind family;
};

}  // namespace

// The order matters: it sets the order of the browses, of their notes and of the devices. Two
// service types share the Ipp family, so a printer announcing both can appear twice.
const std::vector<std::pair<std::string, NetworkPrinterKind>>& scanned_service_types() {
    static const std::vector<std::pair<std::string, NetworkPrinterKind>> types{
        {"_moonraker._tcp", NetworkPrinterKind::Moonraker},
        {"_octoprint._tcp", NetworkPrinterKind::OctoPrint},
        {"_prusalink._tcp", NetworkPrinterKind::PrusaLink},
        {"_ipp._tcp", NetworkPrinterKind::Ipp},
        {"_ipps._tcp", NetworkPrinterKind::Ipp},
    };
    return types;
}

// For a URI whose part after the prefix is "Lab%20One._ipp._tcp.local/" and the type "_ipp._tcp",
// the text before "._ipp._tcp." is "Lab%20One", which decodes to "Lab One" and is compared
// exactly, letter case included. The dots around the type keep "_ipp._tcp" from matching
// "_ipps._tcp".
bool queue_uri_names_instance(std::string_view device_uri, std::string_view instance_name,
                              std::string_view service_type) {
    if (!device_uri.starts_with(dnssd_prefix)) return false;
    const std::string_view rest = device_uri.substr(dnssd_prefix.size());
    const std::string needle = fmt::format(".{}.", service_type);
    const auto at = rest.find(needle);
    if (at == std::string_view::npos) return false;
    return percent_decode(rest.substr(0, at)) == instance_name;
}

NetworkScanRecord scan_network_services(const ScanSteps& steps, const ScanMemories& memories) {
    NetworkScanRecord record;
    const auto& types = scanned_service_types();

    // 1-2: the five browses at once, joined in table order.
    std::vector<Found> services;
    {
        // Declared before the threads, so that on an early exit the jthread destructors join
        // before the slots they write to are destroyed.
        std::vector<Slot<Result<std::vector<BonjourInstance>>>> slots(types.size());
        std::vector<std::jthread> threads;
        threads.reserve(types.size());
        for (std::size_t i = 0; i < types.size(); ++i)
            start_thread(threads, slots[i], [&steps, type = types[i].first] { return steps.browse(type); });
        // Thread i belongs to slot i, and a slot may be read only after its thread is joined.
        for (std::size_t i = 0; i < types.size(); ++i) {
            threads[i].join();
            const auto& type = types[i].first;
            if (!slots[i]) {
                record.notes.push_back(fmt::format("Browsing {} failed.", type));
            } else if (!*slots[i]) {
                record.notes.push_back(
                    fmt::format("Browsing {} failed: {}", type, slots[i]->error().message()));
            } else {
                for (auto& instance : **slots[i]) {
                    // A type other than the one browsed belongs to none of the families; the
                    // instance goes to the first family whose type it has.
                    for (const auto& [known, family] : types) {
                        if (instance.service_type == known) {
                            // The instance is moved from here, so the break is also what keeps the
                            // loop from comparing an emptied service type.
                            services.push_back({std::move(instance), family});
                            break;
                        }
                    }
                }
            }
        }
    }

    // 3: the cap.
    if (services.size() > max_resolves)
        record.notes.push_back(fmt::format("{} services answered; only the first {} were resolved.",
                                           services.size(), max_resolves));

    // 4-5: the resolves at once; the CUPS queues are read meanwhile.
    const std::size_t resolving = std::min(services.size(), max_resolves);
    // Three layers have to be unwrapped in order: an empty slot means the thread threw, a failed
    // Result carries an error, and an empty optional means no address was answered in time.
    std::vector<Slot<Result<std::optional<BonjourAddress>>>> resolved(resolving);
    std::vector<QueueUri> queues;
    {
        std::vector<std::jthread> threads;
        threads.reserve(resolving);
        for (std::size_t i = 0; i < resolving; ++i)
            start_thread(threads, resolved[i],
                         [&steps, name = services[i].instance.name,
                          type = services[i].instance.service_type] { return steps.resolve(name, type); });
        // Runs on the calling thread while the resolves are waiting. A failure costs only the
        // links to IPP printers, so it becomes a note and the scan continues with no queues.
        auto listed = steps.list_queues();
        if (listed)
            queues = std::move(*listed);
        else
            record.notes.push_back(fmt::format("CUPS queues could not be read to link IPP printers: {}",
                                               listed.error().message()));
        // The resolves must be finished before the next stage reads their slots.
        for (auto& t : threads) t.join();
    }

    // 6: one device per service.
    struct Built {
        NetworkPrinterDevice device;
        std::optional<std::string> address;
    };
    std::vector<Built> built;
    // Goes over all services, including those past the cap, so that these are still listed with
    // the reason they have no address. With 50 services and a cap of 48, the last two take the
    // first branch.
    for (std::size_t i = 0; i < services.size(); ++i) {
        const auto& [instance, family] = services[i];
        Built b;
        auto& d = b.device;
        // Must stay the first test: `resolved` has only `resolving` slots, so a later index would
        // read past its end.
        if (i >= resolving) {
            d.resolve_problem = "Not resolved (too many services answered).";
        } else if (!resolved[i]) {
            d.resolve_problem = "Resolve failed.";
        } else if (!*resolved[i]) {
            d.resolve_problem = resolved[i]->error().message();
        } else if (!**resolved[i]) {
            d.resolve_problem = fmt::format("No address answer within {} s.", resolve_time.count());
        } else {
            auto& answer = ***resolved[i];
            d.host = answer.host;
            d.port = answer.port;
            d.txt = answer.txt;
            b.address = answer.address;
        }
        // The link needs only the instance name and type, so it also works when the resolve
        // failed. The first matching queue wins.
        if (family == NetworkPrinterKind::Ipp) {
            for (const auto& q : queues) {
                if (queue_uri_names_instance(q.device_uri, instance.name, instance.service_type)) {
                    d.cups_queue = q.name;
                    break;
                }
            }
        }
        // Credentials are keyed by family, host and port, so without both host and port there is
        // nothing to look up.
        if (d.host && d.port)
            d.has_credential = memories.credentials.contains(credential_key(family, *d.host, *d.port));
        d.family = family;
        d.family_label = std::string(family_label(family));
        d.service_type = instance.service_type;
        d.name = instance.name;
        if (const auto kind = credential_kind(family)) d.credential_kind = std::string(*kind);
        built.push_back(std::move(b));
    }

    // 7: a PrusaLink printer also answers as OctoPrint; it is listed once.
    std::set<std::pair<std::string, std::uint16_t>> prusa;
    // The set is completed before anything is erased, because the OctoPrint entries come earlier
    // in the table order than the PrusaLink ones. If both announce "printer1" on port 80, only the
    // PrusaLink entry stays; an OctoPrint entry on another port, or without an address, is kept.
    for (const auto& b : built)
        if (b.device.family == NetworkPrinterKind::PrusaLink && b.device.host && b.device.port)
            prusa.emplace(*b.device.host, *b.device.port);
    std::erase_if(built, [&](const Built& b) {
        return b.device.family == NetworkPrinterKind::OctoPrint && b.device.host && b.device.port &&
               prusa.contains({*b.device.host, *b.device.port});
    });

    // 8: the addresses later reads may reach: only those whose resolved address is accepted.
    std::map<ScanAddresses::Key, std::string> allowed;
    // Keeps the resolved address beside host, port and family, so that a later read can be tied to
    // the address tested here. If two devices share a key, emplace keeps the first one's address.
    for (const auto& b : built) {
        if (b.device.host && b.device.port && check_resolved_address(b.address) == AddressVerdict::Accepted)
            allowed.emplace(ScanAddresses::Key{*b.device.host, *b.device.port, b.device.family}, *b.address);
    }
    memories.addresses.replace_pinned(std::move(allowed));

    // 9-10: the status reads.
    std::vector<Slot<NetworkStatusReading>> readings(built.size());
    {
        std::vector<std::jthread> threads;
        threads.reserve(built.size());
        std::vector<std::size_t> probed;
        // The branches run from the most basic reason to the most specific, and the first match
        // supplies the text. IPP comes first because it is not probed here whatever its address
        // is. Only a device that passes them all reaches the probe, where host, port and address
        // are known to be set.
        for (std::size_t i = 0; i < built.size(); ++i) {
            auto& d = built[i].device;
            const auto verdict = check_resolved_address(built[i].address);
            if (d.family == NetworkPrinterKind::Ipp && !d.cups_queue) {
                d.status_not_read =
                    "IPP printer with no CUPS print queue yet. Add it in the printer settings "
                    "(http://localhost:631/printers/); Quorvex then reads it through CUPS.";
            } else if (d.family == NetworkPrinterKind::Ipp) {
                d.status_not_read =
                    "IPP printer: read through its CUPS print queue (CUPS discovery), not queried here.";
            } else if (!d.host || !d.port || verdict == AddressVerdict::Unknown) {
                d.status_not_read = "Address unknown, so status was not read.";
            } else if (!is_plain_network_host(*d.host) || verdict == AddressVerdict::Loopback) {
                d.status_not_read =
                    "The advertised host is not a plain host name, or is this computer itself (loopback); "
                    "not contacted.";
            } else if (verdict == AddressVerdict::Outside) {
                d.status_not_read = fmt::format(
                    "The advertised host points to {}, which is not on your local network; not contacted.",
                    *built[i].address);
            } else if (const auto* path = txt_find(d.txt, "path");
                       (d.family == NetworkPrinterKind::OctoPrint ||
                        d.family == NetworkPrinterKind::PrusaLink) &&
                       path && !path->value.empty() && path->value != "/") {
                d.status_not_read =
                    "The service advertises a non-root path; Quorvex does not read those yet.";
            } else if (const auto* prefix = txt_find(d.txt, "route_prefix");
                       d.family == NetworkPrinterKind::Moonraker && prefix && !prefix->value.empty()) {
                d.status_not_read =
                    "Moonraker advertises a route prefix; Quorvex does not read prefixed instances yet.";
            } else {
                // Remembers which device the next thread belongs to, as skipped devices start
                // none. If devices 0 and 3 are probed, thread 1 fills slot 3.
                probed.push_back(i);
                start_thread(
                    threads, readings[i],
                    [&steps, family = d.family, host = *d.host, port = *d.port, address = *built[i].address] {
                        return steps.probe(family, host, port, address);
                    });
            }
        }
        for (std::size_t n = 0; n < probed.size(); ++n) {
            threads[n].join();
            auto& d = built[probed[n]].device;
            if (readings[probed[n]])
                d.status = std::move(*readings[probed[n]]);
            else
                d.status_not_read = "The status read failed.";
        }
    }

    // The devices are moved out only now, after the last use of `built`; the stored list and the
    // returned record then hold the same devices.
    for (auto& b : built) record.devices.push_back(std::move(b.device));
    // 11-12.
    memories.devices.replace(record.devices);
    record.scanned_at = now_rfc3339();
    return record;
}

}  // namespace quorvex::netprinter
