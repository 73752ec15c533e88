/*
 * Finds the serial ports that hang off USB devices by joining three listings: the names in the
 * device folder, the links in its by-id folder and the tty entries of sysfs. A tty found in both
 * trees has its device link resolved, and a climb through the parent folders from there finds the
 * USB device whose attribute files give the identity. Paths are compared with symlinks resolved,
 * so both sides of a comparison must go through that step. Once the device folder is listed, later
 * failures cost detail or entries but do not fail the call.
 */
#include "discovery/serial_ports.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/log.h"
#include "base/utf8.h"

namespace quorvex::discovery {
namespace {

namespace fs = std::filesystem;

void debug_line(const std::string& node, const std::string& why) {
    log::get("discovery::serial")->debug("could not read the USB identity of {}: {}", node, why);
}

// One sysfs attribute, trimmed; none when missing or empty. A read that fails for another reason
// than a missing file is named in `failure`.
std::optional<std::string> attribute(const fs::path& dir, const char* name, std::string& failure) {
    const auto text = read_whole_file(dir / name, 65536);
    if (!text) {
        // ENOENT stays silent because a USB device need not supply every attribute. The first
        // other failure is kept and later ones are dropped, so a port gives at most one debug line
        // however many attributes fail.
        if (!(text.error().kind == FileReadError::Kind::Open && text.error().error == ENOENT) &&
            failure.empty()) {
            failure =
                fmt::format("{} is unreadable ({})", (dir / name).string(),
                            text.error().error != 0 ? std::generic_category().message(text.error().error)
                                                    : std::string("not a regular file"));
        }
        return std::nullopt;
    }
    const std::string valid = lossy_utf8(*text);
    const auto trimmed = trim_unicode_whitespace(valid);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool usb_serial_name(const std::string& node) {
    return node.starts_with("ttyUSB") || node.starts_with("ttyACM");
}

// The first folder from `device` upwards (inside `sys`) that holds idVendor: the USB device.
std::optional<fs::path> usb_device_folder(const fs::path& device, const fs::path& sys) {
    // A ttyUSB0 link may resolve to .../1-2/1-2:1.0/ttyUSB0; the climb passes the interface folder
    // 1-2:1.0, which has no idVendor, and stops at 1-2. Both paths must already be resolved, or
    // the prefix test below ends the climb at once.
    for (fs::path dir = device; dir != sys && dir.has_relative_path() && dir != dir.parent_path();
         dir = dir.parent_path()) {
        const auto [end, _] = std::mismatch(sys.begin(), sys.end(), dir.begin(), dir.end());
        if (end != sys.end()) break;  // left the sysfs tree
        std::error_code ec;
        if (fs::exists(dir / "idVendor", ec)) return dir;
    }
    return std::nullopt;
}

std::vector<std::string> sorted_names(const fs::path& dir, std::error_code& ec) {
    std::vector<std::string> names;
    // A failed open or step ends the loop with `ec` set and the names read so far are still
    // returned, so the caller has to look at `ec` to tell a short list from a full one.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Canonical form needs an existing path. When it cannot be had, the path is only tidied as text,
// so a lookup simply finds no match instead of failing.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

}  // namespace

std::optional<std::uint16_t> parse_sysfs_usb_id(std::string_view text) {
    const auto trimmed = trim_unicode_whitespace(text);
    // Four hex digits are the most that 16 bits hold, so the sum below cannot overflow: "1a86"
    // runs through 1, 26 and 424 to 6790.
    if (trimmed.empty() || trimmed.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : trimmed) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

Result<std::vector<UsbSerialPort>> list_usb_serial_ports(const DeviceRoots& roots) {
    std::error_code ec;
    const auto dev_names = sorted_names(roots.dev, ec);
    if (ec) {
        return fail(AppError::message(
            fmt::format("could not list serial devices in {}: {}", roots.dev.string(), ec.message())));
    }
    const std::set<std::string> present(dev_names.begin(), dev_names.end());

    // Where each by-id link leads, the first name in order winning.
    std::map<fs::path, std::string> by_id;
    std::error_code by_id_ec;
    const fs::path by_id_dir = roots.dev / "serial" / "by-id";
    for (const auto& name : sorted_names(by_id_dir, by_id_ec)) {
        std::error_code link_ec;
        const fs::path target = fs::canonical(by_id_dir / name, link_ec);
        // emplace leaves an existing key alone, which is what lets the first link win. A dangling
        // link does not resolve and is left out.
        if (!link_ec) by_id.emplace(target, (by_id_dir / name).string());
    }

    std::error_code sys_ec;
    const fs::path sys = resolved(roots.sys);
    const fs::path class_tty = roots.sys / "class" / "tty";
    const auto ttys = sorted_names(class_tty, sys_ec);
    // Unlike the device folder, an unlistable tty class is logged and does not become an error.
    if (sys_ec) {
        log::get("discovery::serial")
            ->debug("could not list {}: {}; no USB serial ports are listed", class_tty.string(),
                    sys_ec.message());
    }

    std::vector<UsbSerialPort> ports;
    for (const auto& node : ttys) {
        // A tty that sysfs knows but that has no entry in the device folder has no path to offer,
        // so it is passed over.
        if (!present.contains(node) || !is_valid_utf8(node)) continue;
        UsbSerialPort port;
        port.node = node;
        std::error_code link_ec;
        const fs::path device = fs::canonical(class_tty / node / "device", link_ec);
        std::optional<fs::path> usb;
        if (!link_ec) usb = usb_device_folder(device, sys);
        if (!usb) {
            // Not under a USB device (a ttyS placeholder, a virtual terminal), unless it is named as
            // a USB serial port and its sysfs entry could not be read: then it is listed bare.
            if (!usb_serial_name(node) || !link_ec) continue;
            debug_line(node, link_ec.message());
        } else {
            std::string failure;
            const auto vendor = attribute(*usb, "idVendor", failure);
            const auto product = attribute(*usb, "idProduct", failure);
            port.vendor_id = vendor ? parse_sysfs_usb_id(*vendor) : std::nullopt;
            port.product_id = product ? parse_sysfs_usb_id(*product) : std::nullopt;
            port.manufacturer = attribute(*usb, "manufacturer", failure);
            port.product = attribute(*usb, "product", failure);
            if (!failure.empty()) debug_line(node, failure);
        }
        const fs::path node_path = roots.dev / node;
        // The map's keys are canonical targets, so the node's path is resolved before the lookup;
        // the unresolved path would miss whenever a symlink lies on the way.
        const auto link = by_id.find(resolved(node_path));
        port.path = link != by_id.end() ? link->second : node_path.string();
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace quorvex::discovery
