// The STL preview command: size clamps and their notes, the picture's name and its PNG read back
// with libpng, the reply and its transport entry, every refusal writing nothing, and pictures
// replaced whole; through the service and through the real quorvex-web process.
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "base/json.h"
#include "mesh/stl.h"
#include "model/service.h"
#include "printer/manager.h"
#include "printer/transport_log.h"
#include "testing/mesh_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"
#include "testing/zip_package.h"

namespace quorvex::model {
namespace {
namespace fs = std::filesystem;
using mesh::Mesh;
using mesh::Vec3;
using mesh::fixtures::binary_stl;
using mesh::fixtures::cube;
using mesh::fixtures::tri;

// A failed read leaves width and height at zero, though rgb may already have been sized, so tests
// check `read` before they trust a pixel.
struct Png {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    bool read = false;
};

// The file as 8-bit RGB through libpng; `read` false when it is not a PNG.
Png read_png(const fs::path& path) {
    Png out;
    png_image image;
    // libpng's simplified reader wants the control structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // This has to be taken before the next line overwrites the format. libpng converts grey,
    // palette or alpha files to RGB on request, so only the format found in the file shows that it
    // was written as plain 8-bit RGB; any other PNG also ends with `read` false.
    const bool rgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    // The size macro uses the format just set: three bytes a pixel, so a 64 x 64 picture needs
    // 12288 bytes.
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which lets callers walk rgb as one run of
    // triples. libpng releases its own state here whether the read succeeds or fails.
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
    out.width = image.width;
    out.height = image.height;
    out.read = rgb;
    return out;
}

// Identifies the file behind a name, so a picture swapped in by rename can be told from one
// rewritten in place. A failed stat gives 0.
ino_t picture_inode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A right triangle with 10 mm legs lying flat at z = 0, hence the expected upper bounds of 10, 10,
// 0.
const Mesh worked_triangle{tri({0, 0, 0}, {10, 0, 0}, {0, 10, 0})};

class StlPreviewCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    printer::TransportLog transport;
    printer::AdapterManager printers;
    // Members are initialised in declaration order, so dir, transport and printers must stay above
    // the service that is built from them.
    ModelService service{transport, printers, platform::DataLayout(dir / "data")};

    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. Writing an existing name again truncates it, which the replacement
    // test uses to change a mesh under the same path.
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // Keeps the result texts of preview calls alone, in the log's own order, which is oldest
    // first: the size test finds its first 64 px call at the front although its last call drew
    // 1024 px.
    std::vector<std::string> preview_entries() const {
        std::vector<std::string> out;
        for (const auto& e : transport.entries()) {
            if (e.operation == "stl_preview") out.push_back(e.result);
        }
        return out;
    }
    // The folder may not exist before a picture has been written, so its absence counts as no
    // pictures.
    std::vector<std::string> pictures() const {
        return fs::exists(dir / "data" / "stl-previews")
                   ? testing::file_names_in(dir / "data" / "stl-previews")
                   : std::vector<std::string>{};
    }
};

TEST_F(StlPreviewCommand, SizesAreClampedWithTheirNotes) {
    const std::string path = write("part.stl", binary_stl(worked_triangle));
    struct Case {
        std::uint32_t asked;
        std::uint32_t drawn;
        std::string note;
    };
    // Both limits are tried on the boundary and one step outside it. The last size is the largest
    // 32-bit value, which would wrap if it were doubled for the supersampled buffer before being
    // clamped.
    const Case cases[] = {
        {0, 64,
         "A 0 px preview was asked for; 64 px is the smallest this renderer draws, so that is what was "
         "drawn."},
        {63, 64,
         "A 63 px preview was asked for; 64 px is the smallest this renderer draws, so that is what was "
         "drawn."},
        {64, 64, ""},
        {1024, 1024, ""},
        {1025, 1024,
         "A 1025 px preview was asked for; 1024 px is the largest this renderer draws (it works in a 2x "
         "supersampled buffer), so that is what was drawn."},
        {2000, 1024,
         "A 2000 px preview was asked for; 1024 px is the largest this renderer draws (it works in a 2x "
         "supersampled buffer), so that is what was drawn."},
        {4294967295U, 1024,
         "A 4294967295 px preview was asked for; 1024 px is the largest this renderer draws (it works in a "
         "2x supersampled buffer), so that is what was drawn."},
    };
    for (const Case& c : cases) {
        const auto reply = service.render_stl_preview(path, c.asked);
        ASSERT_TRUE(reply) << c.asked << ": " << reply.error().message();
        EXPECT_EQ(reply->width_px, c.drawn);
        EXPECT_EQ(reply->height_px, c.drawn);
        EXPECT_EQ(reply->requested_size_px, c.asked);
        // An unclamped size must give an empty list, not a list holding one empty string.
        EXPECT_EQ(reply->notes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        const Png png = read_png(reply->png_path);
        ASSERT_TRUE(png.read) << c.asked;
        EXPECT_EQ(png.width, c.drawn);
        EXPECT_EQ(png.height, c.drawn);
    }
    // Every call is logged, even when it redraws an existing picture: seven entries here for two
    // files.
    EXPECT_EQ(preview_entries().size(), std::size(cases));
    EXPECT_EQ(preview_entries().front(), "OK: 64x64 px, 1 triangle(s) drawn");
    // File names begin with a 16-character key and end with the drawn size, not the requested one.
    // Requests for 0, 63 and 64 therefore share one file, and the four larger ones share the
    // other.
    const std::string key = pictures().front().substr(0, 16);
    EXPECT_EQ(pictures(), (std::vector<std::string>{key + "-1024.png", key + "-64.png"}));
}

TEST_F(StlPreviewCommand, TheReplyDescribesThePicture) {
    const std::string path = write("part.stl", binary_stl(worked_triangle));
    const auto small = service.render_stl_preview(path, 512);
    const auto large = service.render_stl_preview(path, 1024);
    ASSERT_TRUE(small && large);
    // Exact equality is intended: the scale grows in proportion to the size, and doubling a binary
    // floating-point number loses nothing.
    EXPECT_EQ(large->scale_px_per_mm, 2 * small->scale_px_per_mm);
    EXPECT_EQ(small->file_path, path);
    EXPECT_EQ(small->triangles_drawn, 1U);
    EXPECT_EQ(small->degenerate_skipped, 0U);
    EXPECT_EQ(small->bounds_mm.max_mm, (std::array<double, 3>{10, 10, 0}));
    // The byte count pins the length of the whole note, so the test need only spell out its
    // opening.
    EXPECT_EQ(small->note.size(), 460U);
    EXPECT_TRUE(small->note.starts_with("THIS IS A PICTURE OF THE MESH, NOT A RENDER OF A PRINT."));
    // Sizes share the key; another text for the same file is another key.
    const std::string key = fs::path(small->png_path).filename().string().substr(0, 16);
    EXPECT_EQ(fs::path(small->png_path).filename(), key + "-512.png");
    EXPECT_EQ(fs::path(large->png_path).filename(), key + "-1024.png");
    EXPECT_EQ(fs::path(small->png_path).parent_path(), dir / "data" / "stl-previews");
    // The extra "." leads to the same file by a different text. The key comes from the path as
    // given, without normalising it first.
    const auto dotted = service.render_stl_preview((dir / "." / "part.stl").string(), 512);
    ASSERT_TRUE(dotted);
    EXPECT_NE(fs::path(dotted->png_path).filename().string().substr(0, 16), key);

    // The projection names the scale with three decimals: a segment of 44 mm along the picture's
    // horizontal axis fills 0.88 of a 450 px canvas at 4.5 px per mm.
    const Vec3 along{static_cast<float>(44 * -0.573576436351046), static_cast<float>(44 * 0.8191520442889918),
                     0};
    // The third corner, 1 mm up, gives the triangle some area while staying far smaller than the
    // 44 mm width, so the width decides the scale.
    const std::string segment = write("segment.stl", binary_stl({tri({0, 0, 0}, along, {0, 0, 1})}));
    const auto scaled = service.render_stl_preview(segment, 225);
    ASSERT_TRUE(scaled);
    EXPECT_NE(scaled->projection.find(
                  "Camera at azimuth 35\xc2\xb0 / elevation 25\xc2\xb0 with +Z up, at 4.500 px per mm."),
              std::string::npos)
        << scaled->projection;

    // A zero-area triangle among others is counted and noted.
    Mesh with_sliver = cube(20);
    // The three corners lie on one line inside the cube, so the area is zero and the bounds do not
    // change.
    with_sliver.push_back(tri({0, 0, 0}, {5, 5, 5}, {10, 10, 10}));
    const auto noted = service.render_stl_preview(write("sliver.stl", binary_stl(with_sliver)), 128);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->degenerate_skipped, 1U);
    EXPECT_EQ(noted->notes, std::vector<std::string>{
                                "1 zero-area triangle(s) were not drawn. They cover no pixels; the count is "
                                "here so it agrees with the mesh report rather than vanishing."});
}

TEST_F(StlPreviewCommand, RefusalsWriteNothingAndLogNothing) {
    const std::string missing = (dir / "gone.stl").string();
    const std::string empty = write("empty.stl", "");
    const std::string oversized = (dir / "big.stl").string();
    { std::ofstream(oversized, std::ios::binary); }
    // One byte more than 128 MiB (134217728). Resizing sets the length without writing that much
    // data, and needs the file created just above.
    fs::resize_file(oversized, 134'217'729);
    // Other kinds are read as STL all the same, and refused with the STL reader's own detail.
    const std::string obj_text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string package =
        testing::model_package(testing::model_part(testing::triangle_object("1"), "<item objectid=\"1\"/>"));
    // The expected detail is taken from the reader itself, so these cases check how the command
    // wraps it. Pass only bytes the reader refuses, since error() is taken without looking at the
    // result first.
    auto stl_detail = [](const std::string& bytes) { return mesh::read_stl(bytes).error().text(); };
    // At 50 bytes a triangle after an 84-byte header this file is 100000134 bytes, below the file
    // size limit, so it gets as far as the triangle cap.
    const std::string over_cap =
        write("over.stl", binary_stl(Mesh(2'000'001, tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}))));
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    };
    // Failures to get at the file's bytes name the full path, while failures to parse them name
    // just the file. The last two meshes parse properly and are refused only when the picture is
    // to be drawn.
    const Case cases[] = {
        {"an OBJ", write("part.obj", obj_text),
         "Invalid input: part.obj does not read as an STL: " + stl_detail(obj_text)},
        {"a 3MF", write("part.3mf", package),
         "Invalid input: part.3mf does not read as an STL: " + stl_detail(package)},
        {"an STL without facets", write("none.stl", "solid none\nendsolid none\n"),
         "Invalid input: none.stl does not read as an STL: this STL contains no triangles."},
        {"a missing file", missing, "Invalid input: Cannot read " + missing + ": No such file or directory"},
        {"an empty file", empty,
         "Invalid input: " + empty + " is empty \xe2\x80\x94 there is no mesh in it."},
        {"one byte past the cap", oversized,
         "Invalid input: " + oversized +
             " is 134217729 bytes, past the 134217728-byte limit this app will read into memory for a mesh. "
             "The limit is a responsiveness policy of this app, not a property of the format; nothing was "
             "read."},
        {"corners all one point", write("point.stl", binary_stl({tri({1, 1, 1}, {1, 1, 1}, {1, 1, 1})})),
         "Invalid input: Every vertex in this mesh projects to the same point, so there is no picture to "
         "draw. The mesh report still describes it."},
        {"2,000,001 triangles", over_cap,
         "Invalid input: This mesh has 2000001 triangles, past the 2000000-triangle cap on preview work, so "
         "NO PREVIEW WAS DRAWN. Drawing a capped subset was rejected deliberately: it would be a believable "
         "shaded picture of an object with holes the real file does not have. The mesh report has the "
         "measurements; only the picture is refused."},
    };
    for (const Case& c : cases) {
        // 64 px is a valid size, so each refusal can only come from the file.
        const auto refused = service.render_stl_preview(c.path, 64);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().message(), c.message) << c.what;
    }
    // Checked once after all the cases, because a log entry or picture left by any one of them
    // would still be there.
    EXPECT_TRUE(preview_entries().empty());
    EXPECT_TRUE(pictures().empty());
}

// A non-zero return makes that step fail with the given errno. The earlier steps return 0 and go
// ahead, so the failure comes when the new bytes are ready but not yet in place.
int fail_rename(const fs::path&, WriteStep step) {
    return step == WriteStep::Rename ? EIO : 0;
}

TEST_F(StlPreviewCommand, APictureIsReplacedWhole) {
    const std::string path = write("part.stl", binary_stl(worked_triangle));
    const auto first = service.render_stl_preview(path, 64);
    ASSERT_TRUE(first);
    const std::string before = testing::read_file(first->png_path);
    const ino_t inode = picture_inode(first->png_path);
    // Same path, different mesh: the key is unchanged, so the next draw targets the first
    // picture's file.
    write("part.stl", binary_stl(cube(20)));
    set_write_step_hook(&fail_rename);
    const auto failed = service.render_stl_preview(path, 64);
    // Cleared before any assertion can leave the test, or later writes would fail as well.
    set_write_step_hook(nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "Image error: " + first->png_path + ": Input/output error (os error 5)");
    EXPECT_EQ(testing::read_file(first->png_path), before);
    // The count also shows that the failed attempt left no temporary file beside the picture, and
    // the next check that it was not logged as drawn.
    EXPECT_EQ(pictures().size(), 1U);
    EXPECT_EQ(preview_entries().size(), 1U);

    const auto again = service.render_stl_preview(path, 64);
    ASSERT_TRUE(again);
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode; a changed number proves a new file took over the name.
    EXPECT_NE(picture_inode(again->png_path), inode);
    EXPECT_EQ(read_png(again->png_path).width, 64U);
    EXPECT_NE(testing::read_file(again->png_path), before);
}

#ifdef QUORVEX_WEB_BIN
TEST(StlPreviewWeb, ThePictureAndReplyThroughTheCommand) {
    testing::TempDir dir;
    // Declared after dir so that it is destroyed first, while the directory it works in still
    // exists.
    testing::WebProcess web{QUORVEX_WEB_BIN, dir / "xdg"};
    ASSERT_TRUE(web.started());
    const std::string path = (dir / "part.stl").string();
    std::ofstream(path, std::ios::binary) << binary_stl(worked_triangle);
    const auto raw =
        web.ipc("render_stl_preview", json::write(json::Value{{"filePath", path}, {"sizePx", 64}}));
    ASSERT_EQ(raw.status, 200) << raw.body;
    const json::Value reply = json::parse(raw.body).value_or(json::Value());
    EXPECT_EQ(reply["filePath"], path);
    EXPECT_EQ(reply["widthPx"], 64);
    EXPECT_EQ(reply["requestedSizePx"], 64);
    EXPECT_EQ(reply["trianglesDrawn"], 1);
    // Compared as text because parsed numbers would treat 10 and 10.0 as equal and would not show
    // the order of the members.
    EXPECT_NE(raw.body.find(
                  R"("boundsMm":{"minMm":[0.0,0.0,0.0],"maxMm":[10.0,10.0,0.0],"sizeMm":[10.0,10.0,0.0]})"),
              std::string::npos)
        << raw.body;
    EXPECT_EQ(reply["notes"], json::Value::array());
    const Png png = read_png(reply["pngPath"].get<std::string>());
    ASSERT_TRUE(png.read);
    // Must hold before the pixels are indexed below.
    ASSERT_EQ(png.width, 64U);
    // The background in a corner, the triangle's tone somewhere inside.
    EXPECT_EQ((std::vector<int>{png.rgb[0], png.rgb[1], png.rgb[2]}), (std::vector<int>{22, 24, 28}));
    bool lit = false;
    for (std::size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
        // One fully lit pixel is enough, so the test does not depend on where in the frame the
        // triangle lands.
        lit = lit || (png.rgb[i] == 162 && png.rgb[i + 1] == 166 && png.rgb[i + 2] == 171);
    }
    EXPECT_TRUE(lit);
    // The size has no default: leaving it out is refused with a message that names the argument.
    EXPECT_EQ(
        web.refused("render_stl_preview", json::write(json::Value{{"filePath", path}})).find("sizePx") !=
            std::string::npos,
        true);
    const auto log = web.ipc("list_transport_log", "{}").body;
    EXPECT_NE(log.find("OK: 64x64 px, 1 triangle(s) drawn"), std::string::npos) << log;
}
#endif

}  // namespace
}  // namespace quorvex::model
