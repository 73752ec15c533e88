/*
 * Reads the state of one network printer by running curl once per listed path and turning each
 * reply into labelled readings or a problem sentence. probe_network_printer_status settles the
 * credential and the pinned address first, then loops over the family's paths: curl_arguments
 * builds the command, run_curl runs it, and classify_reply judges the outcome and hands a JSON
 * reply with a 2xx status to pick_readings. The results gather in one NetworkStatusReading passed
 * along by reference. classify_reply also looks back at the readings of earlier requests, so the
 * order of read_only_paths matters.
 */
#include "netprinter/probe.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "base/json.h"
#include "base/time.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace quorvex::netprinter {
namespace {

// Written into curl's --write-out text by curl_arguments and searched for by classify_reply, which
// splits the output there into body and status.
constexpr std::string_view status_marker = "__QUORVEX_HTTP_STATUS__";
// Goes to curl as --max-time and into the timeout sentence; run_curl adds 6 to it for its own
// guard, giving 10 s.
constexpr int max_time_s = 4;
// 256 * 1024, the "256 KB" spelled out in the two size sentences of classify_reply; change them
// together.
constexpr std::size_t max_body_bytes = 262144;
// After the body curl writes "\n", the marker and a three-digit status.
constexpr std::size_t max_out_bytes = max_body_bytes + 1 + status_marker.size() + 3;

// A path counts only together with its family: "/api/version" is listed for both OctoPrint and
// PrusaLink.
struct PathEntry {
    NetworkPrinterKind family;
    std::string_view path;
};
// The read-only list: chooses the requests and is checked again before each one.
constexpr PathEntry read_only_paths[] = {
    {NetworkPrinterKind::Moonraker, "/server/info"}, {NetworkPrinterKind::Moonraker, "/printer/info"},
    {NetworkPrinterKind::OctoPrint, "/api/version"}, {NetworkPrinterKind::OctoPrint, "/api/printer"},
    {NetworkPrinterKind::PrusaLink, "/api/version"}, {NetworkPrinterKind::PrusaLink, "/api/v1/status"},
};

// Selects the formatter in pick_readings; Percent is the Text form with " %" appended.
enum class ValueKind { Text, Temperature, Percent };
// Turns one field of one reply into one reading. It applies only when both family and path equal
// those of the request, so a rule for a path outside read_only_paths would have no effect.
struct ReadingRule {
    NetworkPrinterKind family;
    std::string_view path;
    std::string_view label;
    std::string_view pointer;
    std::string_view second_pointer;  // the target of a temperature
    ValueKind kind;
};
// Readings appear in the order of the matching rows. The label "Klipper connection" is also
// compared literally in classify_reply, so renaming it here alone would disable that check.
constexpr ReadingRule reading_rules[] = {
    {NetworkPrinterKind::Moonraker, "/server/info", "Moonraker version", "/moonraker_version", "",
     ValueKind::Text},
    {NetworkPrinterKind::Moonraker, "/server/info", "Klipper connection", "/klippy_state", "",
     ValueKind::Text},
    {NetworkPrinterKind::Moonraker, "/server/info", "Moonraker API", "/api_version_string", "",
     ValueKind::Text},
    {NetworkPrinterKind::Moonraker, "/printer/info", "Klipper state", "/state", "", ValueKind::Text},
    {NetworkPrinterKind::Moonraker, "/printer/info", "Klipper message", "/state_message", "",
     ValueKind::Text},
    {NetworkPrinterKind::Moonraker, "/printer/info", "Klipper version", "/software_version", "",
     ValueKind::Text},
    {NetworkPrinterKind::OctoPrint, "/api/version", "OctoPrint version", "/server", "", ValueKind::Text},
    {NetworkPrinterKind::OctoPrint, "/api/version", "OctoPrint API", "/api", "", ValueKind::Text},
    {NetworkPrinterKind::OctoPrint, "/api/printer", "Printer state", "/state/text", "", ValueKind::Text},
    {NetworkPrinterKind::OctoPrint, "/api/printer", "Nozzle", "/temperature/tool0/actual",
     "/temperature/tool0/target", ValueKind::Temperature},
    {NetworkPrinterKind::OctoPrint, "/api/printer", "Bed", "/temperature/bed/actual",
     "/temperature/bed/target", ValueKind::Temperature},
    {NetworkPrinterKind::PrusaLink, "/api/version", "PrusaLink", "/text", "", ValueKind::Text},
    {NetworkPrinterKind::PrusaLink, "/api/version", "Firmware", "/firmware", "", ValueKind::Text},
    {NetworkPrinterKind::PrusaLink, "/api/version", "PrusaLink API", "/api", "", ValueKind::Text},
    {NetworkPrinterKind::PrusaLink, "/api/v1/status", "Printer state", "/printer/state", "", ValueKind::Text},
    {NetworkPrinterKind::PrusaLink, "/api/v1/status", "Nozzle", "/printer/temp_nozzle",
     "/printer/target_nozzle", ValueKind::Temperature},
    {NetworkPrinterKind::PrusaLink, "/api/v1/status", "Bed", "/printer/temp_bed", "/printer/target_bed",
     ValueKind::Temperature},
    {NetworkPrinterKind::PrusaLink, "/api/v1/status", "Job progress", "/job/progress", "",
     ValueKind::Percent},
};

// The result is a view into the argument, valid only as long as that text; blank text gives an
// empty view.
std::string_view trim_reply(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

// RFC 6901: "" is the whole value; "~1" stands for '/', "~0" for '~'.
const json::Value* follow_pointer(const json::Value& root, std::string_view pointer) {
    // Walks down one token per round and returns a pointer into `root`, which must therefore
    // outlive the result. Null means the path does not exist in this reply, which callers treat as
    // a field that is absent.
    const json::Value* at = &root;
    while (!pointer.empty()) {
        if (pointer.front() != '/') return nullptr;
        pointer.remove_prefix(1);
        const auto end = pointer.find('/');
        const std::string_view raw = pointer.substr(0, end);
        // The rest keeps its leading '/', which the check at the top of the next round expects:
        // "/state/text" yields "state" and leaves "/text".
        pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Both escapes are decoded in a single pass, so "~01" becomes "~1" and is not decoded
            // again into '/'.
            if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                token += raw[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += raw[i];
            }
        }
        if (at->is_object()) {
            const auto it = at->find(token);
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            // Array indexes have one spelling: "0" and "10" pass, "01" and an empty token do not.
            if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
            std::size_t index = 0;
            const auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            // The whole token must be digits, so "1x" is refused, as are an overflowing index and
            // one past the end.
            if (ec != std::errc() || p != token.data() + token.size() || index >= at->size()) return nullptr;
            at = &(*at)[index];
        } else {
            return nullptr;
        }
    }
    return at;
}

// Null, objects, arrays and blank strings give no value, so pick_readings leaves the row out
// instead of showing an empty one.
std::optional<std::string> text_value(const json::Value* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) {
        const auto t = trim_reply(v->get_ref<const std::string&>());
        if (t.empty()) return std::nullopt;
        return std::string(t);
    }
    if (v->is_boolean()) return v->get<bool>() ? "yes" : "no";
    if (v->is_number()) return json::write(*v);
    return std::nullopt;
}

// Without a numeric actual value there is no reading, even if a target exists; without a numeric
// target only the actual part is shown. 214.96 with target 215 gives "215.0 °C (target 215.0 °C)".
std::optional<std::string> temperature_value(const json::Value* actual, const json::Value* target) {
    if (!actual || !actual->is_number()) return std::nullopt;
    if (target && target->is_number()) {
        return fmt::format("{:.1f} °C (target {:.1f} °C)", actual->get<double>(), target->get<double>());
    }
    return fmt::format("{:.1f} °C", actual->get<double>());
}

void pick_readings(NetworkPrinterKind family, std::string_view path, const json::Value& reply,
                   NetworkStatusReading& reading) {
    const json::Value* root = &reply;
    // Moonraker wraps its answers in a "result" object, while the rule pointers start inside it. A
    // reply without that key is searched from its top.
    if (family == NetworkPrinterKind::Moonraker && reply.is_object()) {
        if (const auto it = reply.find("result"); it != reply.end()) root = &*it;
    }
    bool any = false;
    for (const auto& rule : reading_rules) {
        if (rule.family != family || rule.path != path) continue;
        std::optional<std::string> value;
        switch (rule.kind) {
            case ValueKind::Text:
                value = text_value(follow_pointer(*root, rule.pointer));
                break;
            case ValueKind::Temperature:
                value = temperature_value(follow_pointer(*root, rule.pointer),
                                          follow_pointer(*root, rule.second_pointer));
                break;
            case ValueKind::Percent:
                value = text_value(follow_pointer(*root, rule.pointer));
                if (value) *value += " %";
                break;
        }
        // A missing field is skipped silently; only a reply in which no rule found a value becomes
        // a problem below.
        if (!value) continue;
        reading.readings.push_back({std::string(rule.label), std::move(*value), fmt::format("GET {}", path)});
        any = true;
    }
    if (!any)
        reading.problems.push_back(
            fmt::format("GET {}: replied, but none of the documented fields were present.", path));
}

// Accepts surrounding blanks and one leading '+', which from_chars itself would refuse. Trailing
// text, as in "200x", and numbers above 65535 give nothing.
std::optional<std::uint16_t> parse_status(std::string_view text) {
    text = trim_reply(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint16_t value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return value;
}

// Folds each outcome into a CurlRun, a failed start included, so the caller has a single path to
// handle.
CurlRun run_curl(const std::string& program, std::vector<std::string> args, const std::string& config) {
    platform::ProcessRequest request;
    request.program = program;
    request.args = std::move(args);
    request.fallback_dirs = {};
    // The config carries the credential and curl reads it through "--config -", so it does not
    // show up in the argument list.
    request.stdin_text = config;
    // curl's own limit is 4 s; this only guards against a curl that ignores it.
    request.time_limit = std::chrono::seconds(max_time_s + 6);
    // curl's --max-filesize holds only for a reply that announces its size; a chunked reply is
    // cut here.
    request.max_out_bytes = max_out_bytes;
    CurlRun run;
    const auto outcome = platform::run_process(request);
    if (!outcome) {
        // classify_reply has no case for -1, so its default branch reports "curl exit -1:"
        // followed by this text. `out` stays empty.
        run.exit_code = -1;
        run.err = fmt::format("curl failed to start: {}", outcome.error().message());
        return run;
    }
    run.exit_code = outcome->exit_code;
    // A process that started but has no exit code counts as ended by a signal.
    run.stopped_by_signal = !outcome->exit_code;
    run.reply_over_cap = outcome->out_limit_reached;
    run.out = lossy_utf8(outcome->out);
    run.err = lossy_utf8(outcome->err);
    return run;
}

}  // namespace

// The views point into the constant table and stay valid for the whole run of the program.
std::vector<std::string_view> request_paths(NetworkPrinterKind family) {
    std::vector<std::string_view> out;
    for (const auto& e : read_only_paths) {
        if (e.family == family) out.push_back(e.path);
    }
    return out;
}

// Compares the exact text: a trailing slash or an added query makes a path unlisted.
bool is_read_only_request(NetworkPrinterKind family, std::string_view path) {
    for (const auto& e : read_only_paths) {
        if (e.family == family && e.path == path) return true;
    }
    return false;
}

std::vector<std::string> curl_arguments(std::string_view host, std::uint16_t port, std::string_view path,
                                        const std::optional<std::string>& pinned_address) {
    // Only an IPv6 address contains a colon here, and a URL needs it in brackets to tell it from
    // the port: "fe80::1" becomes "[fe80::1]".
    const std::string url_host =
        host.find(':') != std::string_view::npos ? fmt::format("[{}]", host) : std::string(host);
    // curl honours -q only as the first argument; it keeps a user's curlrc from changing the
    // request. --globoff stops curl from reading the brackets of an IPv6 address as a range
    // pattern, and --noproxy "*" bypasses proxies set in the environment.
    std::vector<std::string> args{"-q", "--silent", "--show-error", "--globoff", "--proto", "=http",
                                  // 1, not 0: Debian's curl 7.88 counts the second leg of a digest
                                  // exchange as a redirect. No Location is followed without --location.
                                  "--max-redirs", "1", "--connect-timeout", "2", "--max-filesize",
                                  std::to_string(max_body_bytes), "--config", "-", "--noproxy", "*",
                                  "--max-time", std::to_string(max_time_s), "--write-out",
                                  fmt::format("\n{}%{{http_code}}", status_marker)};
    if (pinned_address) {
        const std::string pinned = pinned_address->find(':') != std::string::npos
                                       ? fmt::format("[{}]", *pinned_address)
                                       : *pinned_address;
        args.push_back("--resolve");
        args.push_back(fmt::format("{}:{}:{}", url_host, port, pinned));
    }
    // Nothing is put between port and path, so `path` has to begin with '/'.
    args.push_back(fmt::format("http://{}:{}{}", url_host, port, path));
    return args;
}

void classify_reply(NetworkPrinterKind family, std::string_view path, const CurlRun& run,
                    NetworkStatusReading& reading) {
    // Used as `return problem(...)`, so a failed request adds one sentence and ends the function
    // there.
    auto problem = [&](std::string text) { reading.problems.push_back(std::move(text)); };
    // Tested before the signal case, because a run stopped at the cap may have no exit code either
    // and would otherwise be reported as merely interrupted.
    if (run.reply_over_cap) return problem(fmt::format("GET {}: reply larger than 256 KB; not read.", path));
    if (run.stopped_by_signal || !run.exit_code)
        return problem(fmt::format("GET {}: curl was stopped before it finished.", path));
    switch (*run.exit_code) {
        case 0:
            break;
        case 6:
            return problem(fmt::format("GET {}: the host name could not be resolved.", path));
        case 7:
            return problem(fmt::format("GET {}: could not connect (refused or unreachable).", path));
        case 28:
            return problem(fmt::format("GET {}: no answer within {} s (timed out).", path, max_time_s));
        // curl's own refusal under --max-filesize; it gets the same sentence as a reply cut at the
        // cap.
        case 63:
            return problem(fmt::format("GET {}: reply larger than 256 KB; not read.", path));
        default:
            return problem(
                fmt::format("GET {}: curl exit {}: {}", path, *run.exit_code, trim_reply(run.err)));
    }
    const std::string_view out = run.out;
    // Searches from the end because curl writes its marker after the body; a body that happens to
    // contain the same text is still split at the right place. "{}\n", the marker and "200" give
    // the body "{}\n" and the status 200.
    const auto marker = out.rfind(status_marker);
    const std::string_view body = marker == std::string_view::npos ? out : out.substr(0, marker);
    const std::string_view status_text =
        marker == std::string_view::npos ? std::string_view() : out.substr(marker + status_marker.size());
    const auto status = parse_status(status_text);
    // curl prints 000 when it received no HTTP response, which parses to 0.
    if (!status || *status == 0) return problem(fmt::format("GET {}: no HTTP status in the reply.", path));
    if (*status >= 200 && *status <= 299) {
        auto parsed = json::parse(trim_reply(body));
        if (!parsed)
            return problem(fmt::format("GET {}: HTTP {}, but the reply was not JSON.", path, *status));
        return pick_readings(family, path, *parsed, reading);
    }
    if (*status == 401 || *status == 403) {
        // Tells the caller to ask for a credential; the probe still goes on to the remaining
        // paths.
        reading.needs_credentials = true;
        return problem(fmt::format(
            "GET {}: HTTP {} — {} asked for credentials. Enter them below; Quorvex never guesses them.", path,
            *status, family_label(family)));
    }
    if (*status == 409 && family == NetworkPrinterKind::OctoPrint) {
        return problem(fmt::format(
            "GET {}: HTTP 409 — OctoPrint says it is not connected to an operational printer.", path));
    }
    if (*status >= 300 && *status <= 399)
        return problem(fmt::format("GET {}: HTTP {} redirect, not followed.", path, *status));
    // Moonraker answers Klipper's own endpoints with an error while Klipper is not connected to it,
    // which its /server/info has just said: the status alone would read as a missing page.
    if (family == NetworkPrinterKind::Moonraker && path == "/printer/info" &&
        std::any_of(reading.readings.begin(), reading.readings.end(), [](const NetworkReading& r) {
            // Works only because /server/info comes before /printer/info in read_only_paths, so
            // its reading is already stored in the same NetworkStatusReading.
            return r.label == "Klipper connection" && r.value == "disconnected";
        })) {
        return problem(
            fmt::format("GET {}: HTTP {} — Moonraker says Klipper is not connected to it.", path, *status));
    }
    problem(fmt::format("GET {}: HTTP {}.", path, *status));
}

NetworkStatusReading probe_network_printer_status(const ProbeSources& sources, NetworkPrinterKind family,
                                                  const std::string& host, std::uint16_t port,
                                                  const ExchangeCallback& on_exchange) {
    // One store at a time, each only for its copy.
    const auto credential = sources.credentials.find(credential_key(family, host, port));
    std::optional<std::string> pinned = sources.pinned_address;
    // An address given by the caller wins. A remembered printer without a pinned address leaves
    // this empty, so the scan's addresses still get their turn.
    if (!pinned) {
        if (const auto entry = sources.remembered.find(family, host, port)) pinned = entry->pinned_address;
    }
    if (!pinned && sources.scanned) pinned = sources.scanned->pinned_address(host, port, family);

    NetworkStatusReading reading;
    // If no config text can be made from the credential, the probe ends before any request, with
    // the error as its only problem.
    const auto config = credential_config_text(credential);
    if (!config) {
        reading.problems.push_back(config.error().message());
        reading.needs_credentials = true;
        reading.read_at = now_rfc3339();
        return reading;
    }
    // Taken before the first request, so it marks the start of the reading and not its end.
    reading.read_at = now_rfc3339();
    if (family == NetworkPrinterKind::Ipp) return reading;
    for (const auto path : request_paths(family)) {
        if (!is_read_only_request(family, path)) {
            reading.problems.push_back(fmt::format("Refused: GET {} is not on the read-only list for {}.",
                                                   path, family_label(family)));
            continue;
        }
        const CurlRun run = run_curl(sources.curl, curl_arguments(host, port, path, pinned), *config);
        // The callback sees the raw output before it is classified, for failed requests too, and
        // runs on the probe's own thread, so a slow one delays the next request.
        if (on_exchange) on_exchange(path, run.out);
        classify_reply(family, path, run, reading);
    }
    return reading;
}

}  // namespace quorvex::netprinter
