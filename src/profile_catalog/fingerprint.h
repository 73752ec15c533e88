#pragma once
// What one identification of a device recorded (`Fingerprint`): how the device was reached
// (`Transport`), the family it was identified as, and every request with its reply (`Exchange`);
// and a device's history of them (`SavedDevice`), as the fingerprint store keeps them.
//
// Reading follows the store's rules: unknown members are skipped at every level (and so dropped
// at the next write), a member given twice, a missing required member, a value of the wrong type
// or an unknown "kind" or family refuses the whole document. Optional texts read as absent when
// missing or null and are always written, as null when absent.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.h"
#include "profile_catalog/catalog.h"

namespace quorvex::profile_catalog {

// One request and the lines that answered it, in the order received.
struct Exchange {
    std::string sent;
    std::vector<std::string> reply;
    bool operator==(const Exchange&) const = default;
};

namespace transport {
// A serial port, with the USB device behind it when the port listing names one.
struct Serial {
    std::optional<std::string> port_path;
    std::optional<std::string> usb_vid;  // four lower-case hex digits
    std::optional<std::string> usb_pid;
    std::optional<std::string> usb_product;
    bool operator==(const Serial&) const = default;
};
// A network service found by a scan or remembered by address.
struct Bonjour {
    std::string service;  // the service type without trailing dots ("_octoprint._tcp")
    std::string instance;
    std::string host;
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;  // required; may be empty, never null
    bool operator==(const Bonjour&) const = default;
};
// A CUPS print queue, with the USB ids of the device its `usb://` address names when one was found.
struct Cups {
    std::string queue;
    std::string device_uri;
    std::optional<std::string> make_and_model;
    std::optional<std::string> usb_vid;
    std::optional<std::string> usb_pid;
    bool operator==(const Cups&) const = default;
};
}  // namespace transport

// Tagged by "kind": "serial", "bonjour" or "cups"; written with "kind" first.
using Transport = std::variant<transport::Serial, transport::Bonjour, transport::Cups>;

struct Fingerprint {
    std::string device_key;
    ProfileFamily family = ProfileFamily::FileBased;
    Transport transport;
    std::vector<Exchange> exchanges;  // in the order they happened
    bool simulated = false;           // the replies came from a simulator
    std::string captured_at;          // RFC 3339 UTC; compared only as text
    std::string app_version;
    bool operator==(const Fingerprint&) const = default;
};

// One device's document: its key and its fingerprints, newest first, at most 10 after a write.
struct SavedDevice {
    std::string device_key;
    std::vector<Fingerprint> history;
    bool operator==(const SavedDevice&) const = default;
};

// The most fingerprints a device keeps.
inline constexpr std::size_t max_fingerprints_per_device = 10;
// The longest device key.
inline constexpr std::size_t max_device_key_length = 120;

// True for 1 to 120 characters, each a-z, 0-9 or "-": the keys that name a device's files.
bool is_device_key(std::string_view key);
// The refusal of any other key: the key in straight double quotes, then " is not a device key".
std::string not_a_device_key(std::string_view key);

// The compact form command replies carry: the members in declared order, no white space, null
// for absent texts, "txt" in key order.
std::string serialize_fingerprint(const Fingerprint& fingerprint);

}  // namespace quorvex::profile_catalog

namespace quorvex::json {

template <>
struct RecordTraits<profile_catalog::Exchange> {
    using T = profile_catalog::Exchange;
    static constexpr std::string_view name = "Exchange";
    static constexpr auto fields = std::make_tuple(field("sent", &T::sent), field("reply", &T::reply));
};
template <>
struct RecordTraits<profile_catalog::transport::Serial> {
    using T = profile_catalog::transport::Serial;
    static constexpr std::string_view name = "variant Transport::Serial";
    static constexpr auto fields =
        std::make_tuple(field("portPath", &T::port_path), field("usbVid", &T::usb_vid),
                        field("usbPid", &T::usb_pid), field("usbProduct", &T::usb_product));
};
template <>
struct RecordTraits<profile_catalog::transport::Bonjour> {
    using T = profile_catalog::transport::Bonjour;
    static constexpr std::string_view name = "variant Transport::Bonjour";
    static constexpr auto fields =
        std::make_tuple(field("service", &T::service), field("instance", &T::instance),
                        field("host", &T::host), field("port", &T::port), field("txt", &T::txt));
};
template <>
struct RecordTraits<profile_catalog::transport::Cups> {
    using T = profile_catalog::transport::Cups;
    static constexpr std::string_view name = "variant Transport::Cups";
    static constexpr auto fields =
        std::make_tuple(field("queue", &T::queue), field("deviceUri", &T::device_uri),
                        field("makeAndModel", &T::make_and_model), field("usbVid", &T::usb_vid),
                        field("usbPid", &T::usb_pid));
};
template <>
struct TaggedTraits<profile_catalog::Transport> {
    static constexpr std::string_view name = "Transport";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 3> names{"serial", "bonjour", "cups"};
};
template <>
struct RecordTraits<profile_catalog::Fingerprint> {
    using T = profile_catalog::Fingerprint;
    static constexpr std::string_view name = "Fingerprint";
    static constexpr auto fields = std::make_tuple(
        field("deviceKey", &T::device_key), field("family", &T::family), field("transport", &T::transport),
        field("exchanges", &T::exchanges), field("simulated", &T::simulated),
        field("capturedAt", &T::captured_at), field("appVersion", &T::app_version));
};
template <>
struct RecordTraits<profile_catalog::SavedDevice> {
    using T = profile_catalog::SavedDevice;
    static constexpr std::string_view name = "SavedDevice";
    static constexpr auto fields =
        std::make_tuple(field("deviceKey", &T::device_key), field("history", &T::history));
};

extern template struct RecordCodec<profile_catalog::Fingerprint>;
extern template struct RecordCodec<profile_catalog::SavedDevice>;

}  // namespace quorvex::json
