#pragma once
// Readers of the macOS USB texts: the system profile's USB report ("system_profiler -json
// SPUSBDataType") and the USB plane of the I/O registry as JSON ("ioreg -a -p IOUSB -l -w0"
// converted by plutil). The tools run on macOS only; here the readers take their text, so a
// report captured there reads the same on every host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/json.h"
#include "discovery/hardware.h"

namespace quorvex::discovery {

// "0x" and the hex digits after the first "0x" (either case), upper-cased and padded to four:
// "0x04b8  (Seiko Epson Corp.)" → "0x04B8". Without such digits, the trimmed text unchanged.
std::string normalize_usb_id(std::string_view text);

// Every device of the report, depth-first in report order: "SPUSBDataType" first, then
// "SPUSBHostDataType". A text that is not JSON is the Serialization error; any other shape reads
// as no device.
Result<std::vector<UsbDeviceInfo>> read_profile_usb_devices(std::string_view text);

// A registry number: a non-negative JSON integer, or a text that is "0x"/"0X" and hex digits or
// decimal digits (each with an optional "+") fitting 64 bits. Anything else is none.
std::optional<std::uint64_t> registry_number(const json::Node& node, std::string_view key);

// Every device node of the registry tree, depth-first, each with its interfaces and likely role.
// A text that is not JSON fails with "ioreg JSON did not parse: {}".
Result<std::vector<UsbDeviceDetail>> parse_usb_registry_json(std::string_view text);

}  // namespace quorvex::discovery
