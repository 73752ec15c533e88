/*
 * Reduces one device's stored identification exchanges and draft to a JSON payload and,
 * separately, screens a report text and writes it to disk. printer_report_payload loads the
 * fingerprint and draft for build_report_payload, which rebuilds transport, exchanges and draft
 * field by field, so a new source field stays out until it is added here. Reply lines go through
 * redact_reply_lines, which collapses file listings, then redact_line for the family's rule, then
 * clean_control_characters. write_printer_report takes finished text from its caller and applies
 * only the is_printer_report_text screening, so the reduction has to come before it.
 */
#include "catalog/printer_report.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <variant>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/atomic_write.h"
#include "base/export_writer.h"
#include "base/redact.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/app_config.h"

namespace quorvex::catalog {
namespace {

namespace fs = std::filesystem;
using profile_catalog::Fingerprint;
using profile_catalog::ProfileFamily;
using profile_catalog::TextMatch;

// A UUID label with the next run of non-space characters, or an author label with the rest of the
// line. Group 1 or 2 is the label, which stays. Compiled once; a pattern that does not compile is
// a build defect.
const RE2& identifying_line_pattern() {
    // The alternatives reach differently far: "UUID: abc123 ok" matches up to "abc123" and leaves
    // " ok", while an author label takes everything after it. The space between a UUID label and
    // its value lies outside group 1, so it goes with the value.
    static const RE2 pattern(R"((?i)\b(UUID:)\s*\S+|\b(STRING_CONFIG_H_AUTHOR\b\s*:?|Author\s*:).*$)");
    return pattern;
}

// Comparison forms of the lines a 3D printer uses to list or name files on its card.
constexpr std::array<std::string_view, 9> file_line_starts{
    "current file",    "file opened",     "file selected", "now fresh file", "now doing file",
    "writing to file", "begin file list", "end file list", "open failed"};

// Expects the output of normalize_reply_line, because the table is lower case and the comparison
// is exact: "file opened: part.gco" matches, a raw "File opened" would not. Matching the start
// alone is enough, since the name follows the phrase.
bool names_a_file(std::string_view form) {
    for (std::string_view start : file_line_starts) {
        if (form.starts_with(start)) return true;
    }
    return false;
}

// Members of a network reply that name a person, a host or this machine.
constexpr std::array<std::string_view, 9> identifying_members{
    "host", "name", "user", "owner", "email", "hostname", "instance", "username", "machine_name"};
// Members that identify the device itself or carry a credential.
constexpr std::array<std::string_view, 5> device_identity_members{"serial", "serial_number", "serialnumber",
                                                                  "sn", "uuid"};

// The two tables are matched against the whole key, while the credential words match more loosely
// at the end. Comparison is on the lower-cased key, so a new table entry must be lower case or it
// will never match.
bool is_dropped_member(std::string_view key) {
    const std::string lower = ascii_lower(key);
    for (std::string_view name : identifying_members) {
        if (lower == name) return true;
    }
    for (std::string_view name : device_identity_members) {
        if (lower == name) return true;
    }
    // Credential words count anywhere in the key, but "key" only at its end: "apiKey" is dropped
    // and "keyboard" stays.
    return lower.find("token") != std::string::npos || lower.find("password") != std::string::npos ||
           lower.find("secret") != std::string::npos || lower.ends_with("key");
}

// Every character below U+0020 and from U+007F to U+009F becomes one space; a byte that is not
// UTF-8 becomes U+FFFD, so the report stays valid JSON text.
std::string clean_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        // A length of 0 means that no character could be decoded at i, and bad then says how many
        // bytes to pass over. It must be at least 1 there, or the loop would not advance.
        const std::size_t len = utf8_decode_one(text, i, cp, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
            continue;
        }
        // The test is on the code point and not on bytes, so U+0085, two bytes in UTF-8, becomes a
        // single space, while bytes from 0x80 to 0x9F inside other characters are left alone.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += ' ';
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

// A GRBL version line keeps its version and loses the build text after its second colon.
std::string reduce_grbl_version(std::string_view trimmed) {
    // More than five characters and a closing bracket are needed for the slice below: 5 drops
    // "[VER:", and the length less 6 also drops the "]". For "[VER:1.1h:mybuild]" inner is
    // "1.1h:mybuild" and the result is "[VER:1.1h:[removed]]".
    if (trimmed.size() <= 5 || !trimmed.ends_with(']')) return std::string(trimmed);
    const std::string_view inner = trimmed.substr(5, trimmed.size() - 6);
    const auto colon = inner.find(':');
    // With no second colon, or nothing after it as in "[VER:1.1h:]", there is no build text to
    // remove and the trimmed line is returned as it is.
    if (colon == std::string_view::npos || colon + 1 >= inner.size()) return std::string(trimmed);
    return fmt::format("[VER:{}:{}]", inner.substr(0, colon), removed_marker);
}

std::string redact_identifying_labels(std::string_view line) {
    std::string out(line);
    // Only one of the two groups takes part in a match and the other expands to nothing, so "\1\2"
    // puts back whichever label was found. The marker must stay free of backslashes, which the
    // rewrite string would treat as group references.
    RE2::GlobalReplace(&out, identifying_line_pattern(),
                       std::string(R"(\1\2)") + std::string(removed_marker));
    return out;
}

// One reply line by the family's rule after the listing step; none when the line is dropped.
std::optional<std::string> redact_line(ProfileFamily family, const std::string& line) {
    switch (family) {
        case ProfileFamily::NetworkFdm: {
            // This is the status line that build_http_exchange puts before the body.
            if (line.starts_with("HTTP ")) return line;
            // A network body arrives as one entry, not split into lines, so it can be parsed
            // whole. A body that build_http_exchange had to cut ends in its cut note, no longer
            // parses, and is replaced by the marker.
            auto value = json::parse(line);
            if (!value) return std::string(not_json_marker);
            return json::write(redact_json_value(*value));
        }
        case ProfileFamily::CupsIpp:
            // These labels must match the ones build_cups_attributes_exchange writes. Its
            // "device-uri:" and "description:" lines match neither and are dropped, and so is a
            // line added there later until it is listed here.
            if (line.starts_with("printer-make-and-model:") || line.starts_with("state:")) return line;
            return std::nullopt;
        case ProfileFamily::Grbl: {
            const std::string_view trimmed = trim_unicode_whitespace(line);
            // Other GRBL lines leave the switch and get the same file and label treatment as the
            // serial and file-based families.
            if (trimmed.starts_with("[VER:")) return reduce_grbl_version(trimmed);
            break;
        }
        case ProfileFamily::MarlinSerial:
        case ProfileFamily::FileBased:
            break;
    }
    // The file test uses the comparison form, but the label redaction gets the original line, so a
    // kept line keeps its capitals and any "echo:" prefix.
    if (names_a_file(normalize_reply_line(line))) return std::string(file_line_marker);
    return redact_identifying_labels(line);
}

// An absent text becomes JSON null, so the member is still there and a reader can tell "not known"
// from a member the transport kind does not have.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

json::Value txt_object(const std::map<std::string, std::string>& txt) {
    json::Value out = json::Value::object();
    for (const auto& [key, value] : filter_txt_record(txt)) out[key] = value;
    return out;
}

// Copies chosen members only, tagged by "kind".
json::Value reduced_transport(const profile_catalog::Transport& transport) {
    json::Value out = json::Value::object();
    if (const auto* serial = std::get_if<profile_catalog::transport::Serial>(&transport)) {
        out["kind"] = "serial";
        out["usbVid"] = optional_text(serial->usb_vid);
        out["usbPid"] = optional_text(serial->usb_pid);
        out["usbProduct"] = optional_text(serial->usb_product);
    } else if (const auto* bonjour = std::get_if<profile_catalog::transport::Bonjour>(&transport)) {
        out["kind"] = "bonjour";
        out["service"] = bonjour->service;
        out["port"] = bonjour->port;
        out["txt"] = txt_object(bonjour->txt);
    } else {
        // std::get throws when the variant holds something else, so a fourth transport kind needs
        // its own branch before this one.
        const auto& cups = std::get<profile_catalog::transport::Cups>(transport);
        out["kind"] = "cups";
        const auto scheme_end = cups.device_uri.find("://");
        out["deviceUriScheme"] = scheme_end == std::string::npos
                                     ? json::Value()
                                     : json::Value(cups.device_uri.substr(0, scheme_end));
        out["makeAndModel"] = optional_text(cups.make_and_model);
        out["usbVid"] = optional_text(cups.usb_vid);
        out["usbPid"] = optional_text(cups.usb_pid);
    }
    return out;
}

// The kind of match is carried by the member's name, so the object has exactly one member, "regex"
// or "exact".
json::Value text_match(const TextMatch& match) {
    json::Value out = json::Value::object();
    out[match.kind == TextMatch::Kind::Regex ? "regex" : "exact"] = match.text;
    return out;
}

// Match criteria that the draft does not set are left out altogether, unlike the nulls of
// reduced_transport. A draft with only a USB match gives a "match" object with the single member
// "usb".
json::Value reduced_draft(const Draft& draft) {
    const profile_catalog::Profile& profile = draft.profile;
    json::Value match = json::Value::object();
    if (profile.match.usb) match["usb"] = {{"vid", profile.match.usb->vid}, {"pid", profile.match.usb->pid}};
    if (profile.match.firmware_machine_type)
        match["firmwareMachineType"] = text_match(*profile.match.firmware_machine_type);
    if (profile.match.ipp_make_model) match["ippMakeModel"] = text_match(*profile.match.ipp_make_model);
    if (profile.match.bonjour) {
        match["bonjour"] = {{"service", profile.match.bonjour->service},
                            {"txt", txt_object(profile.match.bonjour->txt)}};
    }
    json::Value facts = json::Value::object();
    for (const auto& [key, fact] : profile.facts) {
        facts[key] = {{"value", fact.value},
                      {"source", std::string(json::enum_name(fact.source))},
                      {"note", fact.note}};
    }
    json::Value out = json::Value::object();
    out["displayName"] = profile.display_name;
    out["family"] = std::string(json::enum_name(profile.family));
    out["match"] = std::move(match);
    out["facts"] = std::move(facts);
    out["control"] = std::string(json::enum_name(profile.control));
    return out;
}

}  // namespace

std::string normalize_reply_line(std::string_view line) {
    // "echo:echo: File Opened" loses both prefixes, then the space they leave, and ends as "file
    // opened". Lower-casing comes last, so "Echo:" is not taken off, and trimming is not repeated
    // inside the loop, so "echo: echo:x" loses only the first prefix.
    std::string_view form = trim_unicode_whitespace(line);
    while (form.starts_with("echo:")) form.remove_prefix(5);
    return ascii_lower(trim_unicode_whitespace(form));
}

json::Value redact_json_value(const json::Value& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // A text that is itself a path is replaced whole, which also covers a relative address
        // such as "/api/files". Other texts go to redact_user_paths. The empty test has to come
        // before text[0] is looked at.
        if ((!text.empty() && (text[0] == '/' || text[0] == '~')) || text.find(":\\") != std::string::npos) {
            return std::string(path_marker);
        }
        return redact_user_paths(text);
    }
    if (value.is_array()) {
        json::Value out = json::Value::array();
        for (const auto& item : value) out.push_back(redact_json_value(item));
        return out;
    }
    if (value.is_object()) {
        json::Value out = json::Value::object();
        for (const auto& [key, member] : value.items()) {
            // A dropped member goes with everything below it, without being visited:
            // {"tool":{"name":"x","temp":210}} becomes {"tool":{"temp":210}}.
            if (!is_dropped_member(key)) out[key] = redact_json_value(member);
        }
        return out;
    }
    // Numbers, booleans and null carry no text and pass unchanged.
    return value;
}

std::map<std::string, std::string> filter_txt_record(const std::map<std::string, std::string>& txt) {
    static constexpr std::array<std::string_view, 6> kept{"api",     "model",   "vendor",
                                                          "txtvers", "version", "product"};
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : txt) {
        const std::string lower = ascii_lower(key);
        for (std::string_view name : kept) {
            if (lower == name) {
                // The key keeps its own spelling, so "Model" and "model" in one record are two
                // entries and both are kept.
                out.emplace(key, value);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> redact_reply_lines(ProfileFamily family, const std::vector<std::string>& reply) {
    std::vector<std::string> out;
    // Network and CUPS replies are not card output, and redact_line gives them rules of their own,
    // so no listing is looked for in them.
    const bool lists_files = family != ProfileFamily::NetworkFdm && family != ProfileFamily::CupsIpp;
    // Starts afresh with each call, so a listing left open in one exchange does not swallow the
    // lines of the next.
    bool in_listing = false;
    for (const std::string& line : reply) {
        if (lists_files) {
            const std::string form = normalize_reply_line(line);
            if (in_listing || form.starts_with("begin file list")) {
                // A listing stands as one marker however long it is; one without its end runs to
                // the end of the exchange.
                in_listing = !form.starts_with("end file list");
                // The end line is covered by the marker as well: "Begin file list", "a.gco", "End
                // file list", "ok" gives the marker and then "ok". Comparing with the last output
                // line also joins the listing to a marker directly before it.
                if (out.empty() || out.back() != file_line_marker) out.emplace_back(file_line_marker);
                continue;
            }
        }
        // Cleaning comes after redaction, so that the rules see the line as it was received.
        if (auto kept = redact_line(family, line)) out.push_back(clean_control_characters(*kept));
    }
    return out;
}

std::string reduce_network_request(std::string_view sent) {
    // Without a space there is no method, and the whole text is taken as the target.
    const auto space = sent.find(' ');
    const std::string_view method =
        space == std::string_view::npos ? std::string_view() : sent.substr(0, space);
    const std::string_view target = space == std::string_view::npos ? sent : sent.substr(space + 1);
    const auto scheme_end = target.find("://");
    // A path ("/api/version", "/a?next=http://x") is what the printer was asked already.
    if (target.starts_with('/') || scheme_end == std::string_view::npos) return std::string(sent);
    // The host ends at the first "/", "?" or "#", which takes any credentials and port with it.
    // With "host?x=1#top" as the rest, path starts as "?x=1#top", loses the fragment, gains a
    // slash and ends as "/?x=1".
    const std::string_view rest = target.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?#");
    std::string path =
        path_start == std::string_view::npos ? std::string() : std::string(rest.substr(path_start));
    if (const auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
    // An address with nothing after the host leaves path empty here, and it becomes "/".
    if (!path.starts_with('/')) path.insert(0, "/");
    return method.empty() ? path : fmt::format("{} {}", method, path);
}

json::Value build_report_payload(const Fingerprint& fingerprint, const std::optional<Draft>& draft) {
    json::Value exchanges = json::Value::array();
    for (const auto& exchange : fingerprint.exchanges) {
        json::Value reply = json::Value::array();
        // An exchange whose lines were all dropped still appears, with an empty reply array, so
        // the sequence of requests stays complete.
        for (auto& line : redact_reply_lines(fingerprint.family, exchange.reply))
            reply.push_back(std::move(line));
        // Only network requests are rewritten. The other families' requests are copied as they
        // were recorded.
        const std::string sent = fingerprint.family == ProfileFamily::NetworkFdm
                                     ? reduce_network_request(exchange.sent)
                                     : exchange.sent;
        exchanges.push_back({{"sent", sent}, {"reply", std::move(reply)}});
    }
    json::Value reduced = json::Value::object();
    reduced["family"] = std::string(json::enum_name(fingerprint.family));
    reduced["transport"] = reduced_transport(fingerprint.transport);
    reduced["exchanges"] = std::move(exchanges);
    reduced["simulated"] = fingerprint.simulated;
    reduced["capturedAt"] = fingerprint.captured_at;
    reduced["appVersion"] = fingerprint.app_version;

    json::Value payload = json::Value::object();
    payload["schema"] = std::string(printer_report_schema);
    // This is the version of the running program, while the one inside "fingerprint" is copied
    // from the stored record. The two can differ.
    payload["appVersion"] = std::string(config::version);
    payload["fingerprint"] = std::move(reduced);
    payload["draft"] = draft ? reduced_draft(*draft) : json::Value();
    return payload;
}

Result<json::Value> printer_report_payload(const FingerprintStore& fingerprints, const DraftStore& drafts,
                                           std::string_view key) {
    auto fingerprint = fingerprints.latest_fingerprint(key);
    if (!fingerprint) return fail(fingerprint.error());
    // The result wraps an optional: a failed read ends the call, but a device without a draft is
    // no failure and gives "draft": null.
    auto draft = drafts.read_draft(key);
    if (!draft) return fail(AppError::message(draft.error()));
    return build_report_payload(*fingerprint, *draft);
}

bool is_printer_report_text(std::string_view text) {
    // The size is tested first so that an oversized text is never parsed. Exactly 65,536 bytes
    // still passes.
    if (text.size() > max_printer_report_bytes) return false;
    if (!json::parse_node(text)) return false;
    // A plain text search, so the word is refused as a member name and inside a value alike.
    return text.find("accessToken") == std::string_view::npos;
}

std::string printer_report_file_name(SystemTime at) {
    // Rounding down, not towards zero, keeps the milliseconds between 0 and 999 even before 1970:
    // half a second before the epoch gives second -1 and 500 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // The stamp has 15 characters, as in "20250314T101502", plus its terminator.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    return fmt::format("report-{}.{:03}Z.json", stamp, millis);
}

Result<std::optional<std::string>> write_printer_report(const fs::path& folder, state::SaveDialog* dialog,
                                                        std::string_view text, bool to_file, SystemTime now) {
    // Screened before any dialog or folder, so a refused text leaves nothing behind.
    if (!is_printer_report_text(text)) return fail(AppError::invalid_input("That is not a printer report."));
    fs::path target;
    if (to_file) {
        if (!dialog) return fail(AppError::message(std::string(state::no_save_dialog_text)));
        const state::SaveDialogAnswer answer = dialog->ask({"quorvex-printer-report.json", "JSON", {"json"}});
        switch (answer.kind) {
            case state::SaveDialogAnswer::Kind::Cancelled:
                // Cancelling is a success without a path, so callers must tell it apart from an
                // error.
                return std::optional<std::string>();
            case state::SaveDialogAnswer::Kind::Failed:
                return fail(AppError::message(answer.error));
            case state::SaveDialogAnswer::Kind::Chosen:
                break;
        }
        // The dialog's filter is only a proposal here. The name that comes back is checked again
        // before anything is written.
        const std::string name = answer.path.filename().string();
        if (path_extension(name) != std::optional<std::string_view>("json")) {
            return fail(AppError::invalid_input("Save the report as a .json file."));
        }
        target = answer.path;
    } else {
        std::error_code ec;
        // A folder that already exists is not an error.
        fs::create_directories(folder, ec);
        if (ec) return fail(AppError::message(ec.message()));
        target = folder / printer_report_file_name(now);
    }
    // A chosen symbolic link keeps pointing at the file the report replaces.
    auto landing = write_through_link(target);
    // The error is an errno number, which the generic category turns into its message.
    if (!landing)
        return fail(AppError::message(std::error_code(landing.error(), std::generic_category()).message()));
    // Replacing also applies in the report folder, where two reports from the same millisecond
    // share a name and the later one wins.
    if (auto written = write_file_atomic(*landing, text, OnExisting::Replace); !written) {
        return fail(AppError::message(written.error().text()));
    }
    // Returns the path that was chosen or built, not the link's destination.
    return std::optional<std::string>(target.string());
}

}  // namespace quorvex::catalog
