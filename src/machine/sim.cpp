/*
 * Bytes go in through `write_line`, `write_realtime` or `feed`, and reply lines collect in
 * `queue_` until `feed` or `take_lines` empties it. No thread or timer runs here: each method that
 * takes `mutex_` first lets `advance` bring the motion up to the clock's present, and then acts or
 * answers. `take_bytes` obeys real-time characters at once and puts finished lines in `waiting_`,
 * from which they reach the `$` or G-code handler as the planner gets room. `x_`, `y_` and `z_`
 * are the end of the planned motion; `where` works out the present position. The helpers that take
 * no lock rely on their caller holding it.
 */
#include "machine/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::machine {

namespace {

// The travel in mm, from 0 up to and including these values. `settings_listing` reports the same
// numbers as $130 to $132, so a change belongs in both places.
constexpr double envelope_x = 300.0;
constexpr double envelope_y = 300.0;
constexpr double envelope_z = 100.0;
constexpr double sim_mm_per_inch = 25.4;
// The axes' maximum rates ($110, $111, $112) in mm per second.
constexpr double axis_max_mm_s[3] = {6000.0 / 60, 6000.0 / 60, 1000.0 / 60};

// Indexed by the numeric value of `State` in `status_report`, so the order must match the enum's.
constexpr std::string_view state_names[] = {"Idle", "Run", "Hold", "Home", "Jog", "Alarm"};

// Fixed text: a setting write is acknowledged but changes neither this listing nor the limits the
// moves are checked and timed with.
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

// E is taken as part of a number, so "X1E2" is one word of value 100.
bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An F or S value that is not a finite number of millimetres (or inches) would show as inf.
bool overflowing_rate(const std::vector<SimWord>& words) {
    // Tested at the inch scale whatever the unit in force, so that the later multiplication by
    // 25.4 cannot overflow either.
    for (const SimWord& w : words) {
        if ((w.letter == 'F' || w.letter == 'S') && !std::isfinite(w.value * sim_mm_per_inch)) return true;
    }
    return false;
}

}  // namespace

// Splits "g1x10.5" into {G, 1} and {X, 10.5}. Characters that do not follow a letter as its number
// are skipped, so "X 10" with a space yields no word.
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
            // The whole run of characters must be one number: for "X1-2" `strtod` stops at the
            // second sign, and the word is dropped instead of being read as X1.
            if (stop == number.c_str() + number.size()) words.push_back({letter, value});
        }
        i = end;
    }
    return words;
}

GrblSimLink::GrblSimLink(SimClock clock)
    : clock_(clock ? std::move(clock) : SimClock([] { return std::chrono::steady_clock::now(); })),
      last_(clock_()) {
    // The greeting waits in the queue, so the first read gets it without anything having been
    // written.
    queue_.emplace_back(grbl_sim_welcome);
}

// The position now, in a straight line along the running block: 2.5 s into a 10 s block from X0 to
// X100 gives X25. With an empty planner the machine stands at the parser's position.
void GrblSimLink::where(double out[3]) const {
    if (planner_.empty()) {
        out[0] = x_;
        out[1] = y_;
        out[2] = z_;
        return;
    }
    const Block& b = planner_.front();
    const double share = b.seconds > 0 ? std::min(1.0, into_block_ / b.seconds) : 1.0;
    for (int a = 0; a < 3; ++a) out[a] = b.from[a] + (b.to[a] - b.from[a]) * share;
}

// `state_` stays Idle while blocks run; Run and Jog are derived from the front block here.
// `advance` depends on this, since it moves only while `state_` is Idle.
GrblSimLink::State GrblSimLink::reported_state() const {
    if (state_ == State::Idle && !planner_.empty()) return planner_.front().jog ? State::Jog : State::Run;
    return state_;
}

std::string GrblSimLink::status_report() {
    double at[3];
    where(at);
    const State state = reported_state();
    std::string offset;
    // A count of zero attaches the offset and restarts the count. At rest it is set to 10 and at
    // once lowered to 9, so the offset returns in every tenth report; otherwise in every
    // thirtieth.
    if (reports_to_offset_ == 0) {
        offset = "|WCO:0.000,0.000,0.000";
        reports_to_offset_ = state == State::Idle || state == State::Alarm ? 10 : 30;
    }
    --reports_to_offset_;
    return fmt::format("<{}|MPos:{:.3f},{:.3f},{:.3f}|FS:{:.0f},{:.0f}{}>",
                       state_names[static_cast<int>(state)], at[0], at[1], at[2], feed_, power_, offset);
}

// Motion stops where it is and the planner is emptied: the parser's position becomes the machine's.
void GrblSimLink::stop_motion() {
    // The position must be read before the planner is cleared: afterwards `where` would return the
    // end of the motion that was never carried out.
    double at[3];
    where(at);
    x_ = at[0];
    y_ = at[1];
    z_ = at[2];
    planner_.clear();
    into_block_ = 0;
}

// A block lasts as long as the slower of its feed and its most limited axis demands. X0 to X100 at
// feed 3000 takes 100 / 50 = 2 s; at feed 12000 the feed alone would give 0.5 s, but the X axis
// needs 100 / 100 = 1 s, so it takes 1 s.
void GrblSimLink::plan(const double target[3], double feed_mm_min, bool jog) {
    const double from[3] = {x_, y_, z_};
    double length2 = 0;
    double slowest = 0;  // the longest any axis needs at its own maximum rate
    for (int a = 0; a < 3; ++a) {
        const double d = std::abs(target[a] - from[a]);
        length2 += d * d;
        slowest = std::max(slowest, d / axis_max_mm_s[a]);
    }
    // No feed (G0, G28, or a G1 before any F) runs at the axes' rapid rates.
    const double at_feed = feed_mm_min > 0 ? std::sqrt(length2) / (feed_mm_min / 60.0) : 0.0;
    Block b{{from[0], from[1], from[2]}, {target[0], target[1], target[2]}, std::max(at_feed, slowest), jog};
    // The parser's position moves on at once, so the next line is planned from the end of this
    // block while the machine is still on its way.
    x_ = target[0];
    y_ = target[1];
    z_ = target[2];
    // A move to where the parser already stands takes no time and no planner place.
    if (b.seconds > 0) planner_.push_back(b);
}

// Hands the waiting lines to the parser while the planner has room, each acknowledged as it enters.
void GrblSimLink::take_waiting_lines() {
    // A line left waiting has had no reply yet, and that is what holds back a sender that counts
    // acknowledgements. Lines without motion wait their turn too, which keeps the replies in
    // order.
    while (!waiting_.empty() && planner_.size() < grbl_sim_planner_blocks) {
        const std::string line = std::move(waiting_.front());
        waiting_.pop_front();
        handle_line(line, queue_);
    }
}

// Runs the planner from the last moment seen to the clock's present. Motion runs only while the
// controller is neither held, homing nor in alarm; lines enter as blocks finish.
void GrblSimLink::advance() {
    const auto now = clock_();
    // A clock that steps back counts as no time passed, and `last_` never goes back, so no stretch
    // of time is run twice.
    double left = std::max(0.0, std::chrono::duration<double>(now - last_).count());
    last_ = std::max(last_, now);
    take_waiting_lines();
    // Time spent held, homing or in alarm is discarded, because `last_` has already moved on;
    // motion resumes where it stopped. The state is tested again for each block, as a line taken
    // in below may raise an alarm.
    while (state_ == State::Idle && !planner_.empty() && left > 0) {
        Block& b = planner_.front();
        const double rest = b.seconds - into_block_;
        // A block ends when its time is up, whatever rounding its pieces of time picked up.
        if (left + 1e-9 < rest) {
            into_block_ += left;
            break;
        }
        // The time left over goes to the next block: with 3 s to run and 1 s left in this block,
        // the following one gets 2 s. Lines are taken in before that, so a steady stream runs
        // without gaps.
        left -= rest;
        planner_.pop_front();
        into_block_ = 0;
        take_waiting_lines();
    }
}

// Real-time characters act even in the middle of a line and do not enter `buffer_`; the line
// around them goes on unbroken.
void GrblSimLink::take_bytes(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == '\n' || b == '\r') {
            // Either character ends a line, so the second one of a CR LF pair finds the buffer
            // empty and earns no extra "ok".
            if (buffer_.empty()) continue;
            const std::string text = lossy_utf8(buffer_);
            buffer_.clear();
            std::string line(trim_unicode_whitespace(text));
            if (line.empty()) continue;
            waiting_.push_back(std::move(line));
            take_waiting_lines();
        } else if (b == 0x18) {
            // The machine keeps the position it stopped at. Waiting lines are dropped without a
            // reply, and an alarm is cleared as well.
            stop_motion();
            waiting_.clear();
            buffer_.clear();
            homing_pending_ = false;
            held_ = false;
            state_ = State::Idle;
            reports_to_offset_ = 0;
            queue_.emplace_back(grbl_sim_welcome);
        } else if (b == '!') {
            held_ = true;
            if (state_ != State::Alarm) state_ = State::Hold;
        } else if (b == '~') {
            held_ = false;
            // A hold during homing leaves `homing_pending_` set, so the cycle start goes back to
            // Home instead of Idle.
            if (state_ == State::Hold) state_ = homing_pending_ ? State::Home : State::Idle;
        } else if (b == '?') {
            // Homing takes no clock time: the first "?" that finds no hold completes it, and its
            // own report already shows Idle at 0,0,0.
            if (homing_pending_ && !held_) {
                planner_.clear();
                into_block_ = 0;
                x_ = y_ = z_ = 0;
                homing_pending_ = false;
                state_ = State::Idle;
            }
            queue_.push_back(status_report());
        } else {
            buffer_ += c;
        }
    }
}

std::vector<std::string> GrblSimLink::feed(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    advance();
    take_bytes(bytes);
    return std::exchange(queue_, {});
}

// Asking also moves the simulation on to the present, so lines may be taken in and their replies
// queued by this call.
GrblSimLink::State GrblSimLink::state() {
    std::lock_guard lock(mutex_);
    advance();
    return reported_state();
}

std::size_t GrblSimLink::waiting_lines() {
    std::lock_guard lock(mutex_);
    advance();
    return waiting_.size();
}

std::size_t GrblSimLink::planned_blocks() {
    std::lock_guard lock(mutex_);
    advance();
    return planner_.size();
}

// `line` must not be empty, which `take_bytes` ensures by skipping blank lines.
void GrblSimLink::handle_line(const std::string& line, std::vector<std::string>& out) {
    if (line.front() == '$') {
        handle_dollar(line, out);
    } else {
        handle_gcode(line, out);
    }
}

// Commands match exactly, capitals included. A branch that falls through shares the "ok" at the
// end; the others write their own final reply and return.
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
        // Acknowledged straight away, while the cycle itself stays pending until a status query.
        // It is accepted in an alarm too and so leads out of it.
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
    // The distance mode belongs to this jog alone: absolute unless G91 is given, with `absolute_`
    // neither read nor changed. It is settled before the axis words are read, so G91 counts
    // wherever it stands in the line.
    bool incremental = false;
    for (const SimWord& w : words) {
        if (w.letter != 'G') continue;
        const double g = std::round(w.value);
        if (g == 90) incremental = false;
        if (g == 91) incremental = true;
    }
    const double unit = metric_ ? 1.0 : sim_mm_per_inch;
    double target[3] = {x_, y_, z_};
    const double start[3] = {x_, y_, z_};
    bool axis = false;
    for (const SimWord& w : words) {
        const int a = w.letter == 'X' ? 0 : w.letter == 'Y' ? 1 : w.letter == 'Z' ? 2 : -1;
        if (w.letter == 'F') {
            feed_ = w.value < 0 ? 0 : w.value * unit;
        } else if (a >= 0) {
            // From X50, "G91 X-10" aims at X40, while "G90 X-10" aims at X-10 and is refused
            // below. With inches in force, "G91 X1" moves 25.4 mm.
            target[a] = w.value * unit + (incremental ? start[a] : 0.0);
            axis = true;
        }
    }
    if (!axis) {
        out.emplace_back("error:3");
        return;
    }
    // Unlike a G-code move, a jog out of range is merely refused: no alarm, and planned motion
    // goes on.
    if (!inside_envelope(target[0], target[1], target[2])) {
        out.emplace_back("error:15");
        return;
    }
    plan(target, feed_, true);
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
    // Checked before any word is applied, so a refused line leaves the modal state as it was.
    if (overflowing_rate(words)) {
        out.emplace_back("error:2");
        return;
    }
    const double start[3] = {x_, y_, z_};
    double target[3] = {x_, y_, z_};
    bool move = false;
    // The motion mode carries over from earlier lines: after a G1, a bare "X10" still runs at the
    // feed.
    bool rapid = motion_mode_ == 0;
    for (const SimWord& w : words) {
        // Words apply from left to right, and the unit is read afresh for each: in "G20 X1" the X
        // is 25.4 mm.
        const double unit = metric_ ? 1.0 : sim_mm_per_inch;
        const int a = w.letter == 'X' ? 0 : w.letter == 'Y' ? 1 : w.letter == 'Z' ? 2 : -1;
        if (w.letter == 'F') {
            feed_ = w.value < 0 ? 0 : w.value * unit;
        } else if (w.letter == 'G') {
            const double g = std::round(w.value);
            if (g == 0 || g == 1) {
                motion_mode_ = static_cast<int>(g);
                rapid = g == 0;
            }
            if (g == 20) metric_ = false;
            if (g == 21) metric_ = true;
            if (g == 90) absolute_ = true;
            if (g == 91) absolute_ = false;
            if (g == 28) {
                target[0] = target[1] = target[2] = 0;
                move = true;
                // Rapid for this line only; `motion_mode_` keeps its value for the next one.
                rapid = true;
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
            // Relative to the start of the line, not to `target`, so a repeated axis word replaces
            // the earlier one instead of adding to it.
            target[a] = w.value * unit + (absolute_ ? 0.0 : start[a]);
            move = true;
        }
    }
    if (!move) {
        out.emplace_back("ok");
        return;
    }
    if (inside_envelope(target[0], target[1], target[2])) {
        plan(target, rapid ? 0.0 : feed_, false);
        out.emplace_back("ok");
    } else {
        // A soft-limit alarm stops motion at once and flushes what was planned.
        stop_motion();
        // The alarm text is this line's only reply, with no "ok". G-code and jog lines after it
        // answer "error:9" until "$X", "$H" or a soft reset.
        state_ = State::Alarm;
        out.emplace_back("ALARM:2");
    }
}

Status GrblSimLink::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::string bytes(line);
    bytes += '\n';
    // The elapsed time is run before the bytes are obeyed. A feed hold that comes 2 s after the
    // last call thus stops the machine after those 2 s of motion, not before them.
    advance();
    take_bytes(bytes);
    return {};
}

Status GrblSimLink::write_realtime(std::uint8_t byte) {
    std::lock_guard lock(mutex_);
    const char c = static_cast<char>(byte);
    advance();
    take_bytes(std::string_view(&c, 1));
    return {};
}

// Returns at once, with an empty list when nothing has been answered; each reply is handed out
// once.
Result<std::vector<std::string>> GrblSimLink::take_lines() {
    std::lock_guard lock(mutex_);
    advance();
    return std::exchange(queue_, {});
}

}  // namespace quorvex::machine
