// The camera's placement snapshot written where the user chose, through the command's own handler
// against real files: the signature before any path, the 40 MiB limit on both sides, a link
// written through, and a failed write leaving the earlier snapshot as it was.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/png_signature.h"
#include "commands/maintenance.gen.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace quorvex::commands {
namespace {
namespace fs = std::filesystem;
using testing::file_names_in;
using testing::read_file;

// 40 x 1024 x 1024 bytes. A snapshot of exactly this size must be written, while one of 41943041
// bytes must be refused with a message that names its size.
constexpr std::size_t limit = 41943040;

// The size must be at least the length of the signature, which overwrites the first bytes of the
// fill without growing the vector. What follows is plain fill and no real image, so an accepted
// snapshot was judged by its signature alone. A different fill tells a later snapshot from an
// earlier one.
std::vector<std::uint8_t> png_of(std::size_t size, std::uint8_t fill = 0x11) {
    std::vector<std::uint8_t> png(size, fill);
    std::copy(std::begin(png_signature), std::end(png_signature), png.begin());
    return png;
}

Result<std::uint64_t> snapshot(const fs::path& path, std::vector<std::uint8_t> bytes) {
    return write_camera_snapshot(WriteCameraSnapshotArgs{path.string(), std::move(bytes)});
}

// The first case has both an empty path and a signature one byte short, and the signature is what
// gets reported, so it is checked first. Each later case breaks a single rule.
TEST(CameraSnapshot, RefusalsLeaveTheFolderAsItWas) {
    testing::TempDir dir;
    const std::string d = dir.path().string();
    const struct {
        std::string path;
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A},
         "Invalid input: The snapshot is not a PNG image, so it was not written."},
        {d + "/a.png",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0},
         "Invalid input: The snapshot is not a PNG image, so it was not written."},
        {d + "/a.jpg", png_of(16),
         "Invalid input: Only .png files can be written by the camera snapshot (got \"" + d +
             "/a.jpg\"). Nothing was written."},
        {"a.png", png_of(16),
         "Invalid input: The export path must be absolute (got \"a.png\"). Choose the destination with the "
         "save dialog. Nothing was written."},
        {d + "/a.png", png_of(limit + 1),
         "Invalid input: The export is 41943041 bytes, over the 40 MB limit. Nothing was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = write_camera_snapshot(WriteCameraSnapshotArgs{c.path, c.bytes});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.text);
    }
    // One look after all the cases covers the oversized one too, whose path was fine: neither its
    // file nor a temporary one remains.
    EXPECT_TRUE(file_names_in(dir.path()).empty());
}

TEST(CameraSnapshot, FortyMebibytesAreWrittenAndReplaceTheEarlierSnapshot) {
    testing::TempDir dir;
    ASSERT_TRUE(snapshot(dir / "platen.PNG", png_of(64)));
    // The upper-case ending counts as .png, and the new size replaces the 64 bytes written before.
    auto written = snapshot(dir / "platen.PNG", png_of(limit, 0x22));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, limit);
    EXPECT_EQ(fs::file_size(dir / "platen.PNG"), limit);
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"platen.PNG"});
}

TEST(CameraSnapshot, ALinkIsWrittenThroughAndKept) {
    testing::TempDir dir;
    fs::create_directory(dir / "shots");
    ASSERT_TRUE(snapshot(dir / "shots" / "first.png", png_of(32)));
    // The target is relative to the link's own folder, not to the working directory.
    fs::create_symlink("shots/first.png", dir / "latest.png");
    ASSERT_TRUE(snapshot(dir / "latest.png", png_of(48, 0x33)));
    EXPECT_TRUE(fs::is_symlink(dir / "latest.png"));
    const auto expected = png_of(48, 0x33);
    EXPECT_EQ(read_file(dir / "shots" / "first.png"), std::string(expected.begin(), expected.end()));
}

TEST(CameraSnapshot, AFailedWriteKeepsTheEarlierSnapshotByteForByte) {
    testing::TempDir dir;
    const auto earlier = png_of(100, 0x44);
    ASSERT_TRUE(snapshot(dir / "platen.png", earlier));
    {
        // 512 lies between the 100 bytes already there and the 4096 to come, so the new write is
        // cut part-way. The inner block ends the limit's lifetime before the results are read
        // back.
        testing::FileSizeLimit size_limit(512);
        ASSERT_TRUE(size_limit.ok());
        auto r = snapshot(dir / "platen.png", png_of(4096));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "Could not write into " + dir.path().string() +
                      ": File too large (os error 27). Nothing was written to platen.png.");
    }
    EXPECT_EQ(read_file(dir / "platen.png"), std::string(earlier.begin(), earlier.end()));
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"platen.png"});
}

}  // namespace
}  // namespace quorvex::commands
