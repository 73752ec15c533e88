/*
 * Turns what the CUPS listing, the USB listing and the HTTP probe returned into the transport and
 * exchange records of a fingerprint. It works only on values its callers already hold and contacts
 * no device. The reply labels and the "HTTP " prefix written here are matched again when a report
 * is reduced, so both places have to change together.
 */
#include "catalog/probes.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "discovery/cups.h"

namespace quorvex::catalog {
namespace {

constexpr std::string_view status_marker = "__QUORVEX_HTTP_STATUS__";

// Accepts lower case only, because its caller has already folded the text.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

const discovery::UsbDeviceInfo* find_usb_device_by_uri_serial(
    std::string_view uri, std::span<const discovery::UsbDeviceInfo> devices) {
    const auto parsed = discovery::usb_uri_serial(uri);
    if (!parsed) return nullptr;
    const std::string_view serial = trim_unicode_whitespace(parsed->serial);
    if (serial.empty()) return nullptr;
    // The first match in list order wins. The pointer refers into the caller's devices, so it is
    // valid only as long as they are.
    for (const auto& device : devices) {
        if (device.serial_number && ascii_case_equal(*device.serial_number, serial)) return &device;
    }
    return nullptr;
}

std::optional<std::string> normalize_listed_usb_id(std::string_view id) {
    std::string text = ascii_lower(trim_unicode_whitespace(id));
    if (text.starts_with("0x")) text.erase(0, 2);
    // Short ids are not padded: "0x4b8" leaves three digits and gives none.
    if (text.size() != 4) return std::nullopt;
    for (const char c : text) {
        if (!is_hex_digit(c)) return std::nullopt;
    }
    return text;
}

profile_catalog::transport::Cups build_cups_transport(const discovery::CupsQueueInfo& queue,
                                                      const discovery::UsbDeviceInfo* device) {
    profile_catalog::transport::Cups t;
    t.queue = queue.name;
    t.device_uri = queue.device_uri;
    t.make_and_model = queue.driver;
    // Without a device both ids stay empty, just as they do for an id that is not four hex digits.
    if (device) {
        t.usb_vid = normalize_listed_usb_id(device->vendor_id);
        t.usb_pid = normalize_listed_usb_id(device->product_id);
    }
    return t;
}

profile_catalog::Exchange build_cups_attributes_exchange(const discovery::CupsQueueInfo& queue) {
    profile_catalog::Exchange e;
    e.sent = "CUPS queue attributes (lpstat -v, lpstat -p, lpstat -l -p, lpoptions -p)";
    e.reply.push_back("device-uri: " + queue.device_uri);
    if (queue.driver) e.reply.push_back(fmt::format("{}: {}", "printer-make-and-model", *queue.driver));
    if (queue.state) e.reply.push_back(fmt::format("{}: {}", "state", *queue.state));
    if (queue.description) e.reply.push_back(fmt::format("{}: {}", "description", *queue.description));
    return e;
}

profile_catalog::Exchange build_http_exchange(std::string_view path, std::string_view output) {
    std::string_view body = output;
    std::string_view status;
    // The last marker counts, so a body that happens to contain the same text is not cut short.
    // Without a marker the whole output is the body and no status line is added.
    if (const auto at = output.rfind(status_marker); at != std::string_view::npos) {
        body = output.substr(0, at);
        status = trim_unicode_whitespace(output.substr(at + status_marker.size()));
    }
    body = trim_unicode_whitespace_end(body);

    profile_catalog::Exchange e;
    e.sent = fmt::format("GET {}", path);
    if (!status.empty()) e.reply.push_back(fmt::format("HTTP {}", status));
    if (body.size() <= http_body_limit) {
        // An empty body is still added, as an empty entry.
        e.reply.emplace_back(body);
    } else {
        // The body is longer than the limit, so body[cut] exists. If byte 65,536 is the second
        // byte of a two-byte character, cut steps back to 65,535 and the whole character is left
        // out.
        std::size_t cut = http_body_limit;
        // Back off continuation bytes so that the kept part ends on a whole character.
        while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
        e.reply.push_back(fmt::format("{}… [cut at {} bytes]", body.substr(0, cut), http_body_limit));
    }
    return e;
}

}  // namespace quorvex::catalog
