// 3MF packages through the real quorvex-web process: the viewer's raw corners and the inspection
// report of a package in centimetres, and the refusals of damaged and hostile packages with the
// loader's message, including the container offsets that would wrap round in 32 bits.
#ifdef QUORVEX_WEB_BIN
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"
#include "testing/zip_package.h"

namespace quorvex::model {
namespace {
using mesh::Triangle;
using mesh::Vec3;

// The test framework builds a new fixture for each test, so each gets its own directory and its
// own server process. A constructor cannot assert, so every test checks started() before sending
// anything.
class ThreeMfCommands : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};

    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // Going through the JSON writer escapes whatever characters the temporary path contains.
    static std::string body_for(const std::string& path) {
        return json::write(json::Value{{"filePath", path}});
    }
};

TEST_F(ThreeMfCommands, APackageInCentimetresIsReadInMillimetres) {
    ASSERT_TRUE(web.started());
    // A 2 cm cube, placed 1 cm up by its build item.
    const std::string package = testing::model_package(
        testing::model_part(testing::mesh_object("1", mesh::fixtures::cube(2)),
                            "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 1\"/>", "centimeter"));
    // The upper-case extension must still select the 3MF reader, and the report must return the
    // name with its case kept.
    const std::string path = write("Cube.3MF", package);
    std::string expected;
    // The item's translation is in the package's unit too, so it is scaled along with the corners:
    // z = 2 becomes 2 * 10 + 10 = 30 mm. Corners are expected in the mesh's own triangle order.
    for (const Triangle& t : mesh::fixtures::cube(2)) {
        for (const Vec3& v : t.vertices)
            mesh::fixtures::put_vec3(expected, Vec3{v.x * 10, v.y * 10, v.z * 10 + 10});
    }
    const auto geometry = web.ipc("load_mesh_geometry", body_for(path));
    EXPECT_EQ(geometry.status, 200) << geometry.body;
    // Equality of the whole body also rules out any header, normals or padding around the corners.
    EXPECT_EQ(geometry.body, expected);

    const auto raw = web.ipc("inspect_stl", body_for(path));
    ASSERT_EQ(raw.status, 200) << raw.body;
    const json::Value report = json::parse(raw.body).value_or(json::Value());
    EXPECT_EQ(report["fileName"], "Cube.3MF");
    EXPECT_EQ(report["format"], "3MF");
    EXPECT_EQ(report["triangleCount"], 12);
    EXPECT_EQ(report["isClosed"], true);
    // These bounds show that the report applies the same unit and placement as the viewer's
    // geometry.
    EXPECT_NE(
        raw.body.find(
            R"("boundsMm":{"minMm":[0.0,0.0,10.0],"maxMm":[20.0,20.0,30.0],"sizeMm":[20.0,20.0,20.0]})"),
        std::string::npos)
        << raw.body;
}

TEST_F(ThreeMfCommands, DamagedAndHostilePackagesAreRefusedWithTheirDetail) {
    ASSERT_TRUE(web.started());
    const std::string model = testing::model_part(testing::triangle_object("1"), "<item objectid=\"1\"/>");
    const auto size = static_cast<std::uint32_t>(model.size());
    testing::RawZip wraps = testing::raw_zip("3D/3dmodel.model", model, 0, size);
    // Offset 20 of a central directory entry holds the compressed size. Added in 32 bits to a data
    // start of 46, for example, 0xFFFFFFF0 would wrap to 30 and seem to fit in the file.
    testing::put(wraps.bytes, wraps.directory + 20, 0xFFFFFFF0, 4);
    testing::RawZip far = testing::raw_zip("3D/3dmodel.model", model, 0, size);
    // Offset 42 holds the position of the local header. Adding that header's 30 fixed bytes would
    // wrap to 14 in the same way.
    testing::put(far.bytes, far.directory + 42, 0xFFFFFFF0, 4);
    // Method 8 is deflate: 4 MiB of spaces packs very small, while the entry claims to unpack to
    // 100 bytes.
    testing::RawZip lying =
        testing::raw_zip("3D/3dmodel.model", testing::deflated(std::string(1 << 22, ' ')), 8, 100);
    struct Case {
        const char* file;
        std::string bytes;
        std::string detail;
    };
    // The first file has STL text under a 3MF name and is refused as a 3MF, so the name picks the
    // reader. The last has an object but no build item that places it.
    const Case cases[] = {
        {"stl.3mf", "solid x\nendsolid x\n", "the file is not a ZIP archive, so it is not a 3MF"},
        {"wraps.3mf", wraps.bytes, "3D/3dmodel.model is cut off"},
        {"far.3mf", far.bytes, "the ZIP structure runs past the end of the file"},
        {"lying.3mf", lying.bytes, "3D/3dmodel.model unpacked to a different size than the ZIP states"},
        {"empty-build.3mf", testing::model_package(testing::model_part(testing::triangle_object("1"), "")),
         "the 3MF's build lists nothing to print"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.file, c.bytes);
        const std::string message =
            "Invalid input: " + std::string(c.file) + " does not read as a 3MF: " + c.detail;
        // Both commands must give the same text for the same file, so the viewer and the report
        // cannot disagree about why it was refused.
        EXPECT_EQ(web.refused("load_mesh_geometry", body_for(path)), message) << c.file;
        EXPECT_EQ(web.refused("inspect_stl", body_for(path)), message) << c.file;
    }
}

}  // namespace
}  // namespace quorvex::model
#endif
