#pragma once
// What identification asks a device and how it keeps the questions and answers: the transport
// record of a CUPS queue, the one exchange that describes a queue (nothing is sent to its
// printer), and the exchanges of the network status probe's read-only HTTP requests.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/hardware.h"
#include "profile_catalog/fingerprint.h"

namespace quorvex::catalog {

// The listed USB device whose serial number is the one in a "usb://…?…serial=…" device URI:
// the first "serial=" parameter of the query decides, its value trimmed and not percent-decoded,
// compared with each device's serial with ASCII letters folded to lower case. None without a
// serial, for another scheme, or when no device has it.
const discovery::UsbDeviceInfo* find_usb_device_by_uri_serial(
    std::string_view uri, std::span<const discovery::UsbDeviceInfo> devices);

// A listed USB id as four lower-case hex digits ("0x04B8" gives "04b8"), or none when what is
// left after trimming, lower-casing and dropping "0x" is not exactly four hex digits.
std::optional<std::string> normalize_listed_usb_id(std::string_view id);

// The queue with its driver text and the USB ids of the device found for it (none when none was).
profile_catalog::transport::Cups build_cups_transport(const discovery::CupsQueueInfo& queue,
                                                      const discovery::UsbDeviceInfo* device);

// The queue as the CUPS tools listed it: "device-uri: …", then its make and model, state and
// description where the listing has them.
profile_catalog::Exchange build_cups_attributes_exchange(const discovery::CupsQueueInfo& queue);

// The most of an HTTP body an exchange keeps.
inline constexpr std::size_t http_body_limit = 65536;

// One HTTP request of the status probe: sent "GET {path}"; the reply "HTTP {status}" (when curl
// printed the status marker) and the body, trailing white space removed and cut at 65,536 bytes
// on a character boundary.
profile_catalog::Exchange build_http_exchange(std::string_view path, std::string_view output);

// Collects the exchanges of one probe run, in request order: hand `callback()` to the probe.
class HttpExchangeRecorder {
public:
    void record_http_exchange(std::string_view path, std::string_view output) {
        exchanges_.push_back(build_http_exchange(path, output));
    }
    std::vector<profile_catalog::Exchange> take() { return std::move(exchanges_); }

private:
    std::vector<profile_catalog::Exchange> exchanges_;
};

}  // namespace quorvex::catalog
