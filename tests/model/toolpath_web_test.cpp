// load_gcode_toolpath through the real quorvex-web process: the raw reply's bytes and the refusals.
#ifdef QUORVEX_WEB_BIN
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using testing::WebProcess;

std::string body_for(const std::string& path) {
    return json::write(json::Value{{"filePath", path}});
}

// Writes the lowest byte first whatever the host's byte order, so 3 becomes 03 00 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}
void put_floats(std::string& out, std::initializer_list<float> values) {
    for (const float f : values) {
        std::uint32_t bits;
        // Copies the float's bit pattern without breaking aliasing rules: 10 is 0x41200000 and
        // goes out as 00 00 20 41.
        std::memcpy(&bits, &f, 4);
        put_u32(out, bits);
    }
}

// Each test starts its own server on a fresh directory; dir comes first because the process is
// given a path inside it.
class ToolpathCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};

    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

TEST_F(ToolpathCommand, AnswersTheExactBuffer) {
    ASSERT_TRUE(web.started());
    // The first G1 only sets the starting point, so four motion commands give three segments: an
    // extruding line, a travel and an arc.
    const std::string path = write(
        "part.gcode",
        "M83\nG1 X0 Y0 Z0.3 ; first point\n;TYPE:Perimeter\nG1 X10 E0.4\nG0 X10 Y-2.5\nG2 X0 Y0 I-5 J1\n");
    const std::string header = R"({"arcMoves":1,"capped":false,"features":["Perimeter"]})";
    std::string expected;
    // The reply starts with the segment count and the length of the JSON. Next come six floats a
    // segment, its start and end points, then one byte a segment and the JSON itself: 8 + 72 + 3 +
    // 54 = 137 bytes here.
    put_u32(expected, 3);
    put_u32(expected, static_cast<std::uint32_t>(header.size()));
    // Each segment repeats the previous end as its start. The arc appears as the straight line
    // between its end points and is counted in arcMoves.
    put_floats(expected,
               {0, 0, 0.3F, 10, 0, 0.3F, 10, 0, 0.3F, 10, -2.5F, 0.3F, 10, -2.5F, 0.3F, 0, 0, 0.3F});
    // The explicit length keeps the zero bytes, which would otherwise end the string. The move
    // with an E value has 1; the travel and the arc, which have none, have 0.
    expected += std::string("\x01\x00\x00", 3);
    expected += header;

    const auto reply = web.ipc("load_gcode_toolpath", body_for(path));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/octet-stream");
    EXPECT_EQ(reply.body, expected);

    // A file with comments but no moves is a valid, empty toolpath, unlike the zero-byte file that
    // the next test sees refused.
    const std::string notes = write("notes.gcode", "; nothing but notes\n;\n");
    const auto empty = web.ipc("load_gcode_toolpath", body_for(notes));
    EXPECT_EQ(empty.status, 200);
    std::string bare;
    put_u32(bare, 0);
    // The length of the JSON text expected below, written out as a number so that it is checked
    // independently.
    put_u32(bare, 43);
    EXPECT_EQ(empty.body, bare + R"({"arcMoves":0,"capped":false,"features":[]})");
}

TEST_F(ToolpathCommand, RefusesWithTheReadersTexts) {
    ASSERT_TRUE(web.started());
    const std::string empty = write("empty.gcode", "");
    // The folder exists, so this case gets past the missing-file error and tests the check for a
    // regular file.
    fs::create_directory(dir / "folder");
    const std::string big = (dir / "big.gcode").string();
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over 256 MiB (268435456). Extending the file this way sets its length without
    // writing the data.
    ASSERT_EQ(::ftruncate(fd, 268435457), 0);
    ::close(fd);
    const std::string missing = (dir / "gone.gcode").string();
    const std::string folder = (dir / "folder").string();
    EXPECT_EQ(web.refused("load_gcode_toolpath", body_for(missing)),
              "Invalid input: Cannot read " + missing + ": No such file or directory");
    EXPECT_EQ(web.refused("load_gcode_toolpath", body_for(folder)),
              "Invalid input: " + folder + " is not a file, so there is no G-code to read.");
    EXPECT_EQ(web.refused("load_gcode_toolpath", body_for(empty)),
              "Invalid input: " + empty + " is empty — there is no G-code in it.");
    EXPECT_EQ(web.refused("load_gcode_toolpath", body_for(big)),
              "Invalid input: " + big +
                  " is 268435457 bytes, past the 268435456-byte limit this app will read into memory for a "
                  "G-code. The limit is a responsiveness policy of this app, not a property of the format; "
                  "nothing was read.");
    // A missing or non-text argument never reaches the reader.
    EXPECT_NE(web.refused("load_gcode_toolpath", "{}").find("filePath"), std::string::npos);
    // A number is refused rather than turned into the path "7".
    EXPECT_NE(web.refused("load_gcode_toolpath", R"({"filePath":7})").find("filePath"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::model
#endif
