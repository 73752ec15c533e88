#include "machine/sim.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::machine {

namespace {

constexpr double envelope_x = 300.0;
constexpr double envelope_y = 300.0;
constexpr double envelope_z = 100.0;
constexpr double mm_per_inch = 25.4;

constexpr std::string_view state_names[] = {"Idle", "Run", "Hold", "Home", "Jog", "Alarm"};

constexpr std::string_view settings_listing[] = {
    "$0=10",        "$1=25",         "$2=0",          "$3=0",          "$4=0",         "$5=0",
    "$6=0",         "$10=1",         "$11=0.010",     "$12=0.002",     "$13=0",        "$20=1",
    "$21=0",        "$22=1",         "$23=0",         "$24=25.000",    "$25=500.000",  "$26=250",
    "$27=1.000",    "$30=1000",      "$31=0",         "$32=1",         "$100=80.000",  "$101=80.000",
    "$102=80.000",  "$110=6000.000", "$111=6000.000", "$112=1000.000", "$120=500.000", "$121=500.000",
    "$122=500.000", "$130=300.000",  "$131=300.000",  "$132=100.000",
};

bool inside_envelope(double x, double y, double z) {
    // NaN and the infinities of an overflowing number fail every comparison: outside.
    return x >= 0 && x <= envelope_x && y >= 0 && y <= envelope_y && z >= 0 && z <= envelope_z;
}

bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An F or S value that is not a finite number of millimetres (or inches) would show as inf.
bool overflowing_rate(const std::vector<SimWord>& words) {
    for (const SimWord& w : words) {
        if ((w.letter == 'F' || w.letter == 'S') && !std::isfinite(w.value * mm_per_inch)) return true;
    }
    return false;
}

}  // namespace

std::vector<SimWord> parse_sim_gcode_words(std::string_view text) {
    std::vector<SimWord> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!is_ascii_letter(c)) {
            ++i;
            continue;
        }
        const char letter = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
        std::size_t end = i + 1;
        while (end < text.size() && number_char(text[end])) ++end;
        const std::string number(text.substr(i + 1, end - i - 1));
        if (!number.empty()) {
            char* stop = nullptr;
            const double value = std::strtod(number.c_str(), &stop);
            if (stop == number.c_str() + number.size()) words.push_back({letter, value});
        }
        i = end;
    }
    return words;
}

GrblSimLink::GrblSimLink() {
    queue_.emplace_back(grbl_sim_welcome);
}

std::string GrblSimLink::status_report() {
    return fmt::format("<{}|MPos:{:.3f},{:.3f},{:.3f}|FS:{:.0f},{:.0f}>",
                       state_names[static_cast<int>(state_)], x_, y_, z_, feed_, power_);
}

std::vector<std::string> GrblSimLink::feed(std::string_view bytes) {
    std::vector<std::string> out;
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == '\n' || b == '\r') {
            if (buffer_.empty()) continue;
            const std::string text = lossy_utf8(buffer_);
            buffer_.clear();
            const std::string line(trim_unicode_whitespace(text));
            if (!line.empty()) handle_line(line, out);
        } else if (b == 0x18) {
            buffer_.clear();
            homing_pending_ = false;
            held_ = false;
            state_ = State::Idle;
            out.emplace_back(grbl_sim_welcome);
        } else if (b == '!') {
            held_ = true;
            if (state_ != State::Alarm) state_ = State::Hold;
        } else if (b == '~') {
            held_ = false;
            if (state_ == State::Hold) state_ = homing_pending_ ? State::Home : State::Idle;
        } else if (b == '?') {
            if (homing_pending_ && !held_) {
                x_ = y_ = z_ = 0;
                homing_pending_ = false;
                state_ = State::Idle;
            }
            out.push_back(status_report());
        } else {
            buffer_ += c;
        }
    }
    return out;
}

void GrblSimLink::handle_line(const std::string& line, std::vector<std::string>& out) {
    if (line.front() == '$') {
        handle_dollar(line, out);
    } else {
        handle_gcode(line, out);
    }
}

void GrblSimLink::handle_dollar(const std::string& line, std::vector<std::string>& out) {
    if (line == "$") {
        out.emplace_back("[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $C $X $H ~ ! ? ctrl-x]");
    } else if (line == "$$") {
        for (const auto setting : settings_listing) out.emplace_back(setting);
    } else if (line == "$G") {
        out.push_back(fmt::format(
            "[GC:G{} G54 G17 {} {} G94 {} T0 F{:.0f} S{:.0f}]", motion_mode_, metric_ ? "G21" : "G20",
            absolute_ ? "G90" : "G91",
            laser_on_ && laser_mode_ ? fmt::format("M{}", *laser_mode_) : std::string("M5"), feed_, power_));
    } else if (line == "$H") {
        homing_pending_ = true;
        held_ = false;
        state_ = State::Home;
    } else if (line == "$I") {
        out.emplace_back("[VER:1.1-SIMULATOR:VRAX Virtual ACMER S2 — SIMULATION, NOT REAL HARDWARE]");
        out.emplace_back("[OPT:VL,15,128,SIMULATOR]");
    } else if (line == "$X") {
        if (state_ == State::Alarm) {
            state_ = State::Idle;
            out.emplace_back("[MSG:Caution: Unlocked]");
        }
    } else if (line.size() >= 3 && line.starts_with("$J=")) {
        handle_jog(std::string_view(line).substr(3), out);
        return;
    } else if (line.size() >= 2 && line[1] >= '0' && line[1] <= '9' && line.find('=') != std::string::npos) {
        // A setting write: acknowledged, nothing stored.
    } else {
        out.emplace_back("error:3");
        return;
    }
    out.emplace_back("ok");
}

void GrblSimLink::handle_jog(std::string_view text, std::vector<std::string>& out) {
    if (state_ == State::Alarm) {
        out.emplace_back("error:9");
        return;
    }
    const auto words = parse_sim_gcode_words(text);
    if (words.empty()) {
        out.emplace_back("error:3");
        return;
    }
    if (overflowing_rate(words)) {
        out.emplace_back("error:2");
        return;
    }
    bool incremental = false;
    for (const SimWord& w : words) {
        if (w.letter != 'G') continue;
        const double g = std::round(w.value);
        if (g == 90) incremental = false;
        if (g == 91) incremental = true;
    }
    const double unit = metric_ ? 1.0 : mm_per_inch;
    double target[3] = {x_, y_, z_};
    const double start[3] = {x_, y_, z_};
    bool axis = false;
    for (const SimWord& w : words) {
        const int a = w.letter == 'X' ? 0 : w.letter == 'Y' ? 1 : w.letter == 'Z' ? 2 : -1;
        if (w.letter == 'F') {
            feed_ = w.value < 0 ? 0 : w.value * unit;
        } else if (a >= 0) {
            target[a] = w.value * unit + (incremental ? start[a] : 0.0);
            axis = true;
        }
    }
    if (!axis) {
        out.emplace_back("error:3");
        return;
    }
    if (!inside_envelope(target[0], target[1], target[2])) {
        out.emplace_back("error:15");
        return;
    }
    x_ = target[0];
    y_ = target[1];
    z_ = target[2];
    out.emplace_back("ok");
}

void GrblSimLink::handle_gcode(const std::string& line, std::vector<std::string>& out) {
    if (state_ == State::Alarm) {
        out.emplace_back("error:9");
        return;
    }
    const auto words = parse_sim_gcode_words(line);
    if (words.empty()) {
        out.emplace_back("ok");
        return;
    }
    if (overflowing_rate(words)) {
        out.emplace_back("error:2");
        return;
    }
    const double start[3] = {x_, y_, z_};
    double target[3] = {x_, y_, z_};
    bool move = false;
    for (const SimWord& w : words) {
        const double unit = metric_ ? 1.0 : mm_per_inch;
        const int a = w.letter == 'X' ? 0 : w.letter == 'Y' ? 1 : w.letter == 'Z' ? 2 : -1;
        if (w.letter == 'F') {
            feed_ = w.value < 0 ? 0 : w.value * unit;
        } else if (w.letter == 'G') {
            const double g = std::round(w.value);
            if (g == 0 || g == 1) motion_mode_ = static_cast<int>(g);
            if (g == 20) metric_ = false;
            if (g == 21) metric_ = true;
            if (g == 90) absolute_ = true;
            if (g == 91) absolute_ = false;
            if (g == 28) {
                target[0] = target[1] = target[2] = 0;
                move = true;
            }
        } else if (w.letter == 'M') {
            const double m = std::round(w.value);
            if (m == 3 || m == 4) {
                laser_on_ = true;
                laser_mode_ = static_cast<int>(m);
            }
            if (m == 5) laser_on_ = false;
        } else if (w.letter == 'S') {
            power_ = w.value < 0 ? 0 : w.value;
        } else if (a >= 0) {
            target[a] = w.value * unit + (absolute_ ? 0.0 : start[a]);
            move = true;
        }
    }
    if (!move) {
        out.emplace_back("ok");
        return;
    }
    if (inside_envelope(target[0], target[1], target[2])) {
        x_ = target[0];
        y_ = target[1];
        z_ = target[2];
        out.emplace_back("ok");
    } else {
        state_ = State::Alarm;
        out.emplace_back("ALARM:2");
    }
}

Status GrblSimLink::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::string bytes(line);
    bytes += '\n';
    for (auto& reply : feed(bytes)) queue_.push_back(std::move(reply));
    return {};
}

Status GrblSimLink::write_realtime(std::uint8_t byte) {
    std::lock_guard lock(mutex_);
    const char c = static_cast<char>(byte);
    for (auto& reply : feed(std::string_view(&c, 1))) queue_.push_back(std::move(reply));
    return {};
}

Result<std::vector<std::string>> GrblSimLink::take_lines() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

}  // namespace quorvex::machine
