// Reading an SVG drawing for the cutting canvas, against real files, folders, links and a FIFO:
// each refusal with the path as given, the limit on both sides, and the text handed back as read.
#include "craft/svg_import.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "testing/peak_memory.h"
#include "testing/temp_dir.h"

namespace quorvex::craft {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps CRLF, a byte order mark and stray bytes exactly as given. The unnamed stream
// is destroyed at the end of the statement, so the file is flushed and closed before a test reads
// it, and writing to an existing path replaces its content.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SvgImport, RefusalsNameThePathAsGiven) {
    testing::TempDir dir;
    const std::string d = dir.path().string();
    write(dir / "a.svg", "<svg/>");
    fs::create_directory(dir / "folder.svg");
    write(dir / ".svg", "<svg/>");
    write(dir / "a.svg.bak", "<svg/>");
    write(dir / "plain", "<svg/>");
    // The lone byte E9 opens a three-byte UTF-8 sequence, but '<' follows it, so the file cannot
    // be decoded as UTF-8.
    write(dir / "latin1.svg", "<svg><text>caf\xe9</text></svg>");
    // The target is not created, so the link itself exists while opening it fails just as a
    // missing file does.
    fs::create_symlink(dir / "gone.svg", dir / "dangling.svg");
    ::mkfifo((dir / "x.svg").c_str(), 0600);  // nobody writes: a read would wait for ever
    // The rows show which refusal wins. The folder's "/.." fails on its extension before anyone
    // asks whether it is a file, and " /…/a.svg" fails as relative because the leading space is
    // kept, not trimmed.
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {"", "Invalid input: No file was given — choose an SVG to import."},
        {"  \t", "Invalid input: No file was given — choose an SVG to import."},
        {" " + d + "/a.svg", "Invalid input: The import path must be absolute (got \" " + d +
                                 "/a.svg\"). Choose the file with the open dialog."},
        {"a.svg",
         "Invalid input: The import path must be absolute (got \"a.svg\"). Choose the file with the open "
         "dialog."},
        {"~/a.svg",
         "Invalid input: The import path must be absolute (got \"~/a.svg\"). Choose the file with the open "
         "dialog."},
        {d + "/.svg", "Invalid input: Only .svg files can be imported here (got \"" + d + "/.svg\")."},
        {d + "/a.svg.bak",
         "Invalid input: Only .svg files can be imported here (got \"" + d + "/a.svg.bak\")."},
        {d + "/plain", "Invalid input: Only .svg files can be imported here (got \"" + d + "/plain\")."},
        {d + "/..", "Invalid input: Only .svg files can be imported here (got \"" + d + "/..\")."},
        {"/", "Invalid input: Only .svg files can be imported here (got \"/\")."},
        {d + "/missing.svg",
         "Invalid input: Could not open " + d + "/missing.svg: No such file or directory (os error 2)."},
        {d + "/dangling.svg",
         "Invalid input: Could not open " + d + "/dangling.svg: No such file or directory (os error 2)."},
        {d + "/folder.svg", "Invalid input: " + d + "/folder.svg is not a file."},
        {d + "/x.svg", "Invalid input: " + d + "/x.svg is not a file."},
        {d + "/latin1.svg",
         "Invalid input: " + d + "/latin1.svg is not UTF-8 text, so it is not an SVG this app can read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto text = read_svg_import(c.path);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), c.text);
    }
}

TEST(SvgImport, TheTextComesBackAsRead) {
    testing::TempDir dir;
    // A byte order mark, CRLF and non-ASCII letters would each reveal any clean-up of the text on
    // the way through.
    const std::string bom_text = "\xEF\xBB\xBF<svg>\r\n<title>Ünïcode</title></svg>";
    write(dir / "bom.SvG", bom_text);
    fs::create_directory(dir / "real");
    write(dir / "real" / "drawing.svg", "<svg/>");
    // A relative link target is resolved from the link's own folder, so this works whatever the
    // working directory is.
    fs::create_symlink("real/drawing.svg", dir / "link.svg");
    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {dir / "bom.SvG", bom_text},
        {dir / "link.svg", "<svg/>"},
        {dir.path().string() + "//real/./drawing.svg", "<svg/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto text = read_svg_import(c.path.string());
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_EQ(*text, c.text);
    }
}

TEST(SvgImport, TwentyMebibytesAreReadAndOneByteMoreIsNot) {
    testing::TempDir dir;
    std::string text(svg_import_limit, ' ');
    // Six bytes replace six, so the size stays exactly at the limit.
    text.replace(0, 6, "<svg/>");
    write(dir / "big.svg", text);
    // Measuring starts after the test's own 20 MiB string is built and written, leaving just the
    // read inside the measured span. A second copy would add another 20 MiB and break the 4 MiB
    // allowance below.
    std::optional<quorvex::testing::PeakGrowth> growth(std::in_place);
    auto read = read_svg_import((dir / "big.svg").string());
    // The text read is all it holds: no second copy while it is checked.
    EXPECT_LT(growth->bytes(), svg_import_limit + (4ULL << 20));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->size(), svg_import_limit);

    // One more byte gives 20971520 + 1 = 20971521, the figure the refusal must quote.
    text.push_back(' ');
    write(dir / "big.svg", text);
    auto over = read_svg_import((dir / "big.svg").string());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "Invalid input: " + (dir / "big.svg").string() +
                                          " is 20971521 bytes, over the 20 MB import limit.");
}

}  // namespace
}  // namespace quorvex::craft
