// The cut exports, the SVG import and the camera snapshot through the real quorvex-web process,
// as the front end calls them, with the home folder the test's own: the replies' form and key
// order, the refusals' texts, and no file or folder left by a refusal.
#ifdef QUORVEX_WEB_BIN
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing {
namespace {
namespace fs = std::filesystem;

// A comma goes in once something follows the opening bracket, so {1, 2} becomes [1,2] and an empty
// vector becomes [].
std::string byte_array(const std::vector<int>& bytes) {
    std::string out = "[";
    for (int b : bytes) out += (out.size() > 1 ? "," : "") + std::to_string(b);
    return out + "]";
}

// The eight signature bytes and the start of a header chunk, 16 bytes in all. It is no complete
// picture, which is enough because the commands look at the signature and do not decode. The
// counts of 16 in the replies come from here.
const std::vector<int> png_bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};

class ExportCommands : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no command is sent to a
    // process that did not start.
    void SetUp() override { ASSERT_TRUE(web_.started()); }
    fs::path exports() const { return home_ / "Documents" / "Quorvex Cricut Exports"; }

    // The two folders must be declared before the process: its initialiser uses their paths, and
    // members are destroyed in reverse order, so the process object goes before the folders it
    // works in.
    TempDir data_;
    TempDir home_;
    // HOME is given to the child process only; the environment of the test program stays as it is.
    WebProcess web_{
        QUORVEX_WEB_BIN, data_.path(), {{"QUORVEX_LOG", "error"}, {"HOME", home_.path().string()}}};
};

TEST_F(ExportCommands, CutExportsReplyWithTheirPathsAndCounts) {
    const auto pair = web_.ipc("write_cricut_print_then_cut",
                               R"({"projectName":"Spring Sale: Tote #2","svgContents":"<svg/>","pngBytes":)" +
                                   byte_array(png_bytes) + "}");
    ASSERT_EQ(pair.status, 200) << pair.body;
    // The pattern is matched against the raw reply, so key order, spacing and the absence of
    // further keys are all checked, which a look into the parsed object would not show.
    EXPECT_TRUE(
        std::regex_match(pair.body, std::regex(R"(\{"pngPath":"[^"]+\.png","svgPath":"[^"]+-paths\.svg",)"
                                               R"("pngBytes":16,"svgBytes":6\})")))
        << pair.body;
    const auto files = *json::parse(pair.body);
    EXPECT_EQ(fs::path(files["pngPath"].get<std::string>()).parent_path(), exports());
    EXPECT_EQ(read_file(files["svgPath"].get<std::string>()), "<svg/>");

    // The count is in bytes, not characters: 5 for the opening tag, 2 for é and 6 for the closing
    // tag make 13.
    const auto cut = web_.ipc("write_cricut_export", R"({"projectName":"Decal","contents":"<svg>é</svg>"})");
    ASSERT_EQ(cut.status, 200) << cut.body;
    EXPECT_TRUE(
        std::regex_match(cut.body, std::regex(R"(\{"path":"[^"]+/Decal-\d{8}-\d{6}\.svg","bytes":13\})")))
        << cut.body;

    const std::string chosen = (home_ / "chosen.Svg").string();
    // This command replies with a bare JSON number, the bytes written, since the caller chose the
    // path itself.
    EXPECT_EQ(web_.ipc("write_export_file", R"({"path":")" + chosen + R"(","contents":"<svg/>"})").body, "6");
    EXPECT_EQ(read_file(chosen), "<svg/>");
}

TEST_F(ExportCommands, RefusalsLeaveNothingBehind) {
    const std::string h = home_.path().string();
    // The folder and the links all end in .svg, so they pass the extension check and reach the
    // checks of what the path really is.
    fs::create_directory(home_ / "dir.svg");
    fs::create_directory_symlink(home_ / "dir.svg", home_ / "folder-link.svg");
    // The target is never created. Writing through such a link could create a file under another
    // name, so the command refuses it.
    fs::create_symlink(home_ / "gone.svg", home_ / "dangling.svg");
    // A few cases fix an order or a distinction. A snapshot that is neither a PNG nor has a path
    // is refused for its bytes, so that check comes first. A trailing slash has its own text,
    // apart from an existing folder's. A missing key is refused with "invalid args", before the
    // command's own checks. A blank before the slash makes an import path relative, as it is not
    // trimmed for that check.
    const struct {
        std::string command;
        std::string body;
        std::string text;
    } cases[] = {
        {"write_cricut_print_then_cut",
         R"({"projectName":"Tote","svgContents":"<svg/>","pngBytes":[137,80,78,71,13,10,26]})",
         "Invalid input: The Print Then Cut image is not a PNG. Nothing was written."},
        {"write_cricut_print_then_cut", R"({"projectName":"Tote","svgContents":"<svg/>","pngBytes":[1,2]})",
         "Invalid input: The Print Then Cut image is not a PNG. Nothing was written."},
        {"write_cricut_export", R"({"projectName":"Tote","contents":""})",
         "Invalid input: The export is empty — there is nothing to write. Nothing was written."},
        {"write_export_file", R"({"path":"cut.svg","contents":"<svg/>"})",
         "Invalid input: The export path must be absolute (got \"cut.svg\"). Choose the destination with the "
         "save dialog. Nothing was written."},
        {"write_export_file", R"({"path":")" + h + R"(/cut.png","contents":"<svg/>"})",
         "Invalid input: Only .svg files can be written by the craft export (got \"" + h +
             "/cut.png\"). Nothing was written."},
        {"write_export_file", R"({"path":")" + h + R"(/dir.svg/","contents":"<svg/>"})",
         "Invalid input: \"" + h + "/dir.svg/\" names a folder, not a file. Nothing was written."},
        {"write_export_file", R"({"path":")" + h + R"(/missing/cut.svg","contents":"<svg/>"})",
         "Invalid input: The folder " + h +
             "/missing does not exist. Nothing was written — choose an existing folder."},
        {"write_export_file", R"({"path":")" + h + R"(/dir.svg","contents":"<svg/>"})",
         "Invalid input: " + h + "/dir.svg is a folder, not a file. Nothing was written."},
        {"write_export_file", R"({"path":")" + h + R"(/folder-link.svg","contents":"<svg/>"})",
         "Invalid input: " + h + "/folder-link.svg is a folder, not a file. Nothing was written."},
        {"write_export_file", R"({"path":")" + h + R"(/dangling.svg","contents":"<svg/>"})",
         "Invalid input: " + h +
             "/dangling.svg is a link to a file that cannot be reached (No such file or directory (os error "
             "2)). Nothing was written — choose the file itself, or fix the link."},
        {"write_export_file", R"({"path":")" + h + R"(/cut.svg"})",
         "invalid args `contents` for command `write_export_file`: command write_export_file missing "
         "required key contents"},
        {"read_text_file", R"({"path":" )" + h + R"(/a.svg"})",
         "Invalid input: The import path must be absolute (got \" " + h +
             "/a.svg\"). Choose the file with the open dialog."},
        {"read_text_file", R"({"path":")" + h + R"(/dir.svg"})",
         "Invalid input: " + h + "/dir.svg is not a file."},
        {"write_camera_snapshot", R"({"path":"","pngBytes":[1,2,3,4,5,6,7,8]})",
         "Invalid input: The snapshot is not a PNG image, so it was not written."},
        {"write_camera_snapshot",
         R"({"path":")" + h + R"(/snap.jpg","pngBytes":)" + byte_array(png_bytes) + "}",
         "Invalid input: Only .png files can be written by the camera snapshot (got \"" + h +
             "/snap.jpg\"). Nothing was written."},
        {"write_camera_snapshot", R"({"path":" ","pngBytes":)" + byte_array(png_bytes) + "}",
         "Invalid input: No export path was given — choose where to save the snapshot."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // All cases share one process and one home folder, so anything a refusal left behind would
        // still be there for the checks after the loop.
        EXPECT_EQ(web_.refused(c.command, c.body), c.text);
    }
    // The names are expected in byte order, with the capital D first. Three of them were made by
    // the test itself, and neither gone.svg nor the missing folder has appeared.
    EXPECT_EQ(file_names_in(home_.path()),
              (std::vector<std::string>{"Documents", "dangling.svg", "dir.svg", "folder-link.svg"}));
    EXPECT_TRUE(file_names_in(exports()).empty());  // the empty export made its folder, and nothing in it
    // A write that followed folder-link.svg would have ended up in here.
    EXPECT_TRUE(file_names_in(home_ / "dir.svg").empty());
}

TEST_F(ExportCommands, AnSvgIsReadBackAndASnapshotWritten) {
    // The file starts with a byte order mark and holds quotes and a two-byte letter. The command
    // must return all of it unchanged, mark included, with the quotes surviving the JSON escaping.
    std::ofstream(home_ / "drawing.svg", std::ios::binary) << "\xEF\xBB\xBF<svg>\"é\"</svg>";
    EXPECT_EQ(
        *json::parse(
            web_.ipc("read_text_file", R"({"path":")" + (home_ / "drawing.svg").string() + R"("})").body),
        "\xEF\xBB\xBF<svg>\"é\"</svg>");

    // As with the SVG, the extension counts in any case, and the reply is the bare number of
    // bytes.
    const std::string snap = (home_ / "snap.PNG").string();
    EXPECT_EQ(web_.ipc("write_camera_snapshot",
                       R"({"path":")" + snap + R"(","pngBytes":)" + byte_array(png_bytes) + "}")
                  .body,
              "16");
    EXPECT_EQ(read_file(snap).size(), 16u);
}

}  // namespace
}  // namespace quorvex::testing
#endif
