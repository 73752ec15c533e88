#pragma once
// The USB devices on the bus right now, read from the kernel's device list (sysfs). Read-only:
// no device is opened.
#include <filesystem>
#include <vector>

#include "base/app_error.h"
#include "discovery/hardware.h"

namespace quorvex::discovery {

// Every device folder under `root` (normally /sys/bus/usb/devices) that names a vendor and a
// product, in folder-name order. Ids are written "0x" and four upper-case hex digits; texts are
// trimmed and an empty one is absent; the location is the kernel's bus-port name ("1-1.2").
// Fails only when `root` cannot be listed.
Result<std::vector<UsbDeviceInfo>> list_usb_devices(const std::filesystem::path& root);

}  // namespace quorvex::discovery
