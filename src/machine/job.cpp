/*
 * Checks that a G-code program stays on the reported bed, and builds the command lines for framing
 * and jogging. The check strips comments, upper-cases each line, refuses words it cannot follow,
 * then tracks X and Y into a bounding box that is compared with the work area once, after the last
 * line. Position and modes carry over from line to line, so the lines must come in program order.
 * Nothing is kept between calls, and problems come back as text or as a failed result, leaving the
 * sending to the caller.
 */
#include "machine/job.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/real_text.h"
#include "base/utf8.h"

namespace quorvex::machine {

namespace {

constexpr double edge_tolerance_mm = 0.01;
constexpr double mm_per_inch = 25.4;

bool job_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One G word of a cleaned line: its text as written and its number's whole and fractional digits.
struct GWord {
    // All three are views into the scanned line, so a GWord must not outlive that string.
    std::string_view text;
    std::string_view whole;
    std::string_view fraction;
};

// Scans for each G with digits right after it, so words need no spaces between them: "G90G1.5X3"
// gives 90 without a fraction and 1 with fraction "5". The scan expects capitals, and a G without
// a digit after it is skipped.
std::vector<GWord> g_words(std::string_view line) {
    std::vector<GWord> words;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != 'G') continue;
        std::size_t end = i + 1;
        while (end < line.size() && job_is_digit(line[end])) ++end;
        const std::string_view whole = line.substr(i + 1, end - i - 1);
        if (whole.empty()) continue;
        std::string_view fraction;
        if (end < line.size() && line[end] == '.') {
            std::size_t f = end + 1;
            while (f < line.size() && job_is_digit(line[f])) ++f;
            fraction = line.substr(end + 1, f - end - 1);
            end = f;
        }
        words.push_back({line.substr(i, end - i), whole, fraction});
        // The loop's own increment then lands on the first character after the word, which may
        // itself be a G.
        i = end - 1;
    }
    return words;
}

std::optional<std::uint64_t> whole_number(const GWord& word) {
    return decimal_unsigned(word.whole, 1'000'000);
}

// G90 and G90.0 are the mode word; G90.1 (arc distance mode) is another word.
bool is_mode_word(const GWord& word, std::uint64_t number) {
    if (word.fraction.find_first_not_of('0') != std::string_view::npos) return false;
    // An empty optional never equals a number, so a whole part that could not be read matches no
    // mode.
    return whole_number(word) == number;
}

// Words after which the head's position is not the one this check follows: machine coordinates,
// a stored position, or a changed work offset.
bool moves_outside_work_coordinates(const GWord& word) {
    // The fraction is ignored here, unlike in is_mode_word, so G28.1 and G92.1 are refused along
    // with G28 and G92.
    const auto n = whole_number(word);
    return n && (*n == 10 || *n == 28 || *n == 30 || *n == 53 || *n == 92);
}

std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

std::string without_comments(std::string_view line) {
    std::string out;
    int depth = 0;
    for (const char c : line) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray ")" is dropped without lowering the depth. A negative depth would fail the
            // zero test below and swallow the rest of the line.
            if (depth > 0) --depth;
        } else if (c == ';') {
            // Inside parentheses a semicolon is plain comment text, so "(a;b)X5" still yields
            // "X5".
            if (depth == 0) break;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

bool has_g_word(std::string_view line, const GWordSet& set) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != 'G') continue;
        std::size_t end = i + 1;
        while (end < line.size() && job_is_digit(line[end])) ++end;
        const std::string_view run = line.substr(i + 1, end - i - 1);
        if (run.empty()) continue;
        for (const std::string_view word : set) {
            // The whole digit run must match, not a prefix, so G21 is not taken for G2.
            if (run == word) return true;
        }
    }
    return false;
}

std::optional<double> axis_word_value(std::string_view line, char letter) {
    const std::size_t at = line.find(letter);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t end = at + 1;
    while (end < line.size() &&
           (job_is_digit(line[end]) || line[end] == '+' || line[end] == '-' || line[end] == '.')) {
        ++end;
    }
    const std::string_view run = line.substr(at + 1, end - at - 1);
    if (run.empty()) return std::nullopt;
    return decimal_real(run);
}

std::vector<std::string> check_job_extent(std::span<const std::string> lines,
                                          const std::optional<WorkAreaMm>& work_area) {
    const std::string empty_program = "The program is empty — there is nothing to send.";
    if (!work_area) {
        // An empty program is reported as such even when the work area is unknown.
        if (lines.empty()) return {empty_program};
        return {
            "The machine has not reported its travel limits ($130/$131), so this job's extent CANNOT BE "
            "VERIFIED against the bed. Query the controller first. Streaming an unverified extent risks "
            "driving the head into the frame."};
    }
    if (lines.empty()) return {empty_program};
    const double width = work_area->w;
    const double height = work_area->h;
    // Written as a negated comparison so that NaN is refused too; `width <= 0` would let it
    // through.
    if (!(width > 0) || !(height > 0)) {
        return {fmt::format("The reported work area is not usable ({:.1f} x {:.1f} mm).", width, height)};
    }

    constexpr double largest = std::numeric_limits<double>::max();
    double x = 0, y = 0;
    bool absolute = true;
    bool inch = false;
    // The extremes start inverted, so the first recorded point replaces all four of them.
    double min_x = largest, min_y = largest, max_x = -largest, max_y = -largest;
    bool seen = false;

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t n = index + 1;
        // Comments go first, so that a G or X inside one is not read as a word. Upper-casing is
        // needed because the searches below look for capitals only.
        const std::string upper = ascii_upper(without_comments(lines[index]));
        const std::string_view line = trim_unicode_whitespace(upper);
        if (line.empty()) continue;

        bool g90 = false, g91 = false, g20 = false, g21 = false;
        for (const GWord& word : g_words(line)) {
            g90 = g90 || is_mode_word(word, 90);
            g91 = g91 || is_mode_word(word, 91);
            g20 = g20 || is_mode_word(word, 20);
            g21 = g21 || is_mode_word(word, 21);
            if (moves_outside_work_coordinates(word)) {
                return {
                    fmt::format("Line {} uses {}, which moves in machine coordinates, to a stored position "
                                "or changes the work offset. This app cannot verify where that leaves the "
                                "head, so it will not claim the job fits.",
                                n, word.text)};
            }
        }
        // The modes are settled before the line's coordinates are read, so "G91 X5" is already
        // relative. With both words on one line G91 wins, as G21 does over G20; with neither, the
        // earlier mode stays.
        absolute = (g90 || absolute) && !g91;
        inch = (g20 || inch) && !g21;

        if (has_g_word(line, arc_words)) {
            return {
                fmt::format("Line {} uses an arc (G2/G3). This app cannot yet verify an arc's extent, so it "
                            "will not claim the job fits. Convert arcs to line segments.",
                            n)};
        }
        const auto vx = axis_word_value(line, 'X');
        const auto vy = axis_word_value(line, 'Y');
        // A bare "X10" counts as motion because G-code motion modes persist between lines. A
        // motion word without axes records the current position again.
        if (!has_g_word(line, motion_words) && !vx && !vy) continue;
        const double factor = inch ? mm_per_inch : 1.0;
        // A missing axis keeps its old value. In relative inch mode at x = 10, "X1" gives 10 +
        // 25.4 = 35.4 mm.
        const double nx = vx ? (absolute ? *vx * factor : x + *vx * factor) : x;
        const double ny = vy ? (absolute ? *vy * factor : y + *vy * factor) : y;
        // A huge number can overflow to infinity in the scaling or the sum. Stopping before the
        // assignment keeps x, y and the extremes finite.
        if (!std::isfinite(nx) || !std::isfinite(ny)) {
            return {fmt::format("Line {} produced a non-finite coordinate.", n)};
        }
        x = nx;
        y = ny;
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
        seen = true;
    }
    if (!seen) return {"The program contains no motion — there is nothing to cut or engrave."};

    // Every crossed edge is gathered here and joined into a single text. On a 400 mm wide bed, X
    // max 400.005 lies within the tolerance and passes, while 400.02 is reported as 0.02 mm past
    // the right edge.
    std::vector<std::string> parts;
    if (min_x < -edge_tolerance_mm) {
        parts.push_back(fmt::format("{:.2f} mm past the LEFT edge (X min {:.2f})", -min_x, min_x));
    }
    if (min_y < -edge_tolerance_mm) {
        parts.push_back(fmt::format("{:.2f} mm past the FRONT edge (Y min {:.2f})", -min_y, min_y));
    }
    if (max_x > width + edge_tolerance_mm) {
        parts.push_back(fmt::format("{:.2f} mm past the RIGHT edge (X max {:.2f}, bed {:.1f})", max_x - width,
                                    max_x, width));
    }
    if (max_y > height + edge_tolerance_mm) {
        parts.push_back(fmt::format("{:.2f} mm past the BACK edge (Y max {:.2f}, bed {:.1f})", max_y - height,
                                    max_y, height));
    }
    if (parts.empty()) return {};
    return {fmt::format("The job does not fit the {:.0f} x {:.0f} mm bed: {}.", width, height,
                        fmt::join(parts, "; "))};
}

std::optional<double> controller_pwm_max(const std::map<std::uint16_t, std::string>& settings) {
    const auto found = settings.find(30);
    if (found == settings.end()) return std::nullopt;
    return decimal_real(trim_unicode_whitespace(found->second));
}

std::string mm_text(double mm) {
    // Infinity and NaN have no decimal point to stop the trimming below, so they take another
    // path.
    if (!std::isfinite(mm)) return real_text(mm);
    std::string text = fmt::format("{:.3f}", mm);
    while (text.back() == '0') text.pop_back();
    // The point ends the zero trimming, so whole numbers keep their own zeros: "100.000" becomes
    // "100." and then "100".
    if (text.back() == '.') text.pop_back();
    // A tiny negative such as -0.0001 is rounded to "-0.000" and trimmed to "-0".
    if (text == "-0") text = "0";
    return text;
}

std::vector<std::string> build_frame_lines(const BoundsMm& b, double feed_mm_min, double power) {
    const double x1 = b.x_mm + b.w_mm;
    const double y1 = b.y_mm + b.h_mm;
    // M5 comes before the rapid and M4 only after it, so the travel to the corner is made with the
    // beam off.
    std::vector<std::string> lines{"G21", "G90", "M5", fmt::format("G0 X{:.3f} Y{:.3f}", b.x_mm, b.y_mm)};
    if (power > 0) lines.push_back(fmt::format("M4 S{:.3f}", power));
    // The order closes the loop: corner 10,20 with size 30 x 40 goes to 40,20, then 40,60, 10,60
    // and back to 10,20.
    for (const auto& [x, y] :
         {std::pair{x1, b.y_mm}, std::pair{x1, y1}, std::pair{b.x_mm, y1}, std::pair{b.x_mm, b.y_mm}}) {
        lines.push_back(fmt::format("G1 X{:.3f} Y{:.3f} F{:.3f}", x, y, feed_mm_min));
    }
    lines.emplace_back("M5");
    lines.emplace_back("S0");
    return lines;
}

Result<double> ensure_finite(std::string_view name, double value) {
    if (std::isfinite(value)) return value;
    return fail(AppError::invalid_input(
        fmt::format("{} must be a finite number, got {}. Nothing was sent.", name, real_text(value))));
}

std::string build_jog_line(double dx_mm, double dy_mm, double dz_mm, double feed_mm_min) {
    std::string line = "$J=G91";
    // The test is on the unrounded offset, so 0.0001 still adds "X0.000".
    if (dx_mm != 0) line += fmt::format("X{:.3f}", dx_mm);
    if (dy_mm != 0) line += fmt::format("Y{:.3f}", dy_mm);
    if (dz_mm != 0) line += fmt::format("Z{:.3f}", dz_mm);
    line += fmt::format("F{:.3f}", feed_mm_min);
    return line;
}

Status refuse_during_job(const MachineEntry& entry, std::string_view action) {
    const JobState state = entry.job.state;
    // A paused job counts as well, since it can still be resumed.
    if (state != JobState::Running && state != JobState::Paused) return {};
    return fail(
        AppError::invalid_input(fmt::format("{} refused: a job is {} on this machine. Nothing was sent. Use "
                                            "Pause, Resume or Abort, or let the job finish.",
                                            action, state == JobState::Running ? "running" : "paused")));
}

}  // namespace quorvex::machine
