// The simulated GRBL controller: what each sequence of writes is answered with, and the state it
// leaves, as one table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/sim.h"

namespace quorvex::machine {
namespace {

using Lines = std::vector<std::string>;

// Each step is a line (sent with its line feed) or, when it is one real-time byte, that byte.
Lines run(GrblSimLink& sim, const Lines& steps) {
    for (const std::string& step : steps) {
        if (step.size() == 1 && (step == "?" || step == "!" || step == "~" || step == "\x18")) {
            EXPECT_TRUE(sim.write_realtime(static_cast<std::uint8_t>(step[0])));
        } else {
            EXPECT_TRUE(sim.write_line(step));
        }
    }
    return *sim.take_lines();
}

TEST(GrblSimulator, AnswersAsAGrblController) {
    const std::string welcome(grbl_sim_welcome);
    struct Case {
        const char* name;
        Lines steps;
        Lines replies;  // after the welcome line was taken
    };
    const Case cases[] = {
        {"first status", {"?"}, {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"soft reset welcomes again",
         {"G0 X5", "\x18", "?"},
         {"ok", welcome, "<Idle|MPos:5.000,0.000,0.000|FS:0,0>"}},
        {"status inside a line comes first", {"G1 X10?"}, {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>", "ok"}},
        {"two lines in one write",
         {"G0 X1\nG0 X2", "?"},
         {"ok", "ok", "<Idle|MPos:2.000,0.000,0.000|FS:0,0>"}},
        {"inches before the word", {"G20 X1", "?"}, {"ok", "<Idle|MPos:25.400,0.000,0.000|FS:0,0>"}},
        {"inches after the word",
         {"X1 G20", "X1", "?"},
         {"ok", "ok", "<Idle|MPos:25.400,0.000,0.000|FS:0,0>"}},
        {"incremental from the line's start",
         {"G91 X1 X1", "?"},
         {"ok", "<Idle|MPos:1.000,0.000,0.000|FS:0,0>"}},
        {"outside the envelope alarms",
         {"G1 X301", "G0 X0", "$X", "?"},
         {"ALARM:2", "error:9", "[MSG:Caution: Unlocked]", "ok", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"jog beyond travel", {"$J=X400", "?"}, {"error:15", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"jog without an axis keeps its feed",
         {"$J=F500", "?"},
         {"error:3", "<Idle|MPos:0.000,0.000,0.000|FS:500,0>"}},
        {"incremental jog keeps absolute mode",
         {"G90", "G0 X10", "$J=G91 X5", "G0 X1", "?"},
         {"ok", "ok", "ok", "ok", "<Idle|MPos:1.000,0.000,0.000|FS:0,0>"}},
        {"jog after G91 is absolute",
         {"G91", "$J=X5", "?"},
         {"ok", "ok", "<Idle|MPos:5.000,0.000,0.000|FS:0,0>"}},
        {"homing completes on the query",
         {"G0 X9", "$H", "?"},
         {"ok", "ok", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"held homing",
         {"$H", "!", "?", "~", "?", "?"},
         {"ok", "<Hold|MPos:0.000,0.000,0.000|FS:0,0>", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>",
          "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"setting writes change nothing", {"$10=2", "$N0=G21"}, {"ok", "error:3"}},
        {"unknown dollar commands", {"$GX", "$h", "$Z"}, {"error:3", "error:3", "error:3"}},
        {"blank lines and words without numbers", {"   ", "\r\n", "hello"}, {"ok"}},
        {"rounded G and M words",
         {"G0.6 X5", "M3.4 S100", "$G"},
         {"ok", "ok", "[GC:G1 G54 G17 G21 G90 G94 M3 T0 F0 S100]", "ok"}},
        {"negative feed and power", {"F-10 S-1", "?"}, {"ok", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"an exponent in a number", {"X1E2", "?"}, {"ok", "<Idle|MPos:100.000,0.000,0.000|FS:0,0>"}},
        {"an overflowing axis is outside the envelope",
         {"X1e999", "?"},
         {"ALARM:2", "<Alarm|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"an overflowing feed changes nothing",
         {"F1e999 X5", "S-1e999", "?"},
         {"error:2", "error:2", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"an overflowing jog feed", {"$J=F1e999 X5"}, {"error:2"}},
        {"build info",
         {"$I"},
         {"[VER:1.1-SIMULATOR:VRAX Virtual ACMER S2 — SIMULATION, NOT REAL HARDWARE]",
          "[OPT:VL,15,128,SIMULATOR]", "ok"}},
        {"help", {"$"}, {"[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $C $X $H ~ ! ? ctrl-x]", "ok"}},
        {"feed hold in alarm stays alarm",
         {"G0 X999", "!", "?"},
         {"ALARM:2", "<Alarm|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"jog in alarm", {"G0 X999", "$J=X1"}, {"ALARM:2", "error:9"}},
        {"invalid UTF-8 is a line like any other",
         {"\xff\xfe G0 X3", "?"},
         {"ok", "<Idle|MPos:3.000,0.000,0.000|FS:0,0>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrblSimLink sim;
        EXPECT_EQ(*sim.take_lines(), Lines{welcome});
        EXPECT_EQ(run(sim, c.steps), c.replies);
    }
}

TEST(GrblSimulator, ListsItsSettingsAndSaysItIsASimulation) {
    GrblSimLink sim;
    sim.take_lines();
    sim.write_line("$$");
    const Lines listing = *sim.take_lines();
    ASSERT_EQ(listing.size(), 35u);
    EXPECT_EQ(listing.front(), "$0=10");
    EXPECT_EQ(listing[32], "$131=300.000");
    EXPECT_EQ(listing.back(), "ok");
    EXPECT_TRUE(sim.is_simulation());
    EXPECT_EQ(sim.describe(), "SIMULATION: simulated GRBL link");
    EXPECT_TRUE(std::string(grbl_sim_welcome).find("SIMULATION: ") != std::string::npos);
}

TEST(GrblSimulator, WordParsing) {
    EXPECT_EQ(parse_sim_gcode_words("g1x-2.5 (Y3) ;z+1e1 q k1-2 é"),
              (std::vector<SimWord>{{'G', 1}, {'X', -2.5}, {'Y', 3}, {'Z', 10}}));
}

}  // namespace
}  // namespace quorvex::machine
