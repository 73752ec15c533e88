// Reading a sliced G-code file for inspection: the head and tail caps on generated files, the
// refusals of what is not a readable file, and the report through the real loopback shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "model/gcode_inspect.h"
#include "testing/temp_dir.h"
#ifdef QUORVEX_WEB_BIN
#include "testing/web_process.h"
#endif

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using protocol::FitVerdict;
using protocol::GcodeWalkLimit;

// Lines of exactly 64 bytes (a move and a padding comment) up to `bytes`, the last one shortened.
std::string moves_of(std::uint64_t bytes) {
    // 13 characters, 50 of padding and the line feed make 64 bytes.
    const std::string line = "G1 X1 Y1 Z1 ;" + std::string(50, 'x') + "\n";
    std::string out;
    out.reserve(bytes);
    while (out.size() + line.size() <= bytes) out += line;
    // With 54 bytes left over, this adds 53 semicolons and a line feed. When nothing is left over
    // the branch must be skipped: the unsigned `bytes - out.size() - 1` would wrap round to a huge
    // length.
    if (out.size() < bytes) out += std::string(bytes - out.size() - 1, ';') + "\n";
    return out;
}

class GcodeInspectFile : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the whole file is on disk before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

TEST_F(GcodeInspectFile, AFileOfMoreThanSixteenMebibytesIsWalkedWhole) {
    // Walked in pieces: lines that straddle the reading blocks, a byte-order mark, a last line
    // without a line feed.
    const std::uint64_t size = 16'777'216 + 1'000'001;
    // The byte-order mark and the two setup lines take 3 + 4 + 4 = 11 bytes, hence `size - 11`.
    // They also shift the 64-byte lines off any block boundary that is a multiple of 64. The text
    // ends up 5 bytes longer than `size`, by the final move.
    const std::string text = "\xEF\xBB\xBFG21\nG90\n" + moves_of(size - 11) + "G1 X2";
    const std::string path = write("long.gcode", text);
    auto report = inspect_gcode_file(path, protocol::BuildVolumeMm{0, 250, 0, 210, 0, 200});
    ASSERT_TRUE(report) << report.error().message();
    const auto& cov = report->inspection.coverage;
    EXPECT_FALSE(cov.truncated);
    EXPECT_FALSE(cov.not_scanned);
    // The byte-order mark is left out of the walked bytes but counted in `bytes_read` below:
    // 17777219 against 17777222.
    EXPECT_EQ(cov.head_bytes_scanned, text.size() - 3);
    // The added one is the last move, which has no line feed to be counted by.
    EXPECT_EQ(cov.head_lines_scanned,
              static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    EXPECT_EQ(report->bytes_read, text.size());
    EXPECT_EQ(report->file_bytes, text.size());
    // Every padding move goes to X1 and only the unterminated last line to X2, so a maximum of 2
    // proves that this line was walked too.
    EXPECT_EQ(report->inspection.measurement.measured->toolhead_bounds.max[0], 2);
    EXPECT_EQ(report->fit.verdict, FitVerdict::Fits);
}

TEST_F(GcodeInspectFile, LineCapHarvestsTheEndAfterALineFeed) {
    // Past the line cap in blank lines (cheap to write and to walk), the settings block after them.
    std::string text = "G21\nG90\nM83\nG1 X1 Y1 Z1 E1\n";
    // Four lines stand before the blank ones, so the cap is used up with four blank lines still to
    // go. The walk therefore never reaches the X900 move.
    text.append(protocol::gcode_inspect_max_lines, '\n');
    text += "G1 X900 E1\n; layer_height = 0.3\n; filament used [mm] = 5000\n";
    const std::string path = write("lines.gcode", text);
    auto report = inspect_gcode_file(path, std::nullopt);
    ASSERT_TRUE(report);
    const auto& cov = report->inspection.coverage;
    EXPECT_EQ(cov.limit_hit, GcodeWalkLimit::MaxLines);
    EXPECT_EQ(cov.head_lines_scanned, protocol::gcode_inspect_max_lines);
    // The stop lies within the last 256 KiB, so the harvest starts there.
    std::size_t stop = 0;
    // After each round `stop` is the offset just past one more line feed. The text holds more line
    // feeds than the cap, so `find` cannot fail here.
    for (std::uint64_t k = 0; k < protocol::gcode_inspect_max_lines; ++k) stop = text.find('\n', stop) + 1;
    // The part left is the four blank lines and the 60 bytes after them, 64 bytes in all.
    EXPECT_EQ(cov.tail_bytes_scanned, text.size() - stop);
    ASSERT_TRUE(report->inspection.claims.layer_height);
    // The setting stands only after the stop, so its claim has to be marked as coming from the
    // tail.
    EXPECT_EQ(report->inspection.claims.layer_height->source.region, protocol::GcodeCommentRegion::Tail);
    // The filament claim of the whole file against the walk of a part of it: no disagreement.
    ASSERT_TRUE(report->inspection.claims.filament_used);
    // The comment claims 5000 mm while the walked part extrudes 1 mm. Comparing the two would
    // report a mismatch that says nothing about the file.
    EXPECT_TRUE(report->inspection.disagreements.empty());
    // The X900 move lies in the tail, which is searched for comments but not measured, so the
    // maximum stays at X1.
    EXPECT_EQ(report->inspection.measurement.measured->toolhead_bounds.max[0], 1);
}

TEST_F(GcodeInspectFile, ALineLongerThanTheReaderHoldsStopsTheWalk) {
    // A move whose X word lies past a mebibyte of blanks is not taken for a move without one.
    const std::string text = "G21\nG90\nG1 X1 Y1 Z1\nG1" +
                             std::string(protocol::gcode_inspect_max_line_bytes, ' ') +
                             " X900\n; layer_height = 0.2\n";
    auto report =
        inspect_gcode_file(write("wide.gcode", text), protocol::BuildVolumeMm{0, 250, 0, 210, 0, 200});
    ASSERT_TRUE(report);
    const auto& cov = report->inspection.coverage;
    EXPECT_TRUE(cov.truncated);
    EXPECT_EQ(cov.limit_hit, GcodeWalkLimit::MaxLineBytes);
    // Only the lines before the long one count; the long line itself is not among them.
    EXPECT_EQ(cov.head_lines_scanned, 3U);
    EXPECT_TRUE(cov.not_scanned->starts_with(
        "Scanning stopped because a line longer than 1048576 bytes was reached;"));
    EXPECT_TRUE(report->inspection.claims.layer_height);
    // The moves that were walked lie inside the volume, but X900 was not seen. An incomplete walk
    // must not end in a verdict of Fits.
    EXPECT_EQ(report->fit.verdict, FitVerdict::CannotBeVerified);
}

TEST_F(GcodeInspectFile, SparseTwoGigabytesReadsLittleOfIt) {
    const std::string path = (dir / "huge.gcode").string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = "G21\nG90\nG1 X1 Y1 Z1\n";
    const std::string tail = "\n; layer_height = 0.2\n";
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // One more than the largest signed 32-bit number, so a file size kept in such an integer would
    // overflow.
    const off_t size = 2'147'483'648;
    // Writing at an offset far past the end leaves a hole that reads as zeros, so the test need
    // not write two gigabytes. The offset is chosen so that the tail ends exactly at `size`.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
    auto report = inspect_gcode_file(path, std::nullopt);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->file_bytes, 2'147'483'648U);
    // Its zeros are one line: the walk stops within the second block.
    EXPECT_EQ(report->bytes_read, 2 * gcode_inspect_read_block + 262'144);
    EXPECT_TRUE(report->inspection.coverage.truncated);
    // The claim comes from the separate read of the last 262144 bytes, as the head walk ends long
    // before it.
    EXPECT_TRUE(report->inspection.claims.layer_height);
}

TEST_F(GcodeInspectFile, RefusesWhatIsNotAReadableFile) {
    const std::string empty = write("empty.gcode", "");
    fs::create_directory(dir / "folder");
    const std::string folder = (dir / "folder").string();
    const std::string fifo = (dir / "pipe.gcode").string();
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the
    // test instead of failing. The refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir / "gone.gcode").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "Invalid input: Cannot read " + missing + ": No such file or directory"},
        {folder, "Invalid input: " + folder + " is not a file, so there is no G-code to read."},
        {fifo, "Invalid input: " + fifo + " is not a file, so there is no G-code to read."},
        {empty, "Invalid input: " + empty + " is empty — there is no G-code in it."},
    };
    for (const auto& [path, text] : cases) {
        auto report = inspect_gcode_file(path, std::nullopt);
        ASSERT_FALSE(report) << path;
        EXPECT_EQ(report.error().message(), text);
    }
}

TEST_F(GcodeInspectFile, InvalidUtf8IsReplacedNotRefused) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8. They stand in a comment before the
    // moves, so the single move counted below shows that the walk went on past them.
    const std::string path = write("bad.gcode", "; generated by Foo\xff\xfe 1.0\nG21\nG90\nG1 X1 Y1 Z1\n");
    auto report = inspect_gcode_file(path, std::nullopt);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->inspection.measurement.measured->moves_seen, 1U);
}

#ifdef QUORVEX_WEB_BIN
class GcodeInspectCommand : public GcodeInspectFile {
protected:
    // The base fixture's `dir` is built before this member and destroyed after it, so the folder
    // exists for as long as the process object does.
    testing::WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};
};

TEST_F(GcodeInspectCommand, AnswersTheReportAndLogsIt) {
    ASSERT_TRUE(web.started());
    // The comment claims 200 degrees and M104 sets 215, which gives the one disagreement expected
    // in the log. X ends at 260: past a limit of 250, within one of 300.
    const std::string path = write("part.gcode",
                                   "; generated by PrusaSlicer 2.7.1\n; temperature = "
                                   "200\nG21\nG90\nM83\nM104 S215\nG1 X10 Y10 Z0.2 E1\nG1 X260 E1\n");
    const std::string file = json::write(json::Value(path));
    struct Case {
        std::string body;
        std::string verdict;
        std::string volume;
    };
    // A missing volume and a null one must give the same answer. The object form carries a `name`
    // key that is ignored, and the list form gives minimum and maximum for x, y and z in turn.
    // Whole numbers come back with a decimal point.
    const std::vector<Case> cases = {
        {"{\"filePath\":" + file + "}", "CANNOT_BE_VERIFIED", "null"},
        {"{\"filePath\":" + file + ",\"buildVolume\":null}", "CANNOT_BE_VERIFIED", "null"},
        {"{\"filePath\":" + file +
             R"(,"buildVolume":{"name":"mk4","minXMm":0,"maxXMm":250,"minYMm":0,"maxYMm":210,"minZMm":0,"maxZMm":220}})",
         "EXCEEDS",
         R"({"minXMm":0.0,"maxXMm":250.0,"minYMm":0.0,"maxYMm":210.0,"minZMm":0.0,"maxZMm":220.0})"},
        {"{\"filePath\":" + file + R"(,"buildVolume":[0,300,0,210.5,0,220]})", "FITS",
         R"({"minXMm":0.0,"maxXMm":300.0,"minYMm":0.0,"maxYMm":210.5,"minZMm":0.0,"maxZMm":220.0})"},
    };
    for (const auto& c : cases) {
        const auto reply = web.ipc("inspect_sliced_gcode", c.body);
        ASSERT_EQ(reply.status, 200) << reply.body;
        // The search text joins the volume to the verdict, so it also fixes the order of these
        // keys in the reply.
        EXPECT_NE(
            reply.body.find("\"buildVolume\":" + c.volume + ",\"fit\":{\"verdict\":\"" + c.verdict + "\""),
            std::string::npos)
            << reply.body;
        EXPECT_TRUE(reply.body.starts_with("{\"filePath\":" + file + ",\"fileName\":\"part.gcode\""));
    }
    const auto log = web.ipc("list_transport_log", "{}");
    ASSERT_EQ(log.status, 200);
    // The log spells the verdicts differently from the reply: CannotBeVerified here,
    // CANNOT_BE_VERIFIED there.
    EXPECT_NE(log.body.find("OK: 1 disagreement(s), fit=CannotBeVerified, coverage complete=true"),
              std::string::npos);
    EXPECT_NE(log.body.find("OK: 1 disagreement(s), fit=Exceeds, coverage complete=true"), std::string::npos);
    EXPECT_NE(log.body.find("OK: 1 disagreement(s), fit=Fits, coverage complete=true"), std::string::npos);
}

TEST_F(GcodeInspectCommand, RefusesArgumentsAndFilesWithoutALogEntry) {
    ASSERT_TRUE(web.started());
    // A readable file with one move, so the refusals in the loop below can only be caused by the
    // volume.
    const std::string file = json::write(json::Value(write("p.gcode", "G1 X1\n")));
    const std::string empty = write("empty.gcode", "");
    EXPECT_EQ(web.refused("inspect_sliced_gcode", json::write(json::Value{{"filePath", empty}})),
              "Invalid input: " + empty + " is empty — there is no G-code in it.");
    struct Case {
        std::string volume;
        std::string part;
    };
    // The second volume lacks both `minXMm` and `maxZMm`; the message names the first of them. A
    // number given as a string is refused as well.
    const std::vector<Case> cases = {
        {R"({"minXMm":0,"maxXMm":1,"minYMm":0,"maxYMm":1,"minZMm":0})", "missing field `maxZMm`"},
        {R"({"maxXMm":1,"minYMm":0,"maxYMm":1,"minZMm":0})", "missing field `minXMm`"},
        {R"([0,1,0,1,0])", "buildVolume"},
        {R"("big")", "buildVolume"},
        {R"({"minXMm":"0","maxXMm":1,"minYMm":0,"maxYMm":1,"minZMm":0,"maxZMm":1})", "buildVolume"},
    };
    for (const auto& c : cases) {
        const std::string text = web.refused("inspect_sliced_gcode",
                                             "{\"filePath\":" + file + ",\"buildVolume\":" + c.volume + "}");
        EXPECT_NE(text.find(c.part), std::string::npos) << c.volume << " → " << text;
    }
    // A huge number reads as infinity and is judged by the check, not refused.
    const auto huge =
        web.ipc("inspect_sliced_gcode", "{\"filePath\":" + file + R"(,"buildVolume":[0,1e999,0,1,0,1]})");
    // 1e999 is beyond the range of a double. Either kind of reply is accepted here, and the number
    // of log entries expected at the end follows from it.
    if (huge.status == 200) {
        EXPECT_NE(huge.body.find("The supplied build volume is not usable"), std::string::npos) << huge.body;
    }
    const auto log = web.ipc("list_transport_log", "{}");
    std::size_t entries = 0;
    for (auto at = log.body.find("gcode3d_inspect"); at != std::string::npos;
         at = log.body.find("gcode3d_inspect", at + 1)) {
        ++entries;
    }
    // The six refused calls, one for the empty file and five for volumes, must add nothing; only
    // an answered call leaves an entry.
    EXPECT_EQ(entries, huge.status == 200 ? 1U : 0U) << log.body;
}
#endif

}  // namespace
}  // namespace quorvex::model
