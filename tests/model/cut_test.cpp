// Cutting a placed model into two new STL files: the names, the refusals before anything is
// written, a failed top file taking its bottom file with it, and through quorvex-web the reply
// and both files for placed, mirrored, turned and scaled models.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "base/json.h"
#include "mesh/cut.h"
#include "mesh/load.h"
#include "mesh/placement.h"
#include "mesh/stl.h"
#include "model/cut.h"
#include "model/output_set.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"
#ifdef QUORVEX_WEB_BIN
#include "testing/web_process.h"
#endif

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using mesh::Mesh;
using mesh::PlacementMatrix;
using mesh::fixtures::binary_stl;
using mesh::fixtures::cube;

// Entries run column by column, so a shift in x, y and z sits at indexes 12, 13 and 14. The
// matrices below that move the model or hold a NaN rely on this order.
constexpr PlacementMatrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(OutputFileStem, NamesByCase) {
    // A path with no usable last name, such as "/" or "/m/..", falls back to "model". A leading
    // dot is part of the name rather than the start of an extension, and just the last extension
    // goes, so "boat.final.stl" keeps "boat.final". The byte 0xFF is not valid UTF-8 and becomes
    // U+FFFD, written here as its three bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"/m/boat.final.stl", "boat.final"},
        {"/m/part.", "part"},
        {"/m/.hidden", ".hidden"},
        {"/m/cube.stl", "cube"},
        {"/m/..", "model"},
        {"/", "model"},
        {"relative", "relative"},
        {"/m/bad\xff.stl", "bad\xEF\xBF\xBD"},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(output_file_stem(path), stem) << path;
}

class CutModel : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Initialised from dir, so it has to be declared after it.
    fs::path out = dir / "out";
    void SetUp() override { fs::create_directory(out); }

    std::string write(const std::string& name, const Mesh& m) {
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << binary_stl(m);
        return (dir / name).string();
    }
    // Runs a cut into out that is expected to fail and returns its message. An unexpected success
    // is recorded by the non-fatal check and yields an empty string, so error() is not called on a
    // result that holds a value.
    std::string refusal(const std::string& path, const PlacementMatrix& m, double h) {
        const auto r = cut_model(path, m, h, out.string());
        EXPECT_FALSE(r);
        return r ? "" : r.error().message();
    }
};

TEST_F(CutModel, NamesCountUpwardAndGiveUpAfterNinetyNineSets) {
    const std::string path = write("cube.stl", cube(20));
    auto first = cut_model(path, identity, 10, out.string());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->bottom_path, (out / "cube bottom.stl").string());
    EXPECT_EQ(first->top_path, (out / "cube top.stl").string());
    EXPECT_EQ(first->height_mm, 10.0);

    // Only the top of the second set exists: that pair counts as taken too.
    std::ofstream(out / "cube top 2.stl") << "x";
    auto third = cut_model(path, identity, 10, out.string());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->bottom_path, (out / "cube bottom 3.stl").string());

    // Sets 1 to 3 are taken by now. A bottom file alone blocks its number, so filling 4 to 98
    // leaves 99 as the last free one.
    for (int n = 4; n <= 98; ++n) std::ofstream(out / ("cube bottom " + std::to_string(n) + ".stl")) << "x";
    auto last = cut_model(path, identity, 10, out.string());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->top_path, (out / "cube top 99.stl").string());
    // Names are compared before and after the refusal because the folder is already full of files
    // and cannot be checked for emptiness.
    const auto before = testing::file_names_in(out);
    EXPECT_EQ(refusal(path, identity, 10),
              "Invalid input: " + out.string() +
                  " already holds 99 sets of files with these names; choose another folder.");
    EXPECT_EQ(testing::file_names_in(out), before);
}

TEST_F(CutModel, AFailedTopFileTakesItsBottomFileWithIt) {
    const std::string path = write("cube.stl", cube(20));
    // A dangling link does not take the pair (links are followed), but the file cannot be made.
    fs::create_symlink(dir / "nowhere", out / "cube top.stl");
    // If the link counted as a taken name, the cut would move on to set 2 and succeed, and
    // refusal() would report that.
    const std::string text = refusal(path, identity, 10);
    EXPECT_TRUE(text.starts_with("Could not write " + (out / "cube top.stl").string() + ": ")) << text;
    // The link itself must survive: clean-up removes the bottom file this cut made, not what was
    // there before.
    EXPECT_EQ(testing::file_names_in(out), std::vector<std::string>{"cube top.stl"});
}

TEST_F(CutModel, RefusalsWriteNothing) {
    const std::string cube_path = write("cube.stl", cube(20));
    Mesh open = cube(20);
    // Dropping one triangle leaves a hole with three unmatched edges, so the mesh is no longer
    // closed.
    open.pop_back();
    const std::string open_path = write("open.stl", open);
    // A real file, used below as an output folder that exists but is not a directory.
    const std::string file = write("plain.stl", cube(1));
    struct Case {
        const char* name;
        std::string path;
        PlacementMatrix m;
        double height;
        std::string out_dir;
        std::string message;
    };
    // 1e38 itself fits a 32-bit float, but a cube 20 mm wide has corners at least 10 mm from x =
    // 0, and 1e39 is past the float limit of about 3.4e38.
    const PlacementMatrix huge = {1e38, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The 20 mm width shrinks to 0.00004 mm, under the 0.0001 mm merge distance. The z scale stays
    // 1, so a height of 10 is still inside the model and the merge is what gets refused.
    const PlacementMatrix tiny = {2e-6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // x within one key
    const PlacementMatrix nan_entry = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, std::nan(""), 0, 0, 1};
    const std::string not_a_number =
        "Invalid input: The model's position or the cut height is not a number; nothing was cut.";
    // An infinite height gets the same message as a NaN entry. The last case cuts at exactly 20,
    // the cube's top, which shows that the upper limit is exclusive.
    const Case cases[] = {
        {"a corner thrown past the 32-bit range", cube_path, huge, 10, out.string(), not_a_number},
        {"a matrix entry that is not a number", cube_path, nan_entry, 10, out.string(), not_a_number},
        {"a height that is not a number", cube_path, identity, INFINITY, out.string(), not_a_number},
        {"an outDir that is a file", cube_path, identity, 10, file,
         "Invalid input: " + file + " is not a folder; nothing was cut."},
        {"a missing outDir", cube_path, identity, 10, (dir / "missing").string(),
         "Invalid input: " + (dir / "missing").string() + " is not a folder; nothing was cut."},
        {"an open model", open_path, identity, 10, out.string(),
         "Invalid input: " + std::string(mesh::cut_holes_message)},
        {"corners merged by scaling down", cube_path, tiny, 10, out.string(),
         "Invalid input: At this size some of the model's corners come within 0.0001 mm of each other and "
         "merge, so its cut face cannot be filled. Make it larger, or cut it at its original size."},
        {"the top", cube_path, identity, 20, out.string(),
         "Invalid input: The cut height must be inside the model: between 0.00 and 20.00 mm."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = cut_model(c.path, c.m, c.height, c.out_dir);
        // Fatal, because the next line reads error(), which needs a failed result.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST_F(CutModel, APartPastTheTriangleLimitWritesNothing) {
    // An octagonal column of 124,999 wall bands, 2,000,000 triangles in all; cut in its top band,
    // its lower part holds 2,000,014.
    std::vector<float> levels;
    // The loop gives 124,999 levels from 0 to 124.998, and the 200 added after it closes one tall
    // last band. Steps of 0.001 stay distinct as floats and are wider than the 0.0001 mm merge
    // distance.
    for (int i = 0; i < 124'999; ++i) levels.push_back(static_cast<float>(i) * 0.001F);
    levels.push_back(200);
    const Mesh column = mesh::fixtures::ring_prism(8, 10, levels);
    // Eight sides of two triangles give 16 per band, so 124,999 bands make 1,999,984, and the two
    // end caps add 16. The model sits exactly on the limit, so it can still be read.
    ASSERT_EQ(column.size(), 2'000'000U);
    const std::string path = write("column.stl", column);
    // Height 150 falls in the band from 124.998 to 200. Below it are 124,998 whole bands
    // (1,999,968), the bottom cap (8), three triangles for each of the eight cut sides (24) and a
    // 16-cornered cut face (14), which makes 2,000,014.
    EXPECT_EQ(refusal(path, identity, 150),
              "Invalid input: A part would have more than the 2000000 triangles this app reads back, so "
              "nothing was written. Cut a model with fewer triangles.");
    EXPECT_TRUE(fs::is_empty(out));
}

#ifdef QUORVEX_WEB_BIN
class CutCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Declared after dir, so it is destroyed first and the process object is gone before the
    // folder it was given.
    testing::WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};
    fs::path out = dir / "out";
    void SetUp() override { fs::create_directory(out); }

    // The matrix and height go in as raw JSON text, so a test can send a malformed array or an
    // exact number spelling. The two paths go through the JSON writer, which quotes and escapes
    // them.
    static std::string body(const std::string& path, const std::string& matrix, const std::string& height,
                            const std::string& out_dir) {
        return R"({"filePath":)" + json::write(json::Value(path)) + R"(,"matrix":)" + matrix +
               R"(,"heightMm":)" + height + R"(,"outDir":)" + json::write(json::Value(out_dir)) + "}";
    }
};

TEST_F(CutCommand, RepliesAndWritesBothHalvesAsPlaced) {
    const std::string path = (dir / "cube.stl").string();
    std::ofstream(path, std::ios::binary) << binary_stl(cube(20));
    // matrix and m must hold the same sixteen numbers: the first is sent to the command, the
    // second builds the expected halves.
    struct Case {
        const char* name;
        std::string matrix;
        PlacementMatrix m;
        std::string height;
        std::string reply_height;
    };
    // Heights come back as the 32-bit value widened to a double, so 10.1 returns as
    // 10.100000381469727, and whole numbers gain ".0". The mirror matrix reverses the triangles'
    // winding. Scaling z by 0.5 makes the cube 10 mm tall, so the cut at 5 is halfway up the
    // placed model, not the original.
    const Case cases[] = {
        {"placed",
         "[1,0,0,0,0,1,0,0,0,0,1,0,5,5,0,1]",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 0, 1},
         "10",
         "10.0"},
        {"mirrored",
         "[-1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]",
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         "10.1",
         "10.100000381469727"},
        {"turned",
         "[0,1,0,0,-1,0,0,0,0,0,1,0,0,0,0,1]",
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         "7",
         "7.0"},
        {"scaled",
         "[2,0,0,0,0,2,0,0,0,0,0.5,0,0,0,0,1]",
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1},
         "5",
         "5.0"},
    };
    // The cases share one source file and one folder, so each finds the earlier names taken: the
    // second case must get "cube bottom 2.stl". A case that wrote nothing would shift the numbers
    // of those after it.
    int set = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = set == 1 ? "" : " " + std::to_string(set);
        ++set;
        const fs::path bottom = out / ("cube bottom" + suffix + ".stl"),
                       top = out / ("cube top" + suffix + ".stl");
        const auto reply = web.ipc("cut_model", body(path, c.matrix, c.height, out.string()));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, R"({"bottomPath":)" + json::write(json::Value(bottom.string())) +
                                  R"(,"topPath":)" + json::write(json::Value(top.string())) +
                                  R"(,"heightMm":)" + c.reply_height + "}");
        const auto opened = mesh::open_mesh(path);
        ASSERT_TRUE(opened);
        // The same placement and cut are run directly in this process, and the command's files
        // must match the result byte for byte.
        const auto cut = mesh::cut_placed_mesh(mesh::place_mesh(*opened, c.m), std::stod(c.height));
        ASSERT_TRUE(cut);
        const auto as_bytes = [](const Mesh& m) {
            const auto b = mesh::encode_binary_stl(m);
            return std::string(b.begin(), b.end());
        };
        EXPECT_EQ(testing::read_file(bottom), as_bytes(cut->lower));
        EXPECT_EQ(testing::read_file(top), as_bytes(cut->upper));
        // Both halves read back as closed, outward-facing solids.
        for (const auto& p : {bottom, top}) {
            const auto back = mesh::open_mesh(p.string());
            ASSERT_TRUE(back);
            const auto stats = mesh::measure_mesh(*back);
            ASSERT_TRUE(stats);
            EXPECT_TRUE(stats->closed);
        }
    }
}

TEST_F(CutCommand, RefusesBadArgumentsBeforeAnyWork) {
    const std::string path = (dir / "cube.stl").string();
    std::ofstream(path, std::ios::binary) << binary_stl(cube(20));
    const std::string id15 = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]";
    const std::string id17 = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,0]";
    const std::string with_text = R"([1,0,0,0,0,1,0,0,0,0,1,0,0,0,"0",1])";
    // One entry short, one too many, and sixteen entries with a string among them. Just the start
    // of the message is compared, up to the part that gives the detail.
    for (const auto& m : {id15, id17, with_text}) {
        SCOPED_TRACE(m);
        const std::string text = web.refused("cut_model", body(path, m, "10", out.string()));
        EXPECT_TRUE(text.starts_with("invalid args `matrix` for command `cut_model`: ")) << text;
    }
    // Written out by hand because body() always includes outDir. The path "x" is not a model, yet
    // the reply names the missing key, so arguments are checked before the file is opened.
    EXPECT_EQ(web.refused("cut_model",
                          R"({"filePath":"x","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"heightMm":1})"),
              "invalid args `outDir` for command `cut_model`: command cut_model missing required key outDir");
    // Height 0 is the cube's bottom face, so the lower limit is exclusive as well. This refusal
    // needs the model loaded, since the message quotes its 20 mm height.
    EXPECT_EQ(web.refused("cut_model", body(path, "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]", "0", out.string())),
              "Invalid input: The cut height must be inside the model: between 0.00 and 20.00 mm.");
    EXPECT_TRUE(fs::is_empty(out));
}
#endif

}  // namespace
}  // namespace quorvex::model
