// Reading an outside file whole under a cap, and the name that stands for a path.
#include "base/file_read.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvex {
namespace {
namespace fs = std::filesystem;

TEST(ReadFileBounded, ReadsOrRefusesWithItsTexts) {
    testing::TempDir dir;
    std::ofstream(dir / "ten.txt", std::ios::binary) << "0123456789";
    // Opening the stream for output is enough to create the file, which stays at zero bytes.
    std::ofstream(dir / "empty.txt", std::ios::binary);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "ten.txt", dir / "link-to-file");
    fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // turn it down by its type could hang this test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    const auto p = [&](const char* name) { return (dir / name).string(); };
    // bytes_or_error holds the file's content when ok is true and the full error text when it is
    // false.
    struct Case {
        std::string path;
        std::uint64_t cap;
        std::string bytes_or_error;
        bool ok;
    };
    // The cap is inclusive: ten bytes pass under a cap of 10 and are refused under 9. Links are
    // followed, so a link to a file reads as that file and a link to a folder is refused as a
    // folder. A dangling link gives the same reason as a missing path.
    for (const Case& c : {
             Case{p("ten.txt"), 10, "0123456789", true},
             Case{p("link-to-file"), 100, "0123456789", true},
             Case{p("ten.txt"), 9,
                  "Invalid input: " + p("ten.txt") +
                      " is 10 bytes, past the 9-byte limit this app will read into memory for a mesh. The "
                      "limit is a responsiveness policy of this app, not a property of the format; nothing "
                      "was read.",
                  false},
             Case{p("empty.txt"), 10,
                  "Invalid input: " + p("empty.txt") + " is empty — there is no mesh in it.", false},
             Case{p("folder"), 10,
                  "Invalid input: " + p("folder") + " is not a file, so there is no mesh to read.", false},
             Case{p("link-to-folder"), 10,
                  "Invalid input: " + p("link-to-folder") + " is not a file, so there is no mesh to read.",
                  false},
             Case{p("fifo"), 10,
                  "Invalid input: " + p("fifo") + " is not a file, so there is no mesh to read.", false},
             Case{p("missing"), 10,
                  "Invalid input: Cannot read " + p("missing") + ": No such file or directory", false},
             Case{p("dangling"), 10,
                  "Invalid input: Cannot read " + p("dangling") + ": No such file or directory", false},
             Case{p("ten.txt/x"), 10, "Invalid input: Cannot read " + p("ten.txt/x") + ": Not a directory",
                  false},
             Case{"", 10, "Invalid input: Cannot read : No such file or directory", false},
         }) {
        SCOPED_TRACE(c.path);
        // The last argument is the noun that the messages use for the content, as in "there is no
        // mesh in it".
        const auto r = read_file_bounded(c.path, c.cap, "mesh");
        // Has to stop the test on a mismatch, because the next line reads either the value or the
        // error according to c.ok.
        ASSERT_EQ(r.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *r : r.error().message(), c.bytes_or_error);
    }
}

TEST(DisplayFileName, LastComponentOrTheWholePath) {
    // Trailing slashes and "." parts are dropped before the last component is taken, so
    // "/a/./b/./" gives "b". A path that ends in ".." or has no named part comes back whole, while
    // "a/../b" still gives "b". A byte that is not valid UTF-8, such as FF, becomes U+FFFD,
    // written here as EF BF BD, also when the whole path is returned.
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/a/b/model.stl", "model.stl"},
             {"a/b/", "b"},
             {"a/b/.", "b"},
             {"a//b///", "b"},
             {"/a/./b/./", "b"},
             {"./x.gcode", "x.gcode"},
             {"x.gcode", "x.gcode"},
             {"/", "/"},
             {"//", "//"},
             {".", "."},
             {"./", "./"},
             {"..", ".."},
             {"a/..", "a/.."},
             {"a/../b", "b"},
             {"", ""},
             {"/tmp/.hidden", ".hidden"},
             {"/tmp/caf\xC3\xA9.stl", "caf\xC3\xA9.stl"},
             {"/tmp/bad\xFF.stl", "bad\xEF\xBF\xBD.stl"},
             {"/\xFF/..", "/\xEF\xBF\xBD/.."},
         }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(display_file_name(path), name);
    }
}

}  // namespace
}  // namespace quorvex
