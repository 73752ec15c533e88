/*
 * Walks G-code text once and gathers into a GcodeWalkState where the head went, what was extruded,
 * the heights, temperatures, settings and, when a toolpath is attached, the segments to draw.
 * continue_gcode_walk cuts the text into lines under a line cap and a byte cap and hands each to a
 * Walker. The Walker records the line's comment first, then cuts the code before it into
 * GcodeWords and acts on the one command found there. Modes, units and positions carry over from
 * line to line, so the text must arrive in order. The two bounding boxes live in the Walker during
 * a walk and return to the state when it is destroyed.
 */
#include "protocol/gcode3d.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::protocol {
namespace {

// An absolute tolerance on the number after G or M: 1.0000004 still reads as 1, while 92.1 is no
// code at all and is not taken for 92.
constexpr double command_tolerance = 0.000001;

bool is_ascii_letter(unsigned char c) {
    // Setting bit 0x20 folds upper case onto lower case. The unsigned subtraction wraps for
    // anything below 'a', so one comparison covers both ends of the range.
    return static_cast<unsigned>((c | 0x20U) - 'a') < 26U;
}
bool is_digit(unsigned char c) {
    return static_cast<unsigned>(c - '0') < 10U;
}
// Printable ASCII other than the blank: a byte that is surely not white space.
bool is_plain(unsigned char c) {
    return c > 0x20 && c < 0x7F;
}

// The length of the Unicode white-space character at `i`, or 0; `length` is the length of the
// character (or of the invalid sequence) there.
std::size_t white_space_at(std::string_view s, std::size_t i, std::size_t& length);

// Trims Unicode white space, looking only at the characters it removes and the two it keeps:
// comments can be megabytes long. Most texts begin and end with plain ASCII.
std::string_view trim(std::string_view s) {
    if (s.empty() || (is_plain(s.front()) && is_plain(s.back()))) return s;
    std::size_t begin = 0;
    for (std::size_t len = 1; begin < s.size() && white_space_at(s, begin, len) != 0;) begin += len;
    std::size_t end = s.size();
    while (end > begin) {
        // The last character starts at most three continuation bytes before the end.
        std::size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the byte that begins the character. For
        // U+3000, stored as E3 80 80, start moves from end - 1 to end - 3.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t len = 1;
        // The decoded character must reach exactly to `end`. In C2 A0 80 the blank C2 A0 is
        // followed by a stray byte, so start + 2 falls short of `end` and nothing is cut.
        if (white_space_at(s, start, len) == 0 || start + len != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::size_t white_space_at(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        length = 1;
        return (b >= 0x09 && b <= 0x0D) || b == 0x20 ? 1 : 0;
    }
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t n = utf8_decode_one(s, i, cp, bad);
    // A result of 0 marks an invalid sequence, which counts as text and not as a blank. Loops here
    // advance by `length`, so it must be at least 1 in this case too.
    if (n == 0) {
        length = bad;
        return 0;
    }
    length = n;
    // Zero-width characters such as U+200B are not in this list and stay part of the text.
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    return space ? n : 0;
}

// The number of white-space-separated words, counting no further than `limit` + 1.
std::size_t count_words(std::string_view s, std::size_t limit) {
    std::size_t words = 0;
    bool in_word = false;
    // Stopping at limit + 1 is enough for a caller that only asks whether there are more than
    // `limit` words, and it spares reading the rest of a very long comment.
    for (std::size_t i = 0; i < s.size() && words <= limit;) {
        std::size_t len = 1;
        if (white_space_at(s, i, len) != 0) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
        i += len;
    }
    return words;
}

// The first white-space-separated word of an already trimmed text, and the rest after it.
std::string_view first_word(std::string_view s, std::string_view& rest) {
    // The text must not begin with a blank, or the word comes back empty. `rest` is returned
    // trimmed, so it can be passed straight in again for the next word.
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        if (white_space_at(s, i, len) != 0) {
            rest = trim(s.substr(i));
            return s.substr(0, i);
        }
        i += len;
    }
    rest = {};
    return s;
}

// Finds `needle` (lower-case ASCII) in `hay` without regard to the case of ASCII letters.
std::size_t find_ascii_nocase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    // The needle must hold at least one byte, since its first one is read without a check.
    const char first = needle.front();
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        const auto c = static_cast<unsigned char>(hay[i]);
        // Only A to Z are folded. Setting bit 0x20 on every byte would also make pairs such as "@"
        // and "`" equal.
        if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != static_cast<unsigned char>(first)) continue;
        std::size_t k = 1;
        for (; k < needle.size(); ++k) {
            const auto h = static_cast<unsigned char>(hay[i + k]);
            if ((h >= 'A' && h <= 'Z' ? h | 0x20 : h) != static_cast<unsigned char>(needle[k])) break;
        }
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Writes the normalised key into `out` (room for key.size() bytes); returns its length.
std::size_t normalise_into(std::string_view key, char* out) {
    std::size_t n = 0;
    bool pending_blank = false;
    for (std::size_t i = 0; i < key.size();) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(key[i]);
        // For "-" and "_" the test stops before white_space_at is called, so `len` keeps its value
        // of 1.
        if (b == '-' || b == '_' || white_space_at(key, i, len) != 0) {
            // A blank is only noted here and written once another character follows. Runs
            // therefore shrink to one blank, and separators at either end vanish: "_First--Layer_"
            // becomes "first layer".
            pending_blank = n > 0;
            i += len;
            continue;
        }
        if (pending_blank) {
            out[n++] = ' ';
            pending_blank = false;
        }
        // A separator is at most as long as the blank it may become, so `out` never overflows.
        for (std::size_t k = 0; k < len; ++k) {
            const char c = key[i + k];
            out[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
        }
        i += len;
    }
    return n;
}

// A missing value changes nothing, so a bare M104 is counted as a heating command without giving a
// temperature. An S0 that comes first does set the maximum to 0.
void raise(std::optional<double>& maximum, std::optional<double> value) {
    if (!value) return;
    if (!maximum || *value > *maximum) maximum = *value;
}

// A box as the walk widens it: no optionals on the way, an axis is unset while its minimum is
// above its maximum. A NaN coordinate (only an infinite relative move makes one) has no place in
// a box and widens nothing.
struct Box {
    std::array<double, 3> lo, hi;

    explicit Box(const GcodeBounds& b) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // An axis resumes from the stored bounds only when both ends are there. Otherwise it
            // starts inverted, at +infinity and -infinity, which is the unset form that widen and
            // store look for.
            const bool set = b.min[axis] && b.max[axis];
            lo[axis] = set ? *b.min[axis] : std::numeric_limits<double>::infinity();
            hi[axis] = set ? *b.max[axis] : -std::numeric_limits<double>::infinity();
        }
    }
    void widen(const std::array<std::optional<double>, 3>& position) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (!position[axis]) continue;
            const double v = *position[axis];
            if (std::isnan(v)) continue;
            if (lo[axis] > hi[axis]) {
                lo[axis] = hi[axis] = v;
                continue;
            }
            if (v < lo[axis]) lo[axis] = v;
            if (v > hi[axis]) hi[axis] = v;
        }
    }
    void store(GcodeBounds& b) const {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // An axis that was never widened leaves the stored optionals as they were, so
            // infinities never reach the state.
            if (lo[axis] > hi[axis]) continue;
            b.min[axis] = lo[axis];
            b.max[axis] = hi[axis];
        }
    }
};

// The code a command value stands for, when it lies within the tolerance of a whole number
// from 0 to 999; -1 otherwise.
int command_code(double value) {
    // Written as a negated range so that NaN also gives -1. Inside the range the cast to int below
    // cannot overflow.
    if (!(value > -0.5 && value < 999.5)) return -1;
    // value + 0.5 is positive here, so truncating it rounds to nearest without a library call.
    const int nearest = static_cast<int>(value + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    return std::fabs(value - nearest) <= command_tolerance ? nearest : -1;
}

// Powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the run of digits and "." that starts at `p` whole, as a correctly rounded double, and
// moves `p` past it. None when the run is empty, does not read ("1.2.3", ".") or does not fit a
// double. Short decimals, which are nearly all of a sliced file, take the exact path: a mantissa
// below 2^53 divided by an exact power of ten rounds once, to the double that from_chars gives.
std::optional<double> read_real(const char*& p, const char* end, bool negative) {
    const char* const run = p;
    std::uint64_t mantissa = 0;
    unsigned digits = 0;
    unsigned dots = 0;
    unsigned fraction = 0;  // digits after the "."
    // An exponent is not part of the run, because E is a word of its own in G-code: "X1E5" reads
    // as X 1 and E 5.
    for (; p < end; ++p) {
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
        if (d < 10) {
            mantissa = mantissa * 10 + d;  // wraps only past 19 digits, where it is not used
            ++digits;
            // Adds 0 before the point and 1 for each digit after it. With two points the count
            // would be wrong, but such a run is refused below.
            fraction += dots;
        } else if (*p == '.') {
            ++dots;
        } else {
            break;
        }
    }
    // `p` has already passed the run here, so the caller goes on behind a number that does not
    // read: "X1.2.3" leaves X without a value.
    if (digits == 0 || dots > 1) return std::nullopt;
    // Fifteen digits stay below 10^15 and so below 2^53, and `fraction` stays within the table.
    // "12.50" gives mantissa 1250 and fraction 2, hence 1250 / 100 = 12.5.
    if (digits <= 15) {
        const double m = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
        return fraction == 0 ? m : m / exact_powers_of_ten[fraction];
    }
    double v = 0;
    // The sign was taken off by the caller and is put back afterwards, because from_chars accepts
    // no leading "+".
    const auto [ptr, ec] = std::from_chars(run, p, v);
    if (ec != std::errc() || ptr != p) return std::nullopt;  // out of range
    return negative ? -v : v;
}

// The walk of one text: the per-walk scratch lives here, so lines cost no allocation.
class Walker {
public:
    // Keeps a reference to the state, which must outlive the Walker, and copies its bounds into
    // the two boxes.
    explicit Walker(GcodeWalkState& state)
        : s_(state), toolhead_(state.toolhead_bounds), extrusion_(state.extrusion_bounds) {}
    // Hands the boxes back to the state.
    ~Walker() {
        // Until this runs the bounds in the state are out of date, so they must not be read while
        // a Walker on that state is alive.
        toolhead_.store(s_.toolhead_bounds);
        extrusion_.store(s_.extrusion_bounds);
    }
    // A copy would write its own boxes back when destroyed and could overwrite wider bounds with
    // older ones.
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    void line(std::string_view line, std::uint64_t number);

private:
    void layer_marker(std::string_view comment);
    void code_line(std::string_view code, const GcodeWords& words);
    void unrecognised(std::string_view code);
    void move(const GcodeWords& words);
    void record_z_height();
    void segment(const std::optional<std::array<float, 3>>& from, double amount);

    // Shared by all methods below and changed in place; apart from the two boxes, every result
    // goes straight into it.
    GcodeWalkState& s_;
    Box toolhead_;
    Box extrusion_;
    std::optional<double> last_z_;  // the Z whose height was last found or inserted
    std::string scratch_;           // the code part with its parenthesised comments removed
};

void Walker::line(std::string_view line, std::uint64_t number) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    std::string_view code = line;
    // The first ";" ends the code even inside parentheses: "G1 (a;b) X5" has the code "G1 (a" and
    // the comment "b) X5".
    if (const void* semi = std::memchr(line.data(), ';', line.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(semi) - line.data());
        code = line.substr(0, at);
        // The comment is handled before the code of the same line, so a feature or layer marker
        // written behind a move already applies to that move.
        record_gcode_comment(s_, line.substr(at + 1), GcodeCommentRegion::Head, number);
        layer_marker(line.substr(at + 1));
    }
    code = trim(code);
    if (code.empty()) return;
    // Most lines hold no "(": their words are cut once, straight from the line.
    GcodeWords words(code);
    if (words.saw_parenthesis()) {
        scratch_.clear();
        // Comments may nest, and only the outermost is counted: "(a (b) c)" adds one. A ")"
        // without a partner is dropped from the code and leaves the depth at 0.
        unsigned depth = 0;
        for (const char c : code) {
            if (c == '(') {
                if (depth == 0) ++s_.parenthesised_comments;
                ++depth;  // a line is far shorter than the counter's range
            } else if (c == ')') {
                if (depth > 0) --depth;
            } else if (depth == 0) {
                scratch_.push_back(c);
            }
        }
        // `code` now points into scratch_, which must stay unchanged until code_line returns.
        code = trim(scratch_);
        if (code.empty()) return;
        // The words are cut again because the first cut also read letters inside the comment: in
        // "G1 (X9) X5" it took X as 9, and now it is 5.
        words = GcodeWords(code);
    }
    code_line(code, words);
}

// Cura's ";LAYER:n" (raft layers numbered below 0) and PrusaSlicer's ";LAYER_CHANGE" open a layer.
void Walker::layer_marker(std::string_view comment) {
    // Most comments are no marker: look no further than their first letter.
    const std::size_t first = comment.find_first_not_of(" \t");
    if (first == std::string_view::npos || comment[first] != 'L') return;
    comment = trim(comment);
    bool raft = false;
    if (comment != "LAYER_CHANGE") {
        if (!comment.starts_with("LAYER:")) return;
        std::string_view number = comment.substr(6);
        // Only the sign of the number matters: "LAYER:-2" opens a raft layer and "LAYER:12" an
        // ordinary one. The markers are counted, so the number itself is not kept.
        raft = number.starts_with('-');
        if (raft) number.remove_prefix(1);
        if (number.empty() || !std::all_of(number.begin(), number.end(),
                                           [](char c) { return is_digit(static_cast<unsigned char>(c)); }))
            return;
    }
    if (s_.layer_markers == 0) {
        // Heights gathered before the first marker are dropped, so from here on the set holds only
        // heights extruded in marked layers.
        s_.z_heights.clear();
        s_.z_heights_truncated = false;
        // Without this reset, record_z_height would take the last height for already stored and
        // skip it, although the set has just been emptied.
        last_z_.reset();
        if (s_.toolpath) s_.toolpath->first_layer_segment = s_.toolpath->segment_count();
    } else if (s_.marked_layer_extrusions > 0 && s_.marked_layer_rising * 2 >= s_.marked_layer_extrusions) {
        ++s_.spiral_layers;
    }
    ++s_.layer_markers;
    s_.marked_layer_raft = raft;
    s_.marked_layer_extrusions = 0;
    s_.marked_layer_rising = 0;
}

void Walker::unrecognised(std::string_view code) {
    // The count goes on after the sample list is full, so it can exceed the number of samples.
    ++s_.unrecognised_command_lines;
    if (s_.unrecognised_samples.size() < max_unrecognised_samples) s_.unrecognised_samples.emplace_back(code);
}

void Walker::code_line(std::string_view code, const GcodeWords& words) {
    const auto command = words.command();
    if (!command) {
        // Without a numbered G or M, a line is reported only if it names an axis or E. Others,
        // such as a lone tool word "T0", pass without a count.
        if (words.has('X') || words.has('Y') || words.has('Z') || words.has('E')) unrecognised(code);
        return;
    }
    // The value can be read unchecked because GcodeWords sets a command only together with its
    // number. A number that is no whole code becomes -1 and ends in the default branch.
    const int c = command_code(*command->value);
    if (command->letter == 'G') {
        switch (c) {
            case 0:
            case 1:
                return move(words);
            case 2:
            case 3:
                // An arc is walked as a straight line to its end point: I, J and R are not read.
                // The counter tells how many moves were simplified this way, as curve_moves does
                // for G5.
                ++s_.arc_moves;
                return move(words);
            case 5:
                ++s_.curve_moves;
                return move(words);
            case 20:
                // Applies to numbers read from now on. Positions already stored are in millimetres
                // and need no conversion.
                s_.unit_scale = 25.4;
                // `units` keeps the first declaration. Repeating it changes nothing; only the
                // opposite unit sets units_switched, and that flag is not cleared again.
                if (s_.units == GcodeUnits::NeverDeclared)
                    s_.units = GcodeUnits::Inches;
                else if (s_.units == GcodeUnits::Millimetres)
                    s_.units_switched = true;
                return;
            case 21:
                s_.unit_scale = 1.0;
                if (s_.units == GcodeUnits::NeverDeclared)
                    s_.units = GcodeUnits::Millimetres;
                else if (s_.units == GcodeUnits::Inches)
                    s_.units_switched = true;
                return;
            case 28:
                return apply_gcode_home(s_, words);
            case 90:
                s_.absolute_positioning = true;
                // Two notions are kept apart: `positioning` is the first mode declared and is kept
                // for good, while absolute_positioning is the mode in force that move() obeys.
                if (s_.positioning == GcodeMode::NeverDeclared) s_.positioning = GcodeMode::Absolute;
                return;
            case 91:
                s_.absolute_positioning = false;
                s_.relative_positioning_used = true;
                if (s_.positioning == GcodeMode::NeverDeclared) s_.positioning = GcodeMode::Relative;
                return;
            case 92:
                return apply_gcode_set_position(s_, words);
            default:
                return unrecognised(code);
        }
    }
    // Every G case above returns, so only M commands get here.
    switch (c) {
        case 82:
            // The first M82 or M83 is no switch, since the mode before it was NeverDeclared; only
            // a change from the opposite mode is flagged. As with G90, the first declared mode is
            // kept beside the current one.
            if (s_.extrusion_mode == GcodeMode::Relative) s_.extrusion_mode_switched = true;
            s_.extrusion_mode = GcodeMode::Absolute;
            if (s_.extrusion_mode_declared == GcodeMode::NeverDeclared)
                s_.extrusion_mode_declared = GcodeMode::Absolute;
            return;
        case 83:
            if (s_.extrusion_mode == GcodeMode::Absolute) s_.extrusion_mode_switched = true;
            s_.extrusion_mode = GcodeMode::Relative;
            if (s_.extrusion_mode_declared == GcodeMode::NeverDeclared)
                s_.extrusion_mode_declared = GcodeMode::Relative;
            return;
        case 104:
        case 109:
            ++s_.heating_commands;
            // Both S and R are looked at and the higher one counts. The maximum covers the whole
            // text, so a later cool-down does not lower it.
            raise(s_.max_hotend_temperature, words.first_value('S'));
            raise(s_.max_hotend_temperature, words.first_value('R'));
            return;
        case 140:
        case 190:
            ++s_.heating_commands;
            raise(s_.max_bed_temperature, words.first_value('S'));
            raise(s_.max_bed_temperature, words.first_value('R'));
            return;
        case 141:
        case 191:
            ++s_.heating_commands;
            raise(s_.max_chamber_temperature, words.first_value('S'));
            return;
        case 303:
            ++s_.heating_commands;
            ++s_.pid_autotune_commands;
            raise(s_.max_hotend_temperature, words.first_value('S'));
            return;
        case 200: {
            const auto s = words.first_value('S');
            const auto d = words.first_value('D');
            // "M200 D1.75" and "M200 S1" set the flag. "M200 D0", "M200 S0 D1.75" and "M200 S1 D0"
            // do not, but they do not clear it either: one use anywhere in the text is enough.
            if ((!s && d && *d > 0) || (s && *s != 0 && (!d || *d > 0))) s_.volumetric_extrusion = true;
            // An extra letter only reports the line as unrecognised; the flag set just above
            // stays.
            if (words.has_letter_outside("DMST")) unrecognised(code);
            return;
        }
        default:
            return unrecognised(code);
    }
}

void Walker::move(const GcodeWords& words) {
    ++s_.moves;
    // The old height and the old point must be taken before the loop below overwrites the
    // position.
    const std::optional<double> z_before = s_.position[2];
    const auto before = s_.toolpath ? toolpath_point(s_.position[0], s_.position[1], s_.position[2])
                                    : std::optional<std::array<float, 3>>{};
    static constexpr char axes[3] = {'X', 'Y', 'Z'};
    bool unresolved = false;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto v = words.first_value(axes[axis]);
        if (!v || !std::isfinite(*v)) continue;
        auto& p = s_.position[axis];
        // An absolute word fixes an axis even if it was unknown. A relative one can only shift a
        // known axis: after G28 and G91, "Z5" leaves Z unknown, and the move is counted as
        // unresolved.
        if (s_.absolute_positioning)
            p = *v * s_.unit_scale;
        else if (p)
            *p += *v * s_.unit_scale;
        if (!p) unresolved = true;
    }
    if (unresolved) ++s_.unresolved_moves;
    // Every move widens this box, travel included. The extrusion box is widened further down, only
    // when material comes out.
    toolhead_.widen(s_.position);

    std::optional<double> amount;
    std::optional<double> g91_amount;  // the same E word as a firmware whose G91 moves E reads it
    if (const auto e = words.first_value('E'); e && std::isfinite(*e)) {
        switch (s_.extrusion_mode) {
            case GcodeMode::NeverDeclared:
                // Before M82 or M83 an E number could be a length or a position. The move is
                // counted, but it adds no amount and sets no extruder position.
                ++s_.e_before_extrusion_mode;
                break;
            case GcodeMode::Relative:
                amount = *e * s_.unit_scale;
                g91_amount = amount;
                break;
            case GcodeMode::Absolute: {
                const double target = *e * s_.unit_scale;
                // With M82 and G91 both in force, firmwares read E differently, so both readings
                // are kept. With E at 10, "E2" is a position for one reading, giving 2 - 10 = -8,
                // and a length for the other, giving +2 and moving its own position to 12.
                if (!s_.absolute_positioning) {
                    s_.e_under_relative_positioning = true;
                    g91_amount = target;
                    if (s_.g91_extruder_position) *s_.g91_extruder_position += target;
                } else {
                    // Back under G90 the second reading measures from its own position. Continuing
                    // from 12, "E13" gives 1 here, while the first reading, now at 2, gives 11.
                    g91_amount = s_.g91_extruder_position ? target - *s_.g91_extruder_position : 0.0;
                    s_.g91_extruder_position = target;
                }
                if (s_.extruder_position) {
                    amount = target - *s_.extruder_position;
                } else {
                    // With no earlier E position the length is unknown. Counting 0 avoids taking
                    // the whole target for extruded material, the flag records the gap, and the
                    // next move has this target as its reference.
                    amount = 0.0;
                    s_.absolute_e_without_reference = true;
                }
                s_.extruder_position = target;
                break;
            }
        }
    }
    if (g91_amount) {
        s_.g91_extruded_net += *g91_amount;
        if (*g91_amount > 0) s_.g91_extruded_positive += *g91_amount;
        // Retraction is summed as a positive length, so the net total equals the positive sum
        // minus the retracted one.
        if (*g91_amount < 0) s_.g91_retracted += -*g91_amount;
    }
    if (amount) {
        s_.extruded_net += *amount;
        if (*amount > 0) {
            s_.extruded_positive += *amount;
            ++s_.extruding_moves;
            extrusion_.widen(s_.position);
            record_z_height();
            // A rise counts only together with an X or Y word, so extruding while Z alone moves
            // does not make a layer look spiral. With Z unknown before the move there is no rise
            // to judge.
            const bool rising = z_before && s_.position[2] && *s_.position[2] > *z_before &&
                                (words.has('X') || words.has('Y'));
            if (rising) ++s_.z_rising_extrusions;
            if (s_.layer_markers > 0) {
                // The counter is reset by each layer marker, so 0 means the first extrusion of
                // this layer. Layers that extrude nothing are therefore left out of
                // marked_layers_extruding.
                if (s_.marked_layer_extrusions == 0) {
                    ++s_.marked_layers_extruding;
                    if (s_.marked_layer_raft) ++s_.raft_layers_extruding;
                }
                ++s_.marked_layer_extrusions;
                if (rising) ++s_.marked_layer_rising;
            }
        } else if (*amount < 0) {
            s_.retracted += -*amount;
        }
    }
    // Comes last because segment() takes its end point from the updated position. A move without a
    // usable E passes 0 and is drawn as travel.
    if (s_.toolpath) segment(before, amount.value_or(0));
}

void Walker::record_z_height() {
    if (!s_.position[2] || s_.z_heights_truncated) return;
    // Consecutive extrusions nearly always share their layer's height.
    const double z = *s_.position[2];
    if (last_z_ == z) return;
    // Heights are compared in whole micrometres, so 0.2 and 0.2000001 share the key 200 and count
    // once.
    const std::int64_t key = gcode_z_key(z);
    auto& heights = s_.z_heights;
    if (!heights.contains(key)) {
        // The set counts as truncated only when a new height finds it full, not when it just
        // becomes full. From then on the test at the top skips all further work.
        if (heights.size() >= max_z_heights) {
            s_.z_heights_truncated = true;
            return;
        }
        heights.insert(key);
    }
    last_z_ = z;
}

void Walker::segment(const std::optional<std::array<float, 3>>& from, double amount) {
    const auto to = toolpath_point(s_.position[0], s_.position[1], s_.position[2]);
    // Extruding on the spot, or an axis not yet known, gives no segment. The points are compared
    // as floats, so a step too small for a float vanishes as well.
    if (!from || !to || *from == *to) return;
    // A finite double beyond the float range became infinite on the way in: it cannot be drawn.
    for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite((*from)[k]) || !std::isfinite((*to)[k])) return;
    }
    GcodeToolpath& path = *s_.toolpath;
    if (path.segment_count() >= max_toolpath_segments) {
        path.capped = true;
        return;
    }
    auto& ends = path.segment_ends;
    // Each segment takes six floats, start then end, and one entry in segment_kinds. Both must be
    // appended together, or kinds and coordinates drift apart.
    for (const float f : *from) ends.push_back(f);
    for (const float f : *to) ends.push_back(f);
    std::uint8_t kind = 0;
    if (amount > 0) {
        // Extrusion before any feature marker gets a name of its own, because kind 0 is kept for
        // travel and retraction. Other kinds are positions in feature_names counted from 1.
        if (path.current_feature == 0) intern_toolpath_feature(path, "Extrusion");
        kind = path.current_feature;
    }
    path.segment_kinds.push_back(kind);
}

// The feature name of a marker comment ("TYPE:Perimeter", "FEATURE: Outer wall"), or empty.
std::string_view feature_marker(std::string_view comment) {
    // The prefixes are matched with their case, and a marker with nothing behind it returns an
    // empty name, which the caller ignores.
    if (comment.size() > 4 && comment.starts_with("TYPE:")) return trim(comment.substr(5));
    if (comment.size() >= 8 && (comment.starts_with("FEATURE:") || comment.starts_with("feature "))) {
        return trim(comment.substr(8));
    }
    return {};
}

void record_generator(GcodeWalkState& state, std::string_view comment) {
    std::size_t at = find_ascii_nocase(comment, "generated by ");
    // The length of the phrase searched for, including its final blank; it has to change together
    // with that text.
    std::size_t marker = 13;
    if (at == std::string_view::npos) {
        at = find_ascii_nocase(comment, "generated with ");
        marker = 15;
    }
    if (at == std::string_view::npos) return;
    const std::string_view rest = trim(comment.substr(at + marker));
    if (rest.empty()) return;
    std::string_view after;
    // From "generated by Foo 1.2 on Monday" this takes the name "Foo" and then the version "1.2".
    const std::string_view name = first_word(rest, after);
    std::string_view unused;
    const std::string_view version = first_word(after, unused);
    const std::string lower = ascii_lower(name);
    GcodeGeneratorFamily family = GcodeGeneratorFamily::Other;
    // Searched as a part of the lower-cased name, so a name with additions such as
    // "Cura_SteamEngine" still finds its family.
    if (lower.find("prusaslicer") != std::string::npos)
        family = GcodeGeneratorFamily::PrusaSlicer;
    else if (lower.find("superslicer") != std::string::npos)
        family = GcodeGeneratorFamily::SuperSlicer;
    else if (lower.find("orcaslicer") != std::string::npos)
        family = GcodeGeneratorFamily::OrcaSlicer;
    else if (lower.find("cura") != std::string::npos)
        family = GcodeGeneratorFamily::Cura;
    state.generator_line = std::string(trim(comment));
    state.generator_name = std::string(name);
    // The second word counts as a version only if it starts with a digit: "generated by Foo on
    // Monday" has none.
    state.generator_version = !version.empty() && is_digit(static_cast<unsigned char>(version.front()))
                                  ? std::optional<std::string>(version)
                                  : std::nullopt;
    state.generator_family = family;
}

void record_setting(GcodeWalkState& state, std::string_view comment, GcodeCommentRegion region,
                    std::optional<std::uint64_t> line_number) {
    const std::string_view text = trim(comment);
    if (text.empty()) return;
    // "=" is looked for in the whole text before ":" is tried, so "time: x=1" has the key "time:
    // x" and the value "1". The ":" gets its turn when there is no "=" or when the key before it
    // is refused.
    for (const char separator : {'=', ':'}) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, at));
        // The limits keep ordinary sentences from being stored as settings. The byte limit also
        // guarantees that the key fits into `buffer` below.
        if (key.empty() || key.size() > max_setting_key_bytes ||
            count_words(key, max_setting_key_words) > max_setting_key_words) {
            continue;
        }
        const std::string_view value = trim(text.substr(at + 1));
        char buffer[max_setting_key_bytes];
        const std::string_view normalised(buffer, normalise_into(key, buffer));
        // A key made only of separators, such as "---", normalises to nothing and is no setting.
        if (normalised.empty()) return;
        // A repeated key keeps its first value and region; later ones only raise the count and may
        // set values_differ. This comes before the limits, so repeats are still counted when the
        // table is full.
        if (const auto it = state.settings.find(normalised); it != state.settings.end()) {
            GcodeSetting& setting = it->second;
            ++setting.occurrences;
            if (setting.value != value) setting.values_differ = true;
            return;
        }
        if (state.settings.size() >= max_settings) {
            state.settings_capped = true;
            return;
        }
        // The subtraction does not wrap, because the total grows only after passing this test. A
        // value that is too long is dropped alone, and a shorter one later can still fit.
        if (value.size() > max_settings_value_bytes - state.settings_value_bytes) {
            state.settings_capped = true;
            state.settings_values_capped = true;
            return;
        }
        state.settings_value_bytes += value.size();
        state.settings.emplace(std::string(normalised), GcodeSetting{std::string(key), std::string(value),
                                                                     region, line_number, 1, false});
        return;
    }
}

}  // namespace

void GcodeToolpath::reserve_for(std::string_view text) {
    std::size_t lines = 0;
    // A line adds at most one segment, so the line count is an upper bound for the segments.
    // Counting stops at the cap, beyond which none are stored.
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        ++lines;
        if (!nl || lines >= max_toolpath_segments) break;
        p = static_cast<const char*>(nl) + 1;
    }
    segment_ends.reserve(lines * 6);
    segment_kinds.reserve(lines);
}

GcodeWords::GcodeWords(std::string_view code) {
    const char* p = code.data();
    const char* const end = p + code.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p++);
        if (!is_ascii_letter(c)) {
            // read_real stops in front of a "(", so one that directly follows a letter or a number
            // is still seen here.
            saw_parenthesis_ |= c == '(';
            continue;
        }
        const char letter = static_cast<char>(c & ~0x20U);
        // The number: an optional sign, then the longest run of digits and ".", read whole.
        bool negative = false;
        // The number must follow its letter directly. In "X 5" the X is present without a value
        // and the 5 is skipped as an unknown character.
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        const std::optional<double> value = read_real(p, end, negative);
        const unsigned bit = 1U << index(letter);
        // The first occurrence of a letter decides, even without a number: "X X5" leaves X present
        // but without a value.
        if (!(present_ & bit)) {
            present_ |= bit;
            if (value) {
                valued_ |= bit;
                values_[index(letter)] = *value;
            }
        }
        // The command is the first G or M that has a number, whatever stands before it: "N10 G1
        // X5" gives G1. Later ones on the same line are not acted on.
        if (value && command_letter_ == 0 && (letter == 'G' || letter == 'M')) {
            command_letter_ = letter;
            command_value_ = *value;
        }
    }
}

std::optional<double> GcodeWords::first_value(char letter) const {
    // The bit tells a word that was given as 0 from one that is absent or has no number.
    if (!((valued_ >> index(letter)) & 1U)) return std::nullopt;
    return values_[index(letter)];
}

std::optional<GcodeWord> GcodeWords::command() const {
    if (command_letter_ == 0) return std::nullopt;
    return GcodeWord{command_letter_, command_value_};
}

bool GcodeWords::has_letter_outside(std::string_view letters) const {
    std::uint32_t allowed = 0;
    for (const char c : letters) allowed |= 1U << index(c);
    return (present_ & ~allowed) != 0;
}

// Starts the line and byte counts at zero but does not reset `state`, so whatever it already holds
// is added to.
GcodeWalkResult parse_gcode_toolpath(GcodeWalkState& state, std::string_view text, std::uint64_t line_cap,
                                     std::uint64_t byte_cap) {
    return continue_gcode_walk(state, text, GcodeWalkResult{}, line_cap, byte_cap);
}

// `done` is the result of the preceding call, so line numbers and both caps run on across several
// texts. Each text but the last should end at a line end: a line split between two calls would be
// read as two.
GcodeWalkResult continue_gcode_walk(GcodeWalkState& state, std::string_view text, GcodeWalkResult done,
                                    std::uint64_t line_cap, std::uint64_t byte_cap) {
    GcodeWalkResult result = done;
    if (result.limit != GcodeWalkLimit::None) return result;
    Walker walker(state);
    const char* const begin = text.data();
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        // Tested only while text remains, so a text that ends exactly at the cap is not reported
        // as cut short.
        if (result.lines_consumed == line_cap) {
            result.limit = GcodeWalkLimit::MaxLines;
            return result;
        }
        const void* nl = std::memchr(begin + pos, '\n', size - pos);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : size;
        const std::size_t length = (nl ? end + 1 : end) - pos;
        // The cap falls between whole lines, and the first line is taken whatever its length. With
        // a cap of 10 and lines of 6 bytes, the first passes and the second would make 12, so the
        // walk stops at 6.
        if (result.bytes_consumed > 0 && result.bytes_consumed + length > byte_cap) {
            result.limit = GcodeWalkLimit::MaxBytes;
            return result;
        }
        ++result.lines_consumed;
        walker.line(text.substr(pos, end - pos), result.lines_consumed);
        result.bytes_consumed += length;
        pos += length;
    }
    return result;
}

void record_gcode_comment(GcodeWalkState& state, std::string_view comment, GcodeCommentRegion region,
                          std::optional<std::uint64_t> line_number) {
    if (state.toolpath) {
        const std::string_view name = feature_marker(trim(comment));
        if (!name.empty()) intern_toolpath_feature(*state.toolpath, name);
    }
    // The first comment that names a generator wins; after that the search is skipped.
    if (!state.generator_line) record_generator(state, comment);
    // Markers are not held back from the settings: "TYPE:Perimeter" is also stored under the key
    // "type".
    record_setting(state, comment, region, line_number);
}

GcodeLineParts split_gcode_comment(std::string_view line) {
    const std::size_t at = line.find(';');
    // No ";" gives no comment at all, whereas "G28;" gives an empty one. Both parts are views into
    // `line` and live no longer than its text.
    if (at == std::string_view::npos) return {line, std::nullopt};
    return {line.substr(0, at), line.substr(at + 1)};
}

std::string normalise_setting_key(std::string_view key) {
    std::string out(key.size(), '\0');
    out.resize(normalise_into(key, out.data()));
    return out;
}

void intern_toolpath_feature(GcodeToolpath& toolpath, std::string_view name) {
    auto& names = toolpath.feature_names;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == name) {
            // Numbers start at 1 so that 0 can mean no feature. They are stored in one byte, so
            // max_toolpath_features must not exceed 255.
            toolpath.current_feature = static_cast<std::uint8_t>(k + 1);
            return;
        }
    }
    if (names.size() >= max_toolpath_features) return;
    names.emplace_back(name);
    toolpath.current_feature = static_cast<std::uint8_t>(names.size());
}

std::optional<std::array<float, 3>> toolpath_point(std::optional<double> x, std::optional<double> y,
                                                   std::optional<double> z) {
    if (!x || !y || !z) return std::nullopt;
    return std::array<float, 3>{static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*z)};
}

void apply_gcode_home(GcodeWalkState& state, const GcodeWords& words) {
    ++state.homing_commands;
    // Asks whether the letter is present, not for a value, because "G28 X" carries no number.
    // Without any of the three axes, all of them are homed.
    const bool any = words.has('X') || words.has('Y') || words.has('Z');
    static constexpr char axes[3] = {'X', 'Y', 'Z'};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The coordinate is forgotten and not set to 0, since the text does not tell where home
        // lies. The axis stays unknown until an absolute move or G92 names it.
        if (!any || words.has(axes[axis])) state.position[axis].reset();
    }
}

void apply_gcode_set_position(GcodeWalkState& state, const GcodeWords& words) {
    static constexpr char axes[3] = {'X', 'Y', 'Z'};
    bool any = false;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (const auto v = words.first_value(axes[axis])) {
            // G92 renames the current position without moving, so no box is widened and G90 or G91
            // plays no part.
            state.position[axis] = *v * state.unit_scale;
            any = true;
        }
    }
    if (any) ++state.xyz_redatums;
    if (const auto e = words.first_value('E')) {
        state.extruder_position = *e * state.unit_scale;
        // Both readings of E start again from the same position, which ends any difference built
        // up under G91.
        state.g91_extruder_position = state.extruder_position;
        state.extruder_redatum_seen = true;
    }
}

std::int64_t gcode_z_key(double z_mm) {
    const double micrometres = std::round(z_mm * 1000.0);
    // Converting a double outside the 64-bit range is undefined; a huge Z saturates instead.
    if (std::isnan(micrometres)) return 0;
    // 2^63 is one above the largest 64-bit value, which a double cannot hold exactly, so ">=" is
    // needed here. -2^63 itself fits, so "<" is right below.
    if (micrometres >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (micrometres < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(micrometres);
}

}  // namespace quorvex::protocol
