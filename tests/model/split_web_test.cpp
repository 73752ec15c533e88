// model_part_count and split_model through the real quorvex-web process: the counts, the written
// files byte for byte, how output sets are chosen, and every refusal.
#ifdef QUORVEX_WEB_BIN
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using mesh::Mesh;
using testing::WebProcess;

// `count` unit cubes in a row, 5 mm apart: one part each.
Mesh cubes(int count) {
    // The triangles of cube i stay together at positions 12 * i to 12 * i + 11, which the tests
    // rely on to cut out the expected parts. Cube i spans x from 5 * i to 5 * i + 1, so neighbours
    // have a 4 mm gap and never touch.
    Mesh out;
    for (int i = 0; i < count; ++i) {
        const Mesh c = mesh::fixtures::cube(1, static_cast<float>(5 * i));
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// The helpers send real requests to a server started for the one test: count and split expect
// success, while split_body also serves the refusals. dir comes first because web and out are
// built from it, and it outlives both.
class SplitCommands : public ::testing::Test {
protected:
    testing::TempDir dir;
    WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};
    fs::path out = dir / "out";

    void SetUp() override { fs::create_directory(out); }

    std::string model(const std::string& name, const Mesh& mesh) {
        std::ofstream(dir / name, std::ios::binary) << mesh::fixtures::binary_stl(mesh);
        return (dir / name).string();
    }
    // The reply body is returned as it stands, a bare JSON number, so callers compare it with text
    // such as "3".
    std::string count(const std::string& path) const {
        const auto reply = web.ipc("model_part_count", json::write(json::Value{{"filePath", path}}));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }
    std::string split_body(const std::string& path, const std::string& folder) const {
        return json::write(json::Value{{"filePath", path}, {"outDir", folder}});
    }
    std::vector<std::string> split(const std::string& path) const {
        const auto reply = web.ipc("split_model", split_body(path, out.string()));
        EXPECT_EQ(reply.status, 200) << reply.body;
        std::vector<std::string> paths;
        const auto doc = json::parse_node(reply.body);
        // A body that is not a JSON array gives an empty list, which the size checks in the tests
        // then report.
        if (!doc || !doc->is_array()) return paths;
        for (const json::Node& v : doc->items()) paths.emplace_back(v.string());
        return paths;
    }
};

TEST_F(SplitCommands, CountsAndWritesEachPartAsItsOwnFile) {
    ASSERT_TRUE(web.started());
    const Mesh three = cubes(3);
    const std::string path = model("bracket.stl", three);
    EXPECT_EQ(count(path), "3");
    const std::vector<std::string> paths = split(path);
    ASSERT_EQ(paths.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(paths[i], (out / ("bracket part " + std::to_string(i + 1) + " of 3.stl")).string());
        // Part i must hold the triangles of cube i in their input order: for i = 1 that is
        // triangles 12 to 23.
        const Mesh part(three.begin() + static_cast<std::ptrdiff_t>(12 * i),
                        three.begin() + static_cast<std::ptrdiff_t>(12 * (i + 1)));
        const std::vector<std::uint8_t> expected = mesh::encode_binary_stl(part);
        EXPECT_EQ(testing::read_file(paths[i]), std::string(expected.begin(), expected.end())) << i;
    }
    // Two more runs on the same model must leave the earlier files alone, so they take sets 2 and
    // 3. The set number follows the model's name and comes before the word "part".
    split(path);
    split(path);
    // The expected names are in sorted order, which puts "bracket 2" and "bracket 3" before
    // "bracket part", because digits sort before letters.
    EXPECT_EQ(testing::file_names_in(out),
              (std::vector<std::string>{
                  "bracket 2 part 1 of 3.stl", "bracket 2 part 2 of 3.stl", "bracket 2 part 3 of 3.stl",
                  "bracket 3 part 1 of 3.stl", "bracket 3 part 2 of 3.stl", "bracket 3 part 3 of 3.stl",
                  "bracket part 1 of 3.stl", "bracket part 2 of 3.stl", "bracket part 3 of 3.stl"}));
    // Another part count has names of its own, so set 1 is free for it.
    EXPECT_EQ(split(model("bracket.stl", cubes(4))).front(), (out / "bracket part 1 of 4.stl").string());
}

TEST_F(SplitCommands, ChoosesTheFirstSetWhoseNamesAreAllFree) {
    ASSERT_TRUE(web.started());
    // Only part 2 of the first set is taken, yet the whole set is passed over. Filling in part 1
    // beside this file would mix two origins under one set of names.
    std::ofstream(out / "m part 2 of 2.stl") << "mine";
    const std::string path = model("m.stl", cubes(2));
    EXPECT_EQ(split(path).front(), (out / "m 2 part 1 of 2.stl").string());
    EXPECT_EQ(testing::read_file(out / "m part 2 of 2.stl"), "mine");
    // A leading dot does not start an extension, and of "archive.tar.stl" only the last extension
    // is dropped.
    EXPECT_EQ(split(model(".hidden", cubes(2))).front(), (out / ".hidden part 1 of 2.stl").string());
    EXPECT_EQ(split(model("archive.tar.stl", cubes(2))).front(),
              (out / "archive.tar part 1 of 2.stl").string());

    const fs::path full = dir / "full";
    fs::create_directory(full);
    // One file in a set is enough to block it. Set 1 has no number, so the names run "m part 1 of
    // 2.stl", "m 2 part 1 of 2.stl" and so on up to "m 99 part 1 of 2.stl".
    for (int k = 1; k <= 99; ++k) {
        const std::string suffix = k == 1 ? "" : " " + std::to_string(k);
        std::ofstream(full / ("m" + suffix + " part 1 of 2.stl")) << "";
    }
    EXPECT_EQ(web.refused("split_model", split_body(path, full.string())),
              "Invalid input: " + full.string() +
                  " already holds 99 sets of files with these names; choose another folder.");
    // Still 99 files: the refusal came before a part was written.
    EXPECT_EQ(testing::file_names_in(full).size(), 99U);
}

TEST_F(SplitCommands, RefusesWithoutWritingAnything) {
    ASSERT_TRUE(web.started());
    const std::string file = model("plain.stl", cubes(2));
    const std::string missing = (dir / "gone").string();
    const std::string no_mesh = (dir / "absent.stl").string();
    // Both the mesh and the folder are wrong here, and the message names the folder, so the folder
    // is checked before the mesh is read.
    EXPECT_EQ(web.refused("split_model", split_body(no_mesh, file)),
              "Invalid input: " + file + " is not a folder; nothing was written.");
    EXPECT_EQ(web.refused("split_model", split_body(file, missing)),
              "Invalid input: " + missing + " is not a folder; nothing was written.");

    // A closed box with a smaller one floating inside is one part.
    Mesh nested = mesh::fixtures::cube(10);
    // The fixture's offset moves the small cube along x only. The loop below adds 4 to y and z as
    // well, so it spans 4 to 6 on each axis, inside the box from 0 to 10 and touching none of its
    // walls.
    Mesh inner = mesh::fixtures::cube(2, 4);
    for (auto& t : inner) {
        for (auto& v : t.vertices) v.y += 4, v.z += 4;
    }
    nested.insert(nested.end(), inner.begin(), inner.end());
    const std::string one = model("nested.stl", nested);
    EXPECT_EQ(count(one), "1");
    EXPECT_EQ(web.refused("split_model", split_body(one, out.string())),
              "Invalid input: This model is one part (pieces inside, pushed into, or resting face to face on "
              "another count with it), so there is nothing to split. Nothing was written.");

    // One more than a split writes. The count command has no such limit and still answers 201.
    const std::string many = model("many.stl", cubes(201));
    EXPECT_EQ(count(many), "201");
    EXPECT_EQ(web.refused("split_model", split_body(many, out.string())),
              "Invalid input: This model has 201 separate parts, more than the 200 a split writes. Nothing "
              "was written.");
    // This has to be checked before the next split, which does fill the folder. That split has
    // exactly 200 parts and shows that the limit itself is accepted.
    EXPECT_TRUE(testing::file_names_in(out).empty());
    EXPECT_EQ(split(model("many.stl", cubes(200))).size(), 200U);
    EXPECT_EQ(testing::file_names_in(out).size(), 200U);
}

TEST_F(SplitCommands, AFailedWriteRemovesTheFilesWrittenBeforeIt) {
    ASSERT_TRUE(web.started());
    // A dangling link is no file, so the set looks free; the exclusive creation refuses it.
    fs::create_symlink(dir / "nowhere", out / "d part 3 of 3.stl");
    const std::string path = model("d.stl", cubes(3));
    const std::string taken = (out / "d part 3 of 3.stl").string();
    // Only the start of the message is compared; the text after the colon is left open.
    EXPECT_EQ(web.refused("split_model", split_body(path, out.string()))
                  .rfind("Could not write " + taken + ": ", 0),
              0U);
    // Parts 1 and 2 are gone while the link that was there beforehand remains, so the clean-up
    // covers only the files this split created.
    EXPECT_EQ(testing::file_names_in(out), (std::vector<std::string>{"d part 3 of 3.stl"}));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

}  // namespace
}  // namespace quorvex::model
#endif
