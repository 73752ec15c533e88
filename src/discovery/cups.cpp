#include "discovery/cups.h"

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::discovery {
namespace {

std::string quoted_list(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += '"' + args[i] + '"';
    }
    return out + "]";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_lpstat_devices(std::string_view output) {
    constexpr std::string_view prefix = "device for ";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view line : split_lines(output)) {
        line = trim_unicode_whitespace(line);
        if (line.size() < 11 || !line.starts_with(prefix)) continue;
        const std::string_view rest = line.substr(prefix.size());
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = trim_unicode_whitespace(rest.substr(0, colon));
        const auto uri = trim_unicode_whitespace(rest.substr(colon + 1));
        if (!name.empty() && !uri.empty()) pairs.emplace_back(name, uri);
    }
    return pairs;
}

std::map<std::string, std::string> parse_lpstat_states(std::string_view output) {
    std::map<std::string, std::string> states;
    for (std::string_view line : split_lines(output)) {
        if (starts_with_unicode_whitespace(line)) continue;
        line = trim_unicode_whitespace_end(line);
        if (!line.starts_with("printer ")) continue;
        const std::string_view rest = line.substr(8);
        const auto space = rest.find(' ');
        const std::string_view name = rest.substr(0, space);
        if (name.empty()) continue;
        const std::string_view after =
            space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        states[std::string(name)] = parse_lpstat_printer_state(trim_unicode_whitespace(after));
    }
    return states;
}

std::map<std::string, std::string> parse_lpstat_descriptions(std::string_view output) {
    std::map<std::string, std::string> descriptions;
    std::optional<std::string> current;
    for (std::string_view line : split_lines(output)) {
        if (starts_with_unicode_whitespace(line)) {
            line = trim_unicode_whitespace(line);
            if (line.size() >= 12 && line.starts_with("Description:") && current) {
                const auto text = trim_unicode_whitespace(line.substr(12));
                if (!text.empty()) descriptions[*current] = std::string(text);
            }
            continue;
        }
        line = trim_unicode_whitespace_end(line);
        if (line.starts_with("printer ")) {
            const auto words = split_unicode_whitespace(line.substr(8));
            current = words.empty() ? std::nullopt : std::optional<std::string>(words.front());
        } else {
            current.reset();
        }
    }
    return descriptions;
}

std::optional<std::string> parse_lpoptions_make_and_model(std::string_view output) {
    constexpr std::string_view key = "printer-make-and-model=";
    const auto at = output.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = output.substr(at + key.size());
    std::string_view value;
    if (rest.starts_with('\'')) {
        const auto close = rest.find('\'', 1);
        value = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        const auto words = split_unicode_whitespace(rest);
        if (words.empty()) return std::nullopt;
        value = words.front();
    }
    value = trim_unicode_whitespace(value);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

std::filesystem::path sysfs_root_from_environment() {
    if (const char* root = std::getenv("QUORVEX_SYSFS_ROOT"); root && *root) return root;
    return "/sys";
}

CupsSettings cups_settings_from_environment() {
    CupsSettings settings;
    settings.usb_devices_root = sysfs_root_from_environment() / "bus" / "usb" / "devices";
    if (const char* root = std::getenv("CUPS_SERVERROOT"); root && *root) {
        settings.ppd_dir = std::filesystem::path(root) / "ppd";
    }
    return settings;
}

platform::ProcessRequest cups_tool_request(const CupsSettings& settings, std::string tool,
                                           std::vector<std::string> args) {
    platform::ProcessRequest request;
    request.program = std::move(tool);
    request.args = std::move(args);
    request.time_limit = settings.tool_time_limit;
    request.fallback_dirs = settings.tool_fallback_dirs;
    return request;
}

std::optional<std::string> run_host_command(const CupsSettings& settings, const std::string& tool,
                                            const std::vector<std::string>& args) {
    const auto outcome = platform::run_process(cups_tool_request(settings, tool, args));
    if (!outcome) return std::nullopt;
    if (!outcome->success()) {
        const auto logger = log::get("quorvex::discovery::cups");
        if (logger->should_log(spdlog::level::debug)) {
            logger->debug("{} {} exited with {}: {}", tool, quoted_list(args), outcome->status_text(),
                          trim_unicode_whitespace(lossy_utf8(outcome->err)));
        }
        return std::nullopt;
    }
    return lossy_utf8(outcome->out);
}

namespace {

// The queues of `lpstat -v` output, each with its state, description and driver.
std::vector<CupsQueueInfo> queues_of(const CupsSettings& settings, std::string_view devices) {
    const auto pairs = parse_lpstat_devices(devices);
    if (pairs.empty()) return {};

    std::map<std::string, std::string> states, descriptions;
    if (const auto out = run_host_command(settings, "lpstat", {"-p"})) states = parse_lpstat_states(*out);
    if (const auto out = run_host_command(settings, "lpstat", {"-l", "-p"}))
        descriptions = parse_lpstat_descriptions(*out);
    std::vector<std::optional<std::string>> drivers;
    for (const auto& [name, uri] : pairs) {
        const auto out = run_host_command(settings, "lpoptions", {"-p", name});
        drivers.push_back(out ? parse_lpoptions_make_and_model(*out) : std::nullopt);
    }

    auto lookup = [](const std::map<std::string, std::string>& m, const std::string& k) {
        const auto it = m.find(k);
        return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::vector<CupsQueueInfo> queues;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [name, uri] = pairs[i];
        queues.push_back({name, uri, lookup(descriptions, name), lookup(states, name), drivers[i]});
    }
    return queues;
}

}  // namespace

std::vector<CupsQueueInfo> list_cups_queues(const CupsSettings& settings) {
    const auto devices = run_host_command(settings, "lpstat", {"-v"});
    if (!devices) return {};
    return queues_of(settings, *devices);
}

Result<std::vector<CupsQueueInfo>> read_cups_queues(const CupsSettings& settings) {
    const auto outcome = platform::run_process(cups_tool_request(settings, "lpstat", {"-v"}));
    if (!outcome)
        return fail(AppError::message(fmt::format("failed to run lpstat: {}", outcome.error().message())));
    const std::string out = lossy_utf8(outcome->out);
    if (!outcome->success()) {
        const std::string err = lossy_utf8(outcome->err);
        // A scheduler without any queue answers this way, with status 1: a normal empty answer.
        if (!outcome->timed_out && outcome->exit_code == 1 &&
            err.find("No destinations added.") != std::string::npos) {
            return std::vector<CupsQueueInfo>{};
        }
        return fail(AppError::message(
            fmt::format("lpstat exited with {}: {}", outcome->status_text(), trim_unicode_whitespace(err))));
    }
    return queues_of(settings, out);
}

LpinfoScan scan_lpinfo_usb_devices(const CupsSettings& settings) {
    LpinfoScan scan;
    const auto outcome = platform::run_process(
        cups_tool_request(settings, "lpinfo", {"-l", "--include-schemes", "usb", "-v"}));
    if (!outcome) {
        scan.note = fmt::format("USB printer list unavailable: lpinfo failed to start: {}",
                                outcome.error().message());
        return scan;
    }
    scan.devices = parse_lpinfo_devices(lossy_utf8(outcome->out));
    if (!outcome->success()) {
        scan.note = fmt::format("USB printer list unavailable: lpinfo exited with {}: {}",
                                outcome->status_text(), trim_unicode_whitespace(lossy_utf8(outcome->err)));
    }
    return scan;
}

std::string parse_lpstat_printer_state(std::string_view text) {
    const std::string l = ascii_lower(text);
    if (l.starts_with("is idle")) return "idle";
    if (l.find("now printing") != std::string::npos) return "printing";
    if (l.size() >= 11 && l.starts_with("is printing")) return "printing";
    if (text.empty()) return "unknown";
    if (l.size() >= 8 && l.starts_with("disabled")) return "disabled";
    return std::string(trim_unicode_whitespace(text.substr(0, text.find('.'))));
}

std::vector<std::pair<std::string, std::string>> parse_lpinfo_devices(std::string_view output) {
    std::vector<std::pair<std::string, std::string>> devices;
    std::optional<std::string> uri, device_id;
    bool direct = false;
    auto close_block = [&] {
        if (uri && direct && device_id) {
            const auto id = trim_unicode_whitespace(*device_id);
            if (!id.empty()) devices.emplace_back(*uri, std::string(id));
        }
        uri.reset();
        device_id.reset();
        direct = false;
    };
    for (std::string_view line : split_lines(output)) {
        line = trim_unicode_whitespace(line);
        if (line.size() >= 7 && line.starts_with("Device:")) {
            close_block();
            const std::string_view rest = line.substr(7);
            const auto at = rest.find("uri =");
            if (at != std::string_view::npos) {
                const auto value = trim_unicode_whitespace(rest.substr(at + 5));
                if (!value.empty()) uri = std::string(value);
            }
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const auto key = trim_unicode_whitespace(line.substr(0, eq));
        const auto value = trim_unicode_whitespace(line.substr(eq + 1));
        if (key == "class")
            direct = value == "direct";
        else if (key == "device-id")
            device_id = std::string(value);
    }
    close_block();
    return devices;
}

std::optional<UsbUriSerial> usb_uri_serial(std::string_view uri) {
    if (uri.size() < 6 || !uri.starts_with("usb://")) return std::nullopt;
    const auto q = uri.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = uri.substr(q + 1);
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        if (param.starts_with("serial=")) {
            const auto serial = param.substr(7);
            if (serial.empty()) return std::nullopt;
            return UsbUriSerial{uri.substr(0, q), serial};
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

bool mentions_epson_l1800(const CupsQueueInfo& queue) {
    for (const auto* field : {&queue.device_uri, queue.description ? &*queue.description : nullptr,
                              queue.driver ? &*queue.driver : nullptr}) {
        if (!field) continue;
        const std::string l = ascii_lower(*field);
        if (l.find("epson") != std::string::npos || l.find("l1800") != std::string::npos ||
            l.find("l800") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::optional<unsigned> interface_class(std::string_view code) {
    if (code.size() < 4 || !code.starts_with("0x")) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int hi = hex(code[2]), lo = hex(code[3]);
    if (code[2] == '+' && lo >= 0) return static_cast<unsigned>(lo);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<unsigned>(hi * 16 + lo);
}

const UsbDeviceDetail* next_vendor_specific_usb_device(UsbDeviceCursor& cursor) {
    while (cursor.devices && cursor.position < cursor.devices->size()) {
        const auto& d = (*cursor.devices)[cursor.position++];
        bool vendor_interface = false;
        for (const auto& i : d.interfaces)
            vendor_interface = vendor_interface || interface_class(i.class_code) == 0xFFu;
        if (vendor_interface && (d.info.epson_vendor || d.likely_role == "VENDOR_SPECIFIC")) return &d;
    }
    return nullptr;
}

const UsbDeviceDetail* next_printer_class_usb_device(UsbDeviceCursor& cursor) {
    while (cursor.devices && cursor.position < cursor.devices->size()) {
        const auto& d = (*cursor.devices)[cursor.position++];
        bool printer = false, other = false;
        for (const auto& i : d.interfaces) {
            const auto c = interface_class(i.class_code);
            printer = printer || c == 0x07u;
            other = other || c != 0x07u;
        }
        if (printer && other) return &d;
    }
    return nullptr;
}

ArchitectureCandidate make_architecture_candidate(std::string_view id, std::string_view description,
                                                  std::vector<std::string> evidence_for,
                                                  std::vector<std::string> evidence_against) {
    const bool plausible = !evidence_for.empty() && evidence_against.empty();
    return {std::string(id), std::string(description), std::move(evidence_for), std::move(evidence_against),
            plausible};
}

}  // namespace quorvex::discovery
