/*
 * Turns the flat sysfs list of USB devices into ordered device records with their interfaces and a
 * guessed role. One pass over the folder names splits them into devices and interface folders, the
 * latter grouped under the device that owns them. Devices are then sorted by their place on the
 * bus, and each one's attribute files are read in that order. The class text written for an
 * interface is parsed again when the role is guessed, so the writer and the parser of that text
 * must keep the same form.
 */
#include "discovery/usb.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::discovery {
namespace {

namespace fs = std::filesystem;

// A missing file, a failed read and a blank value all come back as none, so callers cannot tell
// them apart.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
    const auto text = read_whole_file(dir / name);
    if (!text) return std::nullopt;
    // The trimmed view points into `valid`, which must outlive it.
    const std::string valid = lossy_utf8(*text);
    const auto trimmed = trim_unicode_whitespace(valid);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// sysfs writes hex numbers without "0x" ("04b8", "07"); one to `max_digits` digits.
std::optional<std::uint64_t> hex_attribute(const fs::path& dir, const char* name, std::size_t max_digits) {
    const auto text = attribute(dir, name);
    // The limit is checked after trimming, so the newline sysfs puts at the end does not count as
    // a digit. Callers pass at most 8 digits, which keeps the value within 32 bits.
    if (!text || text->size() > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 +
                static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
}

std::string two_hex(std::uint64_t code) {
    return fmt::format("0x{:02X}", code & 0xFFu);
}

// The class of a written class text ("0x07 (Printer)" → 7).
std::optional<unsigned> class_of(std::string_view text) {
    // Needs "0x" and two digits, and ignores whatever follows them, so text with and without a
    // class name reads alike. This has to follow any change in what usb_class_text writes.
    if (text.size() < 4 || !text.starts_with("0x")) return std::nullopt;
    unsigned v = 0;
    for (char c : text.substr(2, 2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return v;
}

// Where a kernel device name stands on the bus: "usb2" is bus 2's root hub, "2-1.4" the device
// on port 4 of the hub on port 1. Names of another shape sort after every bus.
struct BusPosition {
    bool known = false;
    unsigned long bus = 0;
    std::vector<unsigned long> ports;
    // The member order is the sort order: bus first, then ports compared one by one as numbers.
    // Port 2 therefore comes before port 10, and a hub at {1} comes before its child at {1, 4}
    // because a shorter prefix is the smaller vector.
    auto operator<=>(const BusPosition&) const = default;
};

std::optional<unsigned long> decimal(std::string_view s) {
    // Nine decimal digits reach 999999999, which fits even a 32-bit unsigned long, so no overflow
    // check is needed in the loop.
    if (s.empty() || s.size() > 9) return std::nullopt;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    return v;
}

BusPosition bus_position(std::string_view name) {
    BusPosition p;
    if (name.starts_with("usb")) {
        if (const auto bus = decimal(name.substr(3))) p = {true, *bus, {}};
        // "usb" without a plain number after it returns the default position, whose `known` is
        // false.
        return p;
    }
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return p;
    const auto bus = decimal(name.substr(0, dash));
    if (!bus) return p;
    std::vector<unsigned long> ports;
    std::string_view rest = name.substr(dash + 1);
    // For "2-1.4" the rounds take 1 and then 4. A trailing dot leaves an empty piece, which is no
    // number, and the whole name then counts as unknown; `p` is still untouched at that point, so
    // no half-read position gets out.
    for (;;) {
        const auto dot = rest.find('.');
        const auto port = decimal(rest.substr(0, dot));
        if (!port) return p;
        ports.push_back(*port);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return {true, *bus, std::move(ports)};
}

// The device an interface folder ("1-1.2:1.0") belongs to; a root hub's interfaces are named
// after port 0 ("1-0:1.0" belongs to "usb1").
std::string interface_owner(std::string_view name) {
    const std::string_view device = name.substr(0, name.find(':'));
    // "1-0" loses its last two characters and becomes "usb1", the folder name under which the root
    // hub itself is listed.
    if (device.ends_with("-0")) return "usb" + std::string(device.substr(0, device.size() - 2));
    return std::string(device);
}

UsbInterfaceInfo read_interface(const fs::path& dir) {
    UsbInterfaceInfo i;
    // A missing or malformed attribute reads as 0 here and below, so an interface folder is never
    // dropped. An unreadable class then shows as "0x00 (per-interface)".
    i.interface_number = static_cast<std::uint32_t>(hex_attribute(dir, "bInterfaceNumber", 8).value_or(0));
    i.class_code = usb_class_text(hex_attribute(dir, "bInterfaceClass", 2).value_or(0));
    i.subclass = two_hex(hex_attribute(dir, "bInterfaceSubClass", 2).value_or(0));
    i.protocol = two_hex(hex_attribute(dir, "bInterfaceProtocol", 2).value_or(0));
    return i;
}

}  // namespace

std::string usb_class_text(std::uint64_t code) {
    static const std::map<unsigned, std::string_view> names{
        {0x00, "per-interface"}, {0x02, "CDC-Control"}, {0x03, "HID"},      {0x07, "Printer"},
        {0x08, "Mass Storage"},  {0x09, "Hub"},         {0x0A, "CDC-Data"}, {0xFF, "Vendor-specific"}};
    // Only the low byte picks the name, so 0x107 is written as "0x07 (Printer)".
    const auto low = static_cast<unsigned>(code & 0xFFu);
    const auto it = names.find(low);
    return it == names.end() ? two_hex(low) : fmt::format("{} ({})", two_hex(low), it->second);
}

std::string usb_likely_role(std::string_view vendor_id, std::optional<std::uint64_t> device_class,
                            const std::vector<UsbInterfaceInfo>& interfaces) {
    auto has_class = [&](unsigned c) {
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [&](const UsbInterfaceInfo& i) { return class_of(i.class_code) == c; });
    };
    // The printer test comes before the vendor test, so a device with a printer interface is a
    // printer whoever made its chip.
    if (has_class(0x07)) return "USB_PRINTER_CLASS";
    if (vendor_id.size() == 6) {
        // Upper-casing turns the "x" into "X" as well, which is why the constants below start with
        // "0X". The vendor test must precede the 0xFF test, or a serial adapter with a
        // vendor-specific interface would be reported as VENDOR_SPECIFIC.
        std::string upper(vendor_id);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "0X1A86") return "SERIAL_CH340";
        if (upper == "0X0403") return "SERIAL_FTDI";
        if (upper == "0X10C4") return "SERIAL_CP210X";
    }
    if (has_class(0x03)) return "HID";
    if (has_class(0xFF)) return "VENDOR_SPECIFIC";
    if ((device_class && (*device_class & 0xFFu) == 9) || has_class(0x09)) return "HUB";
    return "UNKNOWN";
}

Result<std::vector<UsbDeviceDetail>> list_usb_device_details(const fs::path& root) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec)
        return fail(AppError::message(
            fmt::format("Could not list the USB devices in {}: {}", root.string(), ec.message())));

    std::map<std::string, std::vector<std::string>> interface_dirs;  // device name → interface folders
    std::vector<std::pair<BusPosition, std::string>> devices;
    for (const auto& name : names) {
        // A colon marks an interface folder; names without one are treated as devices, and those
        // without ids drop out further down.
        if (name.find(':') != std::string::npos) {
            interface_dirs[interface_owner(name)].push_back(name);
        } else {
            devices.emplace_back(bus_position(name), name);
        }
    }
    // Unknown shapes after every bus position, then by name.
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        // False sorts before true, so without this line the unknown names would come first. Equal
        // positions fall back to the name, which keeps the order independent of the directory's
        // own.
        if (a.first.known != b.first.known) return a.first.known;
        return std::tie(a.first, a.second) < std::tie(b.first, b.second);
    });

    std::vector<UsbDeviceDetail> details;
    for (const auto& [unused, name] : devices) {
        const fs::path dir = root / name;
        const auto vendor = hex_attribute(dir, "idVendor", 4);
        const auto product = hex_attribute(dir, "idProduct", 4);
        if (!vendor || !product) continue;
        UsbDeviceDetail d;
        d.info.vendor_id = fmt::format("0x{:04X}", *vendor);
        d.info.product_id = fmt::format("0x{:04X}", *product);
        d.info.manufacturer = attribute(dir, "manufacturer");
        d.info.product = attribute(dir, "product");
        d.info.serial_number = attribute(dir, "serial");
        d.info.location_id = lossy_utf8(name);
        d.info.epson_vendor = d.info.vendor_id == "0x04B8";
        const auto device_class = hex_attribute(dir, "bDeviceClass", 2);
        if (device_class) d.device_class = usb_class_text(*device_class);
        if (auto it = interface_dirs.find(name); it != interface_dirs.end()) {
            auto& folders = it->second;
            // Folder names sort as text, which puts "1-1:1.10" before "1-1:1.2"; the stable sort
            // by number then corrects that, while interfaces with equal numbers keep their name
            // order.
            std::sort(folders.begin(), folders.end());
            for (const auto& n : folders) d.interfaces.push_back(read_interface(root / n));
            std::stable_sort(d.interfaces.begin(), d.interfaces.end(), [](const auto& a, const auto& b) {
                return a.interface_number < b.interface_number;
            });
        }
        // Must follow the interface loop, since the role depends on the interfaces just collected.
        d.likely_role = usb_likely_role(d.info.vendor_id, device_class, d.interfaces);
        details.push_back(std::move(d));
    }
    return details;
}

Result<std::vector<UsbDeviceInfo>> list_usb_devices(const fs::path& root) {
    auto details = list_usb_device_details(root);
    if (!details) return fail(details.error());
    std::vector<UsbDeviceInfo> devices;
    devices.reserve(details->size());
    // The records are moved out of the detail list, which is discarded on return.
    for (auto& d : *details) devices.push_back(std::move(d.info));
    return devices;
}

}  // namespace quorvex::discovery
