// The Virtual Super Racer on a clock the test moves: Marlin's line numbers and checksums, heating,
// motion, waits, the SD card, the emergency stop and the replayed report queries.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "printer3d/marlin_sim.h"
#include "protocol/marlin.h"
#include "test_clock.h"

namespace quorvex::printer3d {
namespace {
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Frames a command as Marlin expects it: the checksum is the XOR of every byte before the '*', the
// N and the space included, written in decimal. For N1 M105 the XOR is 0x26, giving "N1 M105*38".
std::string numbered(std::uint32_t n, std::string_view command) {
    const std::string text = fmt::format("N{} {}", n, command);
    std::uint8_t sum = 0;
    for (const char c : text) sum ^= static_cast<std::uint8_t>(c);
    return fmt::format("{}*{}", text, sum);
}

// Returns the matching lines themselves, in order; callers take size() when they want the number.
Lines count(const Lines& lines, std::string_view prefix) {
    Lines out;
    for (const auto& l : lines) {
        if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
}

// Each row gets a new simulator whose clock never moves, so only replies given at once show up. A
// temperature therefore stays at its starting value even after a target is set, while the heater
// output already reads 255.
TEST(MarlinSimulator, ImmediateReplies) {
    const std::string n1 = numbered(1, "M105");
    struct Case {
        std::string name;
        std::vector<std::string> before;  // sent first, replies ignored
        std::string line;
        Lines replies;
    };
    const std::vector<Case> cases = {
        {"M105", {}, "M105", {"ok T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0"}},
        {"numbered", {}, n1, {"ok T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0"}},
        {"repeated number",
         {n1},
         n1,
         {"Error:Line Number is not Last Line Number+1, Last Line: 1", "Resend: 2", "ok"}},
        {"M110 resets", {n1, numbered(5, "M110 N4")}, numbered(5, "M27"), {"Not SD printing", "ok"}},
        {"checksum without number",
         {},
         "M105*12",
         {"Error:No Line Number with checksum, Last Line: 0", "Resend: 1", "ok"}},
        {"number without checksum",
         {},
         "N1 M105",
         {"Error:No Checksum with line number, Last Line: 0", "Resend: 1", "ok"}},
        {"bad checksum", {}, "N1 M105*0", {"Error:checksum mismatch, Last Line: 0", "Resend: 1", "ok"}},
        {"unreadable checksum",
         {},
         "N1 M105*x",
         {"Error:checksum mismatch, Last Line: 0", "Resend: 1", "ok"}},
        {"comment only", {}, "; a comment", {}},
        {"empty", {}, "", {}},
        {"G01", {}, "G01 X10", {"ok"}},
        {"g28 at home", {}, "g28", {"ok"}},
        {"M999 unknown", {}, "M999", {"echo:Unknown command: \"M999\"", "ok"}},
        {"M0105 is M105", {}, "M0105", {"ok T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0"}},
        {"M20",
         {},
         "M20",
         {"Begin file list", "CUBE~1.GCO 4000", "BENCHY~1.GCO 120000", "End file list", "ok"}},
        {"M20 L",
         {},
         "M20 l",
         {"Begin file list", "CUBE~1.GCO 4000 calibration_cube.gcode",
          "BENCHY~1.GCO 120000 3DBenchy_PLA_0.2mm.gcode", "End file list", "ok"}},
        {"M23 short name any case",
         {},
         "M23 cube~1.gco",
         {"File opened: CUBE~1.GCO Size: 4000", "File selected", "ok"}},
        {"M23 long name",
         {},
         "M23 calibration_cube.gcode",
         {"open failed, File: calibration_cube.gcode.", "ok"}},
        {"M114 at home",
         {},
         "M114",
         {"X:0.00 Y:0.00 Z:320.00 E:0.00X:0.00 Y:0.00 Z:320.00 E:0.00 Count A:47687 B:47687 C:47687",
          "X:0.00 Y:0.00 Z:320.00 E:0.00 Count A:47687 B:47687 C:47687", "ok"}},
        {"M112", {}, "M112", {"Error:Printer halted. kill() called!"}},
        {"halted drops lines", {"M112"}, "M105", {}},
        {"M119",
         {},
         "M119",
         {"Reporting endstop status", "x_max: open", "y_max: open", "z_min: open", "z_max: open",
          "filament: open", "ok"}},
        {"M420", {}, "M420", {"echo:Bed Leveling OFF", "echo:Fade Height 300.00", "ok"}},
        {"M104 sets target", {"M104 S200"}, "M105", {"ok T:21.12 /200.00 B:21.65 /0.00 @:255 B@:0"}},
        {"M140 R", {"M140 R60"}, "M105", {"ok T:21.12 /0.00 B:21.65 /60.00 @:0 B@:255"}},
        {"busy keeps lines", {"M0"}, "M105", {}},
    };
    for (const auto& c : cases) {
        MarlinSimulator sim;
        for (const auto& line : c.before) (void)sim.receive(line);
        EXPECT_EQ(sim.receive(c.line), c.replies) << c.name;
    }
}

TEST(MarlinSimulator, ReplayedQueriesFromTheCapture) {
    MarlinSimulator sim;
    const Lines m115 = sim.receive("M115");
    // The 30 lines are the firmware line, 27 capabilities, the simulation notice and the final
    // "ok". The size is asserted first because fixed indexes up to 29 follow.
    ASSERT_EQ(m115.size(), 30u);
    // Passes the first line through the protocol parser. The firmware name holds spaces and
    // colons, so the parser has to find where the next key starts instead of cutting at the first
    // separator.
    const auto firmware = protocol::parse_marlin_reply_line(m115.front());
    ASSERT_TRUE(std::holds_alternative<protocol::marlin::Firmware>(firmware));
    const auto& fields = std::get<protocol::marlin::Firmware>(firmware).info.fields;
    const std::vector<std::string> keys = {"FIRMWARE_NAME", "SOURCE_CODE_URL", "PROTOCOL_VERSION",
                                           "MACHINE_TYPE",  "EXTRUDER_COUNT",  "UUID"};
    ASSERT_EQ(fields.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(fields[i].first, keys[i]);
    EXPECT_EQ(fields[0].second, "Marlin bugfix-2.0.x (Jul 28 2021 13:42:30)");
    EXPECT_EQ(fields[3].second, "FLSUN SuperRacer");
    EXPECT_EQ(fields[4].second, "1");
    EXPECT_EQ(count(m115, "Cap:").size(), 27u);
    EXPECT_EQ(m115[1], "Cap:SERIAL_XON_XOFF:0");
    EXPECT_EQ(m115[27], "Cap:MEATPACK:0");
    EXPECT_EQ(m115[28], "echo:SIMULATION: Virtual Super Racer (Marlin Simulator), replayed capture");
    EXPECT_EQ(m115[29], "ok");

    const Lines m503 = sim.receive("M503");
    // The 70 lines are 67 "echo:" lines, two blank ones and the closing "ok"; the 25 G29 W lines
    // are among the 67.
    ASSERT_EQ(m503.size(), 70u);
    EXPECT_EQ(std::count(m503.begin(), m503.end(), ""), 2);
    EXPECT_EQ(count(m503, "echo:").size(), 67u);
    EXPECT_EQ(count(m503, "echo:  G29 W ").size(), 25u);
    EXPECT_EQ(m503.back(), "ok");

    EXPECT_EQ(std::count(super_racer_capture.begin(), super_racer_capture.end(), '\n'), 144);
    // With a newline at the very end, the newline count above equals the number of lines in the
    // capture.
    EXPECT_TRUE(super_racer_capture.ends_with('\n'));
    EXPECT_TRUE(canned_marlin_reply("M999").empty());
}

// Each report is a temperature line and an SD line. One advance over 5000 ms must give all five
// reports, ten lines, and not merge the missed ones into the latest.
TEST(MarlinSimulator, ReportsEverySecond) {
    MarlinSimulator sim;
    EXPECT_EQ(sim.advance(999), Lines{});
    EXPECT_EQ(sim.advance(1), (Lines{" T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0", "Not SD printing"}));
    EXPECT_EQ(sim.advance(5000).size(), 10u);
}

// F6000 is 6000 mm/min, or 100 mm/s, so 100 mm takes 1000 ms. G1 is answered at once because the
// move is only queued, while M400 holds back its "ok" until the motion ends. Both that "ok" and
// the first report fall due at 1000 ms, and the "ok" comes first.
TEST(MarlinSimulator, MoveThenM400WaitsForTheMotion) {
    MarlinSimulator sim;
    EXPECT_EQ(sim.receive("G1 X100 F6000"), Lines{"ok"});
    EXPECT_EQ(sim.receive("M400"), Lines{});
    EXPECT_EQ(sim.advance(999), Lines{});
    EXPECT_EQ(sim.advance(1), (Lines{"ok", " T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0", "Not SD printing"}));
}

// Home is at Z 320, so going down to 220 gives 100 mm to climb back. Homing starts only after the
// queued move, so it ends at 500 + 2000 = 2500 ms.
TEST(MarlinSimulator, HomingFromBelowTakesItsTime) {
    MarlinSimulator sim;
    (void)sim.receive("G1 Z220 F60000");  // 100 mm at 200 mm/s: 500 ms
    EXPECT_EQ(sim.receive("G28"), Lines{});
    EXPECT_EQ(sim.receive("M105"), Lines{});  // kept for after the homing
    // Start at the motion end (500 ms), then 100 mm at 50 mm/s.
    const Lines lines = sim.advance(2500);
    ASSERT_GE(lines.size(), 2u);
    // The order follows the clock: two-line reports at 1000 and 2000 ms fill indexes 0 to 3, then
    // come the busy line, the "ok" of G28 at 2500 ms and last the kept M105.
    EXPECT_EQ(lines[0], " T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0");
    EXPECT_EQ(lines[4], "echo:busy: processing");
    EXPECT_EQ(lines[5], "ok");
    EXPECT_TRUE(lines[6].starts_with("ok T:")) << lines[6];
    EXPECT_EQ(sim.clock_ms(), 2500u);
}

// The hotend nears its target exponentially with a time constant of 15 s, and the wait ends within
// one degree of it. From 21.12 to 200 the gap is 178.88 degrees, hence the logarithm below.
TEST(MarlinSimulator, HeatWaitReachesItsTarget) {
    MarlinSimulator sim;
    EXPECT_EQ(sim.receive("M109 S200"), Lines{});
    EXPECT_EQ(sim.receive("M27"), Lines{});
    Lines all;
    std::uint64_t ok_at = 0;
    // Small steps fix the time of the "ok" to within 100 ms, and the 90 s limit ends the loop if
    // it never comes.
    for (int ms = 100; ms <= 90000 && ok_at == 0; ms += 100) {
        for (const auto& l : sim.advance(100)) {
            // The queued M27 brings a second "ok" in the same batch, so only the first sets the
            // time. The batch is still collected to its end, because the checks below need the M27
            // lines.
            if (l == "ok" && ok_at == 0) ok_at = sim.clock_ms();
            all.push_back(l);
        }
    }
    // 15 s × ln(178.88) ≈ 77.8 s
    EXPECT_GE(ok_at, 77700u);
    EXPECT_LE(ok_at, 77900u);
    EXPECT_GE(sim.hotend_actual(), 199.0);
    const Lines waits = count(all, " T:");
    // The " W:?" ending picks out the reports of the wait itself, and @:255 shows the heater at
    // full output.
    const auto heat_reports = std::count_if(waits.begin(), waits.end(), [](const std::string& l) {
        return l.ends_with(" W:?") && l.find("@:255") != std::string::npos;
    });
    // The wait reports once a second and says busy every two seconds, so about 77.8 s holds 77
    // whole seconds and 38 whole pairs.
    EXPECT_EQ(heat_reports, 77);
    EXPECT_EQ(count(all, "echo:busy: processing").size(), 38u);
    // the queued M27 answers right after the wait's "ok"
    const auto ok = std::find(all.begin(), all.end(), "ok");
    ASSERT_NE(ok, all.end());
    EXPECT_EQ(*(ok + 1), "Not SD printing");
    EXPECT_EQ(*(ok + 2), "ok");
}

// With R the wait also covers cooling down to the target. The 120 s before it are eight time
// constants, which leaves the hotend less than 0.1 degrees short of 200.
TEST(MarlinSimulator, SettleWaitCools) {
    MarlinSimulator sim;
    (void)sim.receive("M104 S200");
    (void)sim.advance(120000);
    EXPECT_EQ(sim.receive("M109 R50"), Lines{});
    std::uint64_t ok_at = 0;
    // The limit is on the simulator's clock, which already stands at 120000, so the wait gets 280
    // s before the loop gives up and the assertion below fails.
    while (ok_at == 0 && sim.clock_ms() < 400000) {
        for (const auto& l : sim.advance(100)) {
            if (l == "ok") ok_at = sim.clock_ms();
        }
    }
    ASSERT_NE(ok_at, 0u);
    EXPECT_LE(std::fabs(sim.hotend_actual() - 50), 1.0);
}

// M108 has to be handled while another command is waiting; if it were queued like M105, the wait
// could never be released. One "ok" answers M108 and the other completes the released command, so
// an idle printer gives just one.
TEST(MarlinSimulator, M108ReleasesWaits) {
    for (const char* wait : {"M109 S200", "M0", "M600"}) {
        MarlinSimulator sim;
        EXPECT_EQ(sim.receive(wait), Lines{}) << wait;
        EXPECT_EQ(sim.receive("M108"), (Lines{"ok", "ok"})) << wait;
    }
    MarlinSimulator idle;
    EXPECT_EQ(idle.receive("M108"), Lines{"ok"});
}

// M112 also cuts through a running wait, and the waiting M109 never gets its "ok". Afterwards
// lines are dropped and the periodic reports stop, but the temperature model keeps running with
// the heater off. After 5 s the hotend is near 72 degrees, so there is heat left to lose.
TEST(MarlinSimulator, EmergencyStopHaltsEverything) {
    MarlinSimulator sim;
    (void)sim.receive("M109 S200");
    (void)sim.advance(5000);
    EXPECT_EQ(sim.receive("M112"), Lines{"Error:Printer halted. kill() called!"});
    EXPECT_EQ(sim.receive("M105"), Lines{});
    const double hot = sim.hotend_actual();
    EXPECT_EQ(sim.advance(10000), Lines{});
    EXPECT_LT(sim.hotend_actual(), hot);
}

// The 4000-byte file prints at 2000 bytes per second, so 500 ms gives byte 1000 and another 1500
// ms finishes it. A later M24 still answers "ok" but does not start the print again.
TEST(MarlinSimulator, SdPrintTakesTwoSeconds) {
    MarlinSimulator sim;
    (void)sim.receive("M23 CUBE~1.GCO");
    EXPECT_EQ(sim.receive("M24"), Lines{"ok"});
    (void)sim.advance(500);
    EXPECT_EQ(sim.receive("M27"), (Lines{"SD printing byte 1000/4000", "ok"}));
    const Lines lines = sim.advance(1500);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Done printing file"), lines.end());
    EXPECT_EQ(sim.receive("M27"), (Lines{"Not SD printing", "ok"}));
    EXPECT_EQ(sim.receive("M24"), Lines{"ok"});
    EXPECT_EQ(sim.receive("M27"), (Lines{"Not SD printing", "ok"}));
}

TEST(MarlinSimLink, GreetingTimeAndRefusedBytes) {
    testing::TestClock clock;
    MarlinSimLink link(clock);
    EXPECT_TRUE(link.is_simulation());
    EXPECT_EQ(link.describe(), "SIMULATION: Virtual Super Racer (Marlin Simulator)");
    // The greeting is handed out once; the next call returns only what has happened since.
    EXPECT_EQ(*link.take_lines(), Lines{"echo:SIMULATION: Virtual Super Racer (Marlin Simulator)"});
    // One nanosecond short of a second must give no report, and the last nanosecond must complete
    // it. The link has to carry the part of a millisecond left over between calls, or the report
    // would come late.
    clock.advance(999'999'999ns);
    EXPECT_EQ(*link.take_lines(), Lines{});
    clock.advance(1ns);
    EXPECT_EQ(*link.take_lines(), (Lines{" T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0", "Not SD printing"}));

    // The reply to this line is left untaken until the end, so it is still waiting when the
    // refused lines are tried.
    ASSERT_TRUE(link.write_line(numbered(1, "M105")));
    struct Refused {
        std::string line, text;
    };
    const std::vector<Refused> refused = {
        {"M105\t",
         "byte 4 of \"M105\\t\" (0x09) is not printable ASCII; a Marlin command line cannot carry it "
         "(write_line appends exactly one '\\n')"},
        {"M105\r",
         "byte 4 of \"M105\\r\" (0x0D) is not printable ASCII; a Marlin command line cannot carry it "
         "(write_line appends exactly one '\\n')"},
        {"M\n",
         "byte 1 of \"M\\n\" (0x0A) is not printable ASCII; a Marlin command line cannot carry it "
         "(write_line appends exactly one '\\n')"},
        {"M1\x7f",
         "byte 2 of \"M1\\u{7f}\" (0x7F) is not printable ASCII; a Marlin command line cannot carry it "
         "(write_line appends exactly one '\\n')"},
    };
    for (const auto& r : refused) {
        const auto sent = link.write_marlin_line(r.line);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().kind(), AppError::Kind::InvalidInput);
        EXPECT_EQ(sent.error().payload(), r.text);
    }
    // The same check applies to write_line. The two-byte é starts at byte 1, and that first byte
    // is the one reported.
    const auto high = link.write_line("M\xc3\xa9");
    ASSERT_FALSE(high);
    EXPECT_TRUE(high.error().payload().starts_with("byte 1 of ")) << high.error().message();
    const auto realtime = link.write_realtime(0x18);
    ASSERT_FALSE(realtime);
    EXPECT_EQ(realtime.error().payload(), "0x18: Marlin has no GRBL real-time bytes; nothing was sent");
    // only the accepted line reached the printer, and the next number is still 2
    ASSERT_TRUE(link.write_line(numbered(2, "M27")));
    // Both replies arrive in one call, in the order sent. The clock has not moved since the last
    // call, so no periodic report comes between them.
    EXPECT_EQ(*link.take_lines(),
              (Lines{"ok T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0", "Not SD printing", "ok"}));
}

}  // namespace
}  // namespace quorvex::printer3d
