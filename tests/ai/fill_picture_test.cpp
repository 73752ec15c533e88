// The fill tool's picture as a hostile caller would name it: every kind of path, wrong names,
// wrong contents, files that are no files, and the size limit to the byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ai/fill_picture.h"
#include "testing/temp_dir.h"

namespace quorvex::ai::fill_picture_tests {
namespace {
namespace fs = std::filesystem;

// The length is given, so exactly the 8 signature bytes go in front. The text after them is no
// real image data, yet the PNG case below is accepted, so the picture is not decoded.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
const std::string jpeg = "\xff\xd8\xff\xe0 rest";
// The size field holds NUL bytes, at which a plain string literal would end after 5 bytes. The
// count of 16 keeps it whole: RIFF, 4 size bytes, WEBP, "VP8 ".
const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FillPicture, EachPathGetsItsBytesOrOneOfThreeTexts) {
    testing::TempDir dir;
    const std::string wrong_kind(fill_picture_wrong_kind);
    const std::string unreadable(fill_picture_unreadable);
    struct Case {
        const char* name;
        std::string path;
        // Runs with the full path just before the read and sets up what should be found there. An
        // empty function leaves the path as it is.
        std::function<void(const fs::path&)> make;
        std::string expected;  // the bytes, or the refusal
        bool refused;
    };
    // The returned function holds its own copy of the bytes, since it runs long after this
    // parameter is gone.
    auto file = [](std::string bytes) { return [bytes](const fs::path& p) { write(p, bytes); }; };
    // The cases share one folder and run in order. "below a file" relies on the i.png left by the
    // text case; placed before it, it would test a plain missing path instead.
    const Case cases[] = {
        {"a PNG", "a.png", file(png), png, false},
        {"a JPEG named in capitals", "PHOTO.JPEG", file(jpeg), jpeg, false},
        {"a .jpg", "b.jpg", file(jpeg), jpeg, false},
        {"a WebP", "c.webp", file(webp), webp, false},
        {"a JPEG named .png", "d.png", file(jpeg), jpeg, false},
        {"a link to a picture", "link.png",
         [](const fs::path& p) {
             // The target ends in .bin and is still accepted through link.png, so the ending that
             // counts is that of the path asked for. The link is relative and resolves in its own
             // folder.
             write(p.parent_path() / "real.bin", png);
             fs::create_symlink("real.bin", p);
         },
         png, false},
        {"a .gif", "e.gif", file(png), wrong_kind, true},
        {"no dot", "picture", file(png), wrong_kind, true},
        {"a dot and png only", ".png", file(png), wrong_kind, true},
        {"a folder named .png", "folder.png", [](const fs::path& p) { fs::create_directories(p); },
         wrong_kind, true},
        {"a link to a folder", "folder-link.png",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path() / "real-folder");
             fs::create_symlink("real-folder", p);
         },
         wrong_kind, true},
        {"a FIFO", "pipe.png", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, wrong_kind, true},
        {"a WAVE named .webp", "f.webp", file(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)), wrong_kind, true},
        {"2 bytes named .jpg", "g.jpg", file("\xff\xd8"), wrong_kind, true},
        {"empty", "h.png", file(""), wrong_kind, true},
        {"text named .png", "i.png", file("hello, not a picture"), wrong_kind, true},
        {"missing", "missing.png", [](const fs::path&) {}, unreadable, true},
        {"a dangling link", "dangling.png", [](const fs::path& p) { fs::create_symlink("gone.png", p); },
         unreadable, true},
        {"below a file", "i.png/j.png", [](const fs::path&) {}, unreadable, true},
        {"parent component", "..", [](const fs::path&) {}, wrong_kind, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.path;
        c.make(path);
        auto bytes = read_fill_picture(path.string());
        if (c.refused) {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error().message(), c.expected);
        } else {
            // The message is built only when the assertion fails, so error() is not called on a
            // result that holds bytes.
            ASSERT_TRUE(bytes) << bytes.error().message();
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected);
        }
    }
    // Paths that are no file at all.
    for (const std::string& path : {std::string(""), std::string("/"), std::string("/dev/null")}) {
        // These stay out of the table, where each path is joined to the temporary folder: an empty
        // one would then name that folder. /dev/null has no picture ending; the next test gives a
        // device one.
        SCOPED_TRACE(path);
        auto bytes = read_fill_picture(path);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().message(), wrong_kind);
    }
}

TEST(FillPicture, ADeviceNamedAsAPictureIsRefusedWithoutReading) {
    testing::TempDir dir;
    // /dev/zero never reaches an end, and the link's name ends in .png, so the ending cannot be
    // what gets it refused.
    fs::create_symlink("/dev/zero", dir / "endless.png");
    auto bytes = read_fill_picture((dir / "endless.png").string());
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message(), fill_picture_wrong_kind);
}

TEST(FillPicture, FortyMebibytesAreReadWholeAndOneByteMoreIsRefused) {
    testing::TempDir dir;
    std::string limit = png;
    // Pads with zero bytes behind the signature, so the file still starts as a PNG and its size is
    // exactly the limit.
    limit.resize(fill_picture_limit, '\0');
    write(dir / "limit.png", limit);
    auto bytes = read_fill_picture((dir / "limit.png").string());
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(bytes->size(), fill_picture_limit);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, 40 MiB each, on a
    // failure.
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == limit);

    // One byte over with the signature unchanged: only the size differs from the accepted file,
    // and the refusal must be the size text, not the wrong-kind one.
    limit.push_back('\0');
    write(dir / "over.png", limit);
    bytes = read_fill_picture((dir / "over.png").string());
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message(), fill_picture_too_large);
}

}  // namespace
}  // namespace quorvex::ai::fill_picture_tests
