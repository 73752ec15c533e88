// The registration-target file as the gt3 module writes it: where it goes, what a given folder
// may be, and that a write failing at any step leaves no file, whole or partial, under the name.
#include "gt3/target.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "protocol/mat.h"
#include "protocol/mat_target.h"
#include "testing/temp_dir.h"

namespace quorvex::gt3 {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Calls compose_target_stream on temporary data folders and judges the outcome from the disk: the
// returned record must agree with the bytes read back, and a directory listing must show no extra
// entry. Without a usable folder argument the target goes to mat-targets under the data folder.
// Write failures are injected through a hook on the atomic writer that reads the global
// failing_step, so the step is set before the call and the hook is cleared after it. The
// one-thread job of the protocol module is the reference for the file's bytes.
constexpr const char* name_14x16 = "registration-target-14x16-600dpi-GT361.mat";

// Lists every name in the folder, so a leftover partial file shows up beside the target. The names
// are sorted because directory iteration has no fixed order; a folder that does not exist counts
// as empty.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TargetFile, WrittenWholeIntoTheChosenFolder) {
    TempDir data;
    const fs::path given = data / "given folder";
    struct Case {
        const char* name;
        std::optional<std::string> dir;
        fs::path folder;
    };
    // Blank text counts as no folder, yet the spaces of a usable path are not trimmed: the last
    // case is a sibling of the given folder whose name ends in two spaces. The first three cases
    // resolve to the same file, so the second and third runs replace the one before and must still
    // leave a single entry.
    const std::vector<Case> cases{
        {"no folder", std::nullopt, data / "mat-targets"},
        {"blank folder", std::string(" \t "), data / "mat-targets"},
        {"empty folder", std::string(""), data / "mat-targets"},
        {"absolute folder, created with its parents", (given / "a" / "b").string(), given / "a" / "b"},
        {"trailing spaces kept", given.string() + "  ", fs::path(given.string() + "  ")},
    };
    for (const auto& c : cases) {
        const auto file =
            compose_target_stream(platform::DataLayout(data.path()), "14x16", 600, "GT361", c.dir, 2);
        ASSERT_TRUE(file) << c.name << ": " << file.error().message();
        EXPECT_EQ(file->path, (c.folder / name_14x16).string()) << c.name;
        const std::string bytes = testing::read_file(c.folder / name_14x16);
        EXPECT_EQ(file->bytes, bytes.size()) << c.name;
        EXPECT_EQ(file->sha256, sha256_hex(bytes)) << c.name;
        EXPECT_EQ(entries(c.folder), std::vector<std::string>{name_14x16}) << c.name;
        // The artwork takes 35% of the page: 14 inches at 600 dpi are 8400 pixels, and 0.35 of
        // that is 2940; 16 inches are 9600 pixels, which gives 3360.
        EXPECT_EQ(file->width_px, 2940u);
        EXPECT_EQ(file->height_px, 3360u);
        // Runs the bytes through the job decoder as well: size and digest only prove that the
        // record matches the file, not that the file is a well-formed job.
        const auto report =
            protocol::decode_mat_job(file->path, name_14x16, bytes.size(),
                                     {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->self_check_passed) << c.name;
    }
}

TEST(TargetFile, RefusalsWriteNothing) {
    TempDir data;
    // A plain file where a folder is wanted: the last case asks for a folder below it, which the
    // system refuses with ENOTDIR (20).
    std::ofstream(data / "plain") << "x";
    struct Case {
        const char* name;
        std::string platen, machine;
        std::uint32_t dpi;
        std::optional<std::string> dir;
        std::string text;
    };
    // A leading space is not trimmed, so " /tmp/x" counts as relative. Platen and machine names
    // must match exactly: 14X16 with a capital X and GT-361 with a hyphen are both refused.
    const std::vector<Case> cases{
        {"relative folder", "14x16", "GT361", 600, std::string("targets"),
         "Invalid input: \"targets\" is not an absolute path, so nothing was written."},
        {"folder with a leading space", "14x16", "GT361", 600, " /tmp/x",
         "Invalid input: \" /tmp/x\" is not an absolute path, so nothing was written."},
        {"dot folder", "14x16", "GT361", 600, std::string("./"),
         "Invalid input: \"./\" is not an absolute path, so nothing was written."},
        {"platen", "14X16", "GT361", 600, std::nullopt,
         "Invalid input: PageSize 14X16 is not in the platen table…"},
        {"machine", "14x16", "GT-361", 600, std::nullopt, "Invalid input: Unknown machine mode \"GT-361\"…"},
        {"no plan", "14x16", "GT341", 600, std::nullopt,
         "Invalid input: no measured pass plan for GT341/600dpi…"},
        {"dpi 1200", "14x16", "GT361", 1200, std::nullopt,
         "Invalid input: ArResolution=1200 is not reproduced exactly for ArInk=ColorOnly; supported: 600"},
        {"folder under a file", "7x8", "GT361", 600, (data / "plain" / "sub").string(),
         "I/O error: Not a directory (os error 20)"},
    };
    // One thread and all threads (0) must refuse alike, with the same texts.
    for (const unsigned threads : {1u, 0u}) {
        for (const auto& c : cases) {
            const auto file = compose_target_stream(platform::DataLayout(data.path()), c.platen, c.dpi,
                                                    c.machine, c.dir, threads);
            ASSERT_FALSE(file) << c.name;
            std::string want = c.text;
            // A wanted text that ends in an ellipsis is a prefix: the ellipsis, three bytes in
            // UTF-8, is cut off and only that many leading bytes of the message are compared. The
            // other texts must match in full.
            if (want.ends_with("…")) {
                want.resize(want.size() - std::string("…").size());
                EXPECT_EQ(file.error().message().substr(0, want.size()), want)
                    << c.name << " threads " << threads;
            } else {
                EXPECT_EQ(file.error().message(), want) << c.name << " threads " << threads;
            }
        }
    }
    // The default mat-targets folder must be absent too: a refused request does not even create
    // the folder it would have written to.
    EXPECT_EQ(entries(data.path()), std::vector<std::string>{"plain"});
}

// Fails the write at one step of the atomic writer.
WriteStep failing_step;
// Returns the errno value the writer is to see at this step; 0 lets the step go ahead.
int fail_step(const fs::path&, WriteStep step) {
    return step == failing_step ? ENOSPC : 0;
}

TEST(TargetFile, AFailedWriteLeavesNoPartialFile) {
    for (const unsigned threads : {1u, 0u}) {
        for (const auto step :
             {WriteStep::Create, WriteStep::Write, WriteStep::SyncFile, WriteStep::Rename}) {
            TempDir data;
            const fs::path folder = data / "mat-targets";
            fs::create_directories(folder);
            // An earlier target stays whole when its replacement fails.
            std::ofstream(folder / name_14x16) << "earlier";
            failing_step = step;
            set_write_step_hook(fail_step);
            const auto file = compose_target_stream(platform::DataLayout(data.path()), "14x16", 600, "GT361",
                                                    std::nullopt, threads);
            // Cleared before the first assertion: a failing ASSERT leaves the test at once, and a
            // hook still installed would break the writes of later tests.
            set_write_step_hook(nullptr);
            ASSERT_FALSE(file) << static_cast<int>(step);
            EXPECT_EQ(file.error().message(), "I/O error: No space left on device (os error 28)");
            // Holds for the Rename step too, where the new content is already written under
            // another name and has to be removed again.
            EXPECT_EQ(entries(folder), std::vector<std::string>{name_14x16}) << static_cast<int>(step);
            EXPECT_EQ(testing::read_file(folder / name_14x16), "earlier");
        }
    }
}

// Composed on all threads, the digest taken beside the write: the file is the job composed on one
// thread with the same timestamp, and a replaced file's permissions stay.
TEST(TargetFile, ComposedOnAllThreadsIsTheOneThreadJob) {
    TempDir data;
    const fs::path folder = data / "mat-targets";
    fs::create_directories(folder);
    std::ofstream(folder / name_14x16) << "earlier";
    // A mode unlike the usual 0644 for new files, so that a replacement that merely took the
    // default would be noticed.
    ASSERT_EQ(::chmod((folder / name_14x16).c_str(), 0640), 0);
    const auto file =
        compose_target_stream(platform::DataLayout(data.path()), "14x16", 600, "GT361", std::nullopt, 0);
    ASSERT_TRUE(file) << file.error().message();
    const std::string bytes = testing::read_file(folder / name_14x16);
    // The timestamp fills the four bytes 0x988 to 0x98B, so the file has to reach past them before
    // they are read.
    ASSERT_GT(bytes.size(), 0x98Cu);
    std::uint32_t stamp = 0;
    // The timestamp is little-endian, so the loop starts at the highest byte: 78 56 34 12 in the
    // file becomes 0x12345678.
    for (int i = 3; i >= 0; --i) stamp = stamp << 8 | static_cast<std::uint8_t>(bytes[0x988 + i]);
    const auto job = protocol::compose_target_job("14x16", 600, "GT361", stamp, 1);
    ASSERT_TRUE(job);
    // Compared inside EXPECT_TRUE, so a mismatch reports a plain false instead of printing two
    // whole job files.
    EXPECT_TRUE(bytes == std::string(job->bytes.begin(), job->bytes.end()));
    EXPECT_EQ(file->sha256, sha256_hex(bytes));
    struct stat st {};
    ASSERT_EQ(::stat((folder / name_14x16).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(folder), std::vector<std::string>{name_14x16});
}

TEST(TargetFile, ReplyTexts) {
    TempDir data;
    const auto file =
        compose_target_stream(platform::DataLayout(data.path()), "16x18", 600, "GT361", std::nullopt, 1);
    ASSERT_TRUE(file) << file.error().message();
    // One pixel less than 35% of the 10800-pixel page height, which would be 3780.
    EXPECT_EQ(file->height_px, 3779u);
    EXPECT_EQ(file->disclaimer,
              "This is a FILE, not a print. Nothing was sent to any printer and no port was opened. Its "
              "records follow the GT-3 job format, but its halftone dots come from substitute tables built "
              "into this version, not from Brother's filter, so they will not match what Brother's own "
              "filter produces for these inputs. Where it lands on the platen is exactly what has never been "
              "measured, which is why this particular file exists.");
    EXPECT_EQ(file->expectation.substr(0, file->expectation.find('\n')),
              "REGISTRATION TARGET — 16x18 platen at 600 dpi.");
    EXPECT_NE(file->expectation.find("Artwork 3360x3779 device pixels on a 9600x10800 page"),
              std::string::npos);
    // The text must not end in a line break.
    EXPECT_NE(file->expectation.back(), '\n');
}

}  // namespace
}  // namespace quorvex::gt3
