#pragma once
// The status probe: reads one network printer of a known family over plain HTTP through curl,
// with only the GET requests of the read-only list, and turns the replies into labelled readings
// and problem sentences. It never fails: every failure is a sentence in the reading. It blocks
// for up to about 4 s per request, so it runs on a worker thread; any number may run at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netprinter/records.h"
#include "netprinter/stores.h"

namespace quorvex::netprinter {

// Where the probe finds the stored credential, the pinned address and curl. The stores are only read.
// The address is the first of: `pinned_address`, the remembered printer's, the last scan's.
struct ProbeSources {
    const CredentialStore& credentials;
    const RememberedPrinters& remembered;
    std::string curl = "/usr/bin/curl";
    // The addresses the last scan accepted; a scanned printer is read at the address it resolved to.
    const ScanAddresses* scanned = nullptr;
    // The address to read at, ahead of any stored one (a scan reads what its own resolve answered).
    std::optional<std::string> pinned_address;
};

// Called once per request after curl ended: the path and curl's whole standard output (decoded
// as UTF-8 with invalid sequences replaced, status marker included; empty when curl did not start).
using ExchangeCallback = std::function<void(std::string_view path, std::string_view raw_reply)>;

// The request paths of a family, in the order requested (none for IPP printers).
std::vector<std::string_view> request_paths(NetworkPrinterKind family);
// Whether (family, path) is on the read-only list, checked before each request.
bool is_read_only_request(NetworkPrinterKind family, std::string_view path);

// The argument list of one request, after the program name: `host` is a host name, IPv4 address
// or IPv6 address without brackets; `pinned_address` the address text to reach it at, if any.
std::vector<std::string> curl_arguments(std::string_view host, std::uint16_t port, std::string_view path,
                                        const std::optional<std::string>& pinned_address);

// How one curl run ended, as the probe classifies it.
struct CurlRun {
    std::optional<int> exit_code;  // -1 when curl could not be started
    bool stopped_by_signal = false;
    bool reply_over_cap = false;  // standard output went past the body limit and curl was stopped
    std::string out;              // decoded standard output
    std::string err;              // decoded standard error
};

// Adds the readings or the one problem of one request to `reading`.
void classify_reply(NetworkPrinterKind family, std::string_view path, const CurlRun& run,
                    NetworkStatusReading& reading);

NetworkStatusReading probe_network_printer_status(const ProbeSources& sources, NetworkPrinterKind family,
                                                  const std::string& host, std::uint16_t port,
                                                  const ExchangeCallback& on_exchange = {});

}  // namespace quorvex::netprinter
