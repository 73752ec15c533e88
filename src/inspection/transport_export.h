#pragma once
// The transport log written for a support request: one compact JSON object per entry, oldest
// first, each followed by a line feed. With redaction, the free-text fields (operation and
// result) lose what identifies this machine: paths into the user's folders, the host name, the
// hardware serial, the serial numbers of the USB devices on the bus, the value of every
// "serial=" parameter, and any long run of letters and digits that holds a digit.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "printer/transport_log.h"

namespace quorvex::inspection {

inline constexpr std::string_view redacted_text = "[REDACTED]";

// Where the identifiers of this machine are read.
struct HostIdentifierSources {
    std::filesystem::path sysfs_root = "/sys";  // class/dmi/id/product_serial
    std::filesystem::path usb_devices_root = "/sys/bus/usb/devices";
    std::string hostname_program = "hostname";  // found through the search path
    std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
};

// In order: the host name without ".local" (when it ends so), the full host name, the hardware
// serial, then each serial number of a USB device on the bus. A source that fails, hangs past the
// time limit or gives nothing only leaves the list shorter. Never fails.
std::vector<std::string> collect_host_identifiers(const HostIdentifierSources& sources);

// A run of ASCII letters and digits: "[REDACTED]" when it has at least ten characters, a digit,
// and does not begin with "0x"/"0X"; otherwise the run itself.
std::string redact_word(std::string_view run);

// The text with user paths removed, each identifier longer than three bytes replaced wherever it
// stands (ASCII case ignored), every "serial=" value replaced, and then every run of letters and
// digits passed through `redact_word`. Redacting a redacted text changes nothing.
std::string redact_transport_text(std::string_view text, const std::vector<std::string>& identifiers);

// The file's bytes for `entries`; with `redact`, operation and result of each entry redacted
// against `identifiers`.
std::string transport_log_lines(const std::vector<printer::TransportLogEntry>& entries, bool redact,
                                const std::vector<std::string>& identifiers);

}  // namespace quorvex::inspection
