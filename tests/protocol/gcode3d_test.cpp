// The G-code walker: what a walk learns from a text, its caps, and the toolpath it collects.
#include "protocol/gcode3d.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvex::protocol {
namespace {

using Check = std::function<void(const GcodeWalkState&, const GcodeWalkResult&)>;

// The cap fields come before collect, and cases fill them by position: a lone 2 after the check is
// a line cap, "no_gcode_cap, 10" is a byte cap of 10, and a case that wants a toolpath must spell
// out both caps first. Reordering these fields would silently change what those cases test.
struct Case {
    const char* name;
    std::string text;
    Check check;
    std::uint64_t line_cap = no_gcode_cap;
    std::uint64_t byte_cap = no_gcode_cap;
    bool collect = false;
};

// Walks one text from a fresh state, so nothing carries over between calls. The state comes back
// by value; the result is copied out only when the caller passes a pointer for it.
GcodeWalkState walk(const std::string& text, bool collect = false, std::uint64_t line_cap = no_gcode_cap,
                    std::uint64_t byte_cap = no_gcode_cap, GcodeWalkResult* result = nullptr) {
    GcodeWalkState state;
    // An engaged toolpath is what asks the walker to collect segments, so it has to be put in
    // place before the parse.
    if (collect) state.toolpath.emplace();
    const auto r = parse_gcode_toolpath(state, text, line_cap, byte_cap);
    if (result) *result = r;
    return state;
}

// The checks use EXPECT macros, so a failing case is reported under its name and the cases after
// it still run. The generic lambdas take auto&, which deduces const here: a check can read the
// state but not alter it.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcodeWalkResult result;
        const GcodeWalkState state = walk(c.text, c.collect, c.line_cap, c.byte_cap, &result);
        c.check(state, result);
    }
}

using P = std::optional<double>;
// An argument of {} means the axis must be unknown, which is different from 0. Known axes are
// compared exactly, with no tolerance, and a NaN would fail even against a NaN.
void expect_position(const GcodeWalkState& s, P x, P y, P z) {
    EXPECT_EQ(s.position[0], x);
    EXPECT_EQ(s.position[1], y);
    EXPECT_EQ(s.position[2], z);
}

// Gives 10 to the power count - 1 as plain digits, because the word syntax has no exponents:
// digits(41) is 1e40. The count must be at least 1, since 0 would wrap count - 1 round to a huge
// length.
std::string digits(std::size_t count) {
    return "1" + std::string(count - 1, '0');
}

TEST(GcodeWalk, UnitsAndPositioningModes) {
    run({
        {"no units declared: millimetres", "G1 X1 Y2 Z3",
         [](auto& s, auto&) {
             EXPECT_EQ(s.units, GcodeUnits::NeverDeclared);
             EXPECT_EQ(s.unit_scale, 1.0);
             EXPECT_EQ(s.positioning, GcodeMode::NeverDeclared);
             EXPECT_TRUE(s.absolute_positioning);
             expect_position(s, 1, 2, 3);
         }},
        {"G20 then G21", "G20\nG1 X1\nG21\nG1 Y1",
         [](auto& s, auto&) {
             // The units field keeps the first declaration, while unit_scale follows the latest
             // one. X1 was read under G20 and becomes 25.4; Y1 comes after G21 and stays 1.
             EXPECT_EQ(s.units, GcodeUnits::Inches);
             EXPECT_TRUE(s.units_switched);
             EXPECT_EQ(s.unit_scale, 1.0);
             expect_position(s, 25.4, 1, {});
         }},
        {"G21 twice is no switch", "G21\nG21",
         [](auto& s, auto&) {
             EXPECT_EQ(s.units, GcodeUnits::Millimetres);
             EXPECT_FALSE(s.units_switched);
         }},
        {"G91 first leaves an unset axis unset", "G91\nG1 X10",
         [](auto& s, auto&) {
             EXPECT_EQ(s.positioning, GcodeMode::Relative);
             EXPECT_TRUE(s.relative_positioning_used);
             // A relative step from an unknown place has no known end, so the move is counted as a
             // move and as unresolved, and X stays unset instead of being taken as 10.
             EXPECT_EQ(s.unresolved_moves, 1U);
             EXPECT_EQ(s.moves, 1U);
             expect_position(s, {}, {}, {});
         }},
        {"relative moves add, in inches too", "G1 X1 Y0\nG91\nG1 X2\nG20\nG1 Y1\nG90\nG1 Z2",
         [](auto& s, auto&) {
             // Positioning also keeps its first declaration, here G91, although G90 is in force at
             // the end. X is 1 + 2 = 3, Y is 0 + 1 inch = 25.4, and the absolute Z2 is still in
             // inches, so 50.8.
             EXPECT_EQ(s.positioning, GcodeMode::Relative);
             EXPECT_EQ(s.unresolved_moves, 0U);
             expect_position(s, 3, 25.4, 50.8);
         }},
        {"an unresolved move counts once", "G91\nG1 X1 Y1 Z1",
         [](auto& s, auto&) { EXPECT_EQ(s.unresolved_moves, 1U); }},
        {"an infinite relative move leaves X without a number, and the box as it was",
         "G20\nG1 X" + digits(308) + "\nG91\nG1 X-" + digits(308),
         [](auto& s, auto&) {
             // 1e307 fits a double, but times 25.4 it overflows to infinity. The relative step is
             // minus infinity, and the sum of the two is NaN. The axis is still set, so it can be
             // dereferenced, and isnan is needed because NaN equals nothing.
             EXPECT_TRUE(std::isnan(*s.position[0]));
             // Both edges come from the first move, which ended at infinity. The NaN that follows
             // must not replace either of them.
             EXPECT_EQ(s.toolhead_bounds.min[0], std::numeric_limits<double>::infinity());
             EXPECT_EQ(s.toolhead_bounds.max[0], std::numeric_limits<double>::infinity());
         }},
    });
}

TEST(GcodeWalk, HomingAndSetPosition) {
    run({
        {"G28 forgets every axis", "G1 X0 Y0 Z1\nG28\nG1 X10 Y10",
         [](auto& s, auto&) {
             EXPECT_EQ(s.homing_commands, 1U);
             // Z stays unknown after homing because the later move names only X and Y. That is
             // also why no segment appears: a point needs three known coordinates.
             expect_position(s, 10, 10, {});
             EXPECT_EQ(s.toolpath->segment_count(), 0U);
         },
         no_gcode_cap, no_gcode_cap, true},
        {"G28 X forgets only X", "G1 X1 Y2 Z3\nG28 X", [](auto& s, auto&) { expect_position(s, {}, 2, 3); }},
        {"G28 Y0 Z forgets Y and Z", "G1 X1 Y2 Z3\nG28 Y0 Z",
         [](auto& s, auto&) { expect_position(s, 1, {}, {}); }},
        {"G28 keeps the extruder", "M82\nG92 E4\nG28",
         [](auto& s, auto&) { EXPECT_EQ(s.extruder_position, 4.0); }},
        {"G92 sets axes and E", "G20\nG92 X1 Y2 Z3 E0.5 X9",
         [](auto& s, auto&) {
             // G92 values are scaled by the current units, and the second X word on the line is
             // ignored. Z is written as the product 25.4 * 3 so that the exact comparison meets
             // the same rounding.
             expect_position(s, 25.4, 50.8, 25.4 * 3);
             // Three axes set on one line make one re-datum: the counter goes by command, not by
             // axis.
             EXPECT_EQ(s.xyz_redatums, 1U);
             EXPECT_EQ(s.extruder_position, 0.5 * 25.4);
             EXPECT_TRUE(s.extruder_redatum_seen);
         }},
        {"G92 E0 alone is no XYZ re-datum", "G92 E0",
         [](auto& s, auto&) {
             EXPECT_EQ(s.xyz_redatums, 0U);
             EXPECT_TRUE(s.extruder_redatum_seen);
         }},
        {"G92 words without values change nothing", "G1 X1\nG92 X\nG92",
         [](auto& s, auto&) {
             // A letter without a value sets nothing here, unlike G28, where the bare letter is
             // enough to pick the axis.
             EXPECT_EQ(s.xyz_redatums, 0U);
             EXPECT_FALSE(s.extruder_redatum_seen);
             expect_position(s, 1, {}, {});
         }},
    });
}

TEST(GcodeWalk, Extrusion) {
    run({
        {"G92 E0 then absolute E5 extrudes 5", "M82\nG92 E0\nG1 X1 E5",
         [](auto& s, auto&) {
             // Absolute E extrudes the difference from the last known E, so 5 - 0 = 5. G92 E0
             // supplies that starting point.
             EXPECT_EQ(s.extruded_positive, 5.0);
             EXPECT_EQ(s.extruded_net, 5.0);
             EXPECT_EQ(s.extruding_moves, 1U);
             EXPECT_FALSE(s.absolute_e_without_reference);
             EXPECT_EQ(s.extrusion_mode_declared, GcodeMode::Absolute);
         }},
        {"absolute E without a reference extrudes nothing", "M82\nG1 X1 E5",
         [](auto& s, auto&) {
             // With no earlier E to subtract, the length of this first move is unknown, so it adds
             // nothing. It does leave the extruder at 5, which gives the next absolute E something
             // to be measured from.
             EXPECT_EQ(s.extruded_positive, 0.0);
             EXPECT_EQ(s.extruding_moves, 0U);
             EXPECT_TRUE(s.absolute_e_without_reference);
             EXPECT_EQ(s.extruder_position, 5.0);
         }},
        {"E before M82 or M83 is counted, not used", "G1 X1 E2\nG1 X2 E3",
         [](auto& s, auto&) {
             // Until M82 or M83 appears, an E value could be a position or a length. Both words
             // are counted, but neither changes a total or the extruder position.
             EXPECT_EQ(s.e_before_extrusion_mode, 2U);
             EXPECT_EQ(s.extruded_net, 0.0);
             EXPECT_FALSE(s.extruder_position);
         }},
        {"a relative retract", "M83\nG1 E-0.8",
         [](auto& s, auto&) {
             // The retracted amount is kept as a positive number, while the net total carries the
             // sign.
             EXPECT_DOUBLE_EQ(s.retracted, 0.8);
             EXPECT_DOUBLE_EQ(s.extruded_net, -0.8);
             EXPECT_EQ(s.extruding_moves, 0U);
             EXPECT_EQ(s.extrusion_mode_declared, GcodeMode::Relative);
         }},
        {"relative E in inches", "G20\nM83\nG1 X1 E1",
         [](auto& s, auto&) { EXPECT_EQ(s.extruded_positive, 25.4); }},
        {"mode switches", "M82\nM83\nM82",
         [](auto& s, auto&) {
             // The mode in force and the first declared mode are both absolute at the end, so this
             // flag is the only one of the three values that shows the M83 in between.
             EXPECT_TRUE(s.extrusion_mode_switched);
             EXPECT_EQ(s.extrusion_mode, GcodeMode::Absolute);
             EXPECT_EQ(s.extrusion_mode_declared, GcodeMode::Absolute);
         }},
        {"M82 twice is no switch", "M82\nM82",
         [](auto& s, auto&) { EXPECT_FALSE(s.extrusion_mode_switched); }},
        {"bounds: toolhead everywhere, extrusion only where it extrudes",
         "M83\nG1 X-5 Y0 Z0\nG1 X1 Y1 Z0.2 E1\nG1 X3 Y2 E1\nG1 X50 Y50",
         [](auto& s, auto&) {
             // The toolhead box takes in travel too, here the first move to X-5 and the last one
             // to X50.
             EXPECT_EQ(s.toolhead_bounds.min[0], -5.0);
             EXPECT_EQ(s.toolhead_bounds.max[0], 50.0);
             // The first extruding move runs from X-5 to X1, yet the minimum is 1: a move adds its
             // end point to this box, not its start.
             EXPECT_EQ(s.extrusion_bounds.min[0], 1.0);
             EXPECT_EQ(s.extrusion_bounds.max[0], 3.0);
             EXPECT_EQ(s.extrusion_bounds.min[2], 0.2);
             EXPECT_EQ(s.extrusion_bounds.max[1], 2.0);
         }},
        {"Z 0.2 and 0.2000004 are one height",
         "M83\nG1 Z0.2 X1 E1\nG1 Z0.2000004 X2 E1\nG1 Z0.4 X1 E1\nG1 Z9 X0",
         [](auto& s, auto&) {
             // Heights are kept as whole thousandths of a millimetre: 0.2 gives 200 and 0.2000004
             // gives 200.0004, which rounds to the same key. The move to Z9 extrudes nothing and
             // so adds no height.
             EXPECT_EQ(s.z_heights, (std::set<std::int64_t>{200, 400}));
         }},
        {"a Z height needs a known Z", "M83\nG1 X1 E1",
         [](auto& s, auto&) { EXPECT_TRUE(s.z_heights.empty()); }},
        {"a huge finite Z saturates its height",
         "M83\nG1 X1 Z" + digits(30) + " E1\nG1 X2 Z-" + digits(30) + " E1",
         [](auto& s, auto&) {
             // 1e29 times 1000 is far outside a 64-bit integer, and converting such a double
             // directly would be undefined behaviour. The key is clamped to the nearest end of the
             // range instead.
             EXPECT_EQ(s.z_heights, (std::set<std::int64_t>{std::numeric_limits<std::int64_t>::min(),
                                                            std::numeric_limits<std::int64_t>::max()}));
         }},
        {"a Z that overflows to infinity in inches", "G20\nM83\nG1 X1 Z" + digits(308) + " E1",
         [](auto& s, auto&) {
             // 1e307 inches overflows to infinity when scaled. The position keeps the infinity,
             // and the height key saturates as it does for a huge finite Z.
             EXPECT_TRUE(std::isinf(*s.position[2]));
             EXPECT_EQ(s.z_heights, (std::set<std::int64_t>{std::numeric_limits<std::int64_t>::max()}));
         }},
    });
}

TEST(GcodeWalk, CommandsAndWords) {
    run({
        {"an arc counts as an arc and a move", "G1 X0 Y0 Z0\nG2 X10 Y0 I5 J0\nG3 X0 R5\nG5 X1",
         [](auto& s, auto&) {
             // G2 and G3 count as arcs and G5 as a curve, and these three also count as moves,
             // which with the G1 makes 4. Only the end point moves the position; I, J and R leave
             // it alone.
             EXPECT_EQ(s.arc_moves, 2U);
             EXPECT_EQ(s.curve_moves, 1U);
             EXPECT_EQ(s.moves, 4U);
             expect_position(s, 1, 0, 0);
         }},
        {"words without a command", "X10 Y10\nT1\nF3000\nN10\nE5",
         [](auto& s, auto&) {
             // A line with axis or E words but no command counts as unrecognised and is not read
             // as a continued G1. Lines with just T, F or N pass without being counted.
             EXPECT_EQ(s.unrecognised_command_lines, 2U);
             EXPECT_EQ(s.unrecognised_samples, (std::vector<std::string>{"X10 Y10", "E5"}));
         }},
        {"unknown codes are sampled with comments removed", "M117 Hello (there) ; note\nG4 P100\nG1.1 X1",
         [](auto& s, auto&) {
             // G1.1 is not rounded down to G1. The samples hold the code part alone, without the
             // parenthesised text, the text after the semicolon or the space left at the end.
             EXPECT_EQ(s.unrecognised_command_lines, 3U);
             EXPECT_EQ(s.unrecognised_samples,
                       (std::vector<std::string>{"M117 Hello", "G4 P100", "G1.1 X1"}));
         }},
        {"words run together, lower case, spacing", "G1X10Y-2.5\ng1 z5\nG 1 X7",
         [](auto& s, auto&) {
             // A letter starts a new word with or without a space before it, and case does not
             // matter. X stays 10 because the "G 1 X7" line is not run as a move.
             expect_position(s, 10, -2.5, 5);
             EXPECT_EQ(s.moves, 2U);
             EXPECT_EQ(s.unrecognised_command_lines, 1U);  // "G 1 X7": G has no value
         }},
        {"G01 and G1.0000005 are G1", "G01 X1\nG1.0000005 Y1\nG0.9999995 Z1",
         [](auto& s, auto&) {
             // Command numbers match within a small tolerance, so a code a few ten-millionths away
             // from 1 on either side is still G1, while 1.1 in the case above is not.
             EXPECT_EQ(s.moves, 3U);
             expect_position(s, 1, 1, 1);
         }},
        {"number forms", "G1 X1.2.3 Y+5 Z5.\nG1 E- X. Y.5",
         [](auto& s, auto&) { expect_position(s, {}, 0.5, 5); }},
        {"1e5 is X 1 then an E word", "G1 X1e5",
         [](auto& s, auto&) {
             // Numbers take no exponent, so "1e5" ends at the letter: X is 1, and E5 is a word of
             // its own, counted because no extrusion mode has been set.
             EXPECT_EQ(s.position[0], 1.0);
             EXPECT_EQ(s.e_before_extrusion_mode, 1U);
         }},
        {"a number too long for a double has no value",
         "G1 X" + digits(400) + " Y0.000" + std::string(400, '0') + "1",
         [](auto& s, auto&) { expect_position(s, {}, {}, {}); }},
        {"the first X word counts", "G1 X1 X2", [](auto& s, auto&) { EXPECT_EQ(s.position[0], 1.0); }},
        {"the command is the first G or M with a value", "G X1 M82 G1 Y1",
         [](auto& s, auto&) {
             // The bare G is passed over, so M82 is the command of this line. A line has one
             // command: the G1 after it is not run, which is why there are no moves.
             EXPECT_EQ(s.extrusion_mode, GcodeMode::Absolute);
             EXPECT_EQ(s.moves, 0U);
         }},
        {"a checksum and a line number are harmless", "N12 G1 X3*71",
         [](auto& s, auto&) { EXPECT_EQ(s.position[0], 3.0); }},
        {"heaters", "M109 S215 R200\nM104 S180\nM190 S60\nM140 R70\nM141 S45\nM191 S40\nM303 S230 C8\nM104 S",
         [](auto& s, auto&) {
             // These fields hold the highest target seen, not the last. The hotend's 230 comes
             // from the M303 autotune, above the 215 of M109; the bed's 70 comes from an R word.
             EXPECT_EQ(s.max_hotend_temperature, 230.0);
             EXPECT_EQ(s.max_bed_temperature, 70.0);
             EXPECT_EQ(s.max_chamber_temperature, 45.0);
             // The count covers all eight lines, including the autotune and the final M104 S,
             // which has no value and so changes no maximum.
             EXPECT_EQ(s.heating_commands, 8U);
             EXPECT_EQ(s.pid_autotune_commands, 1U);
         }},
        {"M104 with R only", "M104 R190", [](auto& s, auto&) { EXPECT_EQ(s.max_hotend_temperature, 190.0); }},
        {"M141 reads S only", "M141 R50", [](auto& s, auto&) { EXPECT_FALSE(s.max_chamber_temperature); }},
    });
}

// What a single M200 line does to the volumetric flag, and whether that line also counts as
// unrecognised.
TEST(GcodeWalk, VolumetricExtrusion) {
    struct V {
        const char* line;
        bool volumetric;
        bool unrecognised;
    };
    // A positive D or a non-zero S turns the flag on, but a zero in either one wins over the
    // other: "S1 D0" and "S0 D1.75" both stay off. A D without a value is ignored, so "S1 D" is
    // on. The bare L makes its line count as unrecognised, yet D1.75 on that line still takes
    // effect.
    for (const V& v :
         {V{"M200 D1.75", true, false}, V{"M200 S1", true, false}, V{"M200 D0", false, false},
          V{"M200 S0", false, false}, V{"M200 D1.75 L", true, true}, V{"M200 S1 D0", false, false},
          V{"M200 S1 D", true, false}, V{"M200 S0 D1.75", false, false}, V{"M200 T0 D2", true, false},
          V{"M200", false, false}, V{"M200 D-1", false, false}}) {
        SCOPED_TRACE(v.line);
        const auto s = walk(v.line);
        EXPECT_EQ(s.volumetric_extrusion, v.volumetric);
        EXPECT_EQ(s.unrecognised_command_lines, v.unrecognised ? 1U : 0U);
    }
    // D0 alone gives false in the table above, but after D1.75 it does not reset the flag: a text
    // that was volumetric at some point stays marked.
    EXPECT_TRUE(walk("M200 D1.75\nM200 D0").volumetric_extrusion) << "never cleared";
}

TEST(GcodeWalk, ParenthesesAndLineEnds) {
    run({
        {"a parenthesised comment", "G1 X5 (move) Y5",
         [](auto& s, auto&) {
             // Code goes on after the closing parenthesis, so Y5 still belongs to the move.
             EXPECT_EQ(s.parenthesised_comments, 1U);
             expect_position(s, 5, 5, {});
         }},
        {"nested parentheses count once", "G1 X5 ((a) b) Y5",
         [](auto& s, auto&) {
             // The inner close does not end the comment. If it did, "b)" would be read as code;
             // the count goes up once for the outermost pair.
             EXPECT_EQ(s.parenthesised_comments, 1U);
             expect_position(s, 5, 5, {});
         }},
        {"a stray close is dropped", "G1 X5 ) Y5", [](auto& s, auto&) { expect_position(s, 5, 5, {}); }},
        {"an unclosed parenthesis removes the rest", "G1 X5 (Y5\nG1 Z1",
         [](auto& s, auto&) { expect_position(s, 5, {}, 1); }},
        {"a parenthesis after ; is comment text", "G1 X1 ; (Y2",
         [](auto& s, auto&) {
             // Whichever comes first decides: after a semicolon the parenthesis is plain text, so
             // it neither counts nor has to be closed.
             EXPECT_EQ(s.parenthesised_comments, 0U);
             expect_position(s, 1, {}, {});
         }},
        {"a line that is only a parenthesised comment", "(hello)\n(a)(b)",
         [](auto& s, auto&) {
             // One on the first line and two side by side on the second. What is left of these
             // lines is empty, and an empty line is not an unrecognised command.
             EXPECT_EQ(s.parenthesised_comments, 3U);
             EXPECT_EQ(s.unrecognised_command_lines, 0U);
         }},
        {"CR LF, lone CR and NUL", std::string("G1 X1\r\nG1 Y2\rZ3\r\r\nG1\0 E4 X9\n", 28),
         [](auto& s, auto& r) {
             // Only LF ends a line, so the lone CR leaves Z3 on the same line as G1 Y2. The NUL
             // does not end the text either: X9 behind it is still read. The explicit length of 28
             // is needed because a string built from the literal alone would stop at that NUL.
             expect_position(s, 9, 2, 3);
             EXPECT_EQ(r.lines_consumed, 3U);
             EXPECT_EQ(r.bytes_consumed, 28U);
         }},
        {"Unicode white space around code", "\u3000G1 X5\u00a0\n\u2003\u2003",
         [](auto& s, auto&) {
             // The ideographic and no-break spaces are trimmed like ASCII ones, and the second
             // line, made up of em spaces, counts as blank.
             EXPECT_EQ(s.position[0], 5.0);
             EXPECT_EQ(s.unrecognised_command_lines, 0U);
         }},
        {"a one-megabyte line", "G1 X1 " + std::string(1 << 20, 'Q') + " Y2",
         [](auto& s, auto&) { expect_position(s, 1, 2, {}); }},
    });
}

TEST(GcodeWalk, LineAndByteCaps) {
    run({
        {"line cap 2, three lines", "G1 X1\nG1 X2\nG1 X3",
         [](auto& s, auto& r) {
             // The cap is reported because a third line was waiting; X stays at 2, where the
             // second line left it.
             EXPECT_EQ(r.lines_consumed, 2U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::MaxLines);
             EXPECT_EQ(s.position[0], 2.0);
         },
         2},
        {"line cap 2, two lines", "G1 X1\nG1 X2\n",
         [](auto&, auto& r) {
             // Reaching the cap exactly at the end of the text is no limit: nothing was left out.
             // The bytes include the line feeds, 6 + 6 = 12.
             EXPECT_EQ(r.lines_consumed, 2U);
             EXPECT_EQ(r.bytes_consumed, 12U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::None);
         },
         2},
        {"line cap 0", "G1 X1",
         [](auto& s, auto& r) {
             // With a cap of 0 the walk stops before the first line, and it still reports the
             // limit because there was text to read.
             EXPECT_EQ(r.lines_consumed, 0U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::MaxLines);
             EXPECT_EQ(s.moves, 0U);
         },
         0},
        {"byte cap 10", "G1 X1\nG1 X2\n",
         [](auto& s, auto& r) {
             // The second line would end at byte 12, past the cap of 10, so it is left whole.
             // Lines are not split, and bytes_consumed stops at a line boundary.
             EXPECT_EQ(r.lines_consumed, 1U);
             EXPECT_EQ(r.bytes_consumed, 6U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::MaxBytes);
             EXPECT_EQ(s.position[0], 1.0);
         },
         no_gcode_cap, 10},
        {"byte cap 12 takes both lines", "G1 X1\nG1 X2\n",
         [](auto&, auto& r) {
             // The cap is inclusive: a line that ends exactly on it is taken.
             EXPECT_EQ(r.lines_consumed, 2U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::None);
         },
         no_gcode_cap, 12},
        {"a first line longer than the byte cap is walked", "G1 X1 Y1 Z1\nG1 X2",
         [](auto& s, auto& r) {
             // The first line is taken even when it alone exceeds a non-zero byte cap, so
             // bytes_consumed can be larger than the cap: 12 against 3 here.
             EXPECT_EQ(r.lines_consumed, 1U);
             EXPECT_EQ(r.bytes_consumed, 12U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::MaxBytes);
             EXPECT_EQ(s.position[0], 1.0);
         },
         no_gcode_cap, 3},
        {"blank and comment-only lines count", "\n;x\n\nG1 X1",
         [](auto&, auto& r) {
             // Four lines: an empty one, ";x", another empty one and the move, which counts
             // without a final LF. The bytes are 1 + 3 + 1 + 5 = 10.
             EXPECT_EQ(r.lines_consumed, 4U);
             EXPECT_EQ(r.bytes_consumed, 10U);
         }},
        {"nothing after a final LF is a line", "G1 X1\n",
         [](auto&, auto& r) { EXPECT_EQ(r.lines_consumed, 1U); }},
        {"the empty text", "",
         [](auto&, auto& r) {
             // An empty text has no lines at all, not one empty line.
             EXPECT_EQ(r.lines_consumed, 0U);
             EXPECT_EQ(r.limit, GcodeWalkLimit::None);
         }},
    });
}

// Each store is filled past its cap in a known order, so the checks can tell that the earliest
// entries are kept and the later ones dropped.
TEST(GcodeWalk, StoresStopAtTheirCaps) {
    std::string heights = "M83\n";
    // The bound is inclusive, so this makes 20,001 different heights, one more than fit. X
    // alternates between 0 and 1 so that consecutive lines move in X as well as Z.
    for (int k = 0; k <= 20'000; ++k) heights += fmt::format("G1 X{} Z{} E1\n", k % 2, k);
    heights += "G1 X5 Z0 E1\n";  // a height already held is still no change once truncated
    auto s = walk(heights);
    EXPECT_EQ(s.z_heights.size(), max_z_heights);
    EXPECT_TRUE(s.z_heights_truncated);
    // The largest key held is that of Z19999, times 1000. Z20000 came last and was the one left
    // out.
    EXPECT_EQ(*s.z_heights.rbegin(), 19'999'000);

    std::string settings;
    // Keys 0 to 4000 are 4,001 settings, again one more than the store takes.
    for (int k = 0; k <= 4'000; ++k) settings += fmt::format("; key{} = {}\n", k, k);
    settings += "; key0 = other\n";
    s = walk(settings);
    EXPECT_EQ(s.settings.size(), max_settings);
    EXPECT_TRUE(s.settings_capped);
    // A full store still updates the entries it holds: the second key0 is counted, while the new
    // key4000 is not added.
    EXPECT_EQ(s.settings.at("key0").occurrences, 2U);
    EXPECT_FALSE(s.settings.contains("key4000"));

    std::string unknown;
    for (int k = 0; k < 25; ++k) unknown += fmt::format("M117 step {}\n", k);
    s = walk(unknown);
    EXPECT_EQ(s.unrecognised_command_lines, 25U);
    // This has to be an ASSERT, because back() on an empty vector is undefined. The counter above
    // runs on to 25, while the samples hold the first 20, steps 0 to 19.
    ASSERT_EQ(s.unrecognised_samples.size(), max_unrecognised_samples);
    EXPECT_EQ(s.unrecognised_samples.back(), "M117 step 19");
}

TEST(GcodeComments, Generator) {
    struct G {
        const char* comment;
        std::optional<std::string> name, version;
        GcodeGeneratorFamily family;
    };
    using F = GcodeGeneratorFamily;
    // The phrase matches in either case, with "by" or "with", and may stand in the middle of a
    // comment. The name is the next word, split at white space including a no-break space, so
    // "SuperSlicer_2.5" stays whole. In the row with "beta" the word after the name is no version
    // and leaves it empty.
    for (const G& g :
         {G{"generated by PrusaSlicer 2.6.0+linux on 2024-01-01 at 10:00:00 UTC", "PrusaSlicer",
            "2.6.0+linux", F::PrusaSlicer},
          G{" Generated with Cura_SteamEngine 5.4.0", "Cura_SteamEngine", "5.4.0", F::Cura},
          G{"GENERATED BY SuperSlicer_2.5 beta", "SuperSlicer_2.5", {}, F::SuperSlicer},
          G{"generated by OrcaSlicer\u00a02.0", "OrcaSlicer", "2.0", F::OrcaSlicer},
          G{"file generated by MyTool", "MyTool", {}, F::Other}, G{"generated by   ", {}, {}, F::NotStated},
          G{"generatedby X", {}, {}, F::NotStated}}) {
        SCOPED_TRACE(g.comment);
        GcodeWalkState s;
        // Feeds a comment straight to the recorder, without a walk, as text from the tail of a
        // file with no line number.
        record_gcode_comment(s, g.comment, GcodeCommentRegion::Tail, std::nullopt);
        EXPECT_EQ(s.generator_name, g.name);
        EXPECT_EQ(s.generator_version, g.version);
        EXPECT_EQ(s.generator_family, g.family);
        // The whole line is stored only together with a name: a phrase with nothing after it
        // leaves the state as it was.
        EXPECT_EQ(s.generator_line.has_value(), g.name.has_value());
    }
    // The first one wins; the date's time of day gives no setting.
    const auto s =
        walk("; generated by PrusaSlicer 2.6.0 on 2024-01-01 at 10:00:00 UTC\n; generated by Cura 5\n");
    // The stored line is trimmed of the space after the semicolon but keeps the date, which is not
    // part of the name or version.
    EXPECT_EQ(s.generator_line, "generated by PrusaSlicer 2.6.0 on 2024-01-01 at 10:00:00 UTC");
    EXPECT_TRUE(s.settings.empty());
}

TEST(GcodeComments, Settings) {
    // Fourteen lines, of which five must give no setting: a key of seven words, a key of 65
    // letters, a blank comment, a comment with nothing before the "=", and a key of hyphens that
    // normalises to nothing.
    const auto s = walk(
        "G1 X1 ; layer_height = 0.2\n;Filament used: 1.2m\n;LAYER:3\n;LAYER:4\n; fill_density = 20%\n; "
        "Fill-Density = 20%\n; a b c d e f g: x\n;" +
        std::string(65, 'k') +
        "=1\n;note: a=b\n;   \n; = nothing\n;--=x\n;empty_value =\n; \u00a0first\u3000layer__speed\u00a0: "
        "30\n");
    struct Expect {
        const char* key;
        const char* raw;
        const char* value;
        std::uint64_t line, occurrences;
        bool differ;
    };
    // The first spelling, value and line are kept, and later ones only raise the count: LAYER
    // keeps 3 and is marked as differing because 4 follows, while the two fill densities agree. In
    // "note: a=b" the "=" splits the line although the colon comes first.
    for (const Expect& e : {Expect{"layer height", "layer_height", "0.2", 1, 1, false},
                            Expect{"filament used", "Filament used", "1.2m", 2, 1, false},
                            Expect{"layer", "LAYER", "3", 3, 2, true},
                            Expect{"fill density", "fill_density", "20%", 5, 2, false},
                            Expect{"note: a", "note: a", "b", 9, 1, false},
                            Expect{"empty value", "empty_value", "", 13, 1, false},
                            Expect{"first layer speed", "first\u3000layer__speed", "30", 14, 1, false}}) {
        SCOPED_TRACE(e.key);
        // Stops the test if the key is missing, since at() on the next line would throw.
        ASSERT_TRUE(s.settings.contains(e.key));
        const GcodeSetting& g = s.settings.at(e.key);
        EXPECT_EQ(g.raw_key, e.raw);
        EXPECT_EQ(g.value, e.value);
        EXPECT_EQ(g.line_number, e.line);
        EXPECT_EQ(g.occurrences, e.occurrences);
        EXPECT_EQ(g.values_differ, e.differ);
        // Comments met during a walk are recorded as belonging to the head of the file.
        EXPECT_EQ(g.region, GcodeCommentRegion::Head);
    }
    // The seven keys above and no more, which shows that the five unusable comments left nothing
    // behind.
    EXPECT_EQ(s.settings.size(), 7U);

    GcodeWalkState tail;
    record_gcode_comment(tail, " nozzle_diameter = 0.4", GcodeCommentRegion::Tail, std::nullopt);
    EXPECT_EQ(tail.settings.at("nozzle diameter").region, GcodeCommentRegion::Tail);
    // The line number is optional, and a comment recorded without one must not show a made-up 0.
    EXPECT_FALSE(tail.settings.at("nozzle diameter").line_number);
}

TEST(GcodeComments, NormaliseSettingKey) {
    // Runs of underscores, hyphens and white space become one space, with none at the ends. Only
    // ASCII letters are lowered, so the umlauts keep their case. The line separator U+2028 counts
    // as white space, and a byte that is not valid UTF-8 passes through unchanged. The literal is
    // split after \xC0 because the hex escape would otherwise swallow the b.
    for (const auto& [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"First_Layer-Height", "first layer height"},
                                                          {"first layer  height", "first layer height"},
                                                          {"  _-x-_ ", "x"},
                                                          {"---", ""},
                                                          {"", ""},
                                                          {"Ärmel_GRÖSSE", "Ärmel grÖsse"},
                                                          {"a\u2028b", "a b"},
                                                          {"a\xC0"
                                                           "b",
                                                           "a\xC0"
                                                           "b"}}) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalise_setting_key(in), out);
    }
}

TEST(GcodeComments, SplitComment) {
    // The first semicolon splits the line; later ones belong to the comment. Neither half is
    // trimmed.
    auto parts = split_gcode_comment("G1 X1 ; move ; more");
    EXPECT_EQ(parts.code, "G1 X1 ");
    EXPECT_EQ(parts.comment, " move ; more");
    parts = split_gcode_comment("G1;");
    EXPECT_EQ(parts.code, "G1");
    // An empty comment is still a comment: the optional is set and holds "", unlike the line
    // without a semicolon further down.
    EXPECT_EQ(parts.comment, "");
    parts = split_gcode_comment("G1 X1");
    EXPECT_EQ(parts.code, "G1 X1");
    EXPECT_FALSE(parts.comment);
}

using Segment = std::array<float, 6>;
// Cuts the flat list of floats into one array per segment, three coordinates for the start and
// three for the end, so that a failed comparison shows whole segments.
std::vector<Segment> segments(const GcodeToolpath& t) {
    std::vector<Segment> out;
    for (std::size_t k = 0; k < t.segment_count(); ++k) {
        Segment s;
        // Segment k starts at float 6 * k. The cast is there because iterator offsets are signed.
        std::copy_n(t.segment_ends.begin() + static_cast<std::ptrdiff_t>(6 * k), 6, s.begin());
        out.push_back(s);
    }
    return out;
}

TEST(GcodeToolpathCollection, SegmentsKindsAndFeatures) {
    const auto s = walk(
        "G1 X0 Y0 Z0.2\nM83\nG1 X1 E1\n"                    // "Extrusion" before any marker
        ";TYPE:WALL-OUTER\nG1 X2 E1\nG0 X3\n"               // travel
        ";FEATURE: Outer wall\nG2 X4 Y1 I1 J0 E0.5\n"       // an arc: its chord
        ";type:wall\n"                                      // not a marker
        "G1 X5 E1\n; TYPE:Extrusion\nG1 X6 E1\nG1 X6 E1\n"  // no move: no segment
        "G1 E-1\nG1 X7 E-0.5\n",                            // a retracting move is no extrusion
        true);
    ASSERT_TRUE(s.toolpath);
    const GcodeToolpath& t = *s.toolpath;
    // "Extrusion" enters the list when something is extruded before any marker. The later
    // TYPE:Extrusion finds that entry and reuses it, so there are three names and not four.
    EXPECT_EQ(t.feature_names, (std::vector<std::string>{"Extrusion", "WALL-OUTER", "Outer wall"}));
    // Kind 0 is a move that does not extrude; any other kind is the place of the name in
    // feature_names, counted from 1. The lower-case "type:wall" leaves the feature at 3, so X5 has
    // the same kind as the arc before it.
    EXPECT_EQ(t.segment_kinds, (std::vector<std::uint8_t>{1, 2, 0, 3, 3, 1, 0}));
    // Segments are stored as floats, so the expected height has to be the float 0.2 as well; the
    // double 0.2 is a different number.
    const float z = 0.2F;
    EXPECT_EQ(segments(t), (std::vector<Segment>{{0, 0, z, 1, 0, z},
                                                 {1, 0, z, 2, 0, z},
                                                 {2, 0, z, 3, 0, z},
                                                 {3, 0, z, 4, 1, z},
                                                 {4, 1, z, 5, 1, z},
                                                 {5, 1, z, 6, 1, z},
                                                 {6, 1, z, 7, 1, z}}));
    // The last marker stays current to the end; the travel after it does not reset it.
    EXPECT_EQ(t.current_feature, 1);
    EXPECT_FALSE(t.capped);
}

TEST(GcodeToolpathCollection, PointsMustBeKnownFiniteAndApart) {
    const std::string huge = digits(41);  // finite as a double, infinite as a float
    // The huge X breaks the path twice: the move to it cannot be drawn, and neither can the move
    // to X2, which starts there. Homing Z does the same until Z1 makes the point whole again, so
    // the next segment starts at X4 Z1.
    const auto s = walk(
        "G1 X0 Y0\nG1 Z0\nG1 X1\n"  // the first move with all three known starts nothing
        "G1 X" +
            huge +
            "\nG1 X2\nG1 X3\nG1 X3.00000001\n"  // equal as floats: nothing to draw
            "G28 Z\nG1 X4\nG1 Z1\nG1 X5\n",
        true);
    EXPECT_EQ(segments(*s.toolpath),
              (std::vector<Segment>{{0, 0, 0, 1, 0, 0}, {2, 0, 0, 3, 0, 0}, {4, 0, 1, 5, 0, 1}}));
    // The box is kept in doubles, where 1e40 is finite, so it takes in a point that the toolpath
    // had to leave out.
    EXPECT_EQ(s.toolhead_bounds.max[0], 1e40);
    EXPECT_TRUE(walk("G1 X1 Y1 Z1\nG1 X2 Y2 Z2").toolpath == std::nullopt) << "collection only on request";
}

TEST(GcodeToolpathCollection, FeatureNamesStopAt250) {
    std::string text = "G1 X0 Y0 Z0\nM83\n";
    // Each name gets one extruding move from X k-1 to X k, so segment k-1 belongs to name k. The
    // marker comes before the first extrusion, so no "Extrusion" entry takes up a place.
    for (int k = 1; k <= 251; ++k) text += fmt::format(";TYPE:f{}\nG1 X{} E1\n", k, k);
    text += ";TYPE:f3\nG1 X0 E1\n";
    const auto s = walk(text, true);
    const GcodeToolpath& t = *s.toolpath;
    EXPECT_EQ(t.feature_names.size(), max_toolpath_features);
    EXPECT_EQ(t.feature_names.back(), "f250");
    // 251 moves in the loop and one back to X0. The ASSERT guards the indexing below.
    ASSERT_EQ(t.segment_count(), 252U);
    EXPECT_EQ(t.segment_kinds[249], 250);
    EXPECT_EQ(t.segment_kinds[250], 250) << "the 251st name keeps the feature before it";
    // A full list still finds the names it holds, so going back to f3 works after the cap was hit.
    EXPECT_EQ(t.segment_kinds[251], 3);
}

TEST(GcodeToolpathCollection, SegmentsStopAtTheCap) {
    std::string text = "G1 X0 Y0 Z0\n";
    text.reserve(max_toolpath_segments * 12);
    // Alternating between X1 and X0 makes each line a real move, so the loop asks for two segments
    // more than the cap allows.
    for (std::size_t k = 1; k <= max_toolpath_segments + 2; ++k) text += k % 2 ? "G1 X1\n" : "G1 X0\n";
    GcodeWalkState s;
    // Emplace returns the new toolpath, so storage can be reserved from the text before the parse.
    // The walk helper leaves no room for this step, hence the direct call.
    s.toolpath.emplace().reserve_for(text);
    parse_gcode_toolpath(s, text, no_gcode_cap, no_gcode_cap);
    EXPECT_EQ(s.toolpath->segment_count(), max_toolpath_segments);
    EXPECT_EQ(s.toolpath->segment_ends.size(), 6 * max_toolpath_segments);
    EXPECT_TRUE(s.toolpath->capped);
    // The cap stops the collecting, not the walk: the first move, the segments and the two moves
    // past the cap are all counted.
    EXPECT_EQ(s.moves, max_toolpath_segments + 3);
}

TEST(GcodeZKey, RoundsHalfAwayAndSaturates) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // 0.0625 is exact in binary, so 62.5 is a true tie and goes to 63, and its negative to -63.
    // 9.3e15 gives 9.3e18 after scaling, just past the 64-bit limit of about 9.22e18, so it tests
    // the clamp close to its edge. NaN has no nearest end and gives 0.
    for (const auto& [z, key] :
         std::vector<std::pair<double, std::int64_t>>{{0.2, 200},
                                                      {0.0625, 63},
                                                      {-0.0625, -63},
                                                      {0.2000004, 200},
                                                      {-0.2, -200},
                                                      {1e30, hi},
                                                      {-1e30, lo},
                                                      {9.3e15, hi},
                                                      {-9.3e15, lo},
                                                      {std::numeric_limits<double>::infinity(), hi},
                                                      {-std::numeric_limits<double>::infinity(), lo},
                                                      {std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(z);
        EXPECT_EQ(gcode_z_key(z), key);
    }
}

}  // namespace
}  // namespace quorvex::protocol

namespace quorvex::protocol {
namespace {

// A slicer's layer markers: the heights extruded before the first are a priming line's, and the
// toolpath notes where the first layer begins. Comments that only look like markers are none.
TEST(GcodeComments, LayerMarkers) {
    // One priming segment: the first move comes from an unknown position and draws nothing.
    const std::string priming = "G21\nG90\nM83\nG1 X0 Y0 Z0.3\nG1 Y100 E5\n";
    // Two markers placed in the same text, and whether they count as layer markers at all.
    struct Marker {
        std::string first, second;
        bool counted;
        std::uint64_t raft;  // of the two, those numbered below 0
    };
    // A layer number may be negative but must follow the colon directly, with one minus at most
    // and no other text. White space around the whole comment is fine, but lower case is not.
    // LAYER_CHANGE carries no number, so it cannot count as a raft layer.
    const std::vector<Marker> markers = {
        {";LAYER:0", ";LAYER:1", true, 0},
        {";LAYER:-1", "; LAYER:0 ", true, 1},
        {";LAYER_CHANGE", ";LAYER_CHANGE", true, 0},
        {";LAYER:x", ";LAYER: 1", false, 0},
        {";LAYER:", ";LAYER:--1", false, 0},
        {";layer_change", ";Layer:1", false, 0},
        {";LAYER_COUNT:2", ";LAYER_HEIGHT:0.2", false, 0},
    };
    for (const Marker& m : markers) {
        SCOPED_TRACE(m.first + " " + m.second);
        // Each marker is followed by one extrusion at its own height, 0.2 and then 0.4, so both
        // layers extrude when the markers count.
        const std::string text =
            priming + m.first + "\nG1 X10 Y10 Z0.2\nG1 X20 E1\n" + m.second + "\nG1 Z0.4\nG1 X10 E1\n";
        const GcodeWalkState s = walk(text, true);
        EXPECT_EQ(s.layer_markers, m.counted ? 2U : 0U);
        EXPECT_EQ(s.marked_layers_extruding, m.counted ? 2U : 0U);
        EXPECT_EQ(s.raft_layers_extruding, m.raft);
        // The priming line extrudes at 0.3. The first real marker drops that height, leaving 200
        // and 400; without one, 300 stays in the set.
        const std::set<std::int64_t> heights =
            m.counted ? std::set<std::int64_t>{200, 400} : std::set<std::int64_t>{200, 300, 400};
        EXPECT_EQ(s.z_heights, heights);
        ASSERT_TRUE(s.toolpath);
        // Segment 0 is the priming line from Y0 to Y100, so the first layer begins at segment 1,
        // the travel that follows the marker.
        EXPECT_EQ(s.toolpath->first_layer_segment, m.counted ? std::optional<std::size_t>(1) : std::nullopt);
    }
}

TEST(GcodeComments, FeatureMarkers) {
    // TYPE needs capitals and a colon. The other form is FEATURE with a colon or lower-case
    // "feature" with a space; mixed case, a missing space or a missing name gives none. The last
    // row already has its first semicolon removed, so a second one keeps it from being a marker.
    for (const auto& [comment, name] :
         std::vector<std::pair<std::string, std::string>>{{"TYPE:Perimeter", "Perimeter"},
                                                          {" TYPE: Solid infill \u00a0", "Solid infill"},
                                                          {"\u3000FEATURE:\u2003Outer wall", "Outer wall"},
                                                          {"feature Bridge", "Bridge"},
                                                          {"type:wall", ""},
                                                          {"TYPE:", ""},
                                                          {"TYPE:   ", ""},
                                                          {"FEATURE", ""},
                                                          {"featureBridge", ""},
                                                          {"Feature: Bridge", ""},
                                                          {"; TYPE:Wall", ""}}) {
        SCOPED_TRACE(comment);
        GcodeWalkState s;
        // Feature names live in the toolpath, so it must exist before the comment is recorded.
        s.toolpath.emplace();
        record_gcode_comment(s, comment, GcodeCommentRegion::Head, 1);
        EXPECT_EQ(s.toolpath->feature_names,
                  name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
        // Features count from 1, so 0 says that no marker has been seen yet.
        EXPECT_EQ(s.toolpath->current_feature, name.empty() ? 0 : 1);
    }
}

}  // namespace
}  // namespace quorvex::protocol

namespace quorvex::protocol {
namespace {

// Every number a word reads is the double that std::from_chars gives for the same text.
TEST(GcodeWords, NumbersReadAsFromChars) {
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::uint64_t seed = 12345;
    const auto next = [&] {
        // The comma first advances the generator, then yields its top 31 bits, since the low bits
        // of such a generator repeat after short periods. The unsigned overflow is intended and
        // well defined.
        return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, seed >> 33;
    };
    for (int k = 0; k < 20000; ++k) {
        std::string number;
        // One to 24 digits, which goes past what a double or a 64-bit integer can hold exactly, so
        // rounding is tested too.
        const auto length = 1 + next() % 24;
        // A dot of 0 gives a leading point such as ".57". The values length and length + 1 are not
        // reached by the loop and give a whole number, so a point does not end the text.
        const auto dot = next() % (length + 2);
        for (std::uint64_t i = 0; i < length; ++i) {
            if (i == dot) number += '.';
            number += static_cast<char>('0' + next() % 10);
        }
        const bool negative = next() % 2;
        SCOPED_TRACE(number);
        double expected = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), expected);
        // Makes sure that from_chars took the whole text; otherwise the expected value would
        // belong to a shorter number.
        ASSERT_TRUE(ec == std::errc() && ptr == number.data() + number.size());
        const GcodeWords words((negative ? "X-" : "X") + number);
        ASSERT_TRUE(words.first_value('X'));
        // Compared exactly, because a reader that is off by a single unit in the last place must
        // fail.
        EXPECT_EQ(*words.first_value('X'), negative ? -expected : expected);
    }
}

}  // namespace
}  // namespace quorvex::protocol
