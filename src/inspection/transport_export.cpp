#include "inspection/transport_export.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "base/file_read.h"
#include "base/record.h"
#include "base/redact.h"
#include "base/run_shares.h"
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

// The first `needle` in `text` from `from` on, or npos. glibc's memmem compares pairs of bytes,
// where std::string::find stops at every copy of the needle's first byte (often a common letter).
std::size_t find_in(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit ? static_cast<const char*>(hit) - text.data() : std::string_view::npos;
}

// Per byte: 1 for an ASCII letter, 3 for an ASCII digit, 0 otherwise.
constexpr std::array<std::uint8_t, 256> word_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
    for (int c = '0'; c <= '9'; ++c) t[c] = 3;
    return t;
}();

std::uint8_t word_class(char c) {
    return word_classes[static_cast<unsigned char>(c)];
}

void add_identifier(std::vector<std::string>& ids, std::string_view id) {
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
}

// Every occurrence of `lowered_id` in `lowered`, left to right without overlap, replaced in both
// `text` and its lower-case twin `lowered`. A text without it is left as it is, uncopied.
void replace_identifier(std::string& text, std::string& lowered, std::string_view lowered_id) {
    std::size_t at = find_in(lowered, lowered_id, 0);
    if (at == std::string::npos) return;
    const std::string lowered_mark = ascii_lower(redacted_text);
    std::string out, out_lowered;
    std::size_t from = 0;
    for (; at != std::string::npos; at = find_in(lowered, lowered_id, from)) {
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
    for (std::size_t at = find_in(lowered, key, 0); at != std::string_view::npos;
         at = find_in(lowered, key, at)) {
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
    if (find_in(lowered, "serial=", 0) != std::string::npos)
        current = replace_serial_parameters(current, lowered);
    // Untouched stretches are copied whole; only a run that goes is cut out.
    std::string out;
    out.reserve(current.size());
    const std::string_view view(current);
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < view.size()) {
        if (word_class(view[i]) == 0) {
            ++i;
            continue;
        }
        // The run's classes or-ed together: bit 2 set when it holds a digit.
        const std::size_t start = i;
        std::uint8_t classes = 0;
        for (; i < view.size(); ++i) {
            const std::uint8_t k = word_class(view[i]);
            if (k == 0) break;
            classes |= k;
        }
        if (i - start >= 10 && (classes & 2) && redacts_word(view.substr(start, i - start))) {
            out.append(view.substr(copied, start - copied));
            out += redacted_text;
            copied = i;
        }
    }
    out.append(view.substr(copied));
    return out;
}

namespace {

void append_redacted_lines(std::string& out, const printer::TransportLogEntry* first,
                           const printer::TransportLogEntry* last,
                           const std::vector<std::string>& identifiers) {
    for (const auto* entry = first; entry != last; ++entry) {
        // Built field by field, so the long texts are not copied only to be replaced.
        const printer::TransportLogEntry redacted{
            entry->timestamp,     redact_transport_text(entry->operation, identifiers),
            entry->interface,     entry->direction,
            entry->length,        redact_transport_text(entry->result, identifiers),
            entry->printer_state, entry->command_class};
        out += json::to_text(redacted);
        out += '\n';
    }
}

}  // namespace

std::string transport_log_lines(const std::vector<printer::TransportLogEntry>& entries, bool redact,
                                const std::vector<std::string>& identifiers) {
    std::string out;
    std::size_t expected = 0;
    for (const auto& entry : entries) expected += entry.operation.size() + entry.result.size() + 256;
    if (!redact) {
        out.reserve(expected);
        for (const auto& entry : entries) {
            out += json::to_text(entry);
            out += '\n';
        }
        return out;
    }
    // Each entry's redaction stands alone, so a long log is redacted in consecutive shares of its
    // entries on threads of their own and the shares' lines joined in order: the same bytes as one
    // pass. A short log is not worth the threads.
    constexpr std::size_t bytes_per_share = 1 << 20;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t shares =
        std::min({cores, std::size_t{8}, entries.size(), expected / bytes_per_share + 1});
    if (shares <= 1) {
        out.reserve(expected);
        append_redacted_lines(out, entries.data(), entries.data() + entries.size(), identifiers);
        return out;
    }
    std::vector<std::string> parts(shares);
    run_shares(shares, [&](std::size_t k) {
        const std::size_t first = entries.size() * k / shares;
        const std::size_t last = entries.size() * (k + 1) / shares;
        parts[k].reserve(expected / shares + 4096);
        append_redacted_lines(parts[k], entries.data() + first, entries.data() + last, identifiers);
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    out.reserve(total);
    for (const auto& part : parts) out += part;
    return out;
}

}  // namespace quorvex::inspection
