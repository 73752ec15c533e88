/*
 * Sorts one typed line into a hazard kind with an explanation, or nothing. The line loses its
 * comments and is upper-cased, then meets a fixed series of tests where the first match returns:
 * the '~' character, then '$' commands, then G-code words. Only lines that do not start with '$'
 * are split into letter and number pairs, which several passes then scan. No state is kept between
 * calls, so modes set by earlier lines are unknown here and appear only in the explanations.
 */
#include "machine/console.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/real_text.h"
#include "base/utf8.h"
#include "machine/job.h"

namespace quorvex::machine {

namespace {

// ASCII only and independent of locale; bytes of a multi-byte UTF-8 character compare as
// non-digits without a cast.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value is absent when no number follows the letter or the run after it does not read as one.
struct Word {
    char letter;
    std::optional<double> value;
};

// Expects upper-cased text, as other characters outside a number run are skipped. "G1X10.5" gives
// G with 1 and X with 10.5; no space is needed between words, because a letter ends the previous
// run.
std::vector<Word> words_of(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c < 'A' || c > 'Z') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < line.size() &&
               (is_digit(line[end]) || line[end] == '+' || line[end] == '-' || line[end] == '.')) {
            ++end;
        }
        const std::string_view run = line.substr(i + 1, end - i - 1);
        std::optional<double> value;
        // A bare letter still yields a word, just without a value, so the axis test can see it.
        if (!run.empty()) value = decimal_real(run);
        words.push_back({c, value});
        i = end;
    }
    return words;
}

ConsoleHazard motion(std::string explanation) {
    return {ConsoleHazardKind::Motion, std::move(explanation)};
}

}  // namespace

std::string_view console_hazard_label(ConsoleHazardKind kind) {
    switch (kind) {
        case ConsoleHazardKind::Motion:
            return "MOTION";
        case ConsoleHazardKind::LaserPower:
            return "LASER POWER";
        case ConsoleHazardKind::FirmwareWrite:
            return "FIRMWARE WRITE";
    }
    // Reached only for a value outside the enumerators; without it the function would run off its
    // end.
    return "MOTION";
}

// With several hazards on a line, the order of the tests decides which is reported: "G1 X10 M3
// S500" is LASER POWER through M3, although G1 comes first in the text.
std::optional<ConsoleHazard> classify_console_line(std::string_view raw) {
    std::string line(trim_unicode_whitespace(without_comments(raw)));
    if (line.empty()) return std::nullopt;
    for (char& c : line) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Searched at any position, since GRBL acts on real-time characters as they arrive and not as
    // part of a line. It must precede the '$' branch, which returns for each line it takes.
    if (line.find('~') != std::string::npos) {
        return motion(
            "'~' is GRBL's cycle-start/resume real-time command: it restarts a held cycle, so the head can "
            "begin moving the instant it is sent");
    }
    if (line.front() == '$') {
        if (line.starts_with("$J="))
            return motion("'$J=' is the GRBL jog command and moves the head immediately");
        if (line.starts_with("$RST=")) {
            return ConsoleHazard{
                ConsoleHazardKind::FirmwareWrite,
                "'$RST=' erases the controller's stored settings, work offsets or build info. Losing "
                "$130/$131 means losing the machine's own record of its work area"};
        }
        if (line == "$H") {
            return motion(
                "'$H' runs a homing cycle: the head travels to the limit switches at the configured homing "
                "feed rate");
        }
        // The size test guards line[2]. "$N0=G21" matches, while "$N", which only lists the
        // startup blocks, does not.
        if (line.size() > 2 && line[1] == 'N' && is_digit(line[2]) &&
            line.find('=', 2) != std::string::npos) {
            return ConsoleHazard{
                ConsoleHazardKind::FirmwareWrite,
                "'$N<n>=' writes a startup block, which the controller EXECUTES on every reset — so it is "
                "both a persistent configuration write and a stored motion command"};
        }
        // "$130=400" matches; "$$" fails on the digit, and "$130" fails for want of '='.
        if (line.size() > 1 && is_digit(line[1]) && line.find('=', 1) != std::string::npos) {
            return ConsoleHazard{ConsoleHazardKind::FirmwareWrite,
                                 "'$<n>=<value>' writes a persistent controller setting. Settings such as "
                                 "$130/$131 (max travel) and $30 (PWM range) are the numbers this app trusts "
                                 "about the machine, so they are not changed by accident"};
        }
        // Ending here keeps '$' commands away from the word scan, where the X of "$X" would pass
        // for an axis word.
        return std::nullopt;
    }
    const auto words = words_of(line);
    for (const Word& w : words) {
        if (w.letter != 'M' || !w.value) continue;
        // Values are compared as rounded numbers, so "M3", "M03" and "M3.0" all match.
        const double m = std::round(*w.value);
        if (m == 3 || m == 4) {
            return ConsoleHazard{ConsoleHazardKind::LaserPower,
                                 "M3/M4 turn the laser ON (spindle enable). On a diode laser this makes the "
                                 "beam live at the current S power"};
        }
    }
    for (const Word& w : words) {
        if (w.letter != 'G' || !w.value) continue;
        const double g = std::round(*w.value);
        const bool listed = g == 0 || g == 1 || g == 2 || g == 3 || g == 28 || g == 30 || g == 38;
        // Probe codes have a decimal part: 38.2 rounds to 38 and is listed, but 38.5 rounds to 39,
        // so the truncated value is tested as well and 38 is printed for it.
        if (listed || std::trunc(*w.value) == 38) {
            return motion(fmt::format("'G{}' is a motion command: it moves the head",
                                      listed ? static_cast<long long>(g) : 38LL));
        }
    }
    // No value is required here, unlike in the two passes above: the axis letter alone is enough.
    for (const Word& w : words) {
        if (w.letter == 'A' || w.letter == 'B' || w.letter == 'C' || w.letter == 'X' || w.letter == 'Y' ||
            w.letter == 'Z') {
            return motion(
                fmt::format("'{}' is an axis word: the line commands a move under whichever motion mode "
                            "(G0/G1/G2/G3) is currently modal on the controller",
                            w.letter));
        }
    }
    for (const Word& w : words) {
        // Reached only when no earlier test matched, so "G1 S500" has already been reported as
        // motion and "S500" alone ends here.
        if (w.letter == 'S' && w.value && *w.value > 0) {
            return ConsoleHazard{
                ConsoleHazardKind::LaserPower,
                fmt::format("'S{}' sets a non-zero laser power. If an M3/M4 is already modal on the "
                            "controller, or the board is not in laser mode ($32=0), the beam can light on "
                            "this line alone. 'S0' is not blocked",
                            real_text(*w.value))};
        }
    }
    return std::nullopt;
}

}  // namespace quorvex::machine
