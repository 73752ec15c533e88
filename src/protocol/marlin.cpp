/*
 * Turns one line of printer text into typed values, copying what it keeps into strings so that
 * results outlive the caller's buffer. The classifier trims the line and tests its shape in a
 * fixed order, where the first match wins; several later tests are looser, so reordering them
 * changes results. Temperature tokens share one reader, whether they arrive in an acknowledgement
 * or on a line of their own. The position and SD progress parsers are separate entry points whose
 * results the classifier does not return: it yields Other for an SD progress line. No state is
 * kept between calls.
 */
#include "protocol/marlin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/numbers.h"
#include "base/utf8.h"

namespace quorvex::protocol {
namespace {

std::string_view marlin_trim(std::string_view s) {
    return trim_unicode_whitespace(s);
}

bool starts_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_case_equal(s.substr(0, prefix.size()), prefix);
}

bool is_split_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Vertical tab is the one difference between the two predicates: it can precede a firmware key but
// does not separate tokens in split_ws.
bool is_ascii_space(char c) {
    return is_split_space(c) || c == '\v';
}

// The tokens are views into `s`, so they are valid only as long as its buffer. Runs of separators
// yield no empty tokens, which is what lets callers use front() unchecked.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_split_space(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_split_space(s[i])) ++i;
        if (i > start) tokens.push_back(s.substr(start, i - start));
    }
    return tokens;
}

// Empty text is false, so a bare "N" in an acknowledgement is not taken as a number.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<double> trimmed_real(std::string_view text) {
    return decimal_real(marlin_trim(text));
}

// Applies the temperature token rules to `tokens`, adding to `report`.
void read_temperature_tokens(const std::vector<std::string_view>& tokens, TemperatureReport& report) {
    // An index is kept, not a pointer, because push_back may move the readings. For "T:201.5 /210
    // @:127", the first token stores reading 0, "/210" becomes its target, and "@:127" goes to
    // extras and clears the index.
    std::optional<std::size_t> remembered;  // index of the reading a "/target" token may complete
    for (const std::string_view token : tokens) {
        if (token.front() == '/') {
            const auto value = decimal_real(token.substr(1));
            // A target already read is never overwritten: after "T:200/210", a following "/215"
            // lands in extras. A rejected slash token leaves the index as it was.
            if (remembered && value && !report.heaters[*remembered].target) {
                report.heaters[*remembered].target = value;
            } else {
                report.extras.emplace_back(std::string(token), std::string());
            }
            continue;
        }
        const std::size_t colon = token.find(':');
        if (colon == std::string_view::npos) {
            report.extras.emplace_back(std::string(token), std::string());
            // Any token that is neither a heater nor a slash token breaks the link, so a later
            // "/60" can't attach to a heater further back.
            remembered.reset();
            continue;
        }
        const std::string_view name = token.substr(0, colon);
        const std::string_view value = token.substr(colon + 1);
        if (const auto heater = heater_from_name(name)) {
            HeaterReading reading{heater->first, heater->second, std::nullopt, std::nullopt};
            const std::size_t slash = value.find('/');
            if (slash != std::string_view::npos) {
                reading.actual = trimmed_real(value.substr(0, slash));
                reading.target = trimmed_real(value.substr(slash + 1));
            } else {
                reading.actual = trimmed_real(value);
            }
            report.heaters.push_back(reading);
            remembered = report.heaters.size() - 1;
        } else {
            report.extras.emplace_back(std::string(name), std::string(value));
            remembered.reset();
        }
    }
}

marlin::Ok parse_ok(std::string_view trimmed, const std::vector<std::string_view>& tokens) {
    marlin::Ok ok;
    std::vector<std::string_view> rest;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        const char letter = token.front();
        // The digit test separates the buffer count "B3" from the bed reading "B:60", whose
        // remainder starts with a colon.
        if ((letter == 'N' || letter == 'P' || letter == 'B') && all_digits(token.substr(1))) {
            if (const auto value = decimal_unsigned(token.substr(1), UINT32_MAX)) {
                const auto number = static_cast<std::uint32_t>(*value);
                (letter == 'N' ? ok.line_number : letter == 'P' ? ok.planner_free : ok.buffer_free) = number;
                continue;
            }
        }
        // Numbers that do not fit 32 bits also end up here, and so appear among the report's
        // extras.
        rest.push_back(token);
    }
    // Unlike parse_temperature_report, this keeps a report that has extras but no heater, so
    // unknown tokens after "ok" are not lost.
    if (!rest.empty()) {
        TemperatureReport report;
        read_temperature_tokens(rest, report);
        report.raw = std::string(trimmed);
        ok.temperatures = std::move(report);
    }
    return ok;
}

bool is_key_start(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_key_char(char c) {
    return is_key_start(c) || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Names are case-sensitive. "T" and "T0" stay distinct kinds although both carry index 0, and "B0"
// is no heater.
std::optional<std::pair<HeaterKind, std::uint8_t>> heater_from_name(std::string_view name) {
    if (name == "T") return std::pair{HeaterKind::ACTIVE_HOTEND, std::uint8_t{0}};
    if (name == "B") return std::pair{HeaterKind::BED, std::uint8_t{0}};
    if (name.size() >= 2 && name.front() == 'T' && all_digits(name.substr(1))) {
        std::uint32_t value = 0;
        for (const char c : name.substr(1)) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Checking after each digit keeps the value at 255 or less before the next
            // multiplication, so a long digit run can't overflow. "T256" goes 2, 25, 256 and is
            // refused, while "T007" gives 7.
            if (value > 255) return std::nullopt;
        }
        return std::pair{HeaterKind::NUMBERED_HOTEND, static_cast<std::uint8_t>(value)};
    }
    return std::nullopt;
}

// Works in two passes because values may contain spaces: a value ends only where the next key
// starts. In "FIRMWARE_NAME:Marlin 2 EXTRUDER_COUNT:1" the keys start at 0 and 23, so the first
// value is [14, 23), trimmed to "Marlin 2". Repeated keys stay separate entries, and text before
// the first key survives only in raw.
FirmwareInfo parse_firmware_info(std::string_view line) {
    const std::string_view text = marlin_trim(line);
    FirmwareInfo info;
    info.raw = std::string(text);
    struct Key {
        std::size_t start, colon;
    };
    std::vector<Key> keys;
    std::size_t i = 0;
    while (i < text.size()) {
        // Requiring a word start keeps colons inside a value from creating keys: "A:B:c" is key
        // "A" with value "B:c".
        const bool at_boundary = i == 0 || is_ascii_space(text[i - 1]);
        if (at_boundary && is_key_start(text[i])) {
            std::size_t j = i + 1;
            while (j < text.size() && is_key_char(text[j])) ++j;
            if (j < text.size() && text[j] == ':') {
                keys.push_back({i, j});
                i = j + 1;
                continue;
            }
        }
        ++i;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t value_start = keys[k].colon + 1;
        const std::size_t value_end = k + 1 < keys.size() ? keys[k + 1].start : text.size();
        info.fields.emplace_back(std::string(text.substr(keys[k].start, keys[k].colon - keys[k].start)),
                                 std::string(marlin_trim(text.substr(value_start, value_end - value_start))));
    }
    return info;
}

std::optional<PositionReport> parse_position_report(std::string_view line) {
    const std::string_view text = marlin_trim(line);
    if (!text.starts_with("X:")) return std::nullopt;
    PositionReport report;
    report.raw = std::string(text);
    std::string_view part = text;
    // The stepper counts reuse the axis letters. In "X:10.00 Y:20.00 Count X:800 Y:1600" the later
    // X would otherwise replace 10 with 800.
    if (const std::size_t count = part.find(" Count"); count != std::string_view::npos)
        part = part.substr(0, count);
    for (const std::string_view token : split_ws(part)) {
        if (token.size() < 2 || token[1] != ':') continue;
        const auto value = decimal_real(token.substr(2));
        switch (token[0]) {
            case 'X':
                report.x = value;
                break;
            case 'Y':
                report.y = value;
                break;
            case 'Z':
                report.z = value;
                break;
            case 'E':
                report.e = value;
                break;
            default:
                break;
        }
    }
    return report;
}

// "SD printing byte 1234/5678" gives done 1234 and total 5678. Both numbers must parse, but they
// are not compared with each other.
std::optional<SdProgress> parse_sd_progress(std::string_view line) {
    const std::string_view text = marlin_trim(line);
    if (ascii_case_equal(text, "Not SD printing")) return SdNotPrinting{std::string(text)};
    constexpr std::string_view prefix = "SD printing byte ";
    if (!starts_ci(text, prefix)) return std::nullopt;
    const std::string_view rest = marlin_trim(text.substr(prefix.size()));
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto done = decimal_unsigned(marlin_trim(rest.substr(0, slash)), UINT64_MAX);
    const auto total = decimal_unsigned(marlin_trim(rest.substr(slash + 1)), UINT64_MAX);
    if (!done || !total) return std::nullopt;
    return SdPrinting{*done, *total, std::string(text)};
}

std::optional<TemperatureReport> parse_temperature_report(std::string_view line) {
    const std::string_view text = marlin_trim(line);
    // A position line is refused even if it also holds a token that reads as a heater.
    if (text.empty() || parse_position_report(text)) return std::nullopt;
    TemperatureReport report;
    read_temperature_tokens(split_ws(text), report);
    // Nearly any text splits into extras, so at least one heater is what marks a temperature line.
    if (report.heaters.empty()) return std::nullopt;
    report.raw = std::string(text);
    return report;
}

MarlinReply parse_marlin_reply_line(std::string_view line) {
    const std::string_view text = marlin_trim(line);
    const std::string raw(text);
    if (text.empty()) return marlin::Empty{};
    const auto tokens = split_ws(text);
    // The whole first token must match, so "okay" is not an acknowledgement. This precedes the
    // temperature test, which would also accept "ok T:200" and file "ok" under extras.
    if (!tokens.empty() && tokens.front().size() == 2 && ascii_case_equal(tokens.front(), "ok")) {
        return parse_ok(text, tokens);
    }
    if (text.starts_with("!!")) return marlin::Error{std::string(marlin_trim(text.substr(2))), raw, true};
    if (starts_ci(text, "error:")) return marlin::Error{std::string(marlin_trim(text.substr(6))), raw, false};
    if (starts_ci(text, "echo:")) {
        const std::string_view rest = text.substr(5);
        // "busy:" must follow "echo:" directly; with a space between them the line is a plain
        // Echo, whose text keeps that leading space.
        if (starts_ci(rest, "busy:")) return marlin::Busy{std::string(marlin_trim(rest.substr(5))), raw};
        return marlin::Echo{std::string(rest)};
    }
    std::optional<std::string_view> resend_rest;
    if (starts_ci(text, "resend")) {
        resend_rest = text.substr(6);
    } else if (starts_ci(text, "rs") &&
               (text.size() == 2 || text[2] == '\t' || text[2] == ' ' || text[2] == ':')) {
        resend_rest = text.substr(2);
    }
    if (resend_rest) {
        // Both "Resend: 42" and "rs 42" reduce to 42 once leading colons and then whitespace are
        // removed.
        std::string_view rest = *resend_rest;
        while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
        if (const auto number = decimal_unsigned(marlin_trim(rest), UINT32_MAX)) {
            return marlin::Resend{static_cast<std::uint32_t>(*number), raw};
        }
        return marlin::ResendUnparsed{raw};
    }
    if (ascii_case_equal(text, "start")) return marlin::Start{};
    if (starts_ci(text, "FIRMWARE_NAME:")) return marlin::Firmware{parse_firmware_info(text)};
    if (starts_ci(text, "Cap:")) {
        const std::string_view rest = text.substr(4);
        if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
            const std::string_view value = marlin_trim(rest.substr(colon + 1));
            // Stays unset for any value other than exactly "1" or "0". A "Cap:" line without a
            // second colon falls through and ends as Other.
            std::optional<bool> enabled;
            if (value == "1") enabled = true;
            if (value == "0") enabled = false;
            return marlin::Capability{std::string(marlin_trim(rest.substr(0, colon))), enabled, raw};
        }
    }
    if (text.starts_with("//")) return marlin::Comment{std::string(marlin_trim(text.substr(2)))};
    // Comes after the prefix tests because a heater token anywhere in the line is enough, so "//
    // T:200" would otherwise count as a temperature report.
    if (auto report = parse_temperature_report(text)) return marlin::Temperatures{std::move(*report)};
    return marlin::Other{raw};
}

// No trimming or case folding: "m105", "M105 T0" and "M105" with a trailing newline are all
// refused.
bool is_marlin_status_query(std::string_view text) {
    return std::find(std::begin(marlin_status_queries), std::end(marlin_status_queries), text) !=
           std::end(marlin_status_queries);
}

}  // namespace quorvex::protocol
