#pragma once
// The USB serial ports of this computer, read from the kernel's device list (sysfs) and the
// device folder: each tty whose device sits under a USB device (a usb-serial port such as
// ttyUSB0, a CDC interface such as ttyACM0), with that USB device's identity. Read-only: no
// device is opened and no program is run. Legacy ttyS* placeholders and virtual terminals have no
// USB device and are not listed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace quorvex::discovery {

// Where the walk looks: normally "/dev" and "/sys"; tests point both at a tree of their own.
struct DeviceRoots {
    std::filesystem::path dev = "/dev";
    std::filesystem::path sys = "/sys";
};

struct UsbSerialPort {
    std::string node;  // the tty's name, "ttyUSB0"
    // The port's link in <dev>/serial/by-id when one leads to its node (the first in name order),
    // else <dev>/<node>.
    std::string path;
    // Of the USB device the port belongs to; an attribute that is missing, unreadable, empty or
    // (for the ids) not one to four hex digits is absent.
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    std::optional<std::string> manufacturer;  // trimmed, never empty
    std::optional<std::string> product;
    bool operator==(const UsbSerialPort&) const = default;
};

// The USB serial ports in <sys>/class/tty order by node name, each once. A port whose USB
// identity cannot be read is listed without it (a debug line on discovery::serial says why).
// Fails only when <dev> cannot be listed: "could not list serial devices in {}: {}".
Result<std::vector<UsbSerialPort>> list_usb_serial_ports(const DeviceRoots& roots);

// Four or fewer hex digits (sysfs's "1a86"), else none.
std::optional<std::uint16_t> parse_sysfs_usb_id(std::string_view text);

}  // namespace quorvex::discovery
