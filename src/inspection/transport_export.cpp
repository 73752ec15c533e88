#include "inspection/transport_export.h"

#include <algorithm>

#include "base/file_read.h"
#include "base/record.h"
#include "base/redact.h"
#include "base/text.h"
#include "base/utf8.h"
#include "discovery/usb.h"
#include "platform/process.h"

namespace quorvex::inspection {

namespace {

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

bool alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void add_identifier(std::vector<std::string>& ids, std::string_view id) {
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
}

// Every occurrence of `lowered_id` in `lowered`, left to right without overlap, replaced in both
// `text` and its lower-case twin `lowered`. A text without it is left as it is, uncopied.
void replace_identifier(std::string& text, std::string& lowered, std::string_view lowered_id) {
    std::size_t at = lowered.find(lowered_id);
    if (at == std::string::npos) return;
    const std::string lowered_mark = ascii_lower(redacted_text);
    std::string out, out_lowered;
    std::size_t from = 0;
    for (; at != std::string::npos; at = lowered.find(lowered_id, from)) {
        out.append(text, from, at - from);
        out += redacted_text;
        out_lowered.append(lowered, from, at - from);
        out_lowered += lowered_mark;
        from = at + lowered_id.size();
    }
    out.append(text, from);
    out_lowered.append(lowered, from);
    text = std::move(out);
    lowered = std::move(out_lowered);
}

// A "serial=" parameter's value runs to the next separator of an address or a sentence.
bool ends_parameter(char c) {
    return ascii_space(c) || c == '&' || c == '"' || c == '\'' || c == ',' || c == ';' || c == ')' ||
           c == ']' || c == '>' || c == '<' || c == '#';
}

// USB addresses and by-id names carry the device's serial number after "serial=", whatever its
// length or its separators, so the whole value goes. `lowered` is the text's lower-case twin.
std::string replace_serial_parameters(std::string_view text, std::string_view lowered) {
    constexpr std::string_view key = "serial=";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = lowered.find(key); at != std::string_view::npos; at = lowered.find(key, at)) {
        at += key.size();
        if (text.substr(at).starts_with(redacted_text)) continue;
        std::size_t end = at;
        while (end < text.size() && !ends_parameter(text[end])) ++end;
        if (end == at) continue;
        out.append(text.substr(copied, at - copied));
        out += redacted_text;
        copied = at = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Whether the path pattern could match at all: most texts name no path, and the pattern's search
// costs more than these scans.
bool may_name_user_path(std::string_view text) {
    return text.find("/Users/") != std::string_view::npos || text.find("/home/") != std::string_view::npos ||
           text.find("/root/") != std::string_view::npos || text.find("~/") != std::string_view::npos ||
           text.find(":\\") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> collect_host_identifiers(const HostIdentifierSources& sources) {
    std::vector<std::string> ids;
    platform::ProcessRequest request;
    request.program = sources.hostname_program;
    request.time_limit = sources.time_limit;
    request.max_out_bytes = 64 * 1024;
    if (auto run = platform::run_process(request); run && !run->timed_out && !run->out_limit_reached) {
        const std::string name(trim_ascii(lossy_utf8(run->out)));
        constexpr std::string_view local = ".local";
        if (name.size() >= local.size() && name.ends_with(local)) {
            add_identifier(ids, std::string_view(name).substr(0, name.size() - local.size()));
        }
        add_identifier(ids, name);
    }
    // Readable only by root on most machines; anything else adds nothing.
    if (auto serial = read_whole_file(sources.sysfs_root / "class/dmi/id/product_serial", 4096)) {
        add_identifier(ids, trim_ascii(lossy_utf8(*serial)));
    }
    if (auto devices = discovery::list_usb_devices(sources.usb_devices_root)) {
        for (const auto& device : *devices) {
            if (device.serial_number) add_identifier(ids, trim_ascii(*device.serial_number));
        }
    }
    return ids;
}

namespace {

bool redacts_word(std::string_view run) {
    return run.size() >= 10 && !run.starts_with("0x") && !run.starts_with("0X") &&
           std::any_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string redact_word(std::string_view run) {
    return redacts_word(run) ? std::string(redacted_text) : std::string(run);
}

std::string redact_transport_text(std::string_view text, const std::vector<std::string>& identifiers) {
    std::string current = may_name_user_path(text) ? redact_user_paths(text) : std::string(text);
    std::string lowered = ascii_lower(current);
    for (const auto& id : identifiers) {
        if (id.size() > 3) replace_identifier(current, lowered, ascii_lower(id));
    }
    if (lowered.find("serial=") != std::string::npos) current = replace_serial_parameters(current, lowered);
    // Untouched stretches are copied whole; only a run that goes is cut out.
    std::string out;
    out.reserve(current.size());
    const std::string_view view(current);
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < view.size()) {
        if (!alnum(view[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < view.size() && alnum(view[i])) ++i;
        if (redacts_word(view.substr(start, i - start))) {
            out.append(view.substr(copied, start - copied));
            out += redacted_text;
            copied = i;
        }
    }
    out.append(view.substr(copied));
    return out;
}

std::string transport_log_lines(const std::vector<printer::TransportLogEntry>& entries, bool redact,
                                const std::vector<std::string>& identifiers) {
    std::string out;
    std::size_t expected = 0;
    for (const auto& entry : entries) expected += entry.operation.size() + entry.result.size() + 256;
    out.reserve(expected);
    for (const auto& entry : entries) {
        if (!redact) {
            out += json::to_text(entry);
        } else {
            // Built field by field, so the long texts are not copied only to be replaced.
            const printer::TransportLogEntry redacted{
                entry.timestamp,     redact_transport_text(entry.operation, identifiers),
                entry.interface,     entry.direction,
                entry.length,        redact_transport_text(entry.result, identifiers),
                entry.printer_state, entry.command_class};
            out += json::to_text(redacted);
        }
        out += '\n';
    }
    return out;
}

}  // namespace quorvex::inspection
