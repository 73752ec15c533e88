// The 3MF reader: ZIP packages written by libzip and damaged by hand, the tag scanner's rules,
// units, transforms, components and build items, and the limits that hold a hostile package to
// bounded work and memory.
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/load.h"
#include "mesh/three_mf.h"
#include "testing/temp_dir.h"
#include "testing/zip_package.h"

namespace quorvex::mesh {
namespace {
using testing::deflated;
using testing::model_package;
using testing::model_part;
using testing::model_relationships;
using testing::put;
using testing::put64;
using testing::raw_zip;
using testing::raw_zip64;
using testing::RawEntry;
using testing::RawZip;
using testing::RawZip64;
using testing::triangle_object;
using testing::zip_package;
using testing::ZipPart;
using Corners = std::array<Vec3, 3>;

// Keeps the corners and drops the normals, so tables can list expected triangles briefly. The
// package table checks the normals separately.
std::vector<Corners> corners_of(const Mesh& mesh) {
    std::vector<Corners> out;
    for (const Triangle& t : mesh) out.push_back(t.vertices);
    return out;
}

// A package that loads gives a text no refusal uses, so an unexpected success shows up as a plain
// mismatch and error() is not asked of a result that has none.
std::string detail_of(const MeshRead<Mesh>& read) {
    return read ? std::string("(loaded)") : read.error().text();
}

// What triangle_object("1") comes to when it is placed once, unmoved, in millimetres. Most tables
// below use it as their sign that a package loaded correctly.
const Corners unit_triangle{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
const std::string item1 = "<item objectid=\"1\"/>";

TEST(ThreeMfPackage, ModelsLoadAsTheirPlacedTriangles) {
    struct Case {
        const char* what;
        std::string package;
        std::vector<Corners> triangles;  // empty: `error` is expected
        std::string error;
    };
    // The entry is spelled 3DModel where the default name is 3dmodel. With no relationships to
    // point at it, it is found only if names are compared without regard to case.
    const std::string default_name_in_capitals =
        zip_package({{"3D/3DModel.model", model_part(triangle_object("1"), item1)}});
    // The part under the default name is a decoy with a triangle of size 7. If the relationships
    // were ignored, that larger triangle would load in place of the unit one.
    const std::string rels_target =
        zip_package({{"_rels/.rels", model_relationships("/3D/part.model")},
                     {"3D/part.model", model_part(triangle_object("1"), "<item objectid=\"1\"/>")},
                     {"3D/3dmodel.model", model_part(triangle_object("1", "7"), item1)}});
    // The target is written with a leading slash and the ZIP entry without one. The message must
    // repeat the target's spelling.
    const std::string rels_target_undefined =
        zip_package({{"_rels/.rels", model_relationships("/3D/part.model")},
                     {"3D/part.model", model_part(triangle_object("1"), "<item objectid=\"2\"/>")}});
    // Object 2 has both a mesh and a component. The last three of a transform's twelve numbers are
    // the shift, so object 1 lands at z = 2, and it must come after the object's own triangle.
    const std::string own_then_components = model_package(
        model_part(triangle_object("1") +
                       "<object id=\"2\"><mesh><vertices><vertex x=\"5\" y=\"5\" z=\"5\"/><vertex x=\"6\" "
                       "y=\"5\" z=\"5\"/><vertex x=\"5\" y=\"6\" z=\"5\"/></vertices><triangles><triangle "
                       "v1=\"0\" v2=\"1\" v3=\"2\"/></triangles></mesh><components><component objectid=\"1\" "
                       "transform=\"1 0 0 0 1 0 0 0 1 0 0 2\"/></components></object>",
                   "<item objectid=\"2\"/>"));
    // A component in another part, whose own unit (centimetres) scales its triangle and the
    // translation of the components it lists; the item's part is in millimetres.
    const std::string across_parts = zip_package(
        {{"3D/3dmodel.model",
          model_part("<object id=\"5\"><components><component objectid=\"1\" path=\"/3D/other.model\" "
                     "transform=\"1 0 0 0 1 0 0 0 1 3 0 0\"/></components></object>",
                     "<item objectid=\"5\"/>")},
         {"3D/other.model", model_part(triangle_object("1"), "", "centimeter")}});
    // Negating x turns the triangle inside out. Swapping the last two corners restores the
    // winding, so (1,0,0) arrives as (-1,0,0) in third place and no longer in second.
    const std::string mirror = model_package(
        model_part(triangle_object("1"), "<item objectid=\"1\" transform=\"-1 0 0 0 1 0 0 0 1 0 0 0\"/>"));
    // The unit applies after the shift, to both: corner x = 0 goes to (0 + 1)·25.4 = 25.4, and x =
    // 1 to (1 + 1)·25.4 = 50.8.
    const std::string inch = model_package(model_part(
        triangle_object("1"), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 1 0 0\"/>", "inch"));
    // The word is passed over and the remaining twelve numbers are the identity, so the triangle
    // stays put. The two cases after this one show that the count of numbers must still be exactly
    // twelve.
    const std::string twelve_and_a_word = model_package(model_part(
        triangle_object("1"), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 word 0 0 1 0 0 0\"/>"));
    const std::string eleven = model_package(
        model_part(triangle_object("1"), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0\"/>"));
    const std::string thirteen = model_package(
        model_part(triangle_object("1"), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 0 0\"/>"));
    // Object 2 lists itself, so following its components would have no end. The limit on nesting
    // depth is what stops it, and so the message speaks of depth.
    const std::string self_component = model_package(
        model_part(triangle_object("1") +
                       "<object id=\"2\"><components><component objectid=\"2\"/></components></object>",
                   "<item objectid=\"2\"/>"));
    // Varies the first index alone over three vertices, so 0 to 2 are the valid values. The index
    // is read as a number and then brought into range: -1 becomes 0, while 3 and 1e300 stay too
    // large and are refused.
    auto one_triangle_with = [](const std::string& v1) {
        return model_package(model_part(
            "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" "
            "z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles><triangle v1=\"" +
                v1 + "\" v2=\"1\" v3=\"2\"/></triangles></mesh></object>",
            item1));
    };
    // An object is stored when its closing tag is met. This one has no closing tag of its own, so
    // the item that names it finds nothing.
    const std::string self_closing = model_package(model_part("<object id=\"1\" type=\"model\"/>", item1));
    const std::string empty_build = model_package(model_part(triangle_object("1"), ""));
    const std::string no_triangles = model_package(model_part(
        "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/></vertices></mesh></object>",
        item1));
    // Both objects have id 1, and the second is three times the size. The item must place the
    // second alone, not both and not the first.
    const std::string later_object_replaces =
        model_package(model_part(triangle_object("1") + triangle_object("1", "3"), item1));
    // Several leniencies in one package. The object tag inside the comment must not open an
    // object, and names count without their m: prefix. The number " 1000 " loses its blanks and,
    // in microns, becomes 1000·0.001 = 1 mm. The index 0.9 is cut down to 0.
    const std::string prefixed_and_commented = model_package(
        "<?xml version=\"1.0\"?><!-- <object id=\"1\"> --><m:model unit=\"micron\" "
        "xmlns:m=\"urn:x\"><m:resources><m:object id=\"1\"><m:mesh><m:vertices><m:vertex x=\" 1000 \" "
        "y=\"0\" z=\"0\"/><m:vertex x=\"0\" y=\"1000\" z=\"0\"/><m:vertex x=\"0\" y=\"0\" "
        "z=\"1000\"/></m:vertices><m:triangles><m:triangle v1=\"0.9\" v2=\"1\" "
        "v3=\"2\"/></m:triangles></m:mesh></m:object></m:resources><m:build><m:item "
        "objectid=\"1\"/></m:build></m:model>");
    // One item stands before the build element and one after it, and both place the triangle: the
    // reader takes item tags wherever they stand in the start part.
    const std::string items_outside_build =
        model_package("<model><resources>" + triangle_object("1") + "</resources>" + item1 + "<build/>" +
                      item1 + "</model>");

    const Case cases[] = {
        {"the default part found in other capitals", default_name_in_capitals, {unit_triangle}, ""},
        {"the relationships' target is the start part", rels_target, {unit_triangle}, ""},
        {"a failure quotes the target as written",
         rels_target_undefined,
         {},
         "object 2 is used but not defined in /3D/part.model"},
        {"an object's own triangles before its components",
         own_then_components,
         {Corners{Vec3{5, 5, 5}, Vec3{6, 5, 5}, Vec3{5, 6, 5}},
          Corners{Vec3{0, 0, 2}, Vec3{1, 0, 2}, Vec3{0, 1, 2}}},
         ""},
        {"components in another part keep that part's unit",
         across_parts,
         {Corners{Vec3{3, 0, 0}, Vec3{13, 0, 0}, Vec3{3, 10, 0}}},
         ""},
        {"a mirror swaps the last two corners",
         mirror,
         {Corners{Vec3{-0.0F, 0, 0}, Vec3{-0.0F, 1, 0}, Vec3{-1, 0, 0}}},
         ""},
        {"inches scale corners and the item's shift",
         inch,
         {Corners{Vec3{25.4F, 0, 0}, Vec3{50.8F, 0, 0}, Vec3{25.4F, 25.4F, 0}}},
         ""},
        {"twelve numbers and a word", twelve_and_a_word, {unit_triangle}, ""},
        {"eleven numbers", eleven, {}, "a transform `1 0 0 0 1 0 0 0 1 0 0` is not 12 numbers"},
        {"thirteen numbers", thirteen, {}, "a transform `1 0 0 0 1 0 0 0 1 0 0 0 0` is not 12 numbers"},
        {"a component naming its own object",
         self_component,
         {},
         "components nest too deeply (or refer to themselves)"},
        {"v1 = -1 reads as vertex 0", one_triangle_with("-1"), {unit_triangle}, ""},
        {"v1 = the vertex count",
         one_triangle_with("3"),
         {},
         "object 1 has a triangle that names a vertex it does not have"},
        {"all three corners are read before any is checked",
         model_package(model_part(
             "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" "
             "z=\"0\"/></vertices><triangles><triangle v1=\"7\" v2=\"0\"/></triangles></mesh></object>",
             item1)),
         {},
         "a <triangle> has no usable `v3`"},
        {"a huge v1 saturates",
         one_triangle_with("1e300"),
         {},
         "object 1 has a triangle that names a vertex it does not have"},
        {"a self-closing object is never stored",
         self_closing,
         {},
         "object 1 is used but not defined in /3D/3dmodel.model"},
        {"an empty build", empty_build, {}, "the 3MF's build lists nothing to print"},
        {"objects without triangles", no_triangles, {}, "this 3MF contains no triangles."},
        {"a later object replaces one of the same id",
         later_object_replaces,
         {Corners{Vec3{0, 0, 0}, Vec3{3, 0, 0}, Vec3{0, 3, 0}}},
         ""},
        {"prefixes, comments, microns, blanks round numbers, a truncated index",
         prefixed_and_commented,
         {Corners{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}},
         ""},
        {"items outside the build count", items_outside_build, {unit_triangle, unit_triangle}, ""},
        {"a unit that is not a 3MF unit",
         model_package(model_part(triangle_object("1"), item1, "furlong")),
         {},
         "the model's unit `furlong` is not a 3MF unit"},
        {"a coordinate written 1_0",
         model_package(model_part(triangle_object("1", "1_0"), item1)),
         {},
         "a <vertex> has no usable `x`"},
        {"an item without objectid",
         model_package(model_part(triangle_object("1"), "<item/>")),
         {},
         "a build item names no object"},
        {"a component without objectid",
         model_package(model_part("<object id=\"1\"><components><component/></components></object>", item1)),
         {},
         "a component names no object"},
        {"an undefined object",
         model_package(model_part(triangle_object("1"), "<item objectid=\"7\"/>")),
         {},
         "object 7 is used but not defined in /3D/3dmodel.model"},
        {"a model part that is not UTF-8",
         model_package(model_part(triangle_object("\xff"), item1)),
         {},
         "3D/3dmodel.model is not UTF-8 XML"},
        {"an item naming a missing part",
         model_package(model_part(triangle_object("1"), "<item objectid=\"1\" path=\"/3D/gone.model\"/>")),
         {},
         "the 3MF has no part 3D/gone.model"},
    };
    for (const Case& c : cases) {
        const auto read = read_3mf(c.package);
        // An empty list can safely mean "expect an error", because a package that yields no
        // triangles is itself refused.
        if (c.triangles.empty()) {
            EXPECT_EQ(detail_of(read), c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what << ": " << read.error().text();
        EXPECT_EQ(corners_of(*read), c.triangles) << c.what;
        // The normals stay zero, since the reader does not work them out. The STL writer derives
        // its own from the corners, so nothing is lost when such a mesh is saved.
        for (const Triangle& t : *read) EXPECT_EQ(t.normal, Vec3{}) << c.what;
    }
}

TEST(ThreeMfPackage, LibzipPackagesOfEveryShapeLoadAlike) {
    const std::string model = model_part(triangle_object("1"), item1);
    // The first two packages differ in one flag of their single part. The third puts an unrelated
    // entry first, writes the names in other capitals and gives entries comments and extra bytes
    // of different lengths. The reader finds the model there only if it steps over each record by
    // the lengths written in it.
    const std::vector<std::vector<ZipPart>> packages = {
        {{"3D/3dmodel.model", model, false}},
        {{"3D/3dmodel.model", model, true}},
        {{"docProps/thumbnail.png", std::string(300, 'x'), false, "a comment", "extra!"},
         {"_RELS/.RELS", model_relationships(), true, "", "more extra bytes"},
         {"3d/3DMODEL.MODEL", model, true, "the model", "x"}},
    };
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // The archive comment follows the end record, so that record is not the last thing in the
        // file and has to be searched for backwards.
        const auto read = read_3mf(zip_package(packages[i], "an archive comment"));
        ASSERT_TRUE(read) << i << ": " << read.error().text();
        EXPECT_EQ(corners_of(*read), std::vector<Corners>{unit_triangle}) << i;
    }
}

TEST(ThreeMfPackage, DamagedContainersGetTheirOwnDetail) {
    const std::string name = "3D/3dmodel.model";
    const std::string model = model_part(triangle_object("1"), item1);
    const auto size = static_cast<std::uint32_t>(model.size());
    // One sound package for each way of storing the model. The struct carries the positions of the
    // central directory and of the end record beside the bytes, and the cases aim their damage by
    // these.
    const RawZip stored = raw_zip(name, model, 0, size);
    const RawZip packed = raw_zip(name, deflated(model), 8, size);
    // Takes its own copy, so each case starts from a sound package and carries one fault. Most
    // patches change the central directory and leave the local header as it was, so these cases
    // also show that the reader goes by the directory for method and sizes.
    auto patched = [](RawZip z, std::size_t at, std::uint32_t value, int width) {
        put(z.bytes, at, value, width);
        return z.bytes;
    };
    // The first 20 bytes of a valid stream: it begins well and stops before the block marked as
    // last, a different fault from the bytes of 0xFF, which are no deflate data from the start.
    const std::string short_deflate = deflated(model).substr(0, 20);
    struct Case {
        const char* what;
        std::string bytes;
        std::string detail;  // empty: loads as the one triangle
    };
    // An end record is 22 bytes and its comment at most 65,535, so 65,536 blanks put it one byte
    // beyond where a reader has to look, and 4 + 15 = 19 bytes are too few to hold it. The
    // directory offset two bytes before the end leaves no room for an entry's header. The
    // 600,000,000 bytes declared last exceed the limit of 536,870,912 by themselves.
    const Case cases[] = {
        {"stored by hand", stored.bytes, ""},
        {"deflated by hand", packed.bytes, ""},
        {"with a data descriptor", raw_zip(name, deflated(model), 8, size, true).bytes, ""},
        {"not a ZIP", "solid cube\nendsolid\n", "the file is not a ZIP archive, so it is not a 3MF"},
        {"an empty file", "", "the file is not a ZIP archive, so it is not a 3MF"},
        {"an end signature alone", std::string("PK\x05\x06", 4),
         "the ZIP structure runs past the end of the file"},
        {"an end record cut short", std::string("PK\x05\x06", 4) + std::string(15, '\0'),
         "the ZIP structure runs past the end of the file"},
        {"the end record too far from the end", stored.bytes + std::string(65536, ' '),
         "the file is not a ZIP archive, so it is not a 3MF"},
        {"a ZIP64 offset without its record", patched(stored, stored.end + 16, 0xFFFFFFFF, 4),
         "the ZIP64 end of central directory record is missing"},
        {"a damaged central directory", patched(stored, stored.directory, 0x12345678, 4),
         "the ZIP central directory is damaged"},
        {"a directory past the end",
         patched(stored, stored.end + 16, static_cast<std::uint32_t>(stored.bytes.size() - 2), 4),
         "the ZIP structure runs past the end of the file"},
        {"more entries than the directory holds", patched(stored, stored.end + 10, 2, 2),
         "the ZIP central directory is damaged"},
        {"a name cut off", patched(stored, stored.directory + 28, 60000, 2), "a ZIP entry name is cut off"},
        {"a local header past the end", patched(stored, stored.directory + 42, 0xFFFFFFF0, 4),
         "the ZIP structure runs past the end of the file"},
        {"a local header at the wrong signature", patched(stored, 0, 0x04034b51, 4),
         "the ZIP entry 3D/3dmodel.model is damaged"},
        {"an entry cut off", patched(stored, stored.directory + 20, size + 200, 4),
         "3D/3dmodel.model is cut off"},
        // In 32-bit arithmetic 30 + 16 + 0xFFFFFFF0 wraps round to 30 and the data looks present.
        {"an entry whose end wraps round 32 bits", patched(stored, stored.directory + 20, 0xFFFFFFF0, 4),
         "3D/3dmodel.model is cut off"},
        {"stored sizes that differ", patched(stored, stored.directory + 24, size - 1, 4),
         "3D/3dmodel.model holds a different size than the ZIP states"},
        {"method 12", patched(stored, stored.directory + 10, 12, 2),
         "3D/3dmodel.model uses ZIP compression method 12, which this app does not read"},
        {"method 14", patched(stored, stored.directory + 10, 14, 2),
         "3D/3dmodel.model uses ZIP compression method 14, which this app does not read"},
        {"corrupt deflate data", raw_zip(name, std::string(40, '\xff'), 8, size).bytes,
         "3D/3dmodel.model could not be unpacked: invalid block type"},
        {"deflate data ending before its last block", raw_zip(name, short_deflate, 8, size).bytes,
         "3D/3dmodel.model could not be unpacked: unexpected end of file"},
        {"inflating to another size than declared", patched(packed, packed.directory + 24, size + 1, 4),
         "3D/3dmodel.model unpacked to a different size than the ZIP states"},
        {"an entry declaring 600 MB", patched(packed, packed.directory + 24, 600'000'000, 4),
         "the 3MF unpacks to more than 536870912 bytes in all, past this app's limit"},
    };
    for (const Case& c : cases) {
        const auto read = read_3mf(c.bytes);
        // An empty detail marks a row that must load. The rows built by hand and left unharmed
        // show that the refusals come from the patches and not from the way the package was made.
        if (c.detail.empty()) {
            ASSERT_TRUE(read) << c.what << ": " << read.error().text();
            EXPECT_EQ(corners_of(*read), std::vector<Corners>{unit_triangle}) << c.what;
        } else {
            EXPECT_EQ(detail_of(read), c.detail) << c.what;
        }
    }
    // The loader's message around the detail.
    const auto loaded = load_mesh_file("bracket.3MF", "nothing");
    // The bytes are no package at all, so the name's ending alone chose the 3MF reader, and it did
    // so in capitals. The loader puts the file's name and kind ahead of the reader's detail.
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(),
              "Invalid input: bracket.3MF does not read as a 3MF: the file is not a ZIP archive, so it is "
              "not a 3MF");
}

// Info-ZIP's own encrypted and split packages of the cube (tests/fixtures/realworld), and the
// same marks set by hand: an encrypted entry is refused by name even when its bytes are plain,
// and an archive in several pieces is refused whatever the piece holds. A split archive that came
// out as one piece is an ordinary archive behind its spanning mark, and reads.
TEST(ThreeMfPackage, EncryptedEntriesAndSplitArchivesAreRefusedByName) {
    const std::string name = "3D/3dmodel.model";
    const std::string model = model_part(triangle_object("1"), item1);
    const auto size = static_cast<std::uint32_t>(model.size());
    const RawZip stored = raw_zip(name, model, 0, size);
    const RawZip packed = raw_zip(name, deflated(model), 8, size);
    // The ZIP64 form keeps disk numbers in its own record and locator, so a split archive has to
    // be recognised there as well as in the ordinary end record.
    const RawZip64 stored64 = raw_zip64({RawEntry{name, model, 0, size}});
    // Works on the bytes alone, so one helper serves both the ordinary packages and the ZIP64 one,
    // each with its own offsets.
    auto patched = [](std::string bytes, std::size_t at, std::uint32_t value, int width) {
        put(bytes, at, value, width);
        return bytes;
    };
    auto fixture = [](const std::string& file) {
        return testing::read_file(testing::fixture_path("realworld/mesh/" + file));
    };
    const std::string encrypted = "3D/3dmodel.model is an encrypted ZIP entry, which this app does not read";
    const std::string split = "this 3MF is a split ZIP archive, which this app does not read";
    struct Case {
        const char* what;
        std::string bytes;
        std::string detail;
    };
    // Offset 8 of a directory entry holds the flags and offset 34 the disk the entry starts on.
    // The end record has its own disk number at 4 and the directory's at 6. The value 0x0009 sets
    // bits 0 and 3 and is refused, while 0x0808 sets bits 3 and 11 and loads. The locator counts
    // disks in all, so 2 is its first refused value, where the other disk fields number from 0 and
    // 1 is already wrong.
    const Case cases[] = {
        {"zip -e", fixture("cube-encrypted.3mf"), encrypted},
        {"the last piece of zip -s", fixture("cube-split-last-piece.3mf"), split},
        {"bit 0 over stored plain bytes", patched(stored.bytes, stored.directory + 8, 1, 2), encrypted},
        {"bit 0 over deflated plain bytes", patched(packed.bytes, packed.directory + 8, 0x0009, 2),
         encrypted},
        // Bit 0 alone counts: the other flags (a data descriptor, UTF-8 names) leave an entry readable.
        {"other flags", patched(stored.bytes, stored.directory + 8, 0x0808, 2), ""},
        {"an end record on the second disk", patched(stored.bytes, stored.end + 4, 1, 2), split},
        {"a directory starting on the second disk", patched(stored.bytes, stored.end + 6, 1, 2), split},
        {"an entry starting on another disk", patched(stored.bytes, stored.directory + 34, 2, 2), split},
        {"a ZIP64 record on the second disk", patched(stored64.bytes, stored64.record + 16, 1, 4), split},
        {"a ZIP64 directory on the second disk", patched(stored64.bytes, stored64.record + 20, 1, 4), split},
        {"a ZIP64 locator counting two disks", patched(stored64.bytes, stored64.locator + 16, 2, 4), split},
    };
    for (const Case& c : cases) {
        const auto read = read_3mf(c.bytes);
        if (c.detail.empty()) {
            ASSERT_TRUE(read) << c.what << ": " << read.error().text();
            EXPECT_EQ(corners_of(*read), std::vector<Corners>{unit_triangle}) << c.what;
        } else {
            EXPECT_EQ(detail_of(read), c.detail) << c.what;
        }
    }
    const auto one_piece = read_3mf(fixture("cube-one-piece-split.3mf"));
    const auto plain = read_3mf(fixture("cube.3mf"));
    ASSERT_TRUE(one_piece) << one_piece.error().text();
    ASSERT_TRUE(plain) << plain.error().text();
    // The two files are compared with each other and not with a list of corners, so the test holds
    // whatever the cube in the fixtures measures.
    EXPECT_EQ(corners_of(*one_piece), corners_of(*plain));
}

TEST(ThreeMfPackage, TheBudgetCountsEveryEntryOpenedAndStaysCharged) {
    // The model part declares 240 MB: alone it is inflated (and found short); after a ".rels"
    // that declared 300 MB and failed to unpack, whose charge stays, it is refused unopened.
    const std::string model = model_part(triangle_object("1"), item1);
    // The last number is the size the entry declares, far above what its data unpacks to. The
    // budget is charged by that declared size.
    const RawEntry part{"3D/3dmodel.model", deflated(model), 8, 240'000'000};
    const RawEntry rels{"_rels/.rels", std::string(10, '\xff'), 8, 300'000'000};
    // 240,000,000 is within the budget of 536,870,912, so the entry is opened and its real size is
    // then found not to match.
    EXPECT_EQ(detail_of(read_3mf(raw_zip({part}).bytes)),
              "3D/3dmodel.model unpacked to a different size than the ZIP states");
    // 300,000,000 + 240,000,000 = 540,000,000, which is past the budget. The result also shows
    // that relationships that cannot be unpacked do not end the read: the reader goes on to the
    // default model part, and it is that part which is refused.
    EXPECT_EQ(detail_of(read_3mf(raw_zip({rels, part}).bytes)),
              "the 3MF unpacks to more than 536870912 bytes in all, past this app's limit");
}

TEST(ThreeMfPackage, Zip64PackagesReadWithinTheSameLimits) {
    const std::string name = "3D/3dmodel.model";
    const std::string model = model_part(triangle_object("1"), item1);
    const auto size = static_cast<std::uint32_t>(model.size());
    const RawZip64 stored = raw_zip64({RawEntry{name, model, 0, size}});
    // Two entries, so the reader has to walk from one ZIP64 directory entry to the next before it
    // reaches the model.
    const RawZip64 packed = raw_zip64({RawEntry{"_rels/.rels", model_relationships(), 0,
                                                static_cast<std::uint32_t>(model_relationships().size())},
                                       RawEntry{name, deflated(model), 8, size}});
    // ZIP64 fields are 8 bytes wide, while signatures, methods and field lengths keep their 2 or
    // 4, so the width picks the writer.
    auto patched = [](RawZip64 z, std::size_t at, std::uint64_t value, int width) {
        if (width == 8)
            put64(z.bytes, at, value);
        else
            put(z.bytes, at, static_cast<std::uint32_t>(value), width);
        return z.bytes;
    };
    // Start of the first entry's extra field: its kind at 0, its length at 2, then three 8-byte
    // values, the unpacked size at 4, the packed size at 12 and the local header's offset at 20.
    // The three take 24 bytes, so a stated length of 16 cuts off the offset.
    const std::size_t extra = stored.extras[0];
    // 2^40 is larger than the file and the budget but does not come near overflowing 64 bits. It
    // tests the plain limits, and the values near 2^64 in the table test the arithmetic.
    const std::size_t past = std::uint64_t{1} << 40;
    struct Case {
        const char* what;
        std::string bytes;
        std::string detail;  // empty: loads as the one triangle
    };
    // Values near the top of the range catch checks that add before they compare. A local header
    // at 2^64 - 3 plus its 30 bytes wraps round to 27, which looks as if it lay inside the file.
    // Comparing with the room that is left has no such wrap. The locator keeps the record's
    // position at 8, and the record keeps its entry count at 32 and the directory's position at
    // 48.
    const Case cases[] = {
        {"stored", stored.bytes, ""},
        {"deflated, with relationships", packed.bytes, ""},
        // A writer that states the count and the offset in the end record as well.
        {"an end record that is not saturated",
         patched(RawZip64{stored}, stored.end + 16, stored.directory, 4), ""},
        // Malformed ZIP64: a clear detail, and nothing read past the file.
        {"a locator pointing past the file", patched(stored, stored.locator + 8, ~std::uint64_t{0}, 8),
         "the ZIP64 end of central directory record is damaged"},
        {"a locator pointing into the locator", patched(stored, stored.locator + 8, stored.locator - 10, 8),
         "the ZIP64 end of central directory record is damaged"},
        {"a record with the wrong signature", patched(stored, stored.record, 0x06064b51, 4),
         "the ZIP64 end of central directory record is damaged"},
        {"a record's directory past the file", patched(stored, stored.record + 48, past, 8),
         "the ZIP structure runs past the end of the file"},
        {"a record's directory at the top of the range",
         patched(stored, stored.record + 48, ~std::uint64_t{0}, 8),
         "the ZIP structure runs past the end of the file"},
        {"a record counting 2^40 entries", patched(stored, stored.record + 32, past, 8),
         "the ZIP lists more than 65535 entries, past this app's limit"},
        {"an extra field of another kind", patched(stored, extra, 0x0007, 2),
         "the ZIP64 extra field of 3D/3dmodel.model is missing or damaged"},
        {"an extra field too short for the offset", patched(stored, extra + 2, 16, 2),
         "the ZIP64 extra field of 3D/3dmodel.model is missing or damaged"},
        {"an extra field longer than its room", patched(stored, extra + 2, 60, 2),
         "the ZIP64 extra field of 3D/3dmodel.model is missing or damaged"},
        {"a compressed size past the file", patched(stored, extra + 12, ~std::uint64_t{0} - 4, 8),
         "3D/3dmodel.model is cut off"},
        {"an unpacked size past the budget", patched(stored, extra + 4, past, 8),
         "the 3MF unpacks to more than 536870912 bytes in all, past this app's limit"},
        {"a local header past the file", patched(stored, extra + 20, ~std::uint64_t{0} - 2, 8),
         "the ZIP structure runs past the end of the file"},
        // What is not read stays refused with its own detail.
        {"method 12", patched(stored, stored.headers[0] + 10, 12, 2),
         "3D/3dmodel.model uses ZIP compression method 12, which this app does not read"},
        {"stored sizes that differ", patched(stored, extra + 4, size - 1, 8),
         "3D/3dmodel.model holds a different size than the ZIP states"},
    };
    for (const Case& c : cases) {
        const auto read = read_3mf(c.bytes);
        // Rows without a detail must give the same triangle as the ordinary packages do, so the
        // ZIP64 route changes how the model is found and not what is read from it.
        if (c.detail.empty()) {
            ASSERT_TRUE(read) << c.what << ": " << read.error().text();
            EXPECT_EQ(corners_of(*read), std::vector<Corners>{unit_triangle}) << c.what;
        } else {
            EXPECT_EQ(detail_of(read), c.detail) << c.what;
        }
    }
}

TEST(ThreeMfPackage, BuildItemsAreCountedAsTheyAreRead) {
    // Repeats one item tag n times. Every copy places object 1, so the number of items is also the
    // number of triangles expected.
    auto items = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += item1;
        return s;
    };
    // 200,000 items each place the one triangle.
    const auto at_cap = read_3mf(model_package(model_part(triangle_object("1"), items(200'000))));
    ASSERT_TRUE(at_cap) << at_cap.error().text();
    // Exactly 200,000 is accepted: the cap is the largest count allowed, not the first one
    // refused.
    EXPECT_EQ(at_cap->size(), 200'000U);
    // One more is refused as it is read, before the rest of the part: a fault after it is never
    // reached.
    const std::string bad_vertex =
        "<object id=\"9\"><mesh><vertices><vertex x=\"no\"/></vertices></mesh></object>";
    // The faulty vertex would give the detail about an unusable `x` if the reader got that far.
    // The answer names the placements instead, so reading stopped at the item that went past the
    // cap.
    EXPECT_EQ(
        detail_of(read_3mf(model_package(model_part(triangle_object("1"), items(200'001)) + bad_vertex))),
        "the 3MF places more objects than this app reads (its components fan out too far)");
    // Items of a part that is not the start part place nothing and are not kept.
    const std::string other = model_part(triangle_object("1"), items(200'001));
    // The second part holds one item more than the cap allows, but it is reached through a
    // component and is not the start part. Had its items been counted, this package would be
    // refused like the one above.
    const auto beside = read_3mf(
        zip_package({{"3D/3dmodel.model", model_part("<object id=\"2\"><components><component objectid=\"1\" "
                                                     "path=\"/3D/other.model\"/></components></object>",
                                                     "<item objectid=\"2\"/>")},
                     {"3D/other.model", other}}));
    ASSERT_TRUE(beside) << beside.error().text();
    EXPECT_EQ(beside->size(), 1U);
}

// `copies` placements of an object: item → object 2, which lists `copies` components of object 1.
std::string fan_package(const std::string& object1, int copies) {
    // The package grows by one short tag for each copy, while the triangles placed grow by the
    // whole of object 1. This is how a small file can ask for a very large mesh.
    std::string components;
    for (int i = 0; i < copies; ++i) components += "<component objectid=\"1\"/>";
    return model_package(
        model_part(object1 + "<object id=\"2\"><components>" + components + "</components></object>",
                   "<item objectid=\"2\"/>"));
}

TEST(ThreeMfPackage, WideAndLargePackagesStopAtTheirLimits) {
    // Three levels of 60 components of 60 each: 1 + 60 + 3,600 + 216,000 placements.
    auto level = [](const std::string& id, const std::string& child) {
        std::string s = "<object id=\"" + id + "\"><components>";
        for (int i = 0; i < 60; ++i) s += "<component objectid=\"" + child + "\"/>";
        return s + "</components></object>";
    };
    const std::string fan =
        model_package(model_part(triangle_object("d") + level("c", "d") + level("b", "c") + level("a", "b"),
                                 "<item objectid=\"a\"/>"));
    // The sum is 219,661 placements, past the 200,000 allowed. No level lists more than 60
    // components and the nesting is four objects deep, so neither of those limits is what stops
    // it; the running count of placements is.
    EXPECT_EQ(detail_of(read_3mf(fan)),
              "the 3MF places more objects than this app reads (its components fan out too far)");

    // 51 placements of a 100,000-triangle object pass the 5,000,000-triangle cap.
    std::string big =
        "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" "
        "z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles>";
    // All the triangles share three vertices, which keeps the vertex count far from its own cap.
    for (int i = 0; i < 100'000; ++i) big += "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>";
    big += "</triangles></mesh></object>";
    // 51 · 100,000 = 5,100,000. The package stores 100,000 triangles, well within the cap, so the
    // refusal has to come from counting them as they are placed.
    EXPECT_EQ(detail_of(read_3mf(fan_package(big, 51))), "the 3MF holds more than 5000000 triangles");
    const auto fifty = read_3mf(fan_package(big, 50));
    ASSERT_TRUE(fifty) << fifty.error().text();
    // 50 · 100,000 is the cap itself and must still load in full.
    EXPECT_EQ(fifty->size(), 5'000'000U);

    // 200,000 components are read; one more is refused.
    std::string many = "<object id=\"2\"><components>";
    // One component past the limit for a single object. The limit applies as the list is read, so
    // the message speaks of the list and not of placements, which would pass their own cap too.
    for (int i = 0; i < 200'001; ++i) many += "<component objectid=\"1\"/>";
    many += "</components></object>";
    EXPECT_EQ(
        detail_of(read_3mf(model_package(model_part(triangle_object("1") + many, "<item objectid=\"2\"/>")))),
        "an object lists more components than this app reads");
}

// What the parts store is charged as it is read, placed or not, all parts together: beside the
// placed object 1, an unplaced remainder of objects, components, vertices or triangles loads at
// its cap, and one more is refused as it is read (a fault right after it is never reached).
TEST(ThreeMfPackage, StoredObjectsAndTheirContentsStopAtTheirCaps) {
    const std::string component = "<component objectid=\"1\"/>";
    // Half of what one object may list. The components case puts this many in object 2 and the
    // rest in object 3, so that neither object is over its own limit and the total for the package
    // is what refuses it.
    std::string hundred_thousand;
    for (int i = 0; i < 100'000; ++i) hundred_thousand += component;
    struct Cap {
        const char* what;
        std::string before;   // ahead of the elements, after object 1
        std::string element;  // charged once each
        std::uint64_t room;   // how many fit beside object 1
        std::string refusal;
    };
    // Each room leaves out what is already charged: object 1 takes one object, three vertices and
    // one triangle, and the components case has 100,000 in object 2 before its elements begin. The
    // triangles case needs three vertices in object 2 first, or its indices would be refused
    // before the cap was reached.
    const Cap caps[] = {
        // Each opening drops the object still open, unstored but charged.
        {"objects", "", "<object id=\"x\">", max_3mf_objects - 1,
         "the 3MF defines more objects than this app reads"},
        // Across two objects, each within its own cap.
        {"components", "<object id=\"2\">" + hundred_thousand + "</object><object id=\"3\">", component,
         max_3mf_listed_components - 100'000, "the 3MF lists more components than this app reads"},
        {"vertices", "<object id=\"2\">", "<vertex x=\"0\" y=\"0\" z=\"0\"/>", max_3mf_vertices - 3,
         "the 3MF holds more than 5000000 vertices"},
        {"triangles",
         "<object id=\"2\"><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/><vertex "
         "x=\"0\" y=\"1\" z=\"0\"/>",
         "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>", max_3mf_triangles - 1,
         "the 3MF holds more than 5000000 triangles"},
    };
    // The model is written once, one element past the cap and a fault after it, then cut back to
    // the cap: millions of elements are not copied more than they must be.
    const std::string bad_vertex = "<vertex x=\"no\"/>";
    // The "@" marks where the objects go. Splitting the text there gives the opening and the
    // closing of a model part without writing either by hand.
    const std::string around = model_part("@", item1);
    const std::size_t at = around.find('@');
    for (const Cap& c : caps) {
        std::string model;
        // Reserved for the largest form, room + 1 elements and some text around them, so the
        // string does not have to move while millions of elements are added.
        model.reserve(around.size() + c.before.size() + c.element.size() * (c.room + 1) + 200);
        model.append(around, 0, at).append(triangle_object("1")).append(c.before);
        // The loop runs to c.room inclusive, which writes one element more than fits.
        for (std::uint64_t i = 0; i <= c.room; ++i) model += c.element;
        // Start of the surplus element. The faulty vertex goes directly after it, so the two can
        // later be cut out in one piece.
        const std::size_t past = model.size() - c.element.size();
        model.append(bad_vertex).append(around, at + 1);
        // The model moves into the entry and back.
        auto stored = [](std::string& text) {
            const auto size = static_cast<std::uint32_t>(text.size());
            std::vector<RawEntry> entries(1);
            entries[0] = RawEntry{"3D/3dmodel.model", std::move(text), 0, size};
            std::string bytes = raw_zip(entries).bytes;
            text = std::move(entries[0].packed);
            return bytes;
        };
        // The refusal must be the cap's own. If the reader went one element further, the vertex
        // with x="no" would give a different detail.
        EXPECT_EQ(detail_of(read_3mf(stored(model))), c.refusal) << c.what;
        // Removes the surplus element and the faulty vertex, which leaves exactly the number that
        // fits and the closing text right behind it. This has to come after the first read, which
        // needs both.
        model.erase(past, c.element.size() + bad_vertex.size());
        const auto at_cap = read_3mf(stored(model));
        ASSERT_TRUE(at_cap) << c.what << ": " << at_cap.error().text();
        // The build names object 1 alone, so the millions of stored elements are charged but add
        // nothing to the mesh.
        EXPECT_EQ(corners_of(*at_cap), std::vector<Corners>{unit_triangle}) << c.what;
    }
}

TEST(ThreeMfPackage, NonFiniteCornersAreNamedByTriangle) {
    // 1e300 is a valid number, but it is beyond a float's range and becomes infinity. The triangle
    // is counted over the whole mesh from 0: object 1 gives triangle 0, so the bad one in object 2
    // is triangle 1.
    const std::string overflow =
        model_package(model_part(triangle_object("1") + triangle_object("2", "1e300"),
                                 "<item objectid=\"1\"/><item objectid=\"2\"/>"));
    EXPECT_EQ(detail_of(read_3mf(overflow)),
              "triangle 1 has a coordinate that is not a finite number, so no position, size or volume can "
              "be derived from this mesh.");
}

// Peak resident memory since the last reset, in bytes.
std::uint64_t peak_resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The line gives the peak in kB after its label, so the six characters of "VmHWM:" are
        // skipped and the number is multiplied by 1024. stoull passes over the blanks before the
        // digits and stops at the unit.
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST(ThreeMfPackage, AnEntryThatLiesAboutItsSizeCostsNoMoreThanItDeclared) {
    // 400 MB of spaces deflated in pieces (about 400 KB), declared as 100 bytes.
    z_stream z{};
    // Window bits of -15 ask zlib for a raw deflate stream with no header or checksum of its own,
    // which is the form a ZIP entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::string chunk(1 << 20, ' ');
    std::string packed;
    char out[1 << 16];
    for (int i = 0; i < 400; ++i) {
        // zlib's input pointer is not const, though deflate just reads from it, so the cast does
        // not let the chunk be changed. The same chunk is offered again on every pass.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(chunk.size());
        // Finishing on the last chunk alone makes all 400 one stream. Without it the data would
        // have no final block and would be refused as cut short, not for its size.
        const int flush = i == 399 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that more is waiting inside zlib, so the same input goes
        // round again until a call leaves room to spare.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // The entry declares 100 bytes and would unpack to 400 MiB. A reader that unpacked it all
    // before comparing sizes would need that much memory.
    const std::string bytes = raw_zip("3D/3dmodel.model", packed, 8, 100).bytes;
    // Reset the peak to what is resident now (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Taken after the reset and with the package already built, so the difference is what the read
    // adds. Without the reset, an earlier and higher peak would hide it.
    const std::uint64_t before = peak_resident();
    const auto read = read_3mf(bytes);
    const std::uint64_t after = peak_resident();
    EXPECT_EQ(detail_of(read), "3D/3dmodel.model unpacked to a different size than the ZIP states");
    // 64 MiB leaves room for ordinary overhead and is far below the 400 MiB of the full data.
    EXPECT_LT(after - before, 64ULL << 20);
}

TEST(ThreeMfPackage, ATagOfMillionsOfAttributesCostsNoMoreThanItsText) {
    // 10,000,000 attributes of no name and no value (30 MB) before a vertex's x, y and z, in a
    // stored entry: read in place, they cost nothing to hold.
    std::string many;
    many.reserve(30'000'000);
    // Three bytes each, so the loop writes 30,000,000, exactly what was reserved. A name may be
    // empty and so may a value, so these count as attributes that the scanner has to step over.
    for (int i = 0; i < 10'000'000; ++i) many += "=''";
    const std::string model =
        model_part("<object id=\"1\"><mesh><vertices><vertex " + many +
                       " x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" "
                       "z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" "
                       "v3=\"2\"/></triangles></mesh></object>",
                   item1);
    // Swapping with an empty string gives the 30 MB back; clear() would be free to keep them.
    std::string().swap(many);
    const std::string bytes =
        raw_zip("3D/3dmodel.model", model, 0, static_cast<std::uint32_t>(model.size())).bytes;
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = peak_resident();
    const auto read = read_3mf(bytes);
    // Read straight after the load, before the checks below take memory of their own for the
    // corners.
    const std::uint64_t after = peak_resident();
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(corners_of(*read), std::vector<Corners>{unit_triangle});
    // Even two string views for each attribute, 32 bytes on a 64-bit system, would come to 320 MB,
    // so a scanner that collected a tag's attributes in a list would go well past this bound.
    EXPECT_LT(after - before, 64ULL << 20);
}

TEST(ThreeMfPackage, AFileOfTheWholeCapIsRefusedAsNoZip) {
    // Exactly the largest size allowed, so the answer must be about the content and not the
    // length. There is no end record among the zero bytes, and the search for one has to give up
    // cleanly.
    const std::string bytes(max_mesh_file_bytes, '\0');
    EXPECT_EQ(detail_of(read_3mf(bytes)), "the file is not a ZIP archive, so it is not a 3MF");
}

TEST(XmlTags, TheScannerFollowsItsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> tags;  // name, "/" first when closing, then "attr=value" pairs
    };
    // Some rows are easy to break. "<!-->" is a whole comment, as its end may share the opening's
    // dashes. "&amp;lt;" is decoded once, to "&lt;" and not to "<". An unquoted value ends the
    // attributes of its tag, so w is lost along with v. With two colons the name is what follows
    // the last. A tag that the text ends in is still reported, while an unclosed comment hides all
    // that follows it.
    const Case cases[] = {
        {"<a x=\"1\" y='2'>", {"a x=1 y=2"}},
        {"<a/><b />", {"a", "b"}},
        {"</a><//b>", {"/a", "/b"}},
        {"<!-- <a> > < --><b>", {"b"}},
        {"<!--><c>", {"c"}},
        {"<!-- never closed <a>", {}},
        {"<?xml version=\"1.0\"?><!DOCTYPE x><d>", {"d"}},
        {"<e v=\"a>b\" w='c\"d'>", {"e v=a>b w=c\"d"}},
        {"<f v=\"unclosed>", {"f"}},
        {"<g v=\"&amp;lt; &lt;&gt;&quot;&apos;&amp;\">", {"g v=&lt; <>\"'&"}},
        {"<p:h q:v=\"1\">", {"h q:v=1"}},
        {"<a:b:i>", {"i"}},
        {"<>", {""}},
        {"<j v=1 w=\"2\">", {"j"}},
        {"<k\tv = \"1\"\n w\u00a0=\"2\">", {"k v=1 w=2"}},
        {"<l\u2003v=\"1\">", {"l v=1"}},
        {"text <m> more", {"m"}},
        {"<n", {"n"}},
        {"<o v=\"1\"///>", {"o v=1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        XmlTag tag;
        std::size_t pos = 0;
        // pos carries the place in the text from one call to the next and tag is filled anew, so
        // both live outside the loop and pos starts at 0 for each row.
        while (next_xml_tag(c.text, pos, tag)) {
            std::string s = (tag.closing ? "/" : "") + std::string(tag.name);
            // Both callbacks answer true throughout, so no attribute is turned down and the walk
            // is not ended early: the row sees what the scanner found, in the order of the text.
            tag.for_each_attribute([](std::string_view) { return true; },
                                   [&s](const XmlAttribute& a) {
                                       s += " " + std::string(a.name) + "=" + std::string(a.value);
                                       return true;
                                   });
            seen.push_back(s);
        }
        // Whole lists are compared, so a tag too many, such as one found inside a comment or a
        // quoted value, fails a row just as a missing one does.
        EXPECT_EQ(seen, c.tags) << c.text;
    }
}

}  // namespace
}  // namespace quorvex::mesh
