/*
 * Turns the text lines of a GRBL controller into typed replies and folds them into a machine's
 * entry. Each line is trimmed and classified by its shape, and status reports in angle brackets
 * are further split into fields. The replies are applied in the order received, so later values
 * replace earlier ones. The entry carries the work offset and the settings from one call to the
 * next, because a status report may omit the offset and settings arrive one per line. The work
 * area is derived again from those settings at the end of each call. No lock is taken here.
 */
#include "machine/grbl.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/utf8.h"

namespace quorvex::machine {

namespace {

constexpr std::string_view unknown_error =
    "Unknown GRBL error code (not defined in the GRBL 1.1 error table).";
constexpr std::string_view unknown_alarm =
    "Unknown GRBL alarm code (not defined in the GRBL 1.1 alarm table).";

// The index is the error code, so adding or dropping an entry in the middle would shift the text
// of each later code. Code 22 reads entry 22, the feed rate text; the last entry is code 38.
constexpr std::array<std::string_view, 39> error_texts{
    "",
    "G-code words consist of a letter and a value. Letter was not found.",
    "Numeric value format is not valid or missing an expected value.",
    "Grbl '$' system command was not recognized or supported.",
    "Negative value received for an expected positive value.",
    "Homing cycle is not enabled via settings.",
    "Minimum step pulse time must be greater than 3usec.",
    "EEPROM read failed. Reset and restored to default values.",
    "Grbl '$' command cannot be used unless Grbl is IDLE. Ensures smooth operation during a job.",
    "G-code locked out during alarm or jog state.",
    "Soft limits cannot be enabled without homing also enabled.",
    "Max characters per line exceeded. Line was not processed and executed.",
    "Grbl '$' setting value exceeds the maximum step rate supported.",
    "Safety door detected as opened and door state initiated.",
    "Build info or startup line exceeded EEPROM line length limit.",
    "Jog target exceeds machine travel. Command ignored.",
    "Jog command with no '=' or contains prohibited g-code.",
    "Laser mode requires PWM output.",
    "",
    "",
    "Unsupported or invalid g-code command found in block.",
    "More than one g-code command from same modal group found in block.",
    "Feed rate has not yet been set or is undefined.",
    "G-code command in block requires an integer value.",
    "Two G-code commands that both require the use of the XYZ axis words were detected in the block.",
    "A G-code word was repeated in the block.",
    "A G-code command implicitly or explicitly requires XYZ axis words in the block, but none were detected.",
    "N line number value is not within the valid range of 1 - 9,999,999.",
    "A G-code command was sent, but is missing some required P or L value words in the line.",
    "Grbl supports six work coordinate systems G54-G59. G59.1, G59.2, and G59.3 are not supported.",
    "The G53 G-code command requires either a G0 seek or G1 feed motion mode to be active. A different "
    "motion was active.",
    "There are unused axis words in the block and G80 motion mode cancel is active.",
    "A G2 or G3 arc was commanded but there are no XYZ axis words in the selected plane to trace the arc.",
    "The motion command has an invalid target. G2, G3, and G38.2 generate this error, if the arc is "
    "impossible to generate or if the probe target is the current position.",
    "A G2 or G3 arc, traced with the radius definition, had a mathematical error when computing the arc "
    "geometry. Try either breaking up the arc into semi-circles or quadrants, or redefine them with the arc "
    "offset definition.",
    "A G2 or G3 arc, traced with the offset definition, is missing the IJK offset word in the selected plane "
    "to trace the arc.",
    "There are unused, leftover G-code words that aren't used by any command in the block.",
    "The G43.1 dynamic tool length offset command cannot apply an offset to an axis other than its "
    "configured axis. The Grbl default axis is the Z-axis.",
    "Tool number greater than max supported value.",
};

// Indexed by alarm code in the same way, up to code 9.
constexpr std::array<std::string_view, 10> alarm_texts{
    "",
    "Hard limit triggered. Machine position is likely lost due to sudden and immediate halt. Re-homing is "
    "highly recommended.",
    "G-code motion target exceeds machine travel. Machine position safely retained. Alarm may be unlocked.",
    "Reset while in motion. Grbl cannot guarantee position. Lost steps are likely. Re-homing is highly "
    "recommended.",
    "Probe fail. The probe is not in the expected initial state before starting probe cycle, where G38.2 and "
    "G38.3 is not triggered and G38.4 and G38.5 is triggered.",
    "Probe fail. Probe did not contact the workpiece within the programmed travel for G38.2 and G38.4.",
    "Homing fail. Reset during active homing cycle.",
    "Homing fail. Safety door was opened during active homing cycle.",
    "Homing fail. Cycle failed to clear limit switch when pulling off. Try increasing pull-off setting or "
    "check wiring.",
    "Homing fail. Could not find limit switch within search distance. Defined as 1.5 * max_travel on search "
    "and 5 * pulloff on locate phases.",
};

std::string_view trim(std::string_view s) {
    return trim_unicode_whitespace(s);
}

// The size test comes first so that a line shorter than the prefix is refused before any
// comparison.
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_case_equal(s.substr(0, prefix.size()), prefix);
}

// A whole number 0..max, trimmed, with at most one leading '+'.
std::optional<std::uint32_t> whole_number(std::string_view text, std::uint32_t max) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the sign is removed, so a lone "+" is refused too.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing on long input, since
        // it is at most max before the next multiplication. With max 255, "300" goes 3, 30, 300
        // and is refused; "007" gives 7.
        if (value > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A real in the usual decimal notation (sign, digits, point, exponent), or nan/inf/infinity;
// a value beyond range reads as an infinity, as the controller's text says nothing finer.
std::optional<double> real_number(std::string_view text) {
    return decimal_real(trim(text));
}

// All or nothing: one unreadable field discards the whole list, so a later number can never slide
// into the place of another axis. "1.000,2.000,0.000" gives three values.
std::optional<std::vector<double>> real_list(std::string_view text) {
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        auto value =
            real_number(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (!value) return std::nullopt;
        values.push_back(*value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return values;
}

// The caller has already checked for '<' and '>' at the ends, which are cut off here unseen.
// "<Hold:0|MPos:1.000,2.000,0.000|FS:500,0>" gives state Hold, sub-state 0, three machine
// coordinates, feed 500 and laser 0. Fields with other names are skipped, which lets a report
// carry more than is read here.
StatusReport parse_status(std::string_view trimmed) {
    StatusReport report;
    report.raw = std::string(trimmed);
    const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
    std::optional<std::vector<double>> wco;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t bar = inner.find('|', start);
        const std::string_view piece =
            inner.substr(start, bar == std::string_view::npos ? inner.npos : bar - start);
        const std::size_t colon = piece.find(':');
        // Without a colon the count is npos, so the whole piece becomes the name.
        const std::string_view name = piece.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view{} : piece.substr(colon + 1);
        // The first piece is the state by position, whatever its name. A sub-state that is not a
        // whole number up to 255 is left unset, and the state is still kept.
        if (first) {
            report.state = std::string(name);
            if (colon != std::string_view::npos) {
                if (auto n = whole_number(value, 255)) report.sub_state = static_cast<std::uint8_t>(*n);
            }
            first = false;
        } else if (colon != std::string_view::npos) {
            if (name == "F") {
                report.feed = real_number(value);
            } else if (name == "FS") {
                // With no comma the whole value is the feed and the laser stays empty; substr
                // accepts npos as a length.
                const std::size_t comma = value.find(',');
                report.feed = real_number(value.substr(0, comma));
                report.laser =
                    comma == std::string_view::npos ? std::nullopt : real_number(value.substr(comma + 1));
            } else if (name == "MPos") {
                report.machine_position = real_list(value);
            } else if (name == "WPos") {
                report.work_position = real_list(value);
            } else if (name == "WCO") {
                // Held until the loop ends, because the offset may come before or after the
                // position it applies to.
                wco = real_list(value);
            }
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    report.work_offset = wco;
    if (wco) {
        // Work position is machine position minus offset: machine 15 with offset 10 gives work 5,
        // and the sign +1 reverses it. The offset is indexed by the other list's size, so both
        // must be equally long, which the conditions below ensure.
        auto derive = [&](const std::vector<double>& from, double sign) {
            std::vector<double> out(from.size());
            for (std::size_t i = 0; i < from.size(); ++i) out[i] = from[i] + sign * (*wco)[i];
            return out;
        };
        // Only a missing position is filled in; when the controller sent both, its own numbers
        // stand. Lists of different lengths leave the missing one empty.
        if (report.machine_position && !report.work_position &&
            report.machine_position->size() == wco->size()) {
            report.work_position = derive(*report.machine_position, -1.0);
        } else if (report.work_position && !report.machine_position &&
                   report.work_position->size() == wco->size()) {
            report.machine_position = derive(*report.work_position, 1.0);
        }
    }
    return report;
}

// Takes the first three values as x, y and z. An axis missing from a shorter list keeps the
// default of PositionMm, and further axes are dropped.
std::optional<PositionMm> position(const std::optional<std::vector<double>>& values) {
    if (!values) return std::nullopt;
    PositionMm p;
    const auto& v = *values;
    if (v.size() > 0) p.x = v[0];
    if (v.size() > 1) p.y = v[1];
    if (v.size() > 2) p.z = v[2];
    return p;
}

}  // namespace

// The version is the second word: "Grbl 1.1h ['$' for help]" gives "1.1h". A line with "Grbl"
// alone has no version and gives nothing.
std::optional<std::string> parse_grbl_banner_version(std::string_view line) {
    const auto words = split_unicode_whitespace(trim(line));
    if (words.size() < 2 || !ascii_case_equal(words[0], "grbl")) return std::nullopt;
    return std::string(words[1]);
}

// A line that looks like one kind but has an unreadable or too large number falls through to the
// later tests instead of failing: "ALARM:300" exceeds 255 and ends as Other with its text intact.
// A blank line returns the reply as constructed.
GrblReply parse_grbl_reply(std::string_view line) {
    const std::string_view t = trim(line);
    GrblReply r;
    if (t.empty()) return r;
    if (ascii_case_equal(t, "ok")) {
        r.kind = GrblReply::Kind::Ok;
        return r;
    }
    if (starts_with_ascii_ci(t, "error:")) {
        if (auto n = whole_number(t.substr(6), 65535)) {
            r.kind = GrblReply::Kind::Error;
            r.number = static_cast<std::uint16_t>(*n);
            return r;
        }
    }
    if (starts_with_ascii_ci(t, "alarm:")) {
        // The limit of 255 is what lets apply_grbl_replies narrow the number to eight bits without
        // loss.
        if (auto n = whole_number(t.substr(6), 255)) {
            r.kind = GrblReply::Kind::Alarm;
            r.number = static_cast<std::uint16_t>(*n);
            return r;
        }
    }
    if (t.size() >= 2 && t.front() == '<' && t.back() == '>') {
        r.kind = GrblReply::Kind::Status;
        r.status = parse_status(t);
        return r;
    }
    if (starts_with_ascii_ci(t, "grbl ")) {
        if (auto version = parse_grbl_banner_version(t)) {
            r.kind = GrblReply::Kind::Banner;
            r.text = *version;
            r.line = std::string(t);
            return r;
        }
    }
    const std::size_t eq = t.find('=');
    // Characters 0 and 1 are "$N", so the first '=' is at 2 or later and eq - 2 cannot wrap
    // around. "$N0=G21" gives number 0 and text "G21".
    if (t.starts_with("$N") && eq != std::string_view::npos) {
        if (auto n = whole_number(t.substr(2, eq - 2), 255)) {
            r.kind = GrblReply::Kind::StartupLine;
            r.number = static_cast<std::uint16_t>(*n);
            r.text = std::string(trim(t.substr(eq + 1)));
            return r;
        }
    }
    // "$130=400.000" gives number 130 and text "400.000". The value stays text here and is read as
    // a number only where one is needed, as for the work area.
    if (t.starts_with('$') && eq != std::string_view::npos) {
        if (auto n = whole_number(t.substr(1, eq - 1), 65535)) {
            r.kind = GrblReply::Kind::Setting;
            r.number = static_cast<std::uint16_t>(*n);
            r.text = std::string(trim(t.substr(eq + 1)));
            return r;
        }
    }
    if (t.size() > 1 && t.front() == '[' && t.back() == ']') {
        const std::string_view inside = t.substr(1, t.size() - 2);
        // Only the first colon splits, so the body keeps the rest: "[PRB:0.000,0.000,0.000:1]" has
        // tag PRB and body "0.000,0.000,0.000:1".
        const std::size_t colon = inside.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view tag = inside.substr(0, colon);
            const std::string body(inside.substr(colon + 1));
            using K = GrblReply::Kind;
            // Tags match exactly, including case. One not listed, as in "[G54:0.000,0.000,0.000]",
            // becomes Feedback with its tag, body and full line.
            const std::optional<K> named = tag == "MSG"   ? std::optional(K::Message)
                                           : tag == "GC"  ? std::optional(K::GcodeState)
                                           : tag == "VER" ? std::optional(K::Version)
                                           : tag == "OPT" ? std::optional(K::Options)
                                           : tag == "PRB" ? std::optional(K::Probe)
                                                          : std::nullopt;
            if (named) {
                r.kind = *named;
                r.text = body;
                return r;
            }
            r.tag = std::string(tag);
            r.text = body;
        } else {
            // With no colon the whole content is the tag and the text is not set.
            r.tag = std::string(inside);
        }
        r.kind = GrblReply::Kind::Feedback;
        r.line = std::string(t);
        return r;
    }
    r.kind = GrblReply::Kind::Other;
    r.text = std::string(t);
    return r;
}

std::string grbl_error_message(std::uint16_t code) {
    // The size test must come first, as it keeps the index inside the table. Code 39 is past the
    // end and gets the unknown text, yet the message still shows the number.
    const std::string_view text =
        code < error_texts.size() && !error_texts[code].empty() ? error_texts[code] : unknown_error;
    return fmt::format("GRBL error:{} — {}", code, text);
}

std::string grbl_alarm_message(std::uint8_t code) {
    const std::string_view text =
        code < alarm_texts.size() && !alarm_texts[code].empty() ? alarm_texts[code] : unknown_alarm;
    return fmt::format("GRBL ALARM:{} — {}", code, text);
}

// Both $130 and $131 must be present and readable; one alone gives no area rather than a
// half-known one. "400.000" and "300.000" give 400 by 300.
std::optional<WorkAreaMm> work_area_from_settings(const std::map<std::uint16_t, std::string>& settings) {
    const auto w = settings.find(130);
    const auto h = settings.find(131);
    if (w == settings.end() || h == settings.end()) return std::nullopt;
    const auto wv = real_number(w->second);
    const auto hv = real_number(h->second);
    if (!wv || !hv) return std::nullopt;
    return WorkAreaMm{*wv, *hv};
}

// The work offset is not carried over, so a caller that wants a work position derived from it must
// fill that in on the report beforehand.
MachineStatus machine_status_from_report(const StatusReport& report) {
    MachineStatus s;
    s.state = report.state;
    s.sub_state = report.sub_state;
    s.mpos_mm = position(report.machine_position);
    s.wpos_mm = position(report.work_position);
    s.feed = report.feed;
    s.laser = report.laser;
    s.raw = report.raw;
    return s;
}

// Returns the message of the last error or alarm in the batch, or nothing if there was none;
// earlier messages in the same batch are overwritten.
std::optional<std::string> apply_grbl_replies(MachineEntry& entry, const std::vector<std::string>& lines) {
    std::optional<std::string> message;
    for (const std::string& line : lines) {
        GrblReply reply = parse_grbl_reply(line);
        switch (reply.kind) {
            case GrblReply::Kind::Error:
                message = grbl_error_message(reply.number);
                break;
            case GrblReply::Kind::Alarm:
                message = grbl_alarm_message(static_cast<std::uint8_t>(reply.number));
                break;
            case GrblReply::Kind::Status: {
                StatusReport& report = reply.status;
                // An offset sent with the report is stored for later reports, and parse_status has
                // already used it for this one. Without one, the stored offset stands in: after an
                // offset of 10, a report with only machine position 12 gets work position 2. The
                // sizes must match, as the loop indexes both lists together.
                if (report.work_offset) {
                    entry.work_offset = report.work_offset;
                } else if (report.machine_position && !report.work_position && entry.work_offset &&
                           entry.work_offset->size() == report.machine_position->size()) {
                    std::vector<double> work(report.machine_position->size());
                    for (std::size_t i = 0; i < work.size(); ++i) {
                        work[i] = (*report.machine_position)[i] - (*entry.work_offset)[i];
                    }
                    report.work_position = std::move(work);
                }
                // Must follow the step above, since the status copies the work position as it
                // stands now.
                entry.status = machine_status_from_report(report);
                break;
            }
            case GrblReply::Kind::Setting:
                entry.settings[reply.number] = std::move(reply.text);
                break;
            case GrblReply::Kind::Version:
                entry.firmware = std::move(reply.text);
                break;
            case GrblReply::Kind::Options:
                entry.options = std::move(reply.text);
                break;
            // The remaining kinds, such as Ok, Banner and Probe, change nothing in the entry; a
            // welcome line therefore leaves stored settings and offset as they were.
            default:
                break;
        }
    }
    // Done after the loop and from all settings gathered so far, so $130 and $131 may arrive in
    // either order or in separate calls.
    entry.work_area = work_area_from_settings(entry.settings);
    // A batch without errors keeps the previous last_error; nothing here clears it.
    if (message) entry.last_error = message;
    return message;
}

}  // namespace quorvex::machine
