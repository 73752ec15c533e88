// The report on a mesh file: every member in order, the defect and volume texts, the two notes,
// the refusals, and the "stl_inspect" transport entry on success and on every refusal after
// reading; through quorvex-web, that reply and the 3D view's raw triangles.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "mesh/stl.h"
#include "model/mesh_geometry.h"
#include "model/service.h"
#include "printer/manager.h"
#include "printer/transport_log.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"
#ifdef QUORVEX_WEB_BIN
#include "testing/web_process.h"
#endif

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using mesh::Mesh;
using mesh::Triangle;
using mesh::Vec3;
using mesh::fixtures::binary_stl;
using mesh::fixtures::cube;

// This is the complete note, because cube_reply compares the whole reply. The three below are only
// beginnings and are used with starts_with, so the rest of those texts can change without touching
// the tests.
constexpr std::string_view closed_note =
    "The mesh is closed, so the enclosed volume is well defined: it is the sum of signed tetrahedra from the "
    "origin to each facet, an identity that is exact for a closed, consistently wound surface.";
constexpr std::string_view open_note_start = "NOT COMPUTABLE — THE MESH IS NOT CLOSED.";
constexpr std::string_view header_note_start = "This file's header text begins with `solid`";
constexpr std::string_view flat_note_start = "The mesh has no extent on at least one axis — it is flat.";

// Gives the quoted and escaped form that a text has inside a JSON document, both to build expected
// replies and to search the listed log.
std::string json_string(std::string_view text) {
    return json::write(json::Value(std::string(text)));
}

// The 20 mm cube's whole reply, as the front end gets it.
std::string cube_reply(const std::string& path) {
    // The numbers follow from the cube: 84 + 50 x 12 = 684 bytes, 6 x 20 x 20 = 2400 mm2 and 20 x
    // 20 x 20 = 8000 mm3. Measurements are written with a decimal point and counts without, and
    // empty defects and notes appear as empty arrays instead of being left out.
    return "{\"filePath\":" + json_string(path) +
           R"(,"fileName":"cube.stl","fileBytes":684,"format":"BINARY","triangleCount":12,)"
           R"("boundsMm":{"minMm":[0.0,0.0,0.0],"maxMm":[20.0,20.0,20.0],"sizeMm":[20.0,20.0,20.0]},)"
           R"("surfaceAreaMm2":2400.0,"volumeMm3":8000.0,"volumeNote":)" +
           json_string(closed_note) + R"(,"isClosed":true,"defects":[],"notes":[]})";
}

// Runs the service inside the test process, so a test can look at both the report and the log
// entry it leaves. service is built from transport, printers and dir, which is why it is declared
// after them.
class StlInspect : public ::testing::Test {
protected:
    testing::TempDir dir;
    printer::TransportLog transport;
    printer::AdapterManager printers;
    ModelService service{transport, printers, platform::DataLayout(dir.path())};

    std::string write(const std::string& name, const std::string& bytes) {
        // Binary mode and the string's own length keep zero bytes and line ends as given. The
        // temporary stream closes with this statement, before the path is handed to the service.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // Keeps the result texts of the inspection entries only, in log order; the tests take back()
    // as the entry of the latest call.
    std::vector<std::string> stl_entries() const {
        std::vector<std::string> out;
        for (const auto& e : transport.entries()) {
            if (e.operation == "stl_inspect") out.push_back(e.result);
        }
        return out;
    }
};

TEST_F(StlInspect, AClosedCubeIsReportedWholeAndLogged) {
    const std::string path = write("cube.stl", binary_stl(cube(20)));
    const auto report = service.inspect_stl(path);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(json::to_text(*report), cube_reply(path));
    EXPECT_EQ(stl_entries(), std::vector<std::string>{"OK: 12 triangles, closed=true, volume=8000.000 mm3"});
    const auto entries = transport.entries();
    // The filter in stl_entries would hide entries of other operations, so the full log is checked
    // too: one inspection leaves exactly one entry.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].interface, "NONE");
    EXPECT_EQ(entries[0].direction, "NONE");
}

TEST_F(StlInspect, DefectsVolumeAndNotes) {
    auto open = cube(20);
    // Without its last triangle the cube has 11, and the three edges of the gap each belong to one
    // remaining triangle: 3 boundary edges.
    open.pop_back();
    auto reversed = open;
    // The missing triangle goes back in with two corners swapped. No edge is open now, but its
    // three edges run the same way as in the neighbouring triangles, which gives 3 winding defects
    // and no boundary edges.
    reversed.push_back(cube(20).back());
    std::swap(reversed.back().vertices[1], reversed.back().vertices[2]);
    auto inside_out = cube(20);
    // With every triangle turned, neighbours still agree with one another, so there is no defect.
    // The signed sum would be -8000; the report must give 8000.
    for (Triangle& t : inside_out) std::swap(t.vertices[1], t.vertices[2]);
    // One triangle in the plane z = 0: all three edges are open and the z extent is zero, which
    // brings in the note on flat meshes.
    const Mesh flat = {Triangle{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, {}}};
    // The four-cornered face is read as two triangles. They share the diagonal, so 4 of the edges
    // are open and not 6.
    const std::string obj = "v 0 0 0\nv 20 0 0\nv 20 20 0\nv 0 20 0\nf 1 2 3 4\n";
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        StlFormat format;
        std::optional<double> volume;
        std::vector<std::pair<mesh::MeshDefectKind, std::uint64_t>> defects;
        std::vector<std::string_view> notes;  // their beginnings
        std::string entry;
    };
    using K = mesh::MeshDefectKind;
    // The file names matter too. "square.OBJ" and "inside.STL" show that capitals in the extension
    // do no harm. "flat" has no extension and a header that begins with "solid" in mixed case, yet
    // its 84 + 50 = 134 bytes fit the binary rule, so it is read as binary and gets a note about
    // the header.
    const Case cases[] = {
        {"an open cube",
         "open.stl",
         binary_stl(open),
         StlFormat::Binary,
         std::nullopt,
         {{K::BoundaryEdges, 3}},
         {},
         "OK: 11 triangles, closed=false, volume=not computable (mesh not closed)"},
        {"one face wound backwards",
         "reversed.stl",
         binary_stl(reversed),
         StlFormat::Binary,
         std::nullopt,
         {{K::InconsistentWinding, 3}},
         {},
         "OK: 12 triangles, closed=false, volume=not computable (mesh not closed)"},
        {"inside out keeps a positive volume",
         "inside.STL",
         binary_stl(inside_out),
         StlFormat::Binary,
         8000.0,
         {},
         {},
         "OK: 12 triangles, closed=true, volume=8000.000 mm3"},
        {"a flat binary STL with a solid header",
         "flat",
         binary_stl(flat, "SoLiD flat"),
         StlFormat::Binary,
         std::nullopt,
         {{K::BoundaryEdges, 3}},
         {header_note_start, flat_note_start},
         "OK: 1 triangles, closed=false, volume=not computable (mesh not closed)"},
        {"ASCII",
         "a.stl",
         "solid a\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n",
         StlFormat::Ascii,
         std::nullopt,
         {{K::BoundaryEdges, 3}},
         {flat_note_start},
         "OK: 1 triangles, closed=false, volume=not computable (mesh not closed)"},
        {"OBJ",
         "square.OBJ",
         obj,
         StlFormat::Obj,
         std::nullopt,
         {{K::BoundaryEdges, 4}},
         {flat_note_start},
         "OK: 2 triangles, closed=false, volume=not computable (mesh not closed)"},
    };
    // The service and its log are shared by the cases, so entries pile up and each case looks at
    // the last one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = service.inspect_stl(write(c.file, c.bytes));
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->format, c.format);
        EXPECT_EQ(report->file_bytes, c.bytes.size());
        EXPECT_EQ(report->volume_mm3, c.volume);
        // In these cases a volume is present exactly when the mesh is closed, so the one optional
        // value decides this check and the note expected below.
        EXPECT_EQ(report->is_closed, c.volume.has_value());
        EXPECT_TRUE(report->volume_note.starts_with(c.volume ? closed_note : open_note_start));
        // An ASSERT, because the loop indexes both lists and a shorter report would be read past
        // its end. The size check on the notes does the same job.
        ASSERT_EQ(report->defects.size(), c.defects.size());
        for (std::size_t i = 0; i < c.defects.size(); ++i) {
            EXPECT_EQ(report->defects[i].kind, c.defects[i].first);
            EXPECT_EQ(report->defects[i].count, c.defects[i].second);
            // The loop only ties each detail to defect_detail; the wording for boundary edges is
            // pinned once, after the loop.
            EXPECT_EQ(report->defects[i].detail, defect_detail(c.defects[i].first, c.defects[i].second));
        }
        ASSERT_EQ(report->notes.size(), c.notes.size());
        // Notes are compared by position, so the header note must come before the flat one when a
        // file has both.
        for (std::size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_TRUE(report->notes[i].starts_with(c.notes[i]));
        EXPECT_EQ(stl_entries().back(), c.entry);
    }
    EXPECT_EQ(defect_detail(K::BoundaryEdges, 3),
              "3 edge(s) belong to only one triangle, so the surface has holes in it. The mesh is not a "
              "solid: there is no inside, so no volume and nothing derived from a volume — material, weight, "
              "price — can be stated for it.");
}

TEST_F(StlInspect, RefusalsAfterReadingAreLoggedAndReadFailuresAreNot) {
    // Text whose length happens to fit the binary rule: 84 bytes whose bytes 80..83 read as 0.
    const std::string fits_rule = "solid x\n" + std::string(72, ' ') + std::string(4, '\0');
    std::string nan_cube = binary_stl(cube(20));
    // Triangle 2, counted from zero, starts at 84 + 50 x 2 = 184, and its normal takes 12 bytes,
    // so byte 196 is the x of its first corner. The four bytes are a NaN in little-endian order.
    // The length 4 is given because the literal contains zero bytes, at which a plain C string
    // would end.
    nan_cube.replace(84 + 50 * 2 + 12, 4, std::string("\x00\x00\xc0\x7f", 4));
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        std::string message;
    };
    // The STL messages end with how the format was chosen, by file size and not by the word
    // "solid": the 5-byte file is treated as ASCII and the 84-byte one as binary. An OBJ gets its
    // loader's message with the line number and no such ending.
    const Case cases[] = {
        {"short text", "short.stl", "solid",
         "Invalid input: short.stl does not read as an STL: this STL contains no triangles. (it was treated "
         "as ASCII because a binary STL is exactly 84 + 50 x triangles bytes and this file does not match "
         "that arithmetic)."},
        {"text that fits the binary rule", "fits.stl", fits_rule,
         "Invalid input: fits.stl does not read as an STL: this STL contains no triangles. (it was treated "
         "as binary because a binary STL is exactly 84 + 50 x triangles bytes and this file matches that "
         "arithmetic)."},
        {"a NaN corner", "nan.stl", nan_cube,
         "Invalid input: nan.stl does not read as an STL: triangle 2 has a coordinate that is not a finite "
         "number, so no position, size or volume can be derived from this mesh. (it was treated as binary "
         "because a binary STL is exactly 84 + 50 x triangles bytes and this file matches that arithmetic)."},
        {"an OBJ's own load error", "part.obj", "v 0 0 0\nv 1 0 0\nv 1 2\n",
         "Invalid input: part.obj does not read as an OBJ: line 3: a vertex needs three numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = service.inspect_stl(write(c.file, c.bytes));
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().message(), c.message);
        // The log holds the same message the caller gets, behind "REFUSED: ", so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(stl_entries().back(), "REFUSED: " + c.message);
    }
    // The refusals above have already filled the log, so the check below is that the number stays
    // the same, not that it is zero.
    const std::size_t logged = stl_entries().size();
    fs::create_directory(dir / "folder");
    const std::string empty = write("empty.stl", "");
    // A folder, a missing file and a file of zero bytes count as failed reads: the caller gets an
    // error and the log gets nothing. Compare the 5-byte text above, which was read and so is
    // logged.
    for (const std::string& path : {(dir / "folder").string(), (dir / "gone.stl").string(), empty}) {
        EXPECT_FALSE(service.inspect_stl(path)) << path;
    }
    EXPECT_EQ(stl_entries().size(), logged);
}

TEST_F(StlInspect, TheTriangleLimitIsTestedBeforeMeasuring) {
    // 2,000,001 copies of one triangle: read, counted, refused, logged.
    const std::string path = (dir / "many.stl").string();
    {
        // The inner block closes the stream, so the whole file is on disk before the service opens
        // it.
        std::ofstream out(path, std::ios::binary);
        std::string header(80, '\0');
        // The count must agree with the records written below. Otherwise the length would not fit
        // the binary rule and the file would be refused as ASCII text, not for its size.
        mesh::fixtures::put_u32(header, 2'000'001);
        out << header;
        // Dropping the first 84 bytes, header and count, leaves the 50-byte record of one
        // triangle.
        const std::string record =
            binary_stl({Triangle{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, {}}}).substr(84);
        std::string block;
        // Records go out in blocks of 1000, or 50,000 bytes, to keep the number of writes small:
        // 2000 blocks and one single record make 2,000,001, one past the limit.
        for (int i = 0; i < 1000; ++i) block += record;
        for (int i = 0; i < 2000; ++i) out << block;
        out << record;
    }
    const auto report = service.inspect_stl(path);
    ASSERT_FALSE(report);
    const std::string message =
        "Invalid input: many.stl holds 2000001 triangles, past the 2000000-triangle limit this app will "
        "measure. Closure is decided by matching up every edge, three per triangle, so the work grows with "
        "the mesh. Nothing was measured — a partial measurement presented as a whole one is worse than none.";
    EXPECT_EQ(report.error().message(), message);
    // The refusal is the one inspection entry, and it carries the full message.
    EXPECT_EQ(stl_entries(), std::vector<std::string>{"REFUSED: " + message});
}

TEST(MeshGeometry, ThirtySixBytesPerTriangleWithoutNormals) {
    // The normal is given a value so that it would show up in the output if it were copied. Three
    // corners of three 4-byte floats make the 36 bytes, and 9.5 checks that a fraction comes
    // through.
    const Mesh triangles = {Triangle{{Vec3{1, 2, 3}, Vec3{4, 5, 6}, Vec3{7, 8, 9.5F}}, Vec3{0, 0, 1}}};
    std::string expected;
    for (const Vec3& v : triangles[0].vertices) mesh::fixtures::put_vec3(expected, v);
    const auto buffer = mesh_geometry_buffer(triangles);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);
    // An empty mesh gives an empty buffer, with no header or count in front of the corners.
    EXPECT_TRUE(mesh_geometry_buffer({}).empty());
}

#ifdef QUORVEX_WEB_BIN
// Sends the same kind of files through a running server, to check what the front end receives:
// status, content type, exact body and the log as the server lists it.
class MeshCommands : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};

    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    static std::string body_for(const std::string& path) {
        return json::write(json::Value{{"filePath", path}});
    }
    // The transport log as listed, for its "stl_inspect" entries.
    std::string transport_log() const { return web.ipc("list_transport_log", "{}").body; }
};

TEST_F(MeshCommands, GeometryIsTheLoadersCornersAsRawFloats) {
    ASSERT_TRUE(web.started());
    auto stored = cube(20);
    // The stored normals are set to a value that fits no face, so normals that leaked into the
    // reply would make it differ from the corners alone.
    for (Triangle& t : stored) t.normal = {7, 7, 7};
    const std::string stl = write("cube.stl", binary_stl(stored));
    const std::string obj = write("cube.obj", "v 0 0 0\nv 20 0 0\nv 0 20 0\nf 1 2 3\n");
    std::string expected;
    for (const Triangle& t : stored) {
        for (const Vec3& v : t.vertices) mesh::fixtures::put_vec3(expected, v);
    }
    const auto reply = web.ipc("load_mesh_geometry", body_for(stl));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/octet-stream");
    // 12 triangles of 36 bytes each. The size is checked apart from the content because a failed
    // comparison of raw floats is hard to read.
    EXPECT_EQ(reply.body.size(), 432U);
    EXPECT_EQ(reply.body, expected);
    const auto from_obj = web.ipc("load_mesh_geometry", body_for(obj));
    std::string obj_expected;
    for (const Vec3& v : {Vec3{0, 0, 0}, Vec3{20, 0, 0}, Vec3{0, 20, 0}})
        mesh::fixtures::put_vec3(obj_expected, v);
    EXPECT_EQ(from_obj.status, 200) << from_obj.body;
    EXPECT_EQ(from_obj.body, obj_expected);

    const std::string empty = write("empty.stl", "");
    const std::string broken = write("broken.obj", "v 0 0 0\nf 1 1\n");
    EXPECT_EQ(web.refused("load_mesh_geometry", body_for(empty)),
              "Invalid input: " + empty + " is empty — there is no mesh in it.");
    EXPECT_EQ(
        web.refused("load_mesh_geometry", body_for(broken)),
        "Invalid input: broken.obj does not read as an OBJ: line 2: a face needs at least three corners");
    // For a missing member only its name is looked for, not the wording of the message. The
    // inspection test below does the same for a member of the wrong type.
    EXPECT_NE(web.refused("load_mesh_geometry", "{}").find("filePath"), std::string::npos);
    // The geometry leaves no transport entry.
    EXPECT_EQ(transport_log().find("stl_inspect"), std::string::npos);
}

TEST_F(MeshCommands, InspectionRepliesAndItsTransportEntries) {
    ASSERT_TRUE(web.started());
    const std::string path = write("cube.stl", binary_stl(cube(20)));
    const auto reply = web.ipc("inspect_stl", body_for(path));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, cube_reply(path));

    // This file is read and then refused, so it leaves an entry. The missing file and the number
    // given as filePath below fail before there is something to inspect, and leave none.
    const std::string bad = write("bad.stl", "solid nothing\n");
    const std::string refusal =
        "Invalid input: bad.stl does not read as an STL: this STL contains no triangles. (it was treated as "
        "ASCII because a binary STL is exactly 84 + 50 x triangles bytes and this file does not match that "
        "arithmetic).";
    EXPECT_EQ(web.refused("inspect_stl", body_for(bad)), refusal);
    const std::string missing = (dir / "gone.stl").string();
    EXPECT_EQ(web.refused("inspect_stl", body_for(missing)),
              "Invalid input: Cannot read " + missing + ": No such file or directory");
    EXPECT_NE(web.refused("inspect_stl", R"({"filePath":3})").find("filePath"), std::string::npos);
    const std::string log = transport_log();
    // Counts how often the quoted operation name occurs in the log text, starting each search one
    // character after the last hit. Of the four requests, the success and the bad file are logged,
    // hence 2.
    std::size_t entries = 0;
    for (auto at = log.find("\"stl_inspect\""); at != std::string::npos;
         at = log.find("\"stl_inspect\"", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2U) << log;
    // The log is searched as JSON text, so the expected result is escaped in the same way. The
    // quotes around it make this a match of the whole value and not of a part of a longer one.
    EXPECT_NE(log.find(json_string("OK: 12 triangles, closed=true, volume=8000.000 mm3")), std::string::npos)
        << log;
    EXPECT_NE(log.find(json_string("REFUSED: " + refusal)), std::string::npos) << log;
}
#endif

}  // namespace
}  // namespace quorvex::model
