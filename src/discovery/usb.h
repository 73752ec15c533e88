#pragma once
// The USB devices on the bus right now, read from the kernel's device list (sysfs): each device
// folder with its ids and texts, its class and interfaces, and a guess at what it is. Read-only:
// no device is opened and no program is run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "discovery/hardware.h"

namespace quorvex::discovery {

// Every device under `root` (normally /sys/bus/usb/devices) that names a vendor and a product,
// depth-first by bus and port path (a hub before the devices below it). Ids are written "0x" and
// four upper-case hex digits; texts are decoded with invalid UTF-8 replaced and trimmed, and an
// empty one is absent; the location is the kernel's port name ("1-1.2", "usb1" for a root hub).
// Interfaces are the "<device>:<config>.<n>" folders beside it. A folder without readable ids is
// skipped. Fails only when `root` cannot be listed (a machine without a visible USB bus).
Result<std::vector<UsbDeviceDetail>> list_usb_device_details(const std::filesystem::path& root);

// The same walk, each detail's `info` only.
Result<std::vector<UsbDeviceInfo>> list_usb_devices(const std::filesystem::path& root);

// "0x" and the two upper-case hex digits of the class's low byte, with its name when it has one:
// "0x07 (Printer)", "0x0E".
std::string usb_class_text(std::uint64_t code);

// The first rule that holds: a printer-class interface, a known USB-serial vendor (CH340, FTDI,
// CP210x), a HID interface, a vendor-specific interface, a hub (device class 9 or a hub
// interface), else "UNKNOWN".
std::string usb_likely_role(std::string_view vendor_id, std::optional<std::uint64_t> device_class,
                            const std::vector<UsbInterfaceInfo>& interfaces);

}  // namespace quorvex::discovery
