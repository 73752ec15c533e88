#pragma once
// The serial port listing: which serial ports exist, their USB identity, and which are likely to
// lead to a machine controller (a GRBL laser or CNC board, a 3D printer board). Read-only: it
// opens no port, sends nothing and runs no program, so it works with the hardware switch on.
//
// On Linux the ports are the USB serial ttys the kernel lists in sysfs (`discovery`'s walk); a
// port's path is its /dev/serial/by-id link when it has one (a name that survives re-plugging and
// tells two bridges apart), else its /dev node. The macOS USB registry's text form ("ioreg -l") has
// its reader here too, for listings taken on a Mac.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/serial_ports.h"

namespace quorvex::machine {

struct SerialDeviceInfo {
    std::string path;
    std::string name;  // the last component of `path`
    bool is_likely_controller = false;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    std::optional<std::string> usb_vendor_name;  // never empty
    std::optional<std::string> usb_product_name;
    bool operator==(const SerialDeviceInfo&) const = default;
};

// USB vendors whose serial bridges and boards usually carry a controller: FTDI, Prolific,
// Silicon Labs, WCH (CH340), Arduino, Espressif.
inline constexpr std::array<std::uint16_t, 6> controller_vendor_ids{0x0403, 0x067B, 0x10C4,
                                                                    0x1A86, 0x2341, 0x303A};
// Name fragments of such ports, matched against the lower-cased name.
inline constexpr std::array<std::string_view, 7> controller_name_fragments{
    "usbserial", "usbmodem", "slab_usbtouart", "wch", "ch34", "ttyusb", "ttyacm"};

// A known controller vendor, else a name fragment.
bool is_likely_controller(std::optional<std::uint16_t> vendor_id, std::string_view name);

// Likely controllers first, then by path in byte order.
void sort_serial_devices(std::vector<SerialDeviceInfo>& devices);

// The sorted listing. Fails only when the device folder cannot be listed ("could not list serial
// devices in {}: {}").
Result<std::vector<SerialDeviceInfo>> list_serial_devices(const discovery::DeviceRoots& roots = {});

// The listed port `path` leads to: the same path, or one whose device node is the same file once
// links are followed (a by-id link and its /dev node are one port).
std::optional<SerialDeviceInfo> find_serial_device(const std::vector<SerialDeviceInfo>& devices,
                                                   std::string_view path);

// One USB device of the macOS registry listing, with the call-out nodes found in its subtree.
struct UsbSerialIdentity {
    std::vector<std::string> callout_paths;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    std::optional<std::string> vendor_name;
    std::optional<std::string> product_name;
    bool operator==(const UsbSerialIdentity&) const = default;
};

// Reads "ioreg -r -c IOUSBHostDevice -l -w0" output: one identity per device header ("+-o " at
// column 0) that has at least one IOCalloutDevice anywhere in its subtree; ids and names only
// from the device's own properties, not from child objects.
std::vector<UsbSerialIdentity> parse_ioreg_usb_identities(std::string_view text);

// The listing from call-out paths and registry identities (the macOS way): each path once, the
// first identity naming it supplying the USB fields; sorted.
std::vector<SerialDeviceInfo> join_serial_devices(const std::vector<std::string>& paths,
                                                  const std::vector<UsbSerialIdentity>& identities);

}  // namespace quorvex::machine

namespace quorvex::json {
template <>
struct RecordTraits<machine::SerialDeviceInfo> {
    using T = machine::SerialDeviceInfo;
    static constexpr std::string_view name = "SerialDeviceInfo";
    static constexpr auto fields = std::make_tuple(
        field("path", &T::path), field("name", &T::name),
        field("isLikelyController", &T::is_likely_controller), field("vendorId", &T::vendor_id),
        field("productId", &T::product_id), field("usbVendorName", &T::usb_vendor_name),
        field("usbProductName", &T::usb_product_name));
};
}  // namespace quorvex::json
