// The OBJ reader: vertex and face records, fans, references, and every refusal at its line.
#include <limits>

#include <gtest/gtest.h>

#include "mesh/obj.h"
#include "testing/peak_memory.h"

namespace quorvex::mesh {
namespace {

// Both results become one string, so a table row can hold a count or a refusal alike. The count is
// never made singular: one triangle gives "read 1 triangles".
std::string outcome(std::string_view text) {
    const auto mesh = read_obj(text);
    return mesh ? "read " + std::to_string(mesh->size()) + " triangles" : mesh.error().text();
}

constexpr const char* square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(ReadObj, RefusalsNameTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;
    };
    const Case cases[] = {
        {"a corner written 0", std::string(square) + "f 0 1 2\n", "line 5: vertex 0 does not exist"},
        {"a corner written as a letter", std::string(square) + "f 1 a 2\n",
         "line 5: `a` is not a vertex reference"},
        {"the whole token is quoted", std::string(square) + "f 1 2 x/3/4\n",
         "line 5: `x/3/4` is not a vertex reference"},
        {"+7 is quoted as 7", std::string(square) + "f 1 2 +7\n", "line 5: vertex 7 does not exist"},
        {"a lone sign", std::string(square) + "f 1 2 -\n", "line 5: `-` is not a vertex reference"},
        {"past the 64-bit range", std::string(square) + "f 1 2 9223372036854775808\n",
         "line 5: `9223372036854775808` is not a vertex reference"},
        {"a later vertex", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", "line 3: vertex 3 does not exist"},
        {"a negative past the first", std::string(square) + "f -5 1 2\n", "line 5: vertex -5 does not exist"},
        {"two corners", std::string(square) + "f 1 2\n", "line 5: a face needs at least three corners"},
        {"a vertex of two numbers", "v 0 0 0\nv 1 0 0\nv 1 2\n", "line 3: a vertex needs three numbers"},
        {"1 2 x 3 is not a vertex", "v 1 2 x 3\n", "line 1: a vertex needs three numbers"},
        {"hexadecimal is no number", "v 0x1 0 0\n", "line 1: a vertex needs three numbers"},
        {"no faces", square, "this OBJ contains no triangles."},
        {"the first face malformed", std::string(square) + "# note\nf 1 2 q\nf 1 2 3\n",
         "line 6: `q` is not a vertex reference"},
        {"Latin-1 text", "# caf\xe9\nv 0 0 0\n", "line 0: the file is not UTF-8 text, so it is not an OBJ"},
        {"a NaN vertex that no face uses", std::string(square) + "v nan 0 0\nf 1 2 3\n", "read 1 triangles"},
        {"a NaN vertex a face uses", std::string(square) + "v 0 NaN 0\nf 1 2 3\nf 1 3 5\n",
         "triangle 1 has a coordinate that is not a finite number, so no position, size or volume can be "
         "derived from this mesh."},
        {"an infinite vertex", std::string(square) + "v -infinity 0 0\nf 5 1 2\n",
         "triangle 0 has a coordinate that is not a finite number, so no position, size or volume can be "
         "derived from this mesh."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.outcome);
    }
}

TEST(ReadObj, FacesFanFromTheirFirstCorner) {
    // Slashes, negative references, CR LF, records other than v and f, and Unicode white space.
    const std::string text =
        "# quad\r\nvn 0 0 1\r\nv 0 0 0\r\nv 1 0 0 1.0\r\nv 1 1 0\r\nv\u20030 1 0\r\ng part\r\nf 1 2 3 4\r\nf "
        "1/5/7 2//8 3\r\nf -3 -2 -1\r\n";
    // The `vn` record takes no vertex number, so four vertices are known when the last face is
    // read, and -3 -2 -1 mean 2, 3 and 4.
    const auto mesh = read_obj(text);
    ASSERT_TRUE(mesh) << mesh.error().text();
    const Vec3 v1{0, 0, 0}, v2{1, 0, 0}, v3{1, 1, 0}, v4{0, 1, 0};
    using Corners = std::array<Vec3, 3>;
    // The quad 1 2 3 4 gives (1, 2, 3) and (1, 3, 4), both starting at its first corner. The next
    // two faces give one triangle each, in file order.
    const std::vector<Corners> expected = {{v1, v2, v3}, {v1, v3, v4}, {v1, v2, v3}, {v2, v3, v4}};
    ASSERT_EQ(mesh->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*mesh)[i].vertices, expected[i]) << i;
        // The normal stays zero although the text has a `vn` record and one face names normals.
        EXPECT_EQ((*mesh)[i].normal, (Vec3{0, 0, 0}));
    }
}

TEST(ReadObj, AFaceOfMillionsOfCornersStopsAtTheCap) {
    // 5,000,002 corners make 5,000,000 triangles; one corner more passes the cap, and the face is
    // refused before its fan is built. At the cap the triangles take their 240 MB and no more.
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    const std::size_t base = text.size();
    // A face of n corners fans into n - 2 triangles, so the cap plus 3 corners is one triangle too
    // many.
    for (std::uint64_t i = 0; i < max_obj_triangles + 3; ++i) text += " 1";
    {
        // Starts after the text is built, so that the text's own 10 MB does not count as growth.
        // The block ends this measurement before the second one begins.
        const quorvex::testing::PeakGrowth growth;
        EXPECT_EQ(outcome(text), "the OBJ holds more than 5000000 triangles");
        EXPECT_LT(growth.bytes(), 16ULL << 20);
    }
    // Each corner is the two characters " 1", so this cuts the face to the cap plus 2 corners,
    // exactly 5,000,000 triangles.
    text.resize(base + 2 * (max_obj_triangles + 2));
    const quorvex::testing::PeakGrowth growth;
    EXPECT_EQ(outcome(text), "read 5000000 triangles");
    // The 16 MiB of slack is far less than a second copy of the triangles, so a list that held its
    // old and new storage together while growing would fail here.
    EXPECT_LT(growth.bytes(), max_obj_triangles * sizeof(Triangle) + (16ULL << 20));
}

TEST(ReadObj, TheCapCountsTheTrianglesOfEveryFace) {
    // Two faces of 2,500,000 triangles each fill the cap; a third face of one triangle passes it,
    // and is refused without a triangle more.
    std::string face = "f";
    for (int i = 0; i < 2'500'002; ++i) face += " 1";
    face += "\n";
    std::string text = "v 0 0 0\n" + face + face;
    EXPECT_EQ(outcome(text), "read 5000000 triangles");
    // All three corners are the same vertex, yet the face counts towards the cap like any other.
    text += "f 1 1 1\n";
    EXPECT_EQ(outcome(text), "the OBJ holds more than 5000000 triangles");
}

}  // namespace
}  // namespace quorvex::mesh
