// The extent check a job passes before anything is sent, as one table of programs and what the
// check says about them, plus the two word readers it is built on.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/job.h"

namespace quorvex::machine::job_extent_tests {

// Expected for a program with motion when no work area is known. An empty program is reported as
// empty even then, as the two "empty" rows show.
const std::string travel_unknown =
    "The machine has not reported its travel limits ($130/$131), so this job's extent CANNOT BE VERIFIED "
    "against the bed. Query the controller first. Streaming an unverified extent risks driving the head into "
    "the frame.";
const std::string empty_program = "The program is empty — there is nothing to send.";
const std::string no_motion = "The program contains no motion — there is nothing to cut or engrave.";

// The line number counts from 1. The word appears in upper case but otherwise as written, so
// "g28.1" is named G28.1 and "G030" keeps its zero.
std::string outside_work_coordinates(int line, const std::string& word) {
    return "Line " + std::to_string(line) + " uses " + word +
           ", which moves in machine coordinates, to a stored position or changes the work offset. This app "
           "cannot verify where that leaves the head, so it will not claim the job fits.";
}

// A program starts out absolute and in millimetres. G20 scales by 25.4, so X10 becomes 254.00,
// which is 54.00 past a 200 mm bed. Relative moves add up, so two of X-5 reach -10.00. An
// overshoot of 0.01 mm still passes and 0.02 does not.
TEST(JobExtent, Programs) {
    const std::optional<WorkAreaMm> bed400{WorkAreaMm{400, 400}};
    // The first number limits X and the second Y, so this bed ends at X200 and Y300.
    const std::optional<WorkAreaMm> bed200{WorkAreaMm{200, 300}};
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<WorkAreaMm> area;
        // One string is enough because the check gives at most one problem for each of these
        // programs; several crossed edges are joined by semicolons inside it.
        std::string problem;  // empty: the job fits
    };
    const std::vector<Case> cases{
        {"past the right edge",
         {"G90", "G0 X410 Y10"},
         bed400,
         "The job does not fit the 400 x 400 mm bed: 10.00 mm past the RIGHT edge (X max 410.00, bed "
         "400.0)."},
        {"relative moves past the left edge",
         {"G91", "G0 X-5", "G0 X-5"},
         bed400,
         "The job does not fit the 400 x 400 mm bed: 10.00 mm past the LEFT edge (X min -10.00)."},
        {"inches",
         {"G20", "G0 X10"},
         bed200,
         "The job does not fit the 200 x 300 mm bed: 54.00 mm past the RIGHT edge (X max 254.00, bed "
         "200.0)."},
        {"every edge at once",
         {"G0 X-1 Y-2", "G0 X201 Y302"},
         bed200,
         "The job does not fit the 200 x 300 mm bed: 1.00 mm past the LEFT edge (X min -1.00); 2.00 mm past "
         "the FRONT edge (Y min -2.00); 1.00 mm past the RIGHT edge (X max 201.00, bed 200.0); 2.00 mm past "
         "the BACK edge (Y max 302.00, bed 300.0)."},
        {"a semicolon inside parentheses does not end the line", {"(move; not really) G0 X5"}, bed400, ""},
        {"nested comments", {"(outer (inner) G0 X500) G0 X5"}, bed400, ""},
        {"a closing parenthesis never goes below zero",
         {") G0 X500"},
         bed400,
         "The job does not fit the 400 x 400 mm bed: 100.00 mm past the RIGHT edge (X max 500.00, bed "
         "400.0)."},
        {"after a semicolon nothing counts", {"G0 X5 ; Y999"}, bed400, ""},
        {"comments and M5 only", {"; header", "(nothing)", "M5", "m5"}, bed400, no_motion},
        {"an arc names its line",
         {"G0 X1", "", "", "", "", "", "G2 X10 Y10 I5 J0"},
         bed400,
         "Line 7 uses an arc (G2/G3). This app cannot yet verify an arc's extent, so it will not claim the "
         "job fits. Convert arcs to line segments."},
        {"G03 is an arc, lower case too",
         {"g03 x1 y1 r1"},
         bed400,
         "Line 1 uses an arc (G2/G3). This app cannot yet verify an arc's extent, so it will not claim the "
         "job fits. Convert arcs to line segments."},
        {"an unusable work area",
         {"G0 X1"},
         WorkAreaMm{0, 300},
         "The reported work area is not usable (0.0 x 300.0 mm)."},
        {"exactly 0.01 mm outside passes", {"G0 X-0.01"}, bed400, ""},
        {"0.02 mm outside fails",
         {"G0 X-0.02"},
         bed400,
         "The job does not fit the 400 x 400 mm bed: 0.02 mm past the LEFT edge (X min -0.02)."},
        {"empty with a work area", {}, bed400, empty_program},
        {"empty without a work area", {}, std::nullopt, empty_program},
        {"no work area", {"G0 X1"}, std::nullopt, travel_unknown},
        {"a motion word without coordinates adds the current position", {"G1 F600"}, bed400, ""},
        {"arc distance mode leaves the positioning absolute", {"G90 G91.1", "G0 X10", "G0 X10"}, bed400, ""},
        {"G90.1 does not make relative moves absolute",
         {"G91", "G90.1", "G0 X-5", "G0 X-5"},
         bed400,
         "The job does not fit the 400 x 400 mm bed: 10.00 mm past the LEFT edge (X min -10.00)."},
        {"both words of a pair end relative",
         {"G90 G91", "G0 X-5"},
         bed400,
         "The job does not fit the 400 x 400 mm bed: 5.00 mm past the LEFT edge (X min -5.00)."},
        {"G21 after G20 is millimetres again", {"G20", "G21", "G0 X300"}, bed400, ""},
        {"G92", {"G0 X1", "G92 X0 Y0"}, bed400, outside_work_coordinates(2, "G92")},
        {"G53 before the move", {"G53 G0 X10"}, bed400, outside_work_coordinates(1, "G53")},
        {"G28.1 as written", {"g28.1"}, bed400, outside_work_coordinates(1, "G28.1")},
        {"G30 with leading zero", {"G030"}, bed400, outside_work_coordinates(1, "G030")},
        {"G10 L20", {"G10 L20 P1 X0"}, bed400, outside_work_coordinates(1, "G10")},
        {"G38.2 is none of them and no motion word", {"G38.2 Z-5", "G0 X1"}, bed400, ""},
        {"a non-finite coordinate",
         {"G0 X1" + std::string(400, '0')},
         bed400,
         "Line 1 produced a non-finite coordinate."},
        {"a malformed number is no value", {"G1 X1-2"}, bed400, ""},
    };
    // The loop hands each program to the check as a whole, so units and positioning mode never
    // carry over from one row to the next.
    for (const auto& c : cases) {
        const auto problems = check_job_extent(c.lines, c.area);
        if (c.problem.empty()) {
            // Picks an empty text when there is no problem, so problems[0] is never read from an
            // empty vector.
            EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : problems[0]);
        } else {
            // Fatal, because the next line reads problems[0]. It ends the test at this row, while
            // a wrong text lets the remaining rows run.
            ASSERT_EQ(problems.size(), 1u) << c.name;
            EXPECT_EQ(problems[0], c.problem) << c.name;
        }
    }
}

// The readers work on one line and keep no state. A G word may stand anywhere in the line and is
// compared as a whole number, so G21 and G38.2 do not match through their first digits.
TEST(JobExtent, WordReaders) {
    EXPECT_TRUE(has_g_word("G1 X1", motion_words));
    // One leading zero is accepted; the two in "G001" further down are not.
    EXPECT_TRUE(has_g_word("G01", motion_words));
    EXPECT_TRUE(has_g_word("M5 G00", motion_words));
    EXPECT_FALSE(has_g_word("G38.2", motion_words));
    EXPECT_FALSE(has_g_word("G21", motion_words));
    EXPECT_FALSE(has_g_word("G001", motion_words));
    EXPECT_TRUE(has_g_word("G03", arc_words));
    // A letter without a number is no word.
    EXPECT_FALSE(has_g_word("G", arc_words));

    // The first X counts and a later one in the same line is ignored.
    EXPECT_EQ(axis_word_value("G0 X12.5 X3", 'X'), 12.5);
    // Digits before the point are not required, though at least one digit is: "X." is among the
    // bad ones below.
    EXPECT_EQ(axis_word_value("G0 X-.5", 'X'), -0.5);
    EXPECT_EQ(axis_word_value("G0 X+2", 'X'), 2.0);
    // A missing or malformed number gives no value rather than 0, so it cannot be taken for a move
    // to the origin. "X1-2" is rejected whole and not read as 1.
    for (const char* bad : {"G0 X", "G0 X-", "G0 X.", "G0 X1-2", "G0 Y1"}) {
        EXPECT_EQ(axis_word_value(bad, 'X'), std::nullopt) << bad;
    }
}

}  // namespace quorvex::machine::job_extent_tests
