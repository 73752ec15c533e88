/*
 * Turns the answer of a host tool, an os-release file or a one-line file into a fact, and walks
 * sysfs for ttys bound to USB serial drivers. The three fact readers take the same path: get the
 * bytes, make them valid UTF-8, trim them and hand the text on, so a failure or an empty answer
 * comes back as the unavailable marker with a note, not as an error. The port listing has a core
 * that reports a failed listing and a wrapper that turns it into an empty list. No state is kept
 * between calls, so they can run in any order.
 */
#include "discovery/host_facts.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace quorvex::discovery {
namespace {

namespace fs = std::filesystem;

// The note is set together with the marker and left unset for a real reading, so the note alone
// tells the two apart.
HostFact unavailable(std::string_view label, std::string_view why) {
    return {std::string(unavailable_fact), fmt::format("{} unavailable: {}", label, why)};
}

// Expects trimmed text: only a zero-length string counts as empty, so a lone newline would pass as
// a fact.
HostFact fact_or_empty_note(std::string text, std::string_view label, std::string_view source) {
    if (text.empty())
        return {std::string(unavailable_fact), fmt::format("{} was empty in {} output", label, source)};
    return {std::move(text), std::nullopt};
}

// ["a", "b"]: each argument as a JSON string, so quotes and controls inside stay readable.
std::string quoted_arguments(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += json::to_text(args[i]);
    }
    return out + "]";
}

// Undoes one layer of shell quoting. Inside single quotes everything is literal; inside double
// quotes a backslash is dropped only before a double quote, a backslash, a dollar sign or a
// backtick. The size check keeps a single quote character from serving as both the opening and the
// closing one.
std::string unquote_os_release(std::string_view raw) {
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string out;
        raw = raw.substr(1, raw.size() - 2);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash before any other character stays in the value, so \$5 gives $5 while \n
            // remains two characters. The bound check lets a backslash at the very end through as
            // itself.
            if (raw[i] == '\\' && i + 1 < raw.size() &&
                std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos) {
                ++i;
            }
            out += raw[i];
        }
        return out;
    }
    return std::string(raw);
}

}  // namespace

HostFact read_host_fact(const std::string& program, const std::vector<std::string>& args,
                        std::string_view label) {
    platform::ProcessRequest request;
    request.program = program;
    request.args = args;
    request.fallback_dirs = {};
    request.max_out_bytes = 64 * 1024;
    const auto outcome = platform::run_process(request);
    if (!outcome)
        return unavailable(label, fmt::format("failed to run {}: {}", program, outcome.error().message()));
    if (!outcome->success()) {
        // The tool's error text is decoded and trimmed first, so stray bytes or its final newline
        // do not end up in the note.
        return unavailable(
            label, fmt::format("{} {} exited with {}: {}", program, quoted_arguments(args),
                               outcome->status_text(), trim_unicode_whitespace(lossy_utf8(outcome->err))));
    }
    return fact_or_empty_note(std::string(trim_unicode_whitespace(lossy_utf8(outcome->out))), label, program);
}

std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a newline `end` is npos and substr takes the whole rest, so a last line that is
        // not terminated is still read.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = trim_unicode_whitespace(line);
        if (line.empty() || line.front() == '#') continue;
        // Splits at the first "=", so a value may contain more of them. The key must match
        // exactly: NAME does not match a PRETTY_NAME line, and a space before the "=" makes the
        // line count as another key.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
        found = unquote_os_release(line.substr(eq + 1));  // a later assignment wins, as in a shell
    }
    return found;
}

HostFact read_os_release_fact(const fs::path& os_release, std::string_view label) {
    auto text = read_file_text(os_release,
                               ReadLimit{1 << 20, AppError::io("the os-release file is larger than 1 MB")});
    if (!text) return unavailable(label, text.error().payload());
    const std::string content = lossy_utf8(*text);
    // A key that is missing and one whose value is blank both give an empty string, so
    // PRETTY_NAME="" still falls through to NAME and VERSION_ID.
    auto usable = [&](std::string_view key) -> std::string {
        auto v = os_release_value(content, key);
        return v ? std::string(trim_unicode_whitespace(*v)) : std::string();
    };
    std::string version = usable("PRETTY_NAME");
    if (version.empty()) {
        const std::string name = usable("NAME"), id = usable("VERSION_ID");
        // NAME=Debian with VERSION_ID=12 gives "Debian 12"; if one is empty, plain joining gives
        // the other without a stray space, and if both are, the empty note follows.
        version = name.empty() || id.empty() ? name + id : name + " " + id;
    }
    return fact_or_empty_note(std::move(version), label, os_release.filename().string());
}

HostFact read_file_fact(const fs::path& file, std::string_view label) {
    auto text = read_file_text(
        file, ReadLimit{std::uint64_t{64} * 1024, AppError::io("the file is larger than 64 KB")});
    if (!text) return unavailable(label, text.error().payload());
    const std::string content = lossy_utf8(*text);
    // With no newline find gives npos and the whole content is taken. The size limit applies to
    // the whole file, although just its first line is used.
    return fact_or_empty_note(std::string(trim_unicode_whitespace(content.substr(0, content.find('\n')))),
                              label, file.filename().string());
}

std::optional<std::string> serial_chip_hint_of_name(std::string_view name) {
    // The first match wins, so order matters: "wchusbserial" contains "usbserial" and must come
    // before it, or CH340 devices would get the generic hint. The parts are in lower case because
    // the name is lowered before the search.
    static constexpr std::pair<std::string_view, std::string_view> hints[] = {
        {"wchusbserial", "CH340"},
        {"slab_usbtouart", "CP210x"},
        {"usbserial", "Generic USB-serial"},
        {"usbmodem", "CDC (USB modem)"},
    };
    const std::string lower = ascii_lower(name);
    for (const auto& [part, hint] : hints) {
        if (lower.find(part) != std::string::npos) return std::string(hint);
    }
    return std::nullopt;
}

std::optional<SerialPortInfo> serial_port_entry_of_name(std::string_view name) {
    // A name that is not valid UTF-8 is dropped; a name without a known chip is still a port, just
    // without a hint.
    if (name.size() < 3 || !name.starts_with("cu.") || !is_valid_utf8(name)) return std::nullopt;
    return SerialPortInfo{"/dev/" + std::string(name), serial_chip_hint_of_name(name)};
}

std::string serial_chip_hint_of_driver(std::string_view driver) {
    if (driver == "ch341-uart") return "CH340";
    if (driver == "cp210x") return "CP210x";
    if (driver == "cdc_acm") return "CDC (USB modem)";
    return "Generic USB-serial";
}

// A failed listing looks the same as no ports here; call read_serial_port_infos where the
// difference matters.
std::vector<SerialPortInfo> list_serial_port_infos(const fs::path& sys_root) {
    auto ports = read_serial_port_infos(sys_root);
    return ports ? std::move(*ports) : std::vector<SerialPortInfo>{};
}

Result<std::vector<SerialPortInfo>> read_serial_port_infos(const fs::path& sys_root) {
    const fs::path folder = sys_root / "class" / "tty";
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // The error-code overloads keep the walk from throwing. An error at opening or in mid-walk
    // ends the loop and stays in `ec`, which is checked after it.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Has its own error code, because many ttys have no driver link; using `ec` would end the
        // walk at the first of them.
        std::error_code link_ec;
        // The driver link names its bus: .../bus/usb-serial/drivers/ch341-uart, .../bus/usb/drivers/cdc_acm.
        const fs::path target = fs::read_symlink(it->path() / "device" / "driver", link_ec);
        if (link_ec) continue;
        const std::string driver = target.filename().string();
        // Just the last three names of the link text are used, so it need not be resolved:
        // ../bus/usb-serial/drivers/cp210x gives driver cp210x and bus usb-serial.
        const fs::path drivers = target.parent_path();
        if (drivers.filename() != "drivers") continue;
        const std::string bus = drivers.parent_path().filename().string();
        // On the plain usb bus cdc_acm is the one driver accepted; on usb-serial every driver is,
        // and unknown ones get the generic hint.
        if (bus != "usb-serial" && !(bus == "usb" && driver == "cdc_acm")) continue;
        ports.push_back({"/dev/" + name, serial_chip_hint_of_driver(driver)});
    }
    // Ports gathered before the error are dropped, so a partial list is never returned as
    // complete.
    if (ec) return fail(AppError::message(fmt::format("{} unreadable: {}", folder.string(), ec.message())));
    // Directory order is unspecified, so sorting makes the result repeatable. Paths compare by
    // bytes: ttyUSB10 comes before ttyUSB2.
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
    return ports;
}

}  // namespace quorvex::discovery
