/*
 * Runs write_export_atomic against real files in a fresh temporary folder and compares the byte
 * count it returns, or the exact text of its refusal. Some tests hand it a path or content it must
 * refuse. Others let it write, then read the target back and list the folder, so that a leftover
 * partial file would show up as an extra name. The sample bytes and the png kind are shared
 * constants, and each test makes its own folder, so the tests can run in any order.
 */
#include "base/export_writer.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace quorvex {
namespace {
namespace fs = std::filesystem;

constexpr ExportKind png_kind{"png", "white mask", "the white mask"};
const std::vector<std::uint8_t> data{1, 2, 3};

// Binary mode and stream buffer iterators hand over every byte as it stands, with no whitespace
// skipped, so the result can be compared with raw contents such as "\1\2\3".
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory iteration has no promised order, so the names are sorted before a test compares them
// with a fixed list.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteExportAtomic, PathRefusalsInOrder) {
    testing::TempDir dir;
    const std::string d = dir.path().string();
    // A folder whose name ends in .png gets past the extension check, which lets the last case
    // reach the test for folders.
    fs::create_directory(dir / "sub.png");
    struct Case {
        std::string path;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // Some rows break two rules at once to pin the order of the checks: a.jpeg with no bytes is
    // refused for its extension, not for being empty. A leading space is not trimmed, so "
    // /tmp/x.png" counts as relative, while a path of blanks alone counts as no path. A file named
    // just ".png" has no extension by the rules of std::filesystem.
    const Case cases[] = {
        {"  \t ", data, "Invalid input: No export path was given — choose where to save the white mask."},
        {"out.png", data,
         "Invalid input: The export path must be absolute (got \"out.png\"). Choose the destination with the "
         "save dialog. Nothing was written."},
        {" /tmp/x.png", data,
         "Invalid input: The export path must be absolute (got \" /tmp/x.png\"). Choose the destination with "
         "the save dialog. Nothing was written."},
        {d + "/", data, "Invalid input: \"" + d + "/\" names a folder, not a file. Nothing was written."},
        {d + "/.png", data,
         "Invalid input: Only .png files can be written by the white mask (got \"" + d +
             "/.png\"). Nothing was written."},
        {d + "/a.jpeg",
         {},
         "Invalid input: Only .png files can be written by the white mask (got \"" + d +
             "/a.jpeg\"). Nothing was written."},
        {d + "/a.png",
         {},
         "Invalid input: The export is empty — there is nothing to write. Nothing was written."},
        {d + "/missing/a.png", data,
         "Invalid input: The folder " + d +
             "/missing does not exist. Nothing was written — choose an existing folder."},
        {d + "/sub.png", data,
         "Invalid input: " + d + "/sub.png is a folder, not a file. Nothing was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = write_export_atomic(c.path, c.bytes, 100, png_kind);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // After all the refusals the folder still holds just the entry made above, so no refused call
    // created a target or a partial file.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sub.png"});
}

TEST(WriteExportAtomic, SizeLimitAndLabel) {
    testing::TempDir dir;
    // 40 MB here means 40 * 1024 * 1024 = 41943040 bytes, so this buffer is one byte too long.
    const std::vector<std::uint8_t> big(41943041, 7);
    const auto over = write_export_atomic((dir / "m.png").string(), big, 41943040, png_kind);
    EXPECT_EQ(over.error().message(),
              "Invalid input: The export is 41943041 bytes, over the 40 MB limit. Nothing was written.");
    // The limit itself is allowed: a view of the same buffer without its last byte is written, and
    // the call returns its size.
    const std::span<const std::uint8_t> exact(big.data(), 41943040);
    EXPECT_EQ(write_export_atomic((dir / "m.png").string(), exact, 41943040, png_kind), 41943040u);
    // A limit that is not a whole number of megabytes is spelled out in bytes; 209715200 is
    // exactly 200 * 1048576 and gets the short label.
    EXPECT_EQ(format_size_label(2147483647), "2147483647-byte");
    EXPECT_EQ(format_size_label(209715200), "200 MB");
}

TEST(WriteExportAtomic, ReplacesWholeFilesKeepsUpperCaseExtensionAndLeavesNoPartial) {
    testing::TempDir dir;
    const fs::path target = dir / "Wood.PNG";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the export starts. It is longer than three bytes, so a write over it without truncation
    // would leave a tail that read_all shows.
    std::ofstream(target) << "an older and longer content";
    ASSERT_EQ(write_export_atomic(target.string(), data, 100, png_kind), 3u);
    EXPECT_EQ(read_all(target), std::string("\1\2\3"));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Wood.PNG"});
}

TEST(WriteExportAtomic, WritesThroughLinksAndRefusesBrokenOnes) {
    testing::TempDir dir;
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "t.png") << "old";
    fs::create_symlink(dir / "real" / "t.png", dir / "link.png");
    ASSERT_TRUE(write_export_atomic((dir / "link.png").string(), data, 100, png_kind));
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(read_all(dir / "real" / "t.png"), std::string("\1\2\3"));

    // The link's target does not exist. The check below stops at the opening parenthesis, which
    // leaves the reason given after it open.
    fs::create_symlink(dir / "nowhere.png", dir / "dangling.png");
    const auto dangling = write_export_atomic((dir / "dangling.png").string(), data, 100, png_kind);
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(dangling.error().message().starts_with("Invalid input: " + (dir / "dangling.png").string() +
                                                       " is a link to a file that cannot be reached ("));

    fs::create_symlink(dir / "real", dir / "folder.png");
    const auto to_folder = write_export_atomic((dir / "folder.png").string(), data, 100, png_kind);
    ASSERT_FALSE(to_folder);
    // The folder test (links followed) refuses it before the link is resolved.
    EXPECT_EQ(to_folder.error().message(), "Invalid input: " + (dir / "folder.png").string() +
                                               " is a folder, not a file. Nothing was written.");
}

// A write that fails part-way (here the process's file-size limit, which binds root too) leaves
// neither the target nor the partial file behind.
TEST(WriteExportAtomic, AWriteThatFailsPartWayGivesTheBareMessageAndNoPartial) {
    testing::TempDir dir;
    fs::create_directory(dir / "out");
    // The limit object lives just as long as this lambda, so it is gone before the results are
    // checked.
    const auto r = [&] {
        testing::FileSizeLimit limit(1);  // the first byte goes in, the second fails
        EXPECT_TRUE(limit.ok());
        return write_export_atomic((dir / "out" / "x.png").string(), data, 100, png_kind);
    }();
    ASSERT_FALSE(r);
    // A failure while writing has the plain Message kind, and its text carries no "Invalid input:
    // " prefix, unlike the refusals above.
    EXPECT_EQ(r.error().kind(), AppError::Kind::Message);
    EXPECT_EQ(r.error().message(), "Could not write into " + (dir / "out").string() +
                                       ": File too large (os error 27). Nothing was written to x.png.");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
}  // namespace quorvex
