#pragma once
// The network printers' shared vocabulary: the families with their labels and credential kinds,
// the host check that decides whether a host may be contacted at all, the status reading the
// probe returns, the device record that the address check builds and the remembered list holds,
// and the credential a user typed for one printer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.h"

namespace quorvex::netprinter {

// The printer family. The JSON values are case-sensitive ("octoPrint", not "OctoPrint").
enum class NetworkPrinterKind : std::uint8_t { Moonraker, OctoPrint, PrusaLink, Ipp };

// "Klipper (Moonraker)", "OctoPrint", "PrusaLink", "CUPS print queue (IPP)".
std::string_view family_label(NetworkPrinterKind kind);
// "apiKey", "digest", or none for IPP printers.
std::optional<std::string_view> credential_kind(NetworkPrinterKind kind);

// True when the host may be contacted as a network printer: never this computer (localhost,
// *.localhost, 127.x.y.z) and only hosts of 1 to 253 letters, digits, '-' and '.'.
bool is_plain_network_host(std::string_view host);

// Four dotted decimal numbers 0 to 255 without leading zeros ("192.168.01.20" is not one).
std::optional<std::array<std::uint8_t, 4>> parse_dotted_ipv4(std::string_view text);

struct NetworkReading {
    std::string label;
    std::string value;
    std::string endpoint;  // "GET /printer/info"

    bool operator==(const NetworkReading&) const = default;
};

struct NetworkStatusReading {
    std::vector<NetworkReading> readings;
    std::vector<std::string> problems;
    bool needs_credentials = false;
    std::string read_at;  // RFC 3339 UTC

    bool operator==(const NetworkStatusReading&) const = default;
};

// One TXT entry of a resolved Bonjour service, in the order printed.
struct TxtEntry {
    std::string key;
    std::string value;

    bool operator==(const TxtEntry&) const = default;
};

struct NetworkPrinterDevice {
    NetworkPrinterKind family = NetworkPrinterKind::Moonraker;
    std::string family_label;
    std::string service_type;
    std::string name;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<TxtEntry> txt;
    std::optional<std::string> resolve_problem;
    std::optional<std::string> cups_queue;
    std::optional<std::string> credential_kind;
    bool has_credential = false;
    std::optional<NetworkStatusReading> status;
    std::optional<std::string> status_not_read;

    bool operator==(const NetworkPrinterDevice&) const = default;
};

namespace credential {
struct ApiKey {
    std::string key;  // sent as the header X-Api-Key

    bool operator==(const ApiKey&) const = default;
};
struct Digest {
    std::string user;
    std::string password;

    bool operator==(const Digest&) const = default;
};
}  // namespace credential
// What the user typed for one printer. Kept in memory only; reaches curl only on its standard input.
using Credential = std::variant<credential::ApiKey, credential::Digest>;

}  // namespace quorvex::netprinter

namespace quorvex::json {

template <>
struct EnumTraits<netprinter::NetworkPrinterKind> {
    static constexpr std::array<std::string_view, 4> names{"moonraker", "octoPrint", "prusaLink", "ipp"};
};

template <>
struct RecordTraits<netprinter::NetworkReading> {
    using T = netprinter::NetworkReading;
    static constexpr std::string_view name = "NetworkReading";
    static constexpr auto fields = std::make_tuple(field("label", &T::label), field("value", &T::value),
                                                   field("endpoint", &T::endpoint));
};

template <>
struct RecordTraits<netprinter::NetworkStatusReading> {
    using T = netprinter::NetworkStatusReading;
    static constexpr std::string_view name = "NetworkStatusReading";
    static constexpr auto fields =
        std::make_tuple(field("readings", &T::readings), field("problems", &T::problems),
                        field("needsCredentials", &T::needs_credentials), field("readAt", &T::read_at));
};

template <>
struct RecordTraits<netprinter::TxtEntry> {
    using T = netprinter::TxtEntry;
    static constexpr std::string_view name = "TxtEntry";
    static constexpr auto fields = std::make_tuple(field("key", &T::key), field("value", &T::value));
};

template <>
struct RecordTraits<netprinter::NetworkPrinterDevice> {
    using T = netprinter::NetworkPrinterDevice;
    static constexpr std::string_view name = "NetworkPrinterDevice";
    static constexpr auto fields = std::make_tuple(
        field("family", &T::family), field("familyLabel", &T::family_label),
        field("serviceType", &T::service_type), field("name", &T::name), field("host", &T::host),
        field("port", &T::port), field("txt", &T::txt), field("resolveProblem", &T::resolve_problem),
        field("cupsQueue", &T::cups_queue), field("credentialKind", &T::credential_kind),
        field("hasCredential", &T::has_credential), field("status", &T::status),
        field("statusNotRead", &T::status_not_read));
};

template <>
struct RecordTraits<netprinter::credential::ApiKey> {
    static constexpr std::string_view name = "variant Credential::ApiKey";
    static constexpr auto fields = std::make_tuple(field("key", &netprinter::credential::ApiKey::key));
};
template <>
struct RecordTraits<netprinter::credential::Digest> {
    using T = netprinter::credential::Digest;
    static constexpr std::string_view name = "variant Credential::Digest";
    static constexpr auto fields = std::make_tuple(field("user", &T::user), field("password", &T::password));
};
template <>
struct TaggedTraits<netprinter::Credential> {
    static constexpr std::string_view name = "Credential";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 2> names{"apiKey", "digest"};
};

}  // namespace quorvex::json
