// The loader of the 3D commands: file kinds by name, the load message, the file and triangle
// caps, and corner snapping of closed meshes only.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "mesh/load.h"
#include "mesh/stl.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"

namespace quorvex::mesh {
namespace {
namespace fs = std::filesystem;
using fixtures::binary_stl;
using fixtures::cube;

// Checks loading at three levels: the kind chosen from a name, bytes already in memory parsed by
// load_mesh_file, and files on disk taken through open_mesh. The disk tests share a fixture that
// writes small files, sparse files of a given size and large binary STLs into a temporary
// directory. They cover refusals, the byte and triangle limits on both sides, and the snapping of
// corners, which depends on the mesh being closed.
TEST(MeshKindFromName, ChoosesByTheEndingAlone) {
    struct Case {
        const char* name;
        MeshKind kind;
    };
    // Only the last ending counts, in either letter case, and anything unrecognised is taken as
    // STL. So x.obj.stl is STL, obj without a dot is STL, and .obj with nothing before the dot is
    // still OBJ.
    const Case cases[] = {
        {"part.obj", MeshKind::Obj},  {"PART.OBJ", MeshKind::Obj},  {"a.Obj", MeshKind::Obj},
        {"b.3MF", MeshKind::ThreeMf}, {"b.3mf", MeshKind::ThreeMf}, {"c.stl", MeshKind::Stl},
        {"c.txt", MeshKind::Stl},     {"obj", MeshKind::Stl},       {".obj", MeshKind::Obj},
        {"", MeshKind::Stl},          {"x.obj.stl", MeshKind::Stl}, {"\xc3\x84.OBJ", MeshKind::Obj},
    };
    for (const Case& c : cases) EXPECT_EQ(mesh_kind_from_name(c.name), c.kind) << c.name;
}

TEST(LoadMeshFile, ReaderRefusalsBecomeTheLoadMessage) {
    const auto obj = load_mesh_file("part.obj", "v 0 0 0\nv 1 0 0\nv 1 2\n");
    ASSERT_FALSE(obj);
    EXPECT_EQ(obj.error().message(),
              "Invalid input: part.obj does not read as an OBJ: line 3: a vertex needs three numbers");
    const auto stl = load_mesh_file("part.STL", "solid nothing\nendsolid\n");
    ASSERT_FALSE(stl);
    EXPECT_EQ(stl.error().message(),
              "Invalid input: part.STL does not read as an STL: this STL contains no triangles.");
    // The name decides: STL text under an OBJ name is read as OBJ.
    const auto named = load_mesh_file("cube.obj", binary_stl(cube(1)));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message(),
              "Invalid input: cube.obj does not read as an OBJ: line 0: the file is not UTF-8 text, so it is "
              "not an OBJ");
    const auto same = load_mesh_file("cube.stl", binary_stl(cube(1)));
    ASSERT_TRUE(same);
    // Six faces of two triangles each.
    EXPECT_EQ(same->size(), 12U);
}

class OpenMesh : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each test, so every test has its own
    // directory object.
    testing::TempDir dir;
    std::string write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary destroyed at the end of this statement, which flushes and
        // closes the file before its path is handed back.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // A sparse file of `size` bytes.
    std::string sparse(const std::string& name, off_t size) {
        const std::string path = (dir / name).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_GE(fd, 0);
        // Extending the file this way makes the unwritten part read as zeros, so a file at the
        // byte limit needs no buffer of that size here.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    // A binary STL of `count` copies of one small triangle, written record by record.
    std::string many(const std::string& name, std::uint32_t count) {
        const std::string path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        // Binary STL layout: an 80-byte header, a 32-bit count, then 50 bytes per triangle, made
        // of 12 for the normal, 36 for the corners and 2 attribute bytes.
        std::string header(80, '\0');
        fixtures::put_u32(header, count);
        out << header;
        std::string record;
        fixtures::put_vec3(record, {0, 0, 1});
        for (const Vec3& v : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}) fixtures::put_vec3(record, v);
        record.append(2, '\0');
        std::string block;
        for (int i = 0; i < 1000; ++i) block += record;
        // Whole blocks of 1000 records go out first and the remainder singly: 2000001 becomes 2000
        // blocks and one record. The records written must match the count in the header.
        for (std::uint32_t i = 0; i < count / 1000; ++i) out << block;
        for (std::uint32_t i = 0; i < count % 1000; ++i) out << record;
        return path;
    }
};

TEST_F(OpenMesh, FileRefusalsNameThePath) {
    fs::create_directory(dir / "folder");
    const std::string folder = (dir / "folder").string();
    const std::string missing = (dir / "gone.stl").string();
    const std::string empty = write("empty.stl", "");
    // One byte past 128 × 1024 × 1024.
    const std::string big = sparse("big.stl", 134217729);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {folder, "Invalid input: " + folder + " is not a file, so there is no mesh to read."},
        {missing, "Invalid input: Cannot read " + missing + ": No such file or directory"},
        {empty, "Invalid input: " + empty + " is empty — there is no mesh in it."},
        {big, "Invalid input: " + big +
                  " is 134217729 bytes, past the 134217728-byte limit this app will read into memory for a "
                  "mesh. The limit is a responsiveness policy of this app, not a property of the format; "
                  "nothing was read."},
    };
    for (const Case& c : cases) {
        const auto mesh = open_mesh(c.path);
        ASSERT_FALSE(mesh) << c.path;
        EXPECT_EQ(mesh.error().message(), c.message);
    }
    // A file of exactly the cap is read (and, being zeros, holds no triangles).
    const std::string at_cap = sparse("cap.stl", 134217728);
    // The zero bytes where the count belongs read as no triangles, so getting the reader's message
    // shows the size check let the file through. That message carries just the file name, while
    // the refusals above carry the full path.
    const auto read = open_mesh(at_cap);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(),
              "Invalid input: cap.stl does not read as an STL: this STL contains no triangles.");
}

TEST_F(OpenMesh, TheTriangleLimitHoldsExactly) {
    const auto at_limit = open_mesh(many("limit.stl", 2'000'000));
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(at_limit) << at_limit.error().message();
    EXPECT_EQ(at_limit->size(), 2'000'000U);
    // This file takes 84 + 50 × 2000001 = 100000134 bytes, under the byte limit, so it is the
    // triangle limit that refuses it.
    const auto past = open_mesh(many("past.stl", 2'000'001));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(),
              "Invalid input: past.stl holds 2000001 triangles, past the 2000000-triangle limit this app "
              "works with.");
}

TEST_F(OpenMesh, SnapsClosedMeshesAndLeavesOpenOnesAsRead) {
    // Corners that differ inside one grid cell (less than 0.00005 mm) from the first corner met
    // with their key, which each of them follows.
    auto jittered = cube(20);
    const std::pair<int, int> moved[] = {{3, 0}, {7, 1}, {11, 2}};
    for (const auto& [t, c] : moved) {
        Vec3& v = jittered[t].vertices[c];
        // In key units of 0.0001 mm the shifts are 0.2, −0.3 and 0.4, all under half a step, so a
        // whole-millimetre coordinate still rounds to its old key.
        v = {v.x + 0.00002F, v.y - 0.00003F, v.z + 0.00004F};
    }
    // A normal that is neither unit length nor along an axis would reveal any recomputation during
    // loading. Its components are exact in binary.
    for (Triangle& t : jittered) t.normal = {0.5F, 0.25F, 0.125F};
    const auto closed = open_mesh(write("closed.stl", binary_stl(jittered)));
    ASSERT_TRUE(closed);
    auto expected = cube(20);
    for (Triangle& t : expected) t.normal = {0.5F, 0.25F, 0.125F};  // normals untouched
    // The first corner met with each key is the cube's own, so every corner comes back exact.
    EXPECT_TRUE(fixtures::same_bits(*closed, expected));

    auto open = jittered;
    // Removing triangle 1 opens the mesh while keeping triangles 3, 7 and 11, which hold the
    // shifted corners. The comparison below then expects those shifts to come back bit for bit.
    open.erase(open.begin() + 1);
    const auto as_read = open_mesh(write("open.stl", binary_stl(open)));
    ASSERT_TRUE(as_read);
    EXPECT_TRUE(fixtures::same_bits(*as_read, open));
}

}  // namespace
}  // namespace quorvex::mesh
