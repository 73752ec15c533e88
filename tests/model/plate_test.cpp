// Exporting a build plate as one STL and keeping 3D print projects: the plate's replies and file
// bytes for placed models, the refusals, the argument forms through the real quorvex-web process,
// and that a save or export replacing a file never leaves it half-written.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "base/json.h"
#include "mesh/placement.h"
#include "mesh/stl.h"
#include "model/plate.h"
#include "model/print3d_project.h"
#include "testing/mesh_fixtures.h"
#include "testing/peak_memory.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using mesh::Mesh;
using mesh::PlacementMatrix;
using mesh::fixtures::binary_stl;
using mesh::fixtures::cube;

// Stored column by column: x becomes m[0]x + m[4]y + m[8]z + m[12]. The translation therefore sits
// in elements 12 to 14 and the bottom row in 3, 7, 11 and 15.
constexpr PlacementMatrix unmoved{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

PlacementMatrix shifted(double x, double y = 0, double z = 0) {
    PlacementMatrix m = unmoved;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// The expected file content for a mesh. It is compared byte for byte, so the order of the
// triangles matters as well as their corners.
std::string stl_bytes(const Mesh& mesh) {
    const auto bytes = mesh::encode_binary_stl(mesh);
    return {bytes.begin(), bytes.end()};
}

// Each model is added behind the ones before it. The list must name the models in the order given
// to the export, or the bytes will differ although the shape is the same.
Mesh joined(std::initializer_list<std::pair<Mesh, PlacementMatrix>> models) {
    Mesh out;
    for (const auto& [m, matrix] : models) mesh::place_mesh_into(m, matrix, out);
    return out;
}

// Follows links, so a link gives the number of its target. A path that cannot be looked up gives
// 0.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class PlateExport : public ::testing::Test {
protected:
    testing::TempDir dir;
    // This initializer calls `write`, which uses `dir`, so `dir` has to be declared first.
    std::string cube20 = write("cube.stl", binary_stl(cube(20)));
    // Only a name at this point; no file exists there until a test writes one.
    std::string out = (dir / "plate.stl").string();

    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

TEST_F(PlateExport, PlacedModelsBecomeOneFileWithItsFigures) {
    PlacementMatrix mirror = unmoved;
    // Negating x alone turns the winding of every triangle inside out unless the placement
    // corrects it, which the loop at the end of this test checks.
    mirror[0] = -1;
    // If these elements were used as a perspective divisor, the corner at the origin would be
    // divided by 5*0 + 6*0 + 7*0 + 0 = 0. The plain cube is expected instead.
    PlacementMatrix bottom_row = unmoved;
    bottom_row[3] = 5;
    bottom_row[7] = 6;
    bottom_row[11] = 7;
    bottom_row[15] = 0;
    struct Case {
        const char* what;
        std::vector<PlacedMesh> objects;
        Mesh file;  // the triangles the file holds
        std::uint64_t triangles;
        std::array<double, 3> min, max;
        bool closed;
    };
    // Two cubes 20 mm apart meet in the plane x = 20, where each border edge of the common face
    // belongs to four triangles, two from each cube, so the plate is not closed. A shift of 0.1
    // gives 0.10000000149011612, the nearest 32-bit float, because the bounds describe the
    // coordinates as the file stores them.
    const Case cases[] = {
        {"one 20 mm cube", {{cube20, unmoved}}, cube(20), 12, {0, 0, 0}, {20, 20, 20}, true},
        {"one file twice",
         {{cube20, unmoved}, {cube20, shifted(0, 0, 30)}},
         joined({{cube(20), unmoved}, {cube(20), shifted(0, 0, 30)}}),
         24,
         {0, 0, 0},
         {20, 20, 50},
         true},
        {"cubes 5 mm apart",
         {{cube20, unmoved}, {cube20, shifted(25)}},
         joined({{cube(20), unmoved}, {cube(20), shifted(25)}}),
         24,
         {0, 0, 0},
         {45, 20, 20},
         true},
        {"cubes sharing a face",
         {{cube20, unmoved}, {cube20, shifted(20)}},
         joined({{cube(20), unmoved}, {cube(20), shifted(20)}}),
         24,
         {0, 0, 0},
         {40, 20, 20},
         false},
        {"a corner at x = 0.1",
         {{cube20, shifted(0.1)}},
         joined({{cube(20), shifted(0.1)}}),
         12,
         {0.10000000149011612, 0, 0},
         {20.100000381469727, 20, 20},
         true},
        {"a mirror", {{cube20, mirror}}, joined({{cube(20), mirror}}), 12, {-20, 0, 0}, {0, 20, 20}, true},
        {"the bottom row is not used", {{cube20, bottom_row}}, cube(20), 12, {0, 0, 0}, {20, 20, 20}, true},
    };
    for (const Case& c : cases) {
        const auto reply = export_plate_stl(c.objects, out);
        ASSERT_TRUE(reply) << c.what << ": " << reply.error().message();
        EXPECT_EQ(reply->out_path, out) << c.what;
        EXPECT_EQ(reply->triangle_count, c.triangles) << c.what;
        // Compared exactly, without a tolerance: the bounds must be the stored values and not the
        // doubles they were rounded from.
        EXPECT_EQ(reply->bounds_mm.min_mm, c.min) << c.what;
        EXPECT_EQ(reply->bounds_mm.max_mm, c.max) << c.what;
        EXPECT_EQ(reply->is_closed, c.closed) << c.what;
        // Each case overwrites the same path. A binary STL takes 84 bytes and 50 for each
        // triangle, so 684 bytes follow 1284 in places, and the comparison would show any
        // remainder of the longer file.
        EXPECT_EQ(testing::read_file(out), stl_bytes(c.file)) << c.what;
    }
    // The mirrored cube's faces point outward: each normal in the file leaves the cube's middle.
    ASSERT_TRUE(export_plate_stl({{cube20, mirror}}, out));
    const auto mirrored = mesh::read_stl(testing::read_file(out));
    ASSERT_TRUE(mirrored);
    for (const mesh::Triangle& t : *mirrored) {
        const mesh::Vec3 n = mesh::winding_normal(t);
        // The mirrored cube spans x from -20 to 0 and y and z from 0 to 20, so its middle is (-10,
        // 10, 10). Subtracting that from the triangle's centre gives the + 10 and the two - 10.
        const double cx = (t.vertices[0].x + t.vertices[1].x + t.vertices[2].x) / 3 + 10;
        const double cy = (t.vertices[0].y + t.vertices[1].y + t.vertices[2].y) / 3 - 10;
        const double cz = (t.vertices[0].z + t.vertices[1].z + t.vertices[2].z) / 3 - 10;
        // On the side x = -20 the offset from the middle is -10 in x and the outward normal points
        // to negative x too, so the product is positive. A normal pointing inward would make it
        // negative.
        EXPECT_GT(n.x * cx + n.y * cy + n.z * cz, 0);
    }
}

TEST_F(PlateExport, RefusalsWriteNothing) {
    const std::string missing = (dir / "gone.stl").string();
    PlacementMatrix huge = unmoved;
    // A corner at 20 lands at 2e39, which a double can hold but a 32-bit float, ending near
    // 3.4e38, cannot.
    huge[0] = huge[5] = huge[10] = 1e38;
    PlacementMatrix nan = unmoved;
    // Only the y translation is not a number; the other fifteen elements are ordinary.
    nan[13] = std::nan("");
    struct Case {
        const char* what;
        std::vector<PlacedMesh> objects;
        std::string path;
        std::string message;
    };
    const std::string name_message =
        "Invalid input: The plate is written as an .stl file; choose a name ending in .stl.";
    const std::string missing_message =
        "Invalid input: Cannot read " + missing + ": No such file or directory";
    const std::string position =
        "Invalid input: A model's position is not a finite number; nothing was written.";
    // Several cases have two faults and so fix the order of the checks. The name comes before the
    // empty list, and a missing third model is reported rather than the second one's impossible
    // position. A failure to write has its own wording, without the "Invalid input" prefix.
    const Case cases[] = {
        {"a .stl.bak name", {{cube20, unmoved}}, out + ".bak", name_message},
        {"a name shorter than four bytes", {{cube20, unmoved}}, "stl", name_message},
        {"an empty list with a .txt name", {}, (dir / "plate.txt").string(), name_message},
        {"an empty list", {}, out, "Invalid input: There is nothing on the plate to export."},
        {"the third model missing",
         {{cube20, unmoved}, {cube20, unmoved}, {missing, unmoved}},
         out,
         missing_message},
        {"every model is read before any is placed",
         {{cube20, unmoved}, {cube20, huge}, {missing, unmoved}},
         out,
         missing_message},
        {"corners thrown past the 32-bit range", {{cube20, unmoved}, {cube20, huge}}, out, position},
        {"a matrix that is not a number", {{cube20, unmoved}, {cube20, nan}}, out, position},
        {"a folder that does not exist",
         {{cube20, unmoved}},
         (dir / "no" / "plate.stl").string(),
         "Could not write " + (dir / "no" / "plate.stl").string() +
             ": No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        const auto reply = export_plate_stl(c.objects, c.path);
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().message(), c.message) << c.what;
        // No case succeeds, so nothing earlier can have created the file; if it exists, a refused
        // export has written it.
        EXPECT_FALSE(fs::exists(c.path)) << c.what;
    }
    // Capitals are accepted and the path comes back as given.
    for (const char* name : {"Plate.STL", "Plate.Stl"}) {
        const auto reply = export_plate_stl({{cube20, unmoved}}, (dir / name).string());
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->out_path, (dir / name).string());
    }
}

// The plate's closure and bounds are taken from its models' where no two can share a corner key;
// the file read back and measured as one mesh must say the same, down to the sign of a zero.
TEST_F(PlateExport, FiguresAgreeWithMeasuringTheWrittenFile) {
    Mesh open_cube = cube(10);
    // One of the cube's twelve triangles is removed, which leaves a hole with three edges.
    open_cube.pop_back();
    const std::string cube10 = write("cube10.stl", binary_stl(cube(10)));
    const std::string open10 = write("open.stl", binary_stl(open_cube));
    PlacementMatrix mirror = unmoved;
    mirror[0] = -1;
    // A mirror in x whose x comes out as -0 rather than 0 on the plane x = 0.
    PlacementMatrix negative_zero_mirror = mirror;
    // With +0 in these places, -1*0 + 0*y + 0*z + 0 adds a positive zero to -0 and gives 0. With
    // -0.0 throughout, every term is -0 for y and z from 0 up, and so is the sum.
    negative_zero_mirror[4] = negative_zero_mirror[8] = negative_zero_mirror[12] = -0.0;
    PlacementMatrix flat = unmoved;  // x within one key: the corners merge
    // A cube of 10 mm shrinks to 2e-5 in x, a fifth of the 1e-4 step that the cases below call one
    // key.
    flat[0] = 2e-6;
    // The cases lie on both sides of the point where models begin to share corner keys: 10.0001 is
    // just apart and 10.00004 already merges. No result is written down here, since the file read
    // back supplies it. Add a case whenever the rule for taking the figures from the models
    // changes.
    const std::pair<const char*, std::vector<PlacedMesh>> cases[] = {
        {"apart", {{cube10, unmoved}, {cube10, shifted(30)}, {cube20, shifted(0, 40)}}},
        {"sharing a face", {{cube10, unmoved}, {cube10, shifted(10)}}},
        {"sharing an edge", {{cube10, unmoved}, {cube10, shifted(10, 10)}}},
        {"sharing a corner", {{cube10, unmoved}, {cube10, shifted(10, 10, 10)}}},
        {"one key apart", {{cube10, unmoved}, {cube10, shifted(10.0001)}}},
        {"half a key apart: corners merge", {{cube10, unmoved}, {cube10, shifted(10.00004)}}},
        {"one inside the other", {{cube20, unmoved}, {cube10, shifted(5, 5, 5)}}},
        {"in one place twice", {{cube10, unmoved}, {cube10, unmoved}}},
        {"an open model far from a closed one", {{open10, unmoved}, {cube10, shifted(50)}}},
        {"an open model closed by its neighbour's faces", {{open10, unmoved}, {cube10, unmoved}}},
        {"a model whose corners merge", {{cube10, flat}, {cube10, shifted(50)}}},
        {"mirrored beside", {{cube10, mirror}, {cube10, unmoved}}},
        {"-0 before 0 at the top in x", {{cube10, negative_zero_mirror}, {cube10, mirror}}},
        {"0 before -0 at the top in x", {{cube10, mirror}, {cube10, negative_zero_mirror}}},
    };
    for (const auto& [what, objects] : cases) {
        SCOPED_TRACE(what);
        const auto reply = export_plate_stl(objects, out);
        ASSERT_TRUE(reply) << reply.error().message();
        const auto written = mesh::read_stl(testing::read_file(out));
        ASSERT_TRUE(written);
        // Measures all triangles as a single mesh, with no knowledge of which model each came
        // from, so it checks the reply independently.
        const auto stats = mesh::measure_mesh(*written);
        ASSERT_TRUE(stats);
        EXPECT_EQ(reply->triangle_count, stats->triangle_count);
        EXPECT_EQ(reply->is_closed, stats->closed);
        const mesh::MeshBounds bounds = mesh::mesh_bounds(stats->bbox_min, stats->bbox_max);
        // Comparing bytes tells -0 from 0, which == would treat as equal. This works only as long
        // as MeshBounds has no padding bytes.
        EXPECT_EQ(std::memcmp(&reply->bounds_mm, &bounds, sizeof bounds), 0);
    }
}

// The writer step a failing write stops at (the hook is a plain function).
WriteStep failing_step = WriteStep::Create;
int fail_at_step(const fs::path&, WriteStep step) {
    // A nonzero result is taken as the error number of the step, and 0 lets the step go ahead.
    // ENOSPC is 28 on Linux, the number in the messages expected below.
    return step == failing_step ? ENOSPC : 0;
}

TEST_F(PlateExport, ReplacingAFileIsWholeOrNothing) {
    const std::string project = (dir / "plate.quorvex3d").string();
    const std::string old_plate = "an earlier plate";
    const std::string old_project = R"({"printer":"old"})";
    std::ofstream(out, std::ios::binary) << old_plate;
    std::ofstream(project, std::ios::binary) << old_project;
    for (const WriteStep step :
         {WriteStep::Create, WriteStep::Write, WriteStep::SyncFile, WriteStep::Rename}) {
        failing_step = step;
        // Both the plate export and the project save run under this hook, so one loop covers the
        // two writers.
        set_write_step_hook(&fail_at_step);
        const auto plate = export_plate_stl({{cube20, unmoved}}, out);
        const auto saved = save_print3d_project(project, R"({"printer":"new"})");
        // Removed before the first check: a failing ASSERT leaves the test at once and would
        // otherwise leave the hook in place for the tests that follow.
        set_write_step_hook(nullptr);
        ASSERT_FALSE(plate);
        EXPECT_EQ(plate.error().message(),
                  "Could not write " + out + ": No space left on device (os error 28)");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(),
                  "Could not save " + project + ": No space left on device (os error 28)");
        EXPECT_EQ(testing::read_file(out), old_plate);
        EXPECT_EQ(testing::read_file(project), old_project);
        // The whole folder is listed, so a temporary file left behind by a failed step would show
        // up as an extra name.
        EXPECT_EQ(testing::file_names_in(dir.path()),
                  (std::vector<std::string>{"cube.stl", "plate.quorvex3d", "plate.stl"}));
    }
    // A replacement is a new file with the whole content and the earlier one's permissions; a
    // link is written through and stays.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(project, fs::perms::owner_read | fs::perms::owner_write);
    // Taken after the failed attempts and just before the replacement. The new file has to exist
    // beside the old one until the rename, so the two cannot have the same number, and a different
    // one shows that the old file was not rewritten in place.
    const ino_t plate_inode = inode_of(out);
    const ino_t project_inode = inode_of(project);
    fs::create_symlink(project, dir / "link.quorvex3d");
    ASSERT_TRUE(export_plate_stl({{cube20, unmoved}}, out));
    // Saved through the link on purpose. The checks below expect the target to be a new file and
    // the link to be still a link.
    ASSERT_TRUE(save_print3d_project((dir / "link.quorvex3d").string(), R"({"printer":"new"})"));
    EXPECT_NE(inode_of(out), plate_inode);
    EXPECT_NE(inode_of(project), project_inode);
    EXPECT_EQ(testing::read_file(out), stl_bytes(cube(20)));
    EXPECT_EQ(testing::read_file(project), R"({"printer":"new"})");
    EXPECT_TRUE(fs::is_symlink(dir / "link.quorvex3d"));
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(project).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A project at the size limit of nothing but empty lists (1.4 million values) is checked and
// saved holding less than its own size beside it; one with a fault at its end is refused.
TEST_F(PlateExport, AProjectOfMillionsOfValuesIsCheckedWithoutItsTree) {
    const std::string project = (dir / "values.quorvex3d").string();
    // An opening bracket, 1398100 times `[],` and the closing `0]` make 4194303 bytes, one below
    // the limit. The 3 + 2 in the loop condition keeps room for one more list and the ending.
    std::string text = "[";
    text.reserve(max_print3d_project_bytes);
    while (text.size() + 3 + 2 <= max_print3d_project_bytes) text += "[],";
    text += "0]";
    // The broken text goes first, while no project file exists yet; after a successful save, the
    // check that nothing was written could not hold.
    for (const bool broken : {true, false}) {
        SCOPED_TRACE(broken ? "broken" : "whole");
        // Only the last byte is changed, so the fault cannot be found before the whole text has
        // been gone through.
        if (broken) text.back() = ',';
        const quorvex::testing::PeakGrowth growth;
        const auto saved = save_print3d_project(project, text);
        // Read straight after the save, because reading the file back below would add a copy of
        // its own to the peak.
        const std::uint64_t grown = growth.bytes();
        if (broken) {
            ASSERT_FALSE(saved);
            EXPECT_FALSE(fs::exists(project));
            // Restores the closing bracket for the second round, which saves the whole text.
            text.back() = ']';
        } else {
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_EQ(testing::read_file(project), text);
        }
        // Each list takes three bytes of text, so a tree with a node for each of the 1.4 million
        // values would need more memory than the text itself and fail here.
        EXPECT_LT(grown, text.size());
    }
}

#ifdef QUORVEX_WEB_BIN
class PlateCommands : public PlateExport {
protected:
    testing::WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};
};

std::string matrix_json(const PlacementMatrix& m) {
    // Writes the sixteen numbers in storage order, the order in which the commands take them.
    return json::write(json::Value(std::vector<double>(m.begin(), m.end())));
}

TEST_F(PlateCommands, ArgumentFormsRepliesAndRefusals) {
    ASSERT_TRUE(web.started());
    // Paths go through the JSON writer, which adds the quotes and escapes whatever needs it. The
    // same text can then be used in the request and in the expected reply.
    const std::string path = json::write(json::Value(cube20));
    const std::string outj = json::write(json::Value(out));
    const std::string id = matrix_json(unmoved);
    // The object form with an extra key, and the two-element list.
    const auto reply =
        web.ipc("export_plate_stl", R"({"objects":[{"filePath":)" + path + R"(,"name":"left","matrix":)" +
                                        id + "}," + "[" + path + "," + matrix_json(shifted(0.1, 25)) +
                                        R"(]],"outPath":)" + outj + "}");
    // EXPECT rather than ASSERT, so the body is still compared after a wrong status.
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(
        reply.body,
        R"({"outPath":)" + outj +
            R"(,"triangleCount":24,"boundsMm":{"minMm":[0.0,0.0,0.0],"maxMm":[20.100000381469727,45.0,20.0],)"
            R"("sizeMm":[20.100000381469727,45.0,20.0]},"isClosed":true})");
    EXPECT_EQ(testing::read_file(out),
              stl_bytes(joined({{cube(20), unmoved}, {cube(20), shifted(0.1, 25)}})));

    struct Case {
        const char* what;
        std::string objects;
        std::string fragment;  // a part of the refusal
    };
    // Two messages name the exact field at fault. For a list of the wrong length, only the name of
    // the argument is expected.
    const Case cases[] = {
        {"an object without matrix", "[{\"filePath\":" + path + "}]", "missing field `matrix`"},
        {"filePath twice", "[{\"filePath\":" + path + ",\"filePath\":" + path + ",\"matrix\":" + id + "}]",
         "duplicate field `filePath`"},
        {"a list of three", "[[" + path + "," + id + ",1]]", "objects"},
        {"fifteen numbers", "[[" + path + ",[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]]]", "objects"},
    };
    for (const Case& c : cases) {
        // The model file is readable and the output name is valid, so the form of `objects` is the
        // only reason to refuse.
        const std::string refusal =
            web.refused("export_plate_stl", R"({"objects":)" + c.objects + R"(,"outPath":)" + outj + "}");
        EXPECT_NE(refusal.find(c.fragment), std::string::npos) << c.what << ": " << refusal;
    }
    const std::string missing = (dir / "gone.stl").string();
    // The second model is missing and the output name is wrong as well; the name is reported, as
    // when the export is called directly.
    EXPECT_EQ(
        web.refused("export_plate_stl",
                    R"({"objects":[[)" + path + "," + id + "],[" + json::write(json::Value(missing)) + "," +
                        id + R"(]],"outPath":)" + json::write(json::Value((dir / "p.txt").string())) + "}"),
        "Invalid input: The plate is written as an .stl file; choose a name ending in .stl.");
    EXPECT_EQ(web.refused("export_plate_stl", R"({"objects":[],"outPath":)" + outj + "}"),
              "Invalid input: There is nothing on the plate to export.");
}

TEST_F(PlateCommands, ProjectsAreStoredAndReadBackAsTheirText) {
    ASSERT_TRUE(web.started());
    // The project text travels as a JSON string inside the request. It is escaped for the journey,
    // and the command gets back the exact characters to be stored.
    auto save = [this](const std::string& path, const std::string& text) {
        return web.ipc("save_print3d_project",
                       json::write(json::Value{{"path", json::Value(path)}, {"json", json::Value(text)}}));
    };
    auto load = [this](const std::string& path) {
        return web.ipc("load_print3d_project", json::write(json::Value{{"path", json::Value(path)}}));
    };
    // The two quotes count towards the size: 4194302 letters and 2 quotes are exactly 4194304
    // bytes.
    const std::string limit_text = "\"" + std::string(max_print3d_project_bytes - 2, 'a') + "\"";
    // The deepest nesting that is accepted; one level more, on the next line, is refused.
    const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
    const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
    const std::string extension = "Invalid input: A 3D print project is a .quorvex3d file.";
    const std::string not_valid =
        "Invalid input: The project could not be saved: its contents are not valid.";
    // Has a valid project name but is a folder, for the save that cannot replace it and the load
    // that cannot read it.
    fs::create_directory(dir / "x.quorvex3d");
    struct SaveCase {
        const char* what;
        std::string name;
        std::string text;
        std::string refusal;  // empty: saved byte for byte
    };
    // A bare `.quorvex3d` must be accepted, although std::filesystem gives such a name an empty
    // extension. The text one byte past the limit is still valid JSON because of its trailing
    // space, so only its size can be the reason for the refusal.
    const SaveCase saves[] = {
        {"an object", "a.quorvex3d", R"({"printer":"MK4","models":[]})", ""},
        {"capitals kept", "Plate.QUORVEX3D", "[1,2]", ""},
        {"mixed capitals", "b.Quorvex3D", "null", ""},
        {"the extension alone", ".quorvex3d", "{}", ""},
        {"white space around it kept", "c.quorvex3d", " \n\t{\"a\":1}\r\n ", ""},
        {"exactly the size limit", "d.quorvex3d", limit_text, ""},
        {"127 levels", "e.quorvex3d", nested_127, ""},
        {".quorvex3d.bak", "f.quorvex3d.bak", "{}", extension},
        {".json", "g.json", "{}", extension},
        {"a bare name", "h", "{}", extension},
        {"one byte past the limit", "i.quorvex3d", limit_text + " ", not_valid},
        {"128 levels", "j.quorvex3d", nested_128, not_valid},
        {"a second value", "k.quorvex3d", "{} {}", not_valid},
        {"an empty text", "l.quorvex3d", "", not_valid},
        {"a folder of that name", "x.quorvex3d", "{}",
         "Could not save " + (dir / "x.quorvex3d").string() + ": Is a directory (os error 21)"},
    };
    for (const SaveCase& c : saves) {
        const std::string path = (dir / c.name).string();
        const auto reply = save(path, c.text);
        // An empty `refusal` marks a case that must succeed. It is then loaded again, so every
        // stored text makes the full way there and back.
        if (c.refusal.empty()) {
            EXPECT_EQ(reply.status, 200) << c.what << ": " << reply.body;
            EXPECT_EQ(reply.body, "null") << c.what;
            EXPECT_EQ(testing::read_file(path), c.text) << c.what;
            const auto back = load(path);
            EXPECT_EQ(back.status, 200) << c.what;
            // The reply to a load is one JSON string holding the file's text. If it cannot be
            // parsed, the null value put in its place equals no string, not even the text "null"
            // of one of the cases.
            EXPECT_EQ(json::parse(back.body).value_or(json::Value()), json::Value(c.text)) << c.what;
        } else {
            EXPECT_EQ(reply.status, 400) << c.what;
            EXPECT_EQ(json::parse(reply.body).value_or(json::Value()), json::Value(c.refusal)) << c.what;
            // Asks for a regular file rather than for existence, since in the last case a folder
            // of that name is there all along.
            EXPECT_FALSE(fs::is_regular_file(path)) << c.what;
        }
    }
    // Guards against the name being changed to small letters on the way to the disk.
    EXPECT_TRUE(fs::is_regular_file(dir / "Plate.QUORVEX3D"));

    struct LoadCase {
        const char* what;
        std::string name;
        std::string bytes;
        std::string refusal;  // empty: read back as these bytes
    };
    const std::string big = (dir / "big.quorvex3d").string();
    // Loading does not check that the text is JSON, only its size, that it is not empty and that
    // it is valid UTF-8. In the Latin-1 case the bytes 0xfc and 0xdf break the last of these
    // rules.
    const LoadCase loads[] = {
        {"UTF-8 that is not JSON", "m.quorvex3d", "not { json \xc3\xa4", ""},
        {"exactly the size limit", "n.quorvex3d", std::string(max_print3d_project_bytes, ' '), ""},
        {"one byte past the limit", "big.quorvex3d", std::string(max_print3d_project_bytes + 1, ' '),
         "Invalid input: " + big +
             " is 4194305 bytes, past the 4194304-byte limit this app will read into memory for a project. "
             "The limit is a responsiveness policy of this app, not a property of the format; nothing was "
             "read."},
        {"Latin-1 bytes", "o.quorvex3d", "{\"name\":\"Gr\xfc\xdf\"}",
         "Invalid input: " + (dir / "o.quorvex3d").string() + " is not a Quorvex 3D project."},
        {"an empty file", "p.quorvex3d", "",
         "Invalid input: " + (dir / "p.quorvex3d").string() +
             " is empty \xe2\x80\x94 there is no project in it."},
    };
    for (const LoadCase& c : loads) {
        // Written directly to disk and not through the save command, which would refuse most of
        // these contents.
        const std::string path = write(c.name, c.bytes);
        const auto reply = load(path);
        if (c.refusal.empty()) {
            EXPECT_EQ(reply.status, 200) << c.what;
            // Comparing with the whole string also shows that the 4194304 blanks came back without
            // being trimmed.
            EXPECT_EQ(json::parse(reply.body).value_or(json::Value()), json::Value(c.bytes)) << c.what;
        } else {
            EXPECT_EQ(reply.status, 400) << c.what;
            EXPECT_EQ(json::parse(reply.body).value_or(json::Value()), json::Value(c.refusal)) << c.what;
        }
    }
    EXPECT_EQ(web.refused("load_print3d_project",
                          json::write(json::Value{{"path", (dir / "x.quorvex3d").string()}})),
              "Invalid input: " + (dir / "x.quorvex3d").string() +
                  " is not a file, so there is no project to read.");
    // There is no q.json in the folder, so the refusal for its extension shows that the name is
    // checked before the file is looked for.
    EXPECT_EQ(
        web.refused("load_print3d_project", json::write(json::Value{{"path", (dir / "q.json").string()}})),
        "Invalid input: A 3D print project is a .quorvex3d file.");
}
#endif

}  // namespace
}  // namespace quorvex::model
