/*
 * Simulates a Marlin printer on its own millisecond clock. A line passes from receive through
 * handle, which checks line number and checksum, to handle_command, which answers it or opens a
 * single pending wait. Lines arriving during a wait collect in the backlog; settle ends the wait
 * once the clock or a temperature allows, then works the backlog off in order. advance moves
 * clock, heaters and SD print in small steps and calls settle as it goes. The link queues the
 * replies and turns time passed on its owner's clock into advance calls.
 */
#include "printer3d/marlin_sim.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/utf8.h"
#include "machine/serial.h"

namespace quorvex::printer3d {
namespace {

constexpr double hotend_ambient = 21.12;
constexpr double bed_ambient = 21.65;
// Time constants of the exponential approach in advance: the hotend closes about 63% of the gap to
// its goal in 15 s, the bed in 60 s.
constexpr double hotend_tau_s = 15;
constexpr double bed_tau_s = 60;
constexpr std::uint64_t largest_step_ms = 100;
constexpr double max_speed = 200;  // mm/s
constexpr double home_z = 320;
constexpr double home_speed = 50;  // mm/s
constexpr double rod = 315;
constexpr double tower_radius = 151.67;
constexpr double steps_per_mm = 80;
constexpr std::string_view halted_line = "Error:Printer halted. kill() called!";

struct SdFile {
    std::string_view short_name;
    std::uint64_t size;
    std::string_view long_name;
};
// selected_ is an index into this table. M23 matches the short name; the long one appears only in
// the M20 L listing.
constexpr SdFile sd_card[] = {
    {"CUBE~1.GCO", 4000, "calibration_cube.gcode"},
    {"BENCHY~1.GCO", 120000, "3DBenchy_PLA_0.2mm.gcode"},
};

bool sim_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && sim_is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && sim_is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view first_word(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && !sim_is_space(s[end])) ++end;
    return s.substr(0, end);
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && sim_is_space(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !sim_is_space(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The line cut at its first ';' and trimmed.
std::string_view without_comment(std::string_view line) {
    return trim(line.substr(0, line.find(';')));
}

// The command text: no comment, no checksum, no leading line number.
std::string_view command_text(std::string_view line) {
    // The comment goes first, so a '*' inside it is not taken for the checksum mark. "N5 G28*22 ;
    // home" shrinks to "N5 G28*22", then "N5 G28", then "G28".
    std::string_view text = without_comment(line);
    text = trim(text.substr(0, text.find('*')));
    if (!text.empty() && (text.front() == 'N' || text.front() == 'n')) {
        std::size_t i = 1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        text = trim(text.substr(i));
    }
    return text;
}

std::string command_word(std::string_view text) {
    std::string word(first_word(text));
    for (char& c : word) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (word.size() >= 2) {
        if (const auto number = decimal_unsigned(std::string_view(word).substr(1), UINT32_MAX)) {
            word = fmt::format("{}{}", word.front(), *number);
        }
    }
    return word;
}

// Skips the command word and ignores case. The first word with the letter decides: if its number
// does not read, a later word with the same letter is not tried.
std::optional<double> parameter(std::string_view text, char letter) {
    const auto all = words(text);
    const char upper = static_cast<char>(letter & ~0x20);
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (static_cast<char>(all[i].front() & ~0x20) == upper &&
            std::isalpha(static_cast<unsigned char>(all[i].front()))) {
            return decimal_real(all[i].substr(1));
        }
    }
    return std::nullopt;
}

std::int64_t round_half_away(double v) {
    return static_cast<std::int64_t>(std::llround(v));
}

}  // namespace

std::vector<std::string> canned_marlin_reply(std::string_view word) {
    std::vector<std::string> lines;
    const std::string heading = fmt::format("## >>> {}", word);
    std::string_view rest = super_racer_capture;
    bool inside = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!inside) {
            inside = line == heading;
            continue;
        }
        lines.emplace_back(line);
        if (line.starts_with("ok")) break;
    }
    return lines;
}

// ---- the simulated printer ------------------------------------------------------------------

std::string MarlinSimulator::temperature_report() const {
    // Full power is reported while a set target is more than 1 degree above the reading: target
    // 200 gives 255 at 198.5 and 0 at 199.
    const int hotend_power = hotend_target_ > 0 && hotend_actual_ < hotend_target_ - 1 ? 255 : 0;
    const int bed_power = bed_target_ > 0 && bed_actual_ < bed_target_ - 1 ? 255 : 0;
    return fmt::format(" T:{:.2f} /{:.2f} B:{:.2f} /{:.2f} @:{} B@:{}", hotend_actual_, hotend_target_,
                       bed_actual_, bed_target_, hotend_power, bed_power);
}

std::string MarlinSimulator::sd_status() const {
    if (sd_printing_ && selected_)
        return fmt::format("SD printing byte {}/{}", sd_position_, sd_card[*selected_].size);
    return "Not SD printing";
}

// Must run when a wait begins: the due times may be left over from an earlier wait, and advance
// would then report at once.
void MarlinSimulator::busy_from_now() {
    next_heat_report_ = clock_ + 1000;
    next_busy_ = clock_ + 2000;
}

// Halts for good, as nothing in the class clears halted_. The open wait and the queued lines are
// dropped without an "ok", and with targets at 0 the heaters cool to ambient.
void MarlinSimulator::emergency_stop(std::vector<std::string>& out) {
    halted_ = true;
    hotend_target_ = 0;
    bed_target_ = 0;
    pending_ = {};
    backlog_.clear();
    sd_printing_ = false;
    out.emplace_back(halted_line);
}

std::vector<std::string> MarlinSimulator::receive(std::string_view line) {
    std::vector<std::string> out;
    if (halted_) return out;
    const std::string word = command_word(command_text(line));
    // Tested ahead of the backlog, so the stop acts even during a wait. Line number and checksum
    // are stripped here, not verified.
    if (word == "M112") {
        emergency_stop(out);
        return out;
    }
    using Kind = Pending::Kind;
    const bool waiting = pending_.kind == Kind::heat_reach || pending_.kind == Kind::heat_settle ||
                         pending_.kind == Kind::user;
    if (word == "M108" && waiting) {
        pending_ = {};
        // This "ok" belongs to the command that was waiting. M108 then gets its own from handle,
        // ahead of the lines in the backlog.
        out.emplace_back("ok");
    } else if (pending_.kind != Kind::nothing) {
        backlog_.emplace_back(line);
        return out;
    }
    // No wait is open here. Except after M108 the backlog is empty too, since settle stops only at
    // an open wait or an empty backlog, so new lines cannot overtake queued ones.
    handle(line, out);
    settle(out);
    return out;
}

// Finishes the pending wait if its condition holds, then handles backlog lines until one opens a
// wait that is not yet over. An M400 with no motion left is thus answered in the same call.
void MarlinSimulator::settle(std::vector<std::string>& out) {
    using Kind = Pending::Kind;
    for (;;) {
        if (pending_.kind != Kind::nothing) {
            bool done = false;
            const double actual = pending_.heater == Heater::hotend ? hotend_actual_ : bed_actual_;
            const double target = pending_.heater == Heater::hotend ? hotend_target_ : bed_target_;
            switch (pending_.kind) {
                // Reaching is satisfied from 1 degree below the target upward; settling needs the
                // reading within 1 degree on either side. With target 60 and reading 200, the
                // first is done at once, the second waits for 61.
                case Kind::heat_reach:
                    done = actual >= target - 1;
                    break;
                case Kind::heat_settle:
                    done = std::fabs(actual - target) <= 1;
                    break;
                case Kind::deferred:
                    done = clock_ >= pending_.due;
                    break;
                // A user wait does not finish here; M108 or an emergency stop ends it.
                default:
                    break;
            }
            if (!done) return;
            if (pending_.kind == Kind::deferred) {
                for (auto& l : pending_.lines) out.push_back(std::move(l));
            } else {
                out.emplace_back("ok");
            }
            pending_ = {};
        }
        if (backlog_.empty()) return;
        // Moved into an owned string because handle works on a view, which pop_front would leave
        // dangling.
        const std::string next = std::move(backlog_.front());
        backlog_.pop_front();
        handle(next, out);
    }
}

void MarlinSimulator::handle(std::string_view line, std::vector<std::string>& out) {
    const std::string_view text = without_comment(line);
    if (text.empty()) return;
    const auto line_error = [&](std::string_view message) {
        out.push_back(fmt::format("Error:{}, Last Line: {}", message, last_line_));
        // Widened to 64 bits so that 4294967295 + 1 does not wrap to 0. last_line_ is unchanged,
        // so the same number is still expected.
        out.push_back(fmt::format("Resend: {}", static_cast<std::uint64_t>(last_line_) + 1));
        out.emplace_back("ok");
    };
    std::optional<std::uint32_t> number;
    if (text.front() == 'N' || text.front() == 'n') {
        std::size_t i = 1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i > 1) {
            if (const auto n = decimal_unsigned(text.substr(1, i - 1), UINT32_MAX))
                number = static_cast<std::uint32_t>(*n);
        }
    }
    const std::string_view command = command_text(line);
    if (number) {
        if (*number != static_cast<std::uint64_t>(last_line_) + 1 && command_word(command) != "M110") {
            return line_error("Line Number is not Last Line Number+1");
        }
        const std::size_t star = text.find('*');
        if (star == std::string_view::npos) return line_error("No Checksum with line number");
        const auto sum = decimal_unsigned(trim(text.substr(star + 1)), 255);
        std::uint8_t expected = 0;
        // XOR of each byte before the '*', the 'N' and blanks included: "N5 G28" gives 22, so "N5
        // G28*22" passes.
        for (const char c : text.substr(0, star)) expected ^= static_cast<std::uint8_t>(c);
        if (!sum || *sum != expected) return line_error("checksum mismatch");
        // Advanced before the command runs, so an unknown command uses up its number too, and M110
        // can still overwrite it.
        last_line_ = *number;
    } else if (text.find('*') != std::string_view::npos) {
        return line_error("No Line Number with checksum");
    }
    handle_command(command, out);
}

void MarlinSimulator::move(std::string_view text) {
    if (const auto f = parameter(text, 'F')) feed_rate_ = *f;
    auto axis = [&](char letter, double current) {
        const auto value = parameter(text, letter);
        if (!value) return current;
        return absolute_ ? *value : current + *value;
    };
    const double nx = axis('X', x_), ny = axis('Y', y_), nz = axis('Z', z_), ne = axis('E', e_);
    // F is in mm/min: F1500 is 25 mm/s, and F18000 is held to 200 instead of 300. Zero or negative
    // speed adds no time, though the position still changes.
    const double speed = std::min(feed_rate_ / 60, max_speed);
    if (speed > 0) {
        double length = std::sqrt((nx - x_) * (nx - x_) + (ny - y_) * (ny - y_) + (nz - z_) * (nz - z_));
        if (length == 0) length = std::fabs(ne - e_);
        const double ms = length / speed * 1000;
        // Converting NaN or an out-of-range double to an integer is undefined in C++, so such a
        // time counts as 0.
        const auto duration =
            std::isfinite(ms) && ms >= 0 && ms < 1e18 ? static_cast<std::uint64_t>(round_half_away(ms)) : 0;
        // Moves queue end to end: with the clock at 1000 and motion ending at 3000, 50 mm at 25
        // mm/s end at 5000. The stored position jumps to the target now.
        motion_end_ = std::max(clock_, motion_end_) + duration;
    }
    x_ = nx;
    y_ = ny;
    z_ = nz;
    e_ = ne;
}

// Computes the step counts of a delta's three carriages: each sits above the head by the height
// its rod spans over the horizontal distance to the tower. At X0 Y0 Z320 that is 320 plus the root
// of 315*315 - 151.67*151.67, about 596.08 mm or 47687 steps.
void MarlinSimulator::position_report(std::vector<std::string>& out) const {
    const std::string p = fmt::format("X:{:.2f} Y:{:.2f} Z:{:.2f} E:{:.2f}", x_, y_, z_, e_);
    const double pi = std::acos(-1.0);
    const double towers[3][2] = {
        {tower_radius * std::cos(210 * pi / 180), tower_radius * std::sin(210 * pi / 180)},
        {tower_radius * std::cos(330 * pi / 180), tower_radius * std::sin(330 * pi / 180)},
        {0, tower_radius},
    };
    std::int64_t counts[3];
    for (int t = 0; t < 3; ++t) {
        const double dx = x_ - towers[t][0], dy = y_ - towers[t][1];
        const double under = rod * rod - dx * dx - dy * dy;
        const double count = (z_ + std::sqrt(under)) * steps_per_mm;
        // Beyond the rod's reach the square root is NaN, and the count is reported as 0.
        counts[t] = std::isfinite(count) && std::fabs(count) < 9e18 ? round_half_away(count) : 0;
    }
    const std::string q = fmt::format("{} Count A:{} B:{} C:{}", p, counts[0], counts[1], counts[2]);
    out.push_back(p + q);
    out.push_back(q);
    out.emplace_back("ok");
}

void MarlinSimulator::handle_command(std::string_view text, std::vector<std::string>& out) {
    const std::string word = command_word(text);
    using Kind = Pending::Kind;
    if (word == "G0" || word == "G1") {
        move(text);
        out.emplace_back("ok");
    } else if (word == "G28") {
        // Homing starts after motion already queued and is timed by Z alone: from Z300, 20 mm at
        // 50 mm/s take 400 ms. The position changes at once, but the "ok" is held until
        // motion_end_.
        const std::uint64_t start = std::max(clock_, motion_end_);
        const auto duration = static_cast<std::uint64_t>(std::fabs(home_z - z_) / home_speed * 1000);
        motion_end_ = start + duration;
        x_ = 0;
        y_ = 0;
        z_ = home_z;
        pending_ = {Kind::deferred, {"ok"}, motion_end_, Heater::hotend};
        busy_from_now();
    } else if (word == "G90" || word == "G91") {
        absolute_ = word == "G90";
        out.emplace_back("ok");
    } else if (word == "G4" || word == "G92" || word == "M82" || word == "M83" || word == "M84" ||
               word == "M106" || word == "M107" || word == "M108" || word == "M117" || word == "M155" ||
               word == "M220" || word == "M221") {
        // Acknowledged without changing simulated state. An M108 also arrives here after receive
        // has ended a wait with it.
        out.emplace_back("ok");
    } else if (word == "M0" || word == "M1" || word == "M600") {
        pending_ = {Kind::user, {}, 0, Heater::hotend};
        busy_from_now();
    } else if (word == "M400") {
        pending_ = {Kind::deferred, {"ok"}, motion_end_, Heater::hotend};
        busy_from_now();
    } else if (word == "M104" || word == "M140" || word == "M109" || word == "M190") {
        const bool hotend = word == "M104" || word == "M109";
        const bool wait = word == "M109" || word == "M190";
        const auto s = parameter(text, 'S');
        const auto r = parameter(text, 'R');
        // S wins when both are given; a waiting command with R alone also waits for cooling. With
        // neither, the target stays and the "ok" comes at once, even for M109.
        if (s || r) {
            (hotend ? hotend_target_ : bed_target_) = s ? *s : *r;
            if (wait) {
                pending_ = {!s && r ? Kind::heat_settle : Kind::heat_reach,
                            {},
                            0,
                            hotend ? Heater::hotend : Heater::bed};
                busy_from_now();
                return;
            }
        }
        out.emplace_back("ok");
    } else if (word == "M105") {
        out.push_back("ok" + temperature_report());
    } else if (word == "M110") {
        if (const auto n = parameter(text, 'N')) {
            // Casting NaN or a value outside 32 bits would be undefined. "M110 N10" makes N11 the
            // next accepted number; without N, the number set by the line's own prefix stands.
            const double v = std::isnan(*n) ? 0 : std::clamp(*n, 0.0, 4294967295.0);
            last_line_ = static_cast<std::uint32_t>(v);
        }
        out.emplace_back("ok");
    } else if (word == "M114") {
        position_report(out);
    } else if (word == "M115") {
        auto lines = canned_marlin_reply("M115");
        // Inserted before the closing "ok", so a sender that stops reading there still sees it.
        lines.insert(lines.end() - (lines.empty() ? 0 : 1),
                     "echo:SIMULATION: Virtual Super Racer (Marlin Simulator), replayed capture");
        for (auto& l : lines) out.push_back(std::move(l));
    } else if (word == "M119" || word == "M420" || word == "M503") {
        for (auto& l : canned_marlin_reply(word)) out.push_back(std::move(l));
    } else if (word == "M20") {
        const auto all = words(text);
        const bool long_names = std::any_of(all.begin() + (all.empty() ? 0 : 1), all.end(),
                                            [](std::string_view w) { return w == "L" || w == "l"; });
        out.emplace_back("Begin file list");
        for (const auto& file : sd_card) {
            out.push_back(long_names ? fmt::format("{} {} {}", file.short_name, file.size, file.long_name)
                                     : fmt::format("{} {}", file.short_name, file.size));
        }
        out.emplace_back("End file list");
        out.emplace_back("ok");
    } else if (word == "M23") {
        const std::string_view name = trim(text.size() > 3 ? text.substr(3) : std::string_view());
        // The old selection goes first, so after a failed open nothing is selected and M24 starts
        // no print.
        sd_printing_ = false;
        sd_position_ = 0;
        selected_.reset();
        for (std::size_t i = 0; i < std::size(sd_card); ++i) {
            if (ascii_case_equal(name, sd_card[i].short_name)) selected_ = i;
        }
        if (selected_) {
            out.push_back(fmt::format("File opened: {} Size: {}", sd_card[*selected_].short_name,
                                      sd_card[*selected_].size));
            out.emplace_back("File selected");
        } else {
            out.push_back(fmt::format("open failed, File: {}.", name));
        }
        out.emplace_back("ok");
    } else if (word == "M24") {
        // The position is left alone, so after M25 the print goes on where it stopped. Without a
        // selected file it stays off.
        sd_printing_ = selected_.has_value();
        out.emplace_back("ok");
    } else if (word == "M25") {
        sd_printing_ = false;
        out.emplace_back("ok");
    } else if (word == "M27") {
        out.push_back(sd_status());
        out.emplace_back("ok");
    } else if (word == "M524") {
        sd_printing_ = false;
        selected_.reset();
        sd_position_ = 0;
        out.emplace_back("ok");
    } else if (word == "M112") {
        emergency_stop(out);
    } else {
        // Even an unknown command gets its "ok", so a sender waiting for one does not stall.
        out.push_back(fmt::format("echo:Unknown command: \"{}\"", text));
        out.emplace_back("ok");
    }
}

std::vector<std::string> MarlinSimulator::advance(std::uint64_t elapsed_ms) {
    std::vector<std::string> out;
    const std::uint64_t end = clock_ + elapsed_ms;
    while (clock_ < end) {
        const std::uint64_t step = std::min(end - clock_, largest_step_ms);
        clock_ += step;
        const auto approach = [step](double actual, double target, double ambient, double tau) {
            // Target 0 means the heater is off and drifts to ambient. The exponential is exact for
            // a constant goal, so the step size does not affect the curve: from 21.12 toward 200,
            // 15 s lead to about 134.2.
            const double goal = target > 0 ? target : ambient;
            return actual + (1 - std::exp(-static_cast<double>(step) / 1000 / tau)) * (goal - actual);
        };
        hotend_actual_ = approach(hotend_actual_, hotend_target_, hotend_ambient, hotend_tau_s);
        bed_actual_ = approach(bed_actual_, bed_target_, bed_ambient, bed_tau_s);
        // A halted printer still cools but sends nothing.
        if (halted_) continue;
        if (sd_printing_ && selected_) {
            const std::uint64_t size = sd_card[*selected_].size;
            // Two bytes per millisecond: the 4000-byte file takes 2 s, the 120000-byte one 60 s.
            const std::uint64_t p = sd_position_ + 2 * step;
            sd_position_ = std::min(size, p);
            if (size <= p) {
                out.emplace_back("Done printing file");
                sd_printing_ = false;
                selected_.reset();
            }
        }
        // Runs before the reports below, so a wait that ends in this step gets no further heat or
        // busy line.
        settle(out);
        if (clock_ >= next_auto_report_) {
            out.push_back(temperature_report());
            out.push_back(sd_status());
            next_auto_report_ += 1000;
        }
        const bool heat_wait =
            pending_.kind == Pending::Kind::heat_reach || pending_.kind == Pending::Kind::heat_settle;
        if (heat_wait && clock_ >= next_heat_report_) {
            out.push_back(temperature_report() + " W:?");
            next_heat_report_ += 1000;
        }
        if (pending_.kind != Pending::Kind::nothing && clock_ >= next_busy_) {
            out.emplace_back("echo:busy: processing");
            next_busy_ += 2000;
        }
    }
    return out;
}

// ---- the link ------------------------------------------------------------------------------

MarlinSimLink::MarlinSimLink(Printer3dClock& clock)
    : clock_(clock), last_(clock.now()), sim_(std::make_unique<MarlinSimulator>()) {
    outgoing_.emplace_back(marlin_sim_greeting);
}

// Checks the whole line before the simulator sees any of it. CR and LF are refused too, so one
// call carries one line. Simulated time stands still here.
Status MarlinSimLink::write_line(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte > 0x7E) {
            return fail(AppError::invalid_input(
                fmt::format("byte {} of {} (0x{:02X}) is not printable ASCII; a Marlin command line cannot "
                            "carry it (write_line appends exactly one '\\n')",
                            i, machine::quote_command_line(line), byte)));
        }
    }
    const std::lock_guard lock(mutex_);
    for (auto& reply : sim_->receive(line)) outgoing_.push_back(std::move(reply));
    return {};
}

Status MarlinSimLink::write_marlin_line(std::string_view line) {
    return write_line(line);
}

Status MarlinSimLink::write_realtime(std::uint8_t byte) {
    return fail(AppError::invalid_input(
        fmt::format("0x{:02X}: Marlin has no GRBL real-time bytes; nothing was sent", byte)));
}

Result<std::vector<std::string>> MarlinSimLink::take_lines() {
    const Instant now = clock_.now();
    std::uint64_t elapsed = 0;
    if (now > last_) {
        elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count());
        // Advances by whole milliseconds so that fractions carry over: two calls 1.6 ms apart
        // yield 1 and then 2, not 1 and 1.
        last_ += std::chrono::milliseconds(elapsed);
    }
    const std::lock_guard lock(mutex_);
    // Queued replies come first, as they were given before the elapsed time is simulated.
    std::vector<std::string> lines(std::make_move_iterator(outgoing_.begin()),
                                   std::make_move_iterator(outgoing_.end()));
    outgoing_.clear();
    for (auto& line : sim_->advance(elapsed)) lines.push_back(std::move(line));
    return lines;
}

}  // namespace quorvex::printer3d
