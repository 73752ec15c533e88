// repair_model through the real quorvex-web process: the reply and the written file byte for byte,
// admesh reading every repaired file as closed and outward, how the file is named, the result
// size limit, and every refusal with nothing left behind.
#ifdef QUORVEX_WEB_BIN
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>

#include <gtest/gtest.h>

#include "base/json.h"
#include "mesh/repair.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::model {
namespace repair_web_cases {
namespace fs = std::filesystem;
using mesh::Mesh;
using mesh::fixtures::cube;
using mesh::fixtures::tri;
using testing::WebProcess;

// Dropping two of the cube's twelve triangles leaves one opening, the single hole that the tests
// below expect to see filled.
Mesh open_box() {
    Mesh m = cube(10);
    m.erase(m.begin(), m.begin() + 2);
    return m;
}

// A closed torus of 2 × around × across triangles, its seams bit-identical.
Mesh torus(int around, int across) {
    // Each angle's cosine and sine worked out once: every corner is met six times.
    const auto turns = [](int count) {
        // The table stops at count - 1 and the lookups wrap with a modulo, so a full turn reads
        // entry 0 again. Working out the sine of 2π instead would give a tiny non-zero number, and
        // corners on the two sides of the seam would no longer match bit for bit.
        std::vector<std::pair<double, double>> out;
        for (int k = 0; k < count; ++k) {
            const double a = 2 * std::numbers::pi * k / count;
            out.emplace_back(std::cos(a), std::sin(a));
        }
        return out;
    };
    const auto us = turns(around), vs = turns(across);
    auto at = [&](int i, int j) {
        const auto [cos_u, sin_u] = us[static_cast<std::size_t>(i % around)];
        const auto [cos_v, sin_v] = vs[static_cast<std::size_t>(j % across)];
        const double r = 40 + 12 * cos_v;
        return mesh::Vec3{static_cast<float>(r * cos_u), static_cast<float>(r * sin_u),
                          static_cast<float>(12 * sin_v)};
    };
    Mesh out;
    // The extra 12 is room for the box that the size limit test appends, so its insert need not
    // move some two million triangles.
    out.reserve(2 * static_cast<std::size_t>(around) * across + 12);
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            // The two triangles of a cell run along their shared diagonal in opposite directions,
            // which keeps the winding consistent. The corner order also faces them outward: at i =
            // j = 0 the steps around and across go along +y and +z, whose cross product is +x,
            // away from the ring's centre.
            out.push_back(tri(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            out.push_back(tri(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    }
    return out;
}

// A 10 mm box at x = 100 whose top is open round a 2 mm island: 12 faces, 20 once covered.
Mesh ring_topped_box() {
    // The 100 moves the box along x, clear of the torus it is later joined to, whose outer radius
    // is 40 + 12 = 52.
    Mesh box = cube(10, 100);
    box.erase(box.begin() + 2, box.begin() + 4);
    // The island lies in the plane of the missing top and is wound to face up. The opening then
    // has an outer and an inner rim of four corners each, and a flat ring with 8 corners takes 8
    // triangles: 10 + 2 + 8 = 20.
    box.push_back(tri({104, 4, 10}, {106, 4, 10}, {106, 6, 10}));
    box.push_back(tri({104, 4, 10}, {106, 6, 10}, {104, 6, 10}));
    return box;
}

// What admesh makes of a file with its exact edge matching: facets with an edge left open, edges
// that run the wrong way, and the volume.
struct AdmeshView {
    // The starting values fail the checks by themselves: -1 is not the expected 0, and a NaN
    // volume is near nothing. A line that admesh did not print therefore shows up as a failure and
    // not as a pass.
    int open_facets = -1;
    int backwards = -1;
    int reversed = -1;
    double volume = std::nan("");
};
AdmeshView admesh(const fs::path& file) {
    AdmeshView v;
    // The single quotes keep a name with spaces, such as "inside out repaired.stl", one argument
    // for the shell, and 2>&1 brings error text into the same output.
    FILE* pipe = ::popen(("admesh -e -d '" + file.string() + "' 2>&1").c_str(), "r");
    if (!pipe) return v;
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    std::smatch m;
    // The pattern captures the first number after the colon; later columns on the same line are
    // ignored.
    if (std::regex_search(out, m, std::regex(R"(Total disconnected facets\s*:\s*(\d+))")))
        v.open_facets = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Backwards edges\s*:\s*(\d+))")))
        v.backwards = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Facets reversed\s*:\s*(\d+))"))) v.reversed = std::stoi(m[1]);
    // The minus sign is part of the pattern, so a negative volume is read with its sign.
    if (std::regex_search(out, m, std::regex(R"(Volume\s*:\s*([-0-9.]+))"))) v.volume = std::stod(m[1]);
    return v;
}

// Each test gets its own folder and its own server process. dir is declared first because web and
// out are initialised from it, and it is destroyed last, after web.
class RepairCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};
    fs::path out = dir / "out";

    // The command refuses a folder that does not exist, so the output folder has to be there
    // before the first request.
    void SetUp() override { fs::create_directory(out); }

    std::string model(const std::string& name, const Mesh& mesh) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the server is asked to read it. A second model of the same name replaces
        // the first.
        std::ofstream(dir / name, std::ios::binary) << mesh::fixtures::binary_stl(mesh);
        return (dir / name).string();
    }
    std::string body(const std::string& path, const std::string& folder) const {
        return json::write(json::Value{{"filePath", path}, {"outDir", folder}});
    }
    std::string repair(const std::string& path) const {
        const auto reply = web.ipc("repair_model", body(path, out.string()));
        // This is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        // After a failure the error body is still returned, and the caller's comparison prints it.
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }
};

// The reply is compared as text, so the order of the members is fixed here as well as their
// values. The path goes through the JSON writer to get the same escaping as in the reply.
std::string reply_text(const fs::path& path, int holes, int flipped, int duplicates, int collapsed) {
    return R"({"outPath":)" + json::write(json::Value(path.string())) + R"(,"holesFilled":)" +
           std::to_string(holes) + R"(,"flipped":)" + std::to_string(flipped) + R"(,"duplicatesRemoved":)" +
           std::to_string(duplicates) + R"(,"collapsedRemoved":)" + std::to_string(collapsed) + "}";
}

TEST_F(RepairCommand, WritesTheRepairedModelAndSaysWhatWasDone) {
    ASSERT_TRUE(web.started());
    Mesh reversed_face = cube(10);
    // Swapping two corners reverses the winding of this one triangle while its edges still meet
    // their neighbours, so it counts as flipped and not as a hole.
    std::swap(reversed_face[3].vertices[1], reversed_face[3].vertices[2]);
    Mesh doubled = cube(10);
    doubled.push_back(doubled[7]);
    struct Case {
        const char* name;
        Mesh in;
        int holes, flipped, duplicates, collapsed;
    };
    // The four numbers are holes, flipped, duplicates and collapsed. The inside-out cube is closed
    // and consistent, yet all 12 of its faces must be turned.
    const std::vector<Case> cases = {
        {"open", open_box(), 1, 0, 0, 0},
        {"turned", reversed_face, 0, 1, 0, 0},
        {"doubled", doubled, 0, 0, 1, 0},
        {"inside out", mesh::fixtures::turned_inside_out(cube(10)), 0, 12, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = model(std::string(c.name) + ".stl", c.in);
        const fs::path written = out / (std::string(c.name) + " repaired.stl");
        EXPECT_EQ(repair(path), reply_text(written, c.holes, c.flipped, c.duplicates, c.collapsed)) << c.name;
        // The same repair run in this process gives the expected triangles, so the byte comparison
        // covers what the command adds around it: loading, encoding and writing.
        const auto expected = mesh::repair_mesh(c.in);
        ASSERT_TRUE(expected) << c.name;
        const std::vector<std::uint8_t> bytes = mesh::encode_binary_stl(expected->triangles);
        EXPECT_EQ(testing::read_file(written), std::string(bytes.begin(), bytes.end())) << c.name;
        // admesh is optional: without it the outside check is skipped and the byte comparison
        // above still counts.
        if (::access("/usr/bin/admesh", X_OK) == 0) {
            const AdmeshView v = admesh(written);
            EXPECT_EQ(v.open_facets, 0) << c.name;
            EXPECT_EQ(v.backwards, 0) << c.name;
            EXPECT_EQ(v.reversed, 0) << c.name;
            // A 10 mm cube holds 10 x 10 x 10 = 1000 mm3, also for the case that came in with a
            // side open.
            EXPECT_NEAR(v.volume, 1000, 1e-3) << c.name;
        }
    }
}

TEST_F(RepairCommand, NamesTheFileFromTheModelInTheFirstFreeSet) {
    ASSERT_TRUE(web.started());
    const std::string bracket = model("bracket.stl", open_box());
    repair(bracket);
    const std::string first = testing::read_file(out / "bracket repaired.stl");
    EXPECT_EQ(repair(bracket), reply_text(out / "bracket repaired 2.stl", 1, 0, 0, 0));
    // The second run leaves the first file as it was, and equal bytes in both show that the same
    // input gives the same output.
    EXPECT_EQ(testing::read_file(out / "bracket repaired.stl"), first);
    EXPECT_EQ(testing::read_file(out / "bracket repaired 2.stl"), first);

    // These are the eight corners of a 10 mm box with ten triangles; the bottom, corners 1 to 4,
    // is left out as the hole. Only the last extension is dropped from the name, and the result is
    // an STL although the input is an OBJ.
    std::ofstream(dir / "part.final.obj")
        << "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 0 0 10\nv 10 0 10\nv 10 10 10\nv 0 10 10\nf 5 6 7\nf 5 "
           "7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
    EXPECT_EQ(repair((dir / "part.final.obj").string()),
              reply_text(out / "part.final repaired.stl", 1, 0, 0, 0));
    // A leading dot does not start an extension, so the whole name is kept.
    EXPECT_EQ(repair(model(".hidden", open_box())), reply_text(out / ".hidden repaired.stl", 1, 0, 0, 0));
}

TEST_F(RepairCommand, RefusesAndLeavesNothingBehind) {
    ASSERT_TRUE(web.started());
    const std::string file = model("plain.stl", open_box());
    const std::string missing = (dir / "gone").string();
    const std::string no_mesh = (dir / "absent.stl").string();
    struct Case {
        std::string path;
        std::string folder;
        std::string message;
    };
    // A band of 24 steps that makes half a turn on its way round. at(0, 1) is (12, 0, 0), while
    // at(24, 1) has r = 10 - 2 = 8 and lands, within rounding, on at(0, -1). The ends therefore
    // join with their sides exchanged, and no winding can agree all the way round.
    auto strip = [] {
        Mesh m;
        auto at = [](int i, float s) {
            const double u = 2 * std::numbers::pi * i / 24, th = u / 2;
            const double r = 10 + s * 2 * std::cos(th);
            return mesh::Vec3{static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                              static_cast<float>(s * 2 * std::sin(th))};
        };
        for (int i = 0; i < 24; ++i) {
            m.push_back(tri(at(i, -1), at(i + 1, -1), at(i + 1, 1)));
            m.push_back(tri(at(i, -1), at(i + 1, 1), at(i, 1)));
        }
        return m;
    };
    // The first two cases name a mesh that does not exist as well as a bad folder; the message is
    // about the folder, so that check comes first. In the sheet case the rim of the hole is the
    // outline of the one triangle, so a cover would lie on the triangle itself.
    const std::vector<Case> cases = {
        {no_mesh, file, "Invalid input: " + file + " is not a folder; nothing was written."},
        {no_mesh, missing, "Invalid input: " + missing + " is not a folder; nothing was written."},
        {model("closed.stl", cube(10)), out.string(),
         "Invalid input: This model is already watertight; there was nothing to repair and nothing was "
         "written."},
        {model("strip.stl", strip()), out.string(),
         "Invalid input: Part of the surface cannot be wound one consistent way (it twists like a Möbius "
         "strip), so it is not a solid. Nothing was written."},
        {model("sheet.stl", {tri({0, 0, 0}, {1, 0, 0}, {1, 1, 0})}), out.string(),
         "Invalid input: Covering a hole would cut through another part of the model (an open surface with "
         "no thickness, or a hole whose rim is far from flat). Nothing was written."},
    };
    for (const Case& c : cases) EXPECT_EQ(web.refused("repair_model", body(c.path, c.folder)), c.message);
    EXPECT_TRUE(testing::file_names_in(out).empty());

    // A dangling link at the chosen name: the write is refused and the link's target never made.
    fs::create_symlink(dir / "nowhere", out / "plain repaired.stl");
    const std::string taken = (out / "plain repaired.stl").string();
    // rfind with position 0 tests for a prefix; what follows the colon is left unchecked.
    EXPECT_EQ(
        web.refused("repair_model", body(file, out.string())).rfind("Could not write " + taken + ": ", 0),
        0U);
    // The link is still there, so the failed write did not clear away an entry it had not made.
    EXPECT_EQ(testing::file_names_in(out), (std::vector<std::string>{"plain repaired.stl"}));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(RepairCommand, WritesAResultOfTheTriangleLimitAndRefusesALargerOne) {
    ASSERT_TRUE(web.started());
    // Each model is a torus and a box whose ring-shaped opening takes 8 more faces; a closed
    // result has an even face count, so the next one past the limit is 2,000,002.
    const Mesh box = ring_topped_box();
    // 2 x 410 x 2439 = 1,999,980 torus faces, plus 12 for the box and 8 for the cover, make
    // exactly 2,000,000.
    Mesh at_limit = torus(410, 2439);
    at_limit.insert(at_limit.end(), box.begin(), box.end());
    ASSERT_EQ(at_limit.size() + 8, 2'000'000U);
    EXPECT_EQ(repair(model("at limit.stl", at_limit)), reply_text(out / "at limit repaired.stl", 1, 0, 0, 0));
    EXPECT_EQ(fs::file_size(out / "at limit repaired.stl"), 84U + 50U * 2'000'000U);

    // 2 x 997 x 1003 = 1,999,982, plus 12 and 8, make 2,000,002. The input alone, 1,999,994 faces,
    // is under the limit, so it is the size of the result that is refused.
    Mesh past = torus(997, 1003);
    past.insert(past.end(), box.begin(), box.end());
    ASSERT_EQ(past.size() + 8, 2'000'002U);
    EXPECT_EQ(web.refused("repair_model", body(model("past.stl", past), out.string())),
              "Invalid input: The repaired model would have more than the 2000000 triangles this app reads "
              "back, so nothing was written.");
    EXPECT_EQ(testing::file_names_in(out), (std::vector<std::string>{"at limit repaired.stl"}));
}

}  // namespace repair_web_cases
}  // namespace quorvex::model
#endif
