// The simulated GRBL controller: what each sequence of writes is answered with, and the state it
// leaves, as one table (each step made once the moves before it finished); and how its moves take
// their time on a clock the test moves: feeds and rapids, the planner and the receive buffer, the
// feed hold, the soft reset, and the work offset in the reports.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "machine/sim.h"

namespace quorvex::machine {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The present the simulator reads, moved only by the test.
struct TestClock {
    std::chrono::steady_clock::time_point now{};
    SimClock source() {
        return [this] { return now; };
    }
};

// Each step is a line (sent with its line feed) or, when it is one real-time byte, that byte; an
// hour passes before each, so every move before it has finished.
Lines run(GrblSimLink& sim, TestClock& clock, const Lines& steps) {
    for (const std::string& step : steps) {
        clock.now += 1h;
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
        {"first status", {"?"}, {"<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"soft reset welcomes again",
         {"G0 X5", "\x18", "?"},
         {"ok", welcome, "<Idle|MPos:5.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"status inside a line comes first",
         {"G1 X10?"},
         {"<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>", "ok"}},
        {"two lines in one write",
         {"G0 X1\nG0 X2", "?"},
         {"ok", "ok", "<Idle|MPos:2.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"inches before the word",
         {"G20 X1", "?"},
         {"ok", "<Idle|MPos:25.400,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"inches after the word",
         {"X1 G20", "X1", "?"},
         {"ok", "ok", "<Idle|MPos:25.400,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"incremental from the line's start",
         {"G91 X1 X1", "?"},
         {"ok", "<Idle|MPos:1.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"outside the envelope alarms",
         {"G1 X301", "G0 X0", "$X", "?"},
         {"ALARM:2", "error:9", "[MSG:Caution: Unlocked]", "ok",
          "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"jog beyond travel",
         {"$J=X400", "?"},
         {"error:15", "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"jog without an axis keeps its feed",
         {"$J=F500", "?"},
         {"error:3", "<Idle|MPos:0.000,0.000,0.000|FS:500,0|WCO:0.000,0.000,0.000>"}},
        {"incremental jog keeps absolute mode",
         {"G90", "G0 X10", "$J=G91 X5", "G0 X1", "?"},
         {"ok", "ok", "ok", "ok", "<Idle|MPos:1.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"jog after G91 is absolute",
         {"G91", "$J=X5", "?"},
         {"ok", "ok", "<Idle|MPos:5.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"homing completes on the query",
         {"G0 X9", "$H", "?"},
         {"ok", "ok", "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"held homing",
         {"$H", "!", "?", "~", "?", "?"},
         {"ok", "<Hold|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>",
          "<Idle|MPos:0.000,0.000,0.000|FS:0,0>", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
        {"setting writes change nothing", {"$10=2", "$N0=G21"}, {"ok", "error:3"}},
        {"unknown dollar commands", {"$GX", "$h", "$Z"}, {"error:3", "error:3", "error:3"}},
        {"blank lines and words without numbers", {"   ", "\r\n", "hello"}, {"ok"}},
        {"rounded G and M words",
         {"G0.6 X5", "M3.4 S100", "$G"},
         {"ok", "ok", "[GC:G1 G54 G17 G21 G90 G94 M3 T0 F0 S100]", "ok"}},
        {"negative feed and power",
         {"F-10 S-1", "?"},
         {"ok", "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"an exponent in a number",
         {"X1E2", "?"},
         {"ok", "<Idle|MPos:100.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"an overflowing axis is outside the envelope",
         {"X1e999", "?"},
         {"ALARM:2", "<Alarm|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"an overflowing feed changes nothing",
         {"F1e999 X5", "S-1e999", "?"},
         {"error:2", "error:2", "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"an overflowing jog feed", {"$J=F1e999 X5"}, {"error:2"}},
        {"build info",
         {"$I"},
         {"[VER:1.1-SIMULATOR:VRAX Virtual ACMER S2 — SIMULATION, NOT REAL HARDWARE]",
          "[OPT:VL,15,128,SIMULATOR]", "ok"}},
        {"help", {"$"}, {"[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $C $X $H ~ ! ? ctrl-x]", "ok"}},
        {"feed hold in alarm stays alarm",
         {"G0 X999", "!", "?"},
         {"ALARM:2", "<Alarm|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
        {"jog in alarm", {"G0 X999", "$J=X1"}, {"ALARM:2", "error:9"}},
        {"invalid UTF-8 is a line like any other",
         {"\xff\xfe G0 X3", "?"},
         {"ok", "<Idle|MPos:3.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        GrblSimLink sim(clock.source());
        EXPECT_EQ(*sim.take_lines(), Lines{welcome});
        EXPECT_EQ(run(sim, clock, c.steps), c.replies);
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

// Status reports and what they show while a clock the test moves runs the moves.
class TimedSim : public ::testing::Test {
protected:
    void SetUp() override { sim.take_lines(); }
    std::string status() {
        sim.write_realtime('?');
        const Lines lines = *sim.take_lines();
        return lines.empty() ? std::string() : lines.back();
    }
    Lines send(std::string_view line) {
        sim.write_line(line);
        return *sim.take_lines();
    }
    TestClock clock;
    GrblSimLink sim{clock.source()};
};

TEST_F(TimedSim, MovesRunAtTheirFeedAndAFeedHoldStopsThem) {
    EXPECT_EQ(send("G1 X60 F600"), Lines{"ok"});  // 60 mm at 10 mm/s: six seconds
    EXPECT_EQ(status(), "<Run|MPos:0.000,0.000,0.000|FS:600,0|WCO:0.000,0.000,0.000>");
    clock.now += 3s;
    EXPECT_EQ(status(), "<Run|MPos:30.000,0.000,0.000|FS:600,0>");
    sim.write_realtime('!');
    clock.now += 10s;
    EXPECT_EQ(status(), "<Hold|MPos:30.000,0.000,0.000|FS:600,0>");
    EXPECT_EQ(sim.state(), GrblSimLink::State::Hold);
    sim.write_realtime('~');
    clock.now += 2s;
    EXPECT_EQ(status(), "<Run|MPos:50.000,0.000,0.000|FS:600,0>");
    clock.now += 1s;
    EXPECT_EQ(status(), "<Idle|MPos:60.000,0.000,0.000|FS:600,0>");
}

TEST_F(TimedSim, RapidsAndFeedsAreCappedByTheAxesRates) {
    struct Case {
        const char* line;
        std::chrono::milliseconds takes;
    };
    const Case cases[] = {
        {"G0 X100", 1000ms},         // 6000 mm/min
        {"G1 X0 F60000", 1000ms},    // the feed is capped by X's rate
        {"G0 Z10", 600ms},           // Z: 1000 mm/min
        {"G28", 600ms},              // home at the rapid rates; Z is the slowest
        {"$J=G91 Y5 F300", 1000ms},  // a jog at its own feed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(send(c.line), Lines{"ok"});
        clock.now += c.takes - 1ms;
        EXPECT_NE(sim.state(), GrblSimLink::State::Idle);
        clock.now += 1ms;
        EXPECT_EQ(sim.state(), GrblSimLink::State::Idle);
    }
    EXPECT_EQ(send("$J=X1 F6000"), Lines{"ok"});
    EXPECT_EQ(sim.state(), GrblSimLink::State::Jog);
}

TEST_F(TimedSim, LinesWaitInTheReceiveBufferUntilThePlannerHasRoom) {
    // 20 one-second moves: 15 fill the planner and are acknowledged, five wait unanswered.
    Lines acknowledged;
    for (int i = 1; i <= 20; ++i) {
        for (auto& line : send(fmt::format("G1 X{} F60", i))) acknowledged.push_back(line);
    }
    EXPECT_EQ(acknowledged.size(), grbl_sim_planner_blocks);
    EXPECT_EQ(sim.waiting_lines(), 5u);
    clock.now += 1s;  // the first block finishes: one line enters
    EXPECT_EQ(*sim.take_lines(), Lines{"ok"});
    EXPECT_EQ(sim.waiting_lines(), 4u);
    clock.now += 4s + 500ms;
    EXPECT_EQ(sim.take_lines()->size(), 4u);
    EXPECT_EQ(status(), "<Run|MPos:5.500,0.000,0.000|FS:60,0|WCO:0.000,0.000,0.000>");
    // A soft reset stops the move where it is and forgets what was planned.
    sim.write_realtime(0x18);
    clock.now += 1h;
    EXPECT_EQ(*sim.take_lines(), Lines{std::string(grbl_sim_welcome)});
    EXPECT_EQ(sim.planned_blocks(), 0u);
    EXPECT_EQ(status(), "<Idle|MPos:5.500,0.000,0.000|FS:60,0|WCO:0.000,0.000,0.000>");
}

TEST_F(TimedSim, AnAlarmStopsMotionAndFlushesThePlanner) {
    send("G1 X10 F60");
    send("G1 X20");
    clock.now += 2s;
    EXPECT_EQ(send("G1 X400"), Lines{"ALARM:2"});
    clock.now += 1h;
    EXPECT_EQ(status(), "<Alarm|MPos:2.000,0.000,0.000|FS:60,0|WCO:0.000,0.000,0.000>");
    EXPECT_EQ(sim.planned_blocks(), 0u);
}

TEST_F(TimedSim, TheWorkOffsetComesEveryTenthReportWhenIdleAndEveryThirtiethWhenBusy) {
    auto offsets = [&](int reports) {
        std::vector<int> with;
        for (int i = 0; i < reports; ++i) {
            if (status().find("|WCO:") != std::string::npos) with.push_back(i);
        }
        return with;
    };
    EXPECT_EQ(offsets(21), (std::vector<int>{0, 10, 20}));
    send("G1 X100 F1");  // runs for hours
    EXPECT_EQ(offsets(40), (std::vector<int>{9, 39}));
}

}  // namespace
}  // namespace quorvex::machine
