// A G-code file as a stream and a heat plan read it: the command rule, the packed commands with
// the first unsendable one, the heater commands and their temperatures, and the bounded read.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "printer3d/gcode_file.h"
#include "testing/temp_dir.h"

namespace quorvex::printer3d::gcode_file_tests {
namespace {

using quorvex::testing::TempDir;

// Copies each command into a std::string of its own, so the result outlives the local
// GcodeCommands and compares directly with a table row.
std::vector<std::string> commands_of(const std::string& text) {
    GcodeCommands commands(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < commands.size(); ++i) out.emplace_back(commands[i]);
    return out;
}

// Every text goes through both the splitter and the heat plan, which must agree on what counts as
// a command. Each row holds only sendable commands, so first_unsendable must find nothing.
TEST(GcodeCommands, TheCommandRule) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> commands;
    };
    // The last row trims U+00A0 and U+2003 around G90. Neither is ASCII, so the sendable check has
    // to work on the trimmed command; run on the raw line, it would refuse it.
    const std::vector<Case> cases{
        {"empty", "", {}},
        {"comments and blanks", "; only\n\n   \n;G1 X1\n", {}},
        {"a comment after a command", "G1 X1 ; move\n", {"G1 X1"}},
        {"CR LF and a last line without LF", "G28\r\nM104 S200\r\nG1 X2", {"G28", "M104 S200", "G1 X2"}},
        {"Unicode white space", "\u00a0G90\u2003\n\tM82 \n", {"G90", "M82"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(commands_of(c.text), c.commands);
        EXPECT_EQ(heat_plan_of_text("f.gcode", c.text).command_count, c.commands.size());
        EXPECT_FALSE(GcodeCommands(c.text).first_unsendable());
    }
}

// The reported line counts file lines from 1, including blanks and comments, while the byte in the
// reason counts from 0 within the command.
TEST(GcodeCommands, TheFirstUnsendableCommandIsNamedByItsFileLine) {
    struct Case {
        std::string text;
        std::uint64_t line;
        std::string why;
    };
    const std::vector<Case> cases{
        {"G28\n\nG1 X1*5\nM117 \xc3\xa9\n", 3,
         "it contains '*', which the printer would read as the start of a checksum"},
        {"G28\n; note\nM117 caf\xc3\xa9 ok\nG1*\n", 3, "byte 8 (0xC3) is not printable ASCII"},
        {"G28\nG1\tX1\n", 2, "byte 2 (0x09) is not printable ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = GcodeCommands(c.text).first_unsendable();
        // Stops the test here when nothing was found, because the next lines dereference the
        // optional.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->line, c.line);
        EXPECT_EQ(found->why, c.why);
    }
}

TEST(HeatPlan, HeaterCommandsAndTheirTemperatures) {
    struct Case {
        const char* line;
        std::optional<HeaterCommand> command;
    };
    const auto h = [](const char* code, std::optional<double> c, bool waits, bool bed, bool chamber = false) {
        return HeaterCommand{1, code, c, waits, bed, chamber};
    };
    // A readable S wins over R in either order, and R is used when S is absent or unreadable. A
    // heater code without a finite temperature is still a command, with an empty temperature; an
    // empty command means the line does not address a heater. The code must be a whole word, so
    // M1040 and M104S250 do not match. For M303, E-1 selects the bed, while E0 or no E selects the
    // hotend.
    const std::vector<Case> cases{
        {"M104 S0", h("M104", 0.0, false, false)},
        {"m104 t0 s215", h("M104", 215.0, false, false)},
        {"M109 R150 S200", h("M109", 200.0, true, false)},
        {"M109 S200 R150", h("M109", 200.0, true, false)},
        {"M104 Sabc R200", h("M104", 200.0, false, false)},
        {"M109 R150", h("M109", 150.0, true, false)},
        {"M104 S", h("M104", std::nullopt, false, false)},
        {"M104 Sabc", h("M104", std::nullopt, false, false)},
        {"M104 Sinf", h("M104", std::nullopt, false, false)},
        {"M104", h("M104", std::nullopt, false, false)},
        {"M104 S250 ; hot", h("M104", 250.0, false, false)},
        {"M190 S60", h("M190", 60.0, true, true)},
        {"M140 S+65.5", h("M140", 65.5, false, true)},
        {"M303 E-1 S60 C8", h("M303", 60.0, true, true)},
        {"M303 S230", h("M303", 230.0, true, false)},
        {"M303 E0 S230", h("M303", 230.0, true, false)},
        {"M191 S45", h("M191", 45.0, true, false, true)},
        {"M141 S40", h("M141", 40.0, false, false, true)},
        {"; M104 S250", std::nullopt},
        {"M1040 S250", std::nullopt},
        {"M104S250", std::nullopt},
        {"G1 X1 S200", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(read_heater_command(c.line, 1), c.command);
    }
}

TEST(HeatPlan, MaximaCountsAndTheListedTwelve) {
    std::string text = "; sliced\r\nG28\r\n";
    for (int i = 0; i < 11; ++i) text += "M104 S" + std::to_string(200 + i) + "\r\n";
    text += "M190 S60\r\nM140 S65\r\nM104 Sx\r\nM191 S45\r\nM109 R150 S240";
    const HeatPlan plan = heat_plan_of_text("/prints/benchy.gcode", text);
    EXPECT_EQ(plan.file_name, "benchy.gcode");
    EXPECT_EQ(plan.command_count, 17u);
    EXPECT_EQ(plan.hotend_max_c, 240.0);  // the 17th line's S, though it is not listed
    EXPECT_EQ(plan.bed_max_c, 65.0);
    EXPECT_EQ(plan.chamber_max_c, 45.0);
    EXPECT_EQ(plan.heater_command_count, 16u);
    EXPECT_EQ(plan.unreadable_heater_commands, 1u);
    // Only the first twelve heater commands are listed, but the counts and maxima cover all 16.
    // The bed maximum of 65 comes from M140 S65, which is past the list.
    ASSERT_EQ(plan.heater_commands.size(), 12u);
    EXPECT_EQ(plan.heater_commands[0], (HeaterCommand{3, "M104", 200.0, false, false, false}));
    EXPECT_EQ(plan.heater_commands[11], (HeaterCommand{14, "M190", 60.0, true, true, false}));
    // CR LF reads as LF alone.
    std::string lf = text;
    // Dropping only the CRs keeps the line numbers, so the two plans must be equal in every
    // compared field.
    std::erase(lf, '\r');
    EXPECT_EQ(heat_plan_of_text("/prints/benchy.gcode", lf), plan);
    // Without heater commands the maxima are null rather than 0, which M104 S0 could also give.
    EXPECT_EQ(json::to_text(heat_plan_of_text("", "")),
              R"({"fileName":"","commandCount":0,"hotendMaxC":null,"bedMaxC":null,"heaterCommands":[],)"
              R"("heaterCommandCount":0,"unreadableHeaterCommands":0,"chamberMaxC":null})");
}

TEST(HeatPlan, FileNames) {
    // A trailing slash or "/." is skipped, while a root or ".." leaves no name. The invalid byte
    // 0xFF becomes U+FFFD, so the name is valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/a/b.gcode", "b.gcode"},
        {"b.gcode", "b.gcode"},
        {"/a/b/", "b"},
        {"/a/b/.", "b"},
        {"/", ""},
        {"/a/..", ""},
        {"", ""},
        {"/a/\xff.gcode", "\xef\xbf\xbd.gcode"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(gcode_file_name(path), name) << path;
}

TEST(HeatPlan, FilesThatCannotBeRead) {
    TempDir dir;
    const std::string missing = (dir / "missing.gcode").string();
    EXPECT_EQ(read_heat_plan(missing).error().message(),
              "could not read " + missing + ": No such file or directory");
    EXPECT_EQ(read_heat_plan(dir.path().string()).error().message(),
              "could not read " + dir.path().string() + ": Is a directory");
    const std::string bad = (dir / "bad.gcode").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. One invalid byte refuses the whole file, although its first line is
    // fine.
    std::ofstream(bad) << "G28\n\xff\xfe\n";
    EXPECT_EQ(read_heat_plan(bad).error().message(),
              "could not read " + bad + ": stream did not contain valid UTF-8");
    // Past the cap: refused from its size, nothing read (a sparse file).
    const std::string big = (dir / "big.gcode").string();
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Extends the empty file to one byte past the cap without writing data, so the size alone must
    // trigger the refusal.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(gcode_stream_cap) + 1), 0);
    ::close(fd);
    EXPECT_EQ(
        read_gcode_text(big).error().message(),
        "could not read " + big +
            ": the file is 268435457 bytes, past the 268435456-byte limit for a stream; nothing was read");
}

}  // namespace
}  // namespace quorvex::printer3d::gcode_file_tests
