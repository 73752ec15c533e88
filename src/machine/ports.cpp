/*
 * Builds the list of serial ports in two ways that end alike. One takes the ports found by
 * discovery, the other pairs call-out paths with identities parsed from macOS registry text. Both
 * skip a path already taken, derive the name from the path, rate the port by vendor id or name and
 * finish with the same sort, so the order does not depend on the source. The parser is one pass
 * over lines that carries the current device and whether its own properties are still being read.
 * Looking up a port afterwards compares text first and asks the file system only when that fails.
 */
#include "machine/ports.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"

namespace quorvex::machine {
namespace {

namespace fs = std::filesystem;

// "/dev/ttyUSB0" gives "ttyUSB0"; a path without a slash is returned whole, and one ending in a
// slash gives an empty name.
std::string last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view trim_port_blank(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal digits with an optional "+", or hex digits after "0x"/"0X"; at most 65535.
std::optional<std::uint16_t> registry_number(std::string_view value) {
    unsigned base = 10;
    // The prefix is cut off here because it decides the base: "0x1a86" is read as hex and gives
    // 6790, while "1a86" stops at the "a" and gives nothing.
    if (value.starts_with("0x") || value.starts_with("0X")) {
        base = 16;
        value.remove_prefix(2);
    } else if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    // A bare "0x" or "+" has no digits left and must not pass as zero.
    if (value.empty()) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : value) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        number = number * base + digit;
        // Checked after each digit, so the 32-bit sum cannot wrap however long the text is:
        // "65536" reaches 6553, then 65536, and is refused.
        if (number > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(number);
}

// The text between the value's opening double quote and the next one.
std::optional<std::string> quoted(std::string_view value) {
    if (!value.starts_with('"')) return std::nullopt;
    const auto close = value.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    // The second argument is a length, not an end position: for "CH340" in quotes the closing
    // quote is at 6 and 5 characters are kept.
    return std::string(value.substr(1, close - 1));
}

// Turns an empty text into an absent one, so that a USB name is either missing or has something to
// show.
std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Follows links to the real file. An empty path means it could not be resolved, for example
// because the node is gone; the error code form keeps this from throwing.
fs::path resolved(std::string_view path) {
    std::error_code ec;
    fs::path real = fs::canonical(fs::path(path), ec);
    return ec ? fs::path() : real;
}

}  // namespace

bool is_likely_controller(std::optional<std::uint16_t> vendor_id, std::string_view name) {
    if (vendor_id && std::find(controller_vendor_ids.begin(), controller_vendor_ids.end(), *vendor_id) !=
                         controller_vendor_ids.end()) {
        return true;
    }
    // Reached with an unlisted vendor too, not just a missing one, so a strange id does not rule a
    // port out. The fragments are lower case, hence "ttyUSB0" matches "ttyusb" only after
    // lowering.
    const std::string lower = ascii_lower(name);
    return std::any_of(controller_name_fragments.begin(), controller_name_fragments.end(),
                       [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

void sort_serial_devices(std::vector<SerialDeviceInfo>& devices) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
                         if (a.is_likely_controller != b.is_likely_controller) return a.is_likely_controller;
                         // Plain text order, not numeric: "ttyUSB10" comes before "ttyUSB2".
                         return a.path < b.path;
                     });
}

Result<std::vector<SerialDeviceInfo>> list_serial_devices(const discovery::DeviceRoots& roots) {
    auto ports = discovery::list_usb_serial_ports(roots);
    if (!ports) return fail(ports.error());
    std::vector<SerialDeviceInfo> devices;
    for (auto& port : *ports) {
        // The first port with a path wins; a later one is dropped along with its USB fields.
        if (std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.path == port.path; }))
            continue;
        SerialDeviceInfo device;
        // The name must be taken before the next line moves the path out of the port.
        device.name = last_component(port.path);
        device.path = std::move(port.path);
        device.vendor_id = port.vendor_id;
        device.product_id = port.product_id;
        device.usb_vendor_name = std::move(port.manufacturer);
        device.usb_product_name = std::move(port.product);
        device.is_likely_controller = is_likely_controller(device.vendor_id, device.name);
        devices.push_back(std::move(device));
    }
    sort_serial_devices(devices);
    return devices;
}

std::optional<SerialDeviceInfo> find_serial_device(const std::vector<SerialDeviceInfo>& devices,
                                                   std::string_view path) {
    // The exact match runs over the whole list first, so a listed path is found even when its node
    // can no longer be resolved.
    for (const auto& device : devices) {
        if (device.path == path) return device;
    }
    const fs::path wanted = resolved(path);
    // Without this, a path that cannot be resolved would equal any listed device that cannot be
    // resolved either, as both give an empty path.
    if (wanted.empty()) return std::nullopt;
    for (const auto& device : devices) {
        if (resolved(device.path) == wanted) return device;
    }
    return std::nullopt;
}

std::vector<UsbSerialIdentity> parse_ioreg_usb_identities(std::string_view text) {
    std::vector<UsbSerialIdentity> identities;
    std::optional<UsbSerialIdentity> current;
    bool own_properties = false;
    // Ends the current device: it is kept only if a call-out path was found below it, and current
    // is empty afterwards either way.
    const auto close = [&] {
        if (current && !current->callout_paths.empty()) identities.push_back(std::move(*current));
        current.reset();
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line feed; the whole rest is then consumed, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        const auto header = line.find("+-o ");
        if (header == 0) {
            close();
            current.emplace();
            own_properties = true;
            continue;
        }
        // A child header has nothing but tree drawing before its marker. A property whose quoted
        // value happens to contain "+-o " has a quote in front of it and goes on to be read as a
        // property.
        if (header != std::string_view::npos &&
            line.substr(0, header).find_first_not_of(" |+") == std::string_view::npos) {
            // Stays false until the next device header, so a child's idVendor cannot overwrite the
            // device's own.
            own_properties = false;
            continue;
        }
        // Text ahead of the first device header belongs to no device.
        if (!current) continue;
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ' || rest.front() == '|')) {
            rest.remove_prefix(1);
        }
        // Braces and blank lines end here, since a property starts with its quoted key.
        if (!rest.starts_with('"')) continue;
        const auto key_end = rest.find('"', 1);
        if (key_end == std::string_view::npos) continue;
        const std::string_view key = rest.substr(1, key_end - 1);
        std::string_view after = trim_port_blank(rest.substr(key_end + 1));
        if (!after.starts_with('=')) continue;
        const std::string_view value = trim_port_blank(after.substr(1));

        // Tested before the own-property check because the call-out node is normally a property of
        // a child object, not of the USB device itself.
        if (key == "IOCalloutDevice") {
            if (auto path = quoted(value)) {
                auto& paths = current->callout_paths;
                if (std::find(paths.begin(), paths.end(), *path) == paths.end())
                    paths.push_back(std::move(*path));
            }
        } else if (!own_properties) {
            continue;
        } else if (key == "idVendor") {
            // A value that is not a valid 16-bit number leaves the id absent; the device is still
            // kept.
            current->vendor_id = registry_number(value);
        } else if (key == "idProduct") {
            current->product_id = registry_number(value);
        } else if (key == "USB Vendor Name") {
            current->vendor_name = non_empty(quoted(value));
        } else if (key == "USB Product Name") {
            current->product_name = non_empty(quoted(value));
        }
    }
    // The last device has no header after it to end it.
    close();
    return identities;
}

std::vector<SerialDeviceInfo> join_serial_devices(const std::vector<std::string>& paths,
                                                  const std::vector<UsbSerialIdentity>& identities) {
    std::vector<SerialDeviceInfo> devices;
    for (const auto& path : paths) {
        if (std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.path == path; }))
            continue;
        SerialDeviceInfo device;
        device.path = path;
        device.name = last_component(path);
        // A path that no identity names is still listed, without USB fields and rated by its name
        // alone.
        const auto identity = std::find_if(identities.begin(), identities.end(), [&](const auto& id) {
            return std::find(id.callout_paths.begin(), id.callout_paths.end(), path) !=
                   id.callout_paths.end();
        });
        if (identity != identities.end()) {
            // Copied, not moved: one identity can name several call-out paths, and each of their
            // ports needs these fields.
            device.vendor_id = identity->vendor_id;
            device.product_id = identity->product_id;
            device.usb_vendor_name = identity->vendor_name;
            device.usb_product_name = identity->product_name;
        }
        device.is_likely_controller = is_likely_controller(device.vendor_id, device.name);
        devices.push_back(std::move(device));
    }
    sort_serial_devices(devices);
    return devices;
}

}  // namespace quorvex::machine
