#include "discovery/usb.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/utf8.h"

namespace quorvex::discovery {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> attribute(const fs::path& dir, const char* name) {
    const auto text = read_whole_file(dir / name);
    if (!text) return std::nullopt;
    // The trimmed view points into `valid`, which must outlive it.
    const std::string valid = lossy_utf8(*text);
    const auto trimmed = trim_unicode_whitespace(valid);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// sysfs gives four lower-case hex digits ("04b8").
std::optional<std::string> usb_id(const fs::path& dir, const char* name) {
    const auto text = attribute(dir, name);
    if (!text || text->empty() || text->size() > 4) return std::nullopt;
    std::string id = "0x";
    id.append(4 - text->size(), '0');
    for (char c : *text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return id;
}

}  // namespace

Result<std::vector<UsbDeviceInfo>> list_usb_devices(const fs::path& root) {
    std::error_code ec;
    std::vector<fs::path> dirs;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        dirs.push_back(it->path());
    }
    if (ec) return fail(AppError::message(fmt::format("Could not list the USB devices in {}: {}", root.string(), ec.message())));
    std::sort(dirs.begin(), dirs.end());
    std::vector<UsbDeviceInfo> devices;
    for (const auto& dir : dirs) {
        // Interface folders ("1-1:1.0") carry no device ids.
        const auto vendor = usb_id(dir, "idVendor");
        const auto product = usb_id(dir, "idProduct");
        if (!vendor || !product) continue;
        UsbDeviceInfo d;
        d.vendor_id = *vendor;
        d.product_id = *product;
        d.manufacturer = attribute(dir, "manufacturer");
        d.product = attribute(dir, "product");
        d.serial_number = attribute(dir, "serial");
        d.location_id = lossy_utf8(dir.filename().string());
        d.epson_vendor = d.vendor_id == "0x04B8";
        devices.push_back(std::move(d));
    }
    return devices;
}

}  // namespace quorvex::discovery
