/*
 * Turns G-code text into the two things the control code needs: a packed list of commands to
 * stream, and a summary of the heat a file asks for. Both start from read_gcode_text, which
 * refuses a file as a whole, and both use gcode_command_of to strip comments, so they agree on
 * what a command is. GcodeCommands rewrites the text in place and remembers the first command that
 * cannot be sent, leaving the refusal to its user. The heat plan reads the same lines without that
 * check and only counts and compares temperatures.
 */
#include "printer3d/gcode_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::printer3d {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into `text` and live only as long as it does. None is ever empty, which
// first_word_value relies on when it calls front().
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The rest of a word read as a finite real number ("+5", "-1", "2.5e2").
std::optional<double> finite_number(std::string_view text) {
    // std::from_chars takes no leading '+', so one is removed: "+5" reads as 5, while "++5" is
    // refused by the next check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be used up, so "60C" is no number. "inf" does parse, and isfinite turns
    // it away.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The value of the first word starting with `letter` (either case), if it reads as a finite number.
std::optional<double> first_word_value(const std::vector<std::string_view>& words, char letter) {
    // Starts at 1 to skip the command word itself. The first match decides even when it is
    // unreadable: in "M104 Sx S200" the S value is empty, not 200.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const char c = words[i].front();
        // `letter` must be upper case: for 'S' the sum is 83 - 65 + 97 = 115, which is 's'.
        if (c == letter || c == letter - 'A' + 'a') return finite_number(words[i].substr(1));
    }
    return std::nullopt;
}

// The position counts from 0 within the trimmed command, not the file's line. A tab inside a
// command is refused too: "G1 X1", a tab and "Y2" gives byte 5 (0x09).
std::optional<std::string> unsendable_reason(std::string_view command) {
    for (std::size_t i = 0; i < command.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(command[i]);
        if (b == '*')
            return std::string("it contains '*', which the printer would read as the start of a checksum");
        if (b < 0x20 || b > 0x7E) return fmt::format("byte {} (0x{:02X}) is not printable ASCII", i, b);
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> read_gcode_text(const std::string& path) {
    auto read = read_whole_file(path, gcode_stream_cap);
    if (!read) {
        const FileReadError& e = read.error();
        std::string why;
        switch (e.kind) {
            case FileReadError::Kind::Folder:
                why = std::strerror(EISDIR);
                break;
            case FileReadError::Kind::NotRegular:
                why = "it is not a regular file";
                break;
            case FileReadError::Kind::TooLarge:
                // Returns directly because its message gives the size and the limit, which the
                // shared wording below has no place for.
                return fail(
                    AppError::message(fmt::format("could not read {}: the file is {} bytes, past the {}-byte "
                                                  "limit for a stream; nothing was read",
                                                  path, e.size, gcode_stream_cap)));
            default:
                why = std::strerror(e.error);
                break;
        }
        return fail(AppError::message(fmt::format("could not read {}: {}", path, why)));
    }
    // Accents in a comment pass here and are stripped later; in a command they are valid UTF-8 but
    // still unsendable.
    if (!is_valid_utf8(*read)) {
        return fail(
            AppError::message(fmt::format("could not read {}: stream did not contain valid UTF-8", path)));
    }
    return std::move(*read);
}

// The result is a view into `line`, empty for a blank or comment-only line. "G1 X5 ; move" gives
// "G1 X5".
std::string_view gcode_command_of(std::string_view line) {
    if (const auto semicolon = line.find(';'); semicolon != std::string_view::npos)
        line = line.substr(0, semicolon);
    return trim_unicode_whitespace(line);
}

GcodeCommands::GcodeCommands(std::string text) : buffer_(std::move(text)) {
    std::size_t write = 0;
    std::size_t read = 0;
    std::uint64_t line_number = 0;
    // At most one command a line: reserving avoids the growth copies of a large file.
    ends_.reserve(static_cast<std::size_t>(std::count(buffer_.begin(), buffer_.end(), '\n')) + 1);
    for (;;) {
        std::size_t end = buffer_.find('\n', read);
        const bool last = end == std::string::npos;
        if (last) end = buffer_.size();
        ++line_number;
        std::string_view line(buffer_.data() + read, end - read);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view command = gcode_command_of(line);
        if (!command.empty()) {
            // Keeps only the first offender. The check has to come before the memmove, since
            // `command` points into the buffer that is about to be overwritten.
            if (!unsendable_) {
                if (auto why = unsendable_reason(command))
                    unsendable_ = Unsendable{line_number, std::move(*why)};
            }
            // Commands only move towards the front, so each one is copied over text already read.
            std::memmove(buffer_.data() + write, command.data(), command.size());
            write += command.size();
            // Offsets are kept in 32 bits, so the packed text must stay within that range.
            ends_.push_back(static_cast<std::uint32_t>(write));
        }
        if (last) break;
        read = end + 1;
    }
    // Shrinking would copy the packed commands: the spare capacity costs less than that peak.
    buffer_.resize(write);
}

// Gives the last part of a path, ignoring trailing slashes and "/." endings: "/sd/part.gcode/./"
// gives "part.gcode". An empty path, "/", "." and ".." have no name and give an empty string.
std::string gcode_file_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    while (path.ends_with("/.")) {
        path.remove_suffix(2);
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return {};
    return lossy_utf8(last);
}

// Returns nothing for a line that does not heat. A heater command with no readable temperature is
// still returned, with `celsius` empty, so the plan can count it.
std::optional<HeaterCommand> read_heater_command(std::string_view line, std::uint64_t line_number) {
    const auto words = words_of(gcode_command_of(line));
    if (words.empty()) return std::nullopt;
    const std::string code = ascii_lower(words[0]);
    HeaterCommand h;
    h.line = line_number;
    if (code == "m104" || code == "m109") {
        h.waits = code == "m109";
    } else if (code == "m140" || code == "m190") {
        h.bed = true;
        h.waits = code == "m190";
    } else if (code == "m141" || code == "m191") {
        h.chamber = true;
        h.waits = code == "m191";
    } else if (code == "m303") {
        // PID autotune heats too: the bed when its heater index is -1.
        h.waits = true;
        // Comparing an empty optional with -1.0 is false, so M303 without a readable E counts as
        // the hotend.
        h.bed = first_word_value(words, 'E') == -1.0;
    } else {
        return std::nullopt;
    }
    h.code = std::string(words[0]);
    for (char& c : h.code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The firmware heats to S when it reads; R only without a readable S.
    h.celsius = first_word_value(words, 'S');
    // "M109 Sx R180" therefore gives 180, and a bare "M109" stays empty.
    if (!h.celsius) h.celsius = first_word_value(words, 'R');
    return h;
}

// The maxima cover the whole text. With "M104 S200", "M109 S215" and "M104 S0" the hotend maximum
// is 215, and it stays empty if no hotend command has a readable value.
HeatPlan heat_plan_of_text(std::string_view path, std::string_view text) {
    HeatPlan plan;
    plan.file_name = gcode_file_name(path);
    const auto raise = [](std::optional<double>& max, double value) {
        // The first value is taken whatever it is, so a file whose only command is M140 S0 has a
        // bed maximum of 0, not an empty one.
        if (!max || value > *max) max = value;
    };
    std::uint64_t number = 0;
    for (std::string_view line : split_lines(text)) {
        ++number;
        if (!gcode_command_of(line).empty()) ++plan.command_count;
        auto h = read_heater_command(line, number);
        if (!h) continue;
        ++plan.heater_command_count;
        if (!h->celsius) {
            ++plan.unreadable_heater_commands;
        } else if (h->chamber) {
            raise(plan.chamber_max_c, *h->celsius);
        } else if (h->bed) {
            raise(plan.bed_max_c, *h->celsius);
        } else {
            raise(plan.hotend_max_c, *h->celsius);
        }
        // The limit shortens only the list; the counts and maxima above still include every heater
        // command. The move comes last because it empties `h`.
        if (plan.heater_commands.size() < heat_plan_listed) plan.heater_commands.push_back(std::move(*h));
    }
    return plan;
}

Result<HeatPlan> read_heat_plan(const std::string& path) {
    auto text = read_gcode_text(path);
    if (!text) return fail(text.error());
    return heat_plan_of_text(path, *text);
}

}  // namespace quorvex::printer3d
