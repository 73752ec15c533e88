/*
 * Reads two JSON descriptions of the USB tree from macOS, the system profile and the I/O registry,
 * into the same records that the sysfs scan uses. Both are walked depth-first, with a device added
 * before those below it, and a node that lacks usable ids is left out while its children are still
 * visited. Profile ids are normalized as text, whereas registry ids are read as numbers and then
 * formatted. Class names and the likely role come from the shared USB helpers, so the wording
 * matches on both platforms.
 */
#include "discovery/usb_profile.h"

#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"
#include "discovery/usb.h"

namespace quorvex::discovery {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of `base` with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> unsigned_digits(std::string_view s, unsigned base) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        // hex_digit also accepts letters for base 10, so this comparison is what turns "04b8" away
        // as a decimal number.
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        // Tests before multiplying, because unsigned arithmetic would wrap silently. In base 10
        // with v at 1844674407370955161, a next digit of 5 gives exactly the 64-bit maximum and
        // passes, while 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base)
            return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
    }
    return v;
}

bool is_epson(std::string_view vendor_id) {
    // The ids compared here carry upper-case digits once normalized or formatted, so "0x04B8" has
    // to match the lower-case constant.
    return vendor_id.size() == 6 && ascii_case_equal(vendor_id, "0x04b8");
}

// The value of the first key of the pair that the item has at all.
const json::Node* first_present(const json::Node& item, std::string_view first, std::string_view second) {
    // Presence alone decides: if the first key holds a number or a blank text, the second key is
    // not tried and the field ends up absent.
    if (const auto* v = item.find(first)) return v;
    if (first != second) return item.find(second);
    return nullptr;
}

std::optional<std::string> trimmed_text(const json::Node* v) {
    if (!v || v->kind != json::Node::Kind::String) return std::nullopt;
    const auto t = trim_unicode_whitespace(v->string());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

bool has_key(const json::Node& n, std::string_view key) {
    return n.kind == json::Node::Kind::Object && n.find(key) != nullptr;
}

void collect_profile_usb_item(const json::Node& item, std::vector<UsbDeviceInfo>& out) {
    if (item.kind != json::Node::Kind::Object || item.members().empty()) return;
    const auto* vendor = first_present(item, "vendor_id", "USBDeviceKeyVendorID");
    const auto* product = first_present(item, "product_id", "USBDeviceKeyProductID");
    // Both ids must be strings for the item to count as a device. An item without them, such as a
    // bus controller, adds nothing itself but still leads to its children below.
    if (vendor && vendor->kind == json::Node::Kind::String && product &&
        product->kind == json::Node::Kind::String) {
        UsbDeviceInfo d;
        d.vendor_id = normalize_usb_id(vendor->string());
        d.product_id = normalize_usb_id(product->string());
        d.epson_vendor = is_epson(d.vendor_id);
        d.manufacturer = trimmed_text(first_present(item, "manufacturer", "USBDeviceKeyVendorName"));
        d.product = trimmed_text(item.find("_name"));
        d.serial_number = trimmed_text(first_present(item, "serial_num", "USBDeviceKeySerialNumber"));
        d.location_id = trimmed_text(first_present(item, "location_id", "USBKeyLocationID"));
        out.push_back(std::move(d));
    }
    // The recursion runs after the item is added, so a hub stands before the devices plugged into
    // it.
    if (const auto* children = item.find("_items"); children && children->is_array()) {
        for (std::size_t i = 0; i < children->array_size(); ++i)
            collect_profile_usb_item(children->element(i), out);
    }
}

std::string profile_two_hex(std::uint64_t v) {
    return fmt::format("0x{:02X}", v & 0xFFu);
}

// Interfaces are recognized by bInterfaceClass and devices by having both ids. A device takes its
// direct interface children into its own record, and the second loop goes on to the other
// children.
void walk_usb_registry_node(const json::Node& node, std::vector<UsbDeviceDetail>& out) {
    if (node.kind != json::Node::Kind::Object) return;
    const auto* children = node.find("IORegistryEntryChildren");
    const bool listed = children && children->is_array();
    if (!node.find("bInterfaceClass")) {
        const auto vendor = registry_number(node, "idVendor");
        const auto product = registry_number(node, "idProduct");
        if (vendor && product) {
            UsbDeviceDetail d;
            // The width is a minimum, not a cut: 1208 becomes "0x04B8", and a value above 0xFFFF
            // keeps its extra digits.
            d.info.vendor_id = fmt::format("0x{:04X}", *vendor);
            d.info.product_id = fmt::format("0x{:04X}", *product);
            d.info.epson_vendor = is_epson(d.info.vendor_id);
            d.info.manufacturer = trimmed_text(node.find("USB Vendor Name"));
            d.info.product = trimmed_text(node.find("USB Product Name"));
            // The registry entry's name stands in when the product name is missing or blank.
            if (!d.info.product) d.info.product = trimmed_text(node.find("IORegistryEntryName"));
            d.info.serial_number = trimmed_text(node.find("USB Serial Number"));
            if (const auto location = registry_number(node, "locationID")) {
                // Padded to eight digits, so 337641472 is written as "0x14200000".
                d.info.location_id = fmt::format("0x{:08X}", *location);
            }
            if (listed) {
                for (std::size_t i = 0; i < children->array_size(); ++i) {
                    const json::Node child = children->element(i);
                    if (child.kind != json::Node::Kind::Object || child.members().empty() ||
                        !child.find("bInterfaceClass"))
                        continue;
                    UsbInterfaceInfo itf;
                    // The mask states the cut to 32 bits; a missing number reads as 0, so the
                    // interface is still recorded.
                    itf.interface_number = static_cast<std::uint32_t>(
                        registry_number(child, "bInterfaceNumber").value_or(0) & 0xFFFFFFFFu);
                    itf.class_code = usb_class_text(registry_number(child, "bInterfaceClass").value_or(0));
                    itf.subclass = profile_two_hex(registry_number(child, "bInterfaceSubClass").value_or(0));
                    itf.protocol = profile_two_hex(registry_number(child, "bInterfaceProtocol").value_or(0));
                    d.interfaces.push_back(std::move(itf));
                }
            }
            const auto device_class = registry_number(node, "bDeviceClass");
            if (device_class) d.device_class = usb_class_text(*device_class);
            d.likely_role = usb_likely_role(d.info.vendor_id, device_class, d.interfaces);
            out.push_back(std::move(d));
        }
    }
    if (!listed) return;
    for (std::size_t i = 0; i < children->array_size(); ++i) {
        const json::Node child = children->element(i);
        // Interface children were already handled with their parent, and nothing beneath them is
        // visited. Children that are not objects pass this test but are turned away at the top of
        // the walk.
        if (has_key(child, "bInterfaceClass")) continue;
        walk_usb_registry_node(child, out);
    }
}

}  // namespace

std::string normalize_usb_id(std::string_view text) {
    const std::string_view t = trim_unicode_whitespace(text);
    std::size_t at = std::string_view::npos;
    // The prefix is looked for anywhere in the text, and the first "0x" or "0X" found is the one
    // used.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
            at = i;
            break;
        }
    }
    if (at == std::string_view::npos) return std::string(t);
    std::string digits;
    // Stops at the first character that is no hex digit, so "0x4b8 (name)" yields "4B8", which is
    // padded below to "0x04B8". More than four digits are kept whole.
    for (std::size_t i = at + 2; i < t.size() && hex_digit(t[i]) >= 0; ++i) {
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
    }
    // A prefix with no digits after it is no id, so the trimmed text is returned unchanged, as it
    // is when there is no prefix.
    if (digits.empty()) return std::string(t);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "0x" + digits;
}

Result<std::vector<UsbDeviceInfo>> read_profile_usb_devices(std::string_view text) {
    auto root = json::parse_node(text);
    if (!root) return fail(AppError::serialization(std::move(root.error())));
    std::vector<UsbDeviceInfo> out;
    // Valid JSON of another shape gives an empty list; the error is kept for text that does not
    // parse.
    if (root->kind != json::Node::Kind::Object) return out;
    // Both keys are read and their devices appended in this order, so a profile holding both
    // yields the two lists joined, with no check for duplicates.
    for (const std::string_view key : {"SPUSBDataType", "SPUSBHostDataType"}) {
        const auto* items = root->find(key);
        if (!items || !items->is_array()) continue;
        for (std::size_t i = 0; i < items->array_size(); ++i)
            collect_profile_usb_item(items->element(i), out);
    }
    return out;
}

std::optional<std::uint64_t> registry_number(const json::Node& node, std::string_view key) {
    const auto* v = node.kind == json::Node::Kind::Object ? node.find(key) : nullptr;
    if (!v) return std::nullopt;
    // Accepts an unsigned JSON number or a string: 1208, "1208" and "0x04b8" all give 1208. Other
    // kinds give none, and so does a bare "0x", because no digits are left after the prefix.
    if (v->kind == json::Node::Kind::UInt) return v->uint_value;
    if (v->kind != json::Node::Kind::String) return std::nullopt;
    const std::string_view t = trim_unicode_whitespace(v->string());
    if (t.starts_with("0x") || t.starts_with("0X")) return unsigned_digits(t.substr(2), 16);
    return unsigned_digits(t, 10);
}

Result<std::vector<UsbDeviceDetail>> parse_usb_registry_json(std::string_view text) {
    auto root = json::parse_node(text);
    if (!root) return fail(AppError::message("ioreg JSON did not parse: " + root.error()));
    std::vector<UsbDeviceDetail> out;
    // A root that is not an object adds nothing, so the result is an empty list and not an error.
    walk_usb_registry_node(*root, out);
    return out;
}

}  // namespace quorvex::discovery
