// The STL reader's two forms and every refusal, the binary writer byte for byte, and both against
// admesh, an outside reader and writer of STL.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"
#include "testing/peak_memory.h"
#include "testing/temp_dir.h"

namespace quorvex::mesh {
namespace {
namespace fs = std::filesystem;
using fixtures::binary_stl;
using fixtures::cube;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Folds both results into one string, so a table row needs a single outcome column. A file that
// loads gives its triangle count, and one that is refused gives the reader's own words.
std::string read_error(std::string_view bytes) {
    const auto mesh = read_stl(bytes);
    return mesh ? "read " + std::to_string(mesh->size()) + " triangles" : mesh.error().text();
}

TEST(ReadStl, BinaryFilesAndTheirRefusals) {
    const Mesh cube12 = cube(20);
    auto with_nan_normal = cube12;
    // The NaN goes into the normal alone. Normals carry no position, so the reader lets this one
    // through, while the same value in a corner, set just below, makes the mesh unusable.
    with_nan_normal[2].normal = {nan, 0, 1};
    auto nan_corner = cube12;
    nan_corner[7].vertices[1].y = nan;
    auto inf_corner = cube12;
    inf_corner[0].vertices[2].z = -inf;
    std::string zeros_count_one(84, '\0');
    // Byte 80 is the low byte of the little-endian count after the 80-byte header, so the file
    // claims one triangle. That would take 84 + 50 = 134 bytes, and there are 84, so the size does
    // not match and the bytes are read as text.
    zeros_count_one[80] = 1;
    // A count chosen so that 84 + 50·n wraps round to the file's length in 32 bits
    // (84 + 50·0xFFFFFFFF ≡ 34 mod 2^32): it must not read as binary.
    std::string wrapping = binary_stl(cube(1), "", 0xFFFFFFFFU);
    // The cube's 12 records make 84 + 12·50 = 684 bytes. This cuts the file to 184, room for two
    // records, while the count in it stays 0xFFFFFFFF.
    wrapping.resize(184, 'x');
    // A binary file is known by its exact length. For 12 triangles that is 684 bytes, so both 685
    // here and 683 below fall through to the text reader, which finds no facet in them.
    const std::string padded = binary_stl(cube12) + std::string(1, '\0');
    std::string truncated = binary_stl(cube12);
    truncated.pop_back();

    struct Case {
        const char* name;
        std::string bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"count 0", binary_stl({}), "this STL contains no triangles."},
        {"84 zero bytes with a count of 1 read as text", zeros_count_one, "this STL contains no triangles."},
        {"a NaN normal is kept", binary_stl(with_nan_normal), "read 12 triangles"},
        {"a NaN corner in record 7", binary_stl(nan_corner),
         "triangle 7 has a coordinate that is not a finite number, so no position, size or volume can be "
         "derived from this mesh."},
        {"an infinite corner in record 0", binary_stl(inf_corner),
         "triangle 0 has a coordinate that is not a finite number, so no position, size or volume can be "
         "derived from this mesh."},
        {"one byte of padding reads as text", padded, "this STL contains no triangles."},
        {"one byte short reads as text", truncated, "this STL contains no triangles."},
        {"a count of 0xFFFFFFFF in 184 bytes", wrapping, "this STL contains no triangles."},
        {"a header that begins with solid", binary_stl(cube12, "solid cube"), "read 12 triangles"},
    };
    // The row named for a header that begins with "solid" shows that the length decides and not
    // the first word: text files begin with that word too, yet this one still loads its 12 binary
    // records.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error(c.bytes), c.outcome);
    }
    // "Contains no triangles" is also the answer to a binary file with a count of 0, so the table
    // alone cannot show which route the bytes took. Asking for the count directly does: no value
    // means the file is not binary.
    EXPECT_FALSE(binary_stl_count(wrapping));
    EXPECT_EQ(binary_stl_count(binary_stl(cube12)), 12U);

    const auto kept = read_stl(binary_stl(with_nan_normal));
    ASSERT_TRUE(kept);
    // A NaN is not equal to itself, so == would fail even on a perfect copy. Comparing the bits
    // shows that the stored normal came through unchanged.
    EXPECT_TRUE(fixtures::same_bits(*kept, with_nan_normal));
}

TEST(ReadStl, AsciiFilesAndTheirRefusals) {
    const std::string facet =
        "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n "
        "endloop\nendfacet\n";
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;
    };
    const Case cases[] = {
        {"one facet", "solid s\n" + facet + "endsolid s\n", "read 1 triangles"},
        {"CR LF line ends",
         "solid s\r\nfacet normal 0 0 1\r\nvertex 0 0 0\r\nvertex 1 0 0\r\nvertex 0 1 0\r\nendfacet\r\n",
         "read 1 triangles"},
        {"a fourth vertex",
         "solid s\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\nendfacet\n",
         "line 7: a facet needs 3 vertices, found 4"},
        {"vertex 1 2", "solid s\n\n\nfacet normal 0 0 1\nvertex 1 2\n",
         "line 5: expected 3 coordinates, found 2"},
        {"upper-case keywords",
         "SOLID S\nFACET NORMAL 0 0 1\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\nENDFACET\n",
         "this STL contains no triangles."},
        {"a NaN corner in the second facet", facet + "facet normal 0 0 1\nvertex 0 0 nan\n",
         "triangle 1 has a coordinate that is not a finite number, so no position, size or volume can be "
         "derived from this mesh."},
        {"invalid UTF-8 is replaced, not refused", "solid \xff\xfe\n" + facet, "read 1 triangles"},
        {"a facet without endfacet loses its corners",
         "facet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\n" + facet, "read 1 triangles"},
        {"empty text of a short file", "solid", "this STL contains no triangles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error(c.text), c.outcome);
    }
}

TEST(ReadStl, AsciiNumbersNormalsAndCorners) {
    // "x" is skipped among the coordinates; two numbers make a zero normal; Unicode white space
    // (a no-break space) separates words; a number rounds once from its decimal.
    const std::string text =
        "facet normal 0 1\nvertex 1 2 x 3\nvertex\u00a04 5 6\nvertex 1.00000005960464477539062500001 0 "
        "0\nendfacet\nfacet normal 0 0 -1\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nendfacet\n";
    const auto mesh = read_stl(text);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->size(), 2U);
    EXPECT_EQ((*mesh)[0].normal, (Vec3{0, 0, 0}));
    EXPECT_EQ((*mesh)[0].vertices[0], (Vec3{1, 2, 3}));
    EXPECT_EQ((*mesh)[0].vertices[1], (Vec3{4, 5, 6}));
    // The decimal lies just above 1 + 2^-24, the midpoint between 1 and the next float, 1 + 2^-23.
    // Reading it straight to float rounds up, as expected here. Going through a double would first
    // round it to the midpoint itself, and the second rounding, to even, would then give 1.
    EXPECT_EQ((*mesh)[0].vertices[2].x, 1.0000001192092896F);
    // These corners wind round to (-1, 0, 0), so the expected (0, 0, -1) can come from the file's
    // own normal line and not from the geometry.
    EXPECT_EQ((*mesh)[1].normal, (Vec3{0, 0, -1}));
}

TEST(EncodeBinaryStl, LaysOutTheFileByteForByte) {
    // The title is 17 characters, and 63 zero bytes fill the header to 80. The four after it are a
    // count of 0, so an empty mesh still makes a whole 84-byte file.
    const std::string empty_expected =
        std::string("Quorvex plate STL") + std::string(63, '\0') + std::string(4, '\0');
    const auto empty = encode_binary_stl({});
    EXPECT_EQ(std::string(empty.begin(), empty.end()), empty_expected);

    // A right triangle in the xy plane wound anticlockwise, one with a repeated corner, and one
    // whose stored normal is nonsense: the written normals follow the corners alone.
    const Mesh triangles = {
        Triangle{{Vec3{0, 0, 0}, Vec3{3, 0, 0}, Vec3{0, 4, 0}}, Vec3{9, 9, 9}},
        Triangle{{Vec3{1, 1, 1}, Vec3{1, 1, 1}, Vec3{2, 3, 4}}, Vec3{0, 0, 1}},
        Triangle{{Vec3{0, 0, 0}, Vec3{0, 0, 2}, Vec3{0, 2, 0}}, Vec3{nan, nan, nan}},
    };
    std::string expected = "Quorvex plate STL";
    expected.resize(80, '\0');
    fixtures::put_u32(expected, 3);
    // Worked from the edges out of the first corner: (3,0,0) × (0,4,0) = (0,0,12), which scales to
    // (0,0,1). The repeated corner gives a zero edge and a zero product, which must stay zero,
    // since dividing by its length would give NaN. (0,0,2) × (0,2,0) = (-4,0,0), which scales to
    // (-1,0,0).
    const Vec3 normals[] = {{0, 0, 1}, {0, 0, 0}, {-1, 0, 0}};
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        fixtures::put_vec3(expected, normals[i]);
        for (const Vec3& v : triangles[i].vertices) fixtures::put_vec3(expected, v);
        // Two attribute bytes end a record: 12 floats of 4 bytes and these make the 50 that the
        // reader's length check counts on.
        expected.append(2, '\0');
    }
    const auto bytes = encode_binary_stl(triangles);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(encode_binary_stl(triangles), bytes);
    // What it writes reads back as the same corners.
    const auto back = read_stl(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(back);
    // Corners alone are compared, because the third triangle went in with a NaN normal and comes
    // back with the one worked out from its corners.
    EXPECT_EQ((*back)[2].vertices, triangles[2].vertices);
}

class WriteStlFile : public ::testing::Test {
protected:
    testing::TempDir dir;
    // The hook is set through a free function and outlives the test object. Clearing it here
    // covers a test that stops early at a failed ASSERT; a hook left in place would make writes in
    // later tests fail.
    void TearDown() override { set_write_step_hook(nullptr); }
    // Names in the folder, the hidden temporary files included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(WriteStlFile, WritesANewFile) {
    const std::string path = (dir / "part.stl").string();
    ASSERT_TRUE(write_stl_file(path, cube(20)));
    const auto bytes = encode_binary_stl(cube(20));
    EXPECT_EQ(testing::read_file(path), std::string(bytes.begin(), bytes.end()));
    // The whole folder is compared, so a temporary file left beside the finished one fails the
    // test.
    EXPECT_EQ(names(), std::vector<std::string>{"part.stl"});
}

TEST_F(WriteStlFile, RefusesATakenNameWithoutTouchingIt) {
    const std::string taken = (dir / "taken.stl").string();
    std::ofstream(taken) << "keep me";
    const std::string dangling = (dir / "dangling.stl").string();
    // The link points at nothing, so a check that follows links would call the name free. The name
    // is taken all the same: the write must neither replace the link nor create the file it points
    // to.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {taken, dangling}) {
        SCOPED_TRACE(path);
        const auto written = write_stl_file(path, cube(20));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(), "Could not write " + path + ": File exists (os error 17)");
    }
    EXPECT_EQ(testing::read_file(taken), "keep me");
    EXPECT_EQ(fs::read_symlink(dangling), dir / "nowhere");
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling.stl", "taken.stl"}));
}

TEST_F(WriteStlFile, AFailedWriteLeavesNothing) {
    // The hook answers with the error number a step should fail with, or 0 to let it go ahead.
    // Failing the Write step alone lets the steps before it run, so there may be something to
    // clean up.
    set_write_step_hook(
        [](const fs::path&, WriteStep step) { return step == WriteStep::Write ? ENOSPC : 0; });
    const std::string path = (dir / "full.stl").string();
    const auto written = write_stl_file(path, cube(20));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              "Could not write " + path + ": No space left on device (os error 28)");
    EXPECT_TRUE(names().empty());
    // With the hook gone, the next refusal comes from the system itself: the folder does not
    // exist.
    set_write_step_hook(nullptr);
    const std::string missing = (dir / "no-folder" / "part.stl").string();
    const auto refused = write_stl_file(missing, cube(20));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Could not write " + missing + ": No such file or directory (os error 2)");
}

TEST_F(WriteStlFile, PartsOneAfterAnotherAreWrittenAsOneList) {
    // A part longer than the writer's block, an empty one, and a cube.
    Mesh long_part;
    for (int i = 0; i < 25'000; ++i) {
        const float x = static_cast<float>(i) * 0.01F;
        long_part.push_back(Triangle{{Vec3{x, 0, 0}, Vec3{x + 1, 0.5F, 0}, Vec3{x, 1, 2}}, Vec3{}});
    }
    const Mesh none, box = cube(20);
    // The spans borrow the meshes' storage, so the meshes must stay alive and unchanged until the
    // write is done.
    const std::span<const Triangle> parts[] = {long_part, none, box};
    Mesh joined = long_part;
    joined.insert(joined.end(), box.begin(), box.end());
    const fs::path path = dir / "plate.stl";
    // The result is an error number, 0 for success. The file must carry one header with the summed
    // count, 25,000 + 0 + 12 = 25,012, and the records of all parts in order, with nothing to mark
    // the empty part.
    ASSERT_EQ(write_binary_stl(path, std::span<const std::span<const Triangle>>(parts)), 0);
    const auto bytes = encode_binary_stl(joined);
    EXPECT_EQ(testing::read_file(path), std::string(bytes.begin(), bytes.end()));
}

TEST(ReadStl, AnAsciiFileIsReadInPlace) {
    // A million facets of the fewest bytes a facet can take (48, as its triangle does): the reader
    // holds the triangles, twice their room at most while the list grows, and no copy of the text.
    const std::string facet = "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n";
    std::string text;
    text.reserve(facet.size() * 1'000'000);
    for (int i = 0; i < 1'000'000; ++i) text += facet;
    // Measuring starts once the text is in memory, so its 48 MB are not counted against the
    // reader.
    const quorvex::testing::PeakGrowth growth;
    const auto mesh = read_stl(text);
    const std::uint64_t grown = growth.bytes();
    ASSERT_TRUE(mesh) << mesh.error().text();
    EXPECT_EQ(mesh->size(), 1'000'000U);
    // The bound is 76.8 MB plus 8 MiB. A list that doubles peaks near 75.5 MB, while it moves 2^19
    // triangles of 48 bytes into room for 2^20, and so fits. A 48 MB copy of the text on top would
    // not.
    EXPECT_LT(grown, text.size() * 8 / 5 + (8ULL << 20));
}

// admesh's report of a file: its facet count and, when it is given, its volume.
struct AdmeshReport {
    // The starting values match no expected report, and a NaN fails a nearness check too, so a run
    // that prints nothing usable fails the test instead of passing by chance.
    int facets = -1;
    double volume = std::nan("");
};

AdmeshReport run_admesh(const std::string& arguments) {
    AdmeshReport report;
    // Error output is joined to the normal output, so the search below sees both in one text.
    FILE* pipe = ::popen(("admesh " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return report;
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Number of facets\s*:\s*(\d+))")))
        report.facets = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Volume\s*:\s*([-0-9.]+))"))) report.volume = std::stod(m[1]);
    return report;
}

TEST(Admesh, ReadsWhatWeWriteAndWeReadWhatItWrites) {
    if (::access("/usr/bin/admesh", X_OK) != 0) GTEST_SKIP() << "admesh is not installed (scripts/deps)";
    testing::TempDir dir;
    // Ours to admesh: the facet count and the volume of a closed mesh.
    Mesh two_cubes = cube(20);
    // The second cube stands clear of the first, so the volumes add up: 20³ + 5³ = 8000 + 125 =
    // 8125, from 12 + 12 = 24 facets.
    const Mesh second = cube(5, 40);
    two_cubes.insert(two_cubes.end(), second.begin(), second.end());
    const std::string ours = (dir / "ours.stl").string();
    ASSERT_TRUE(write_stl_file(ours, two_cubes));
    const AdmeshReport report = run_admesh(ours);
    EXPECT_EQ(report.facets, 24);
    EXPECT_NEAR(report.volume, 8125.0, 8125.0 * 1e-6);

    // admesh's binary output loads as the same triangles (its header is its own).
    const std::string theirs = (dir / "theirs.stl").string();
    // The exit status is not looked at. If admesh fails to write the file, the read below fails
    // and says so.
    run_admesh("-c -b " + theirs + " " + ours);
    const auto back = read_stl(testing::read_file(theirs));
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_EQ(back->size(), two_cubes.size());
    for (std::size_t i = 0; i < back->size(); ++i) EXPECT_EQ((*back)[i].vertices, two_cubes[i].vertices) << i;
}

}  // namespace
}  // namespace quorvex::mesh
