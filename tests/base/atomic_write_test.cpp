// The atomic writer on real files: a failure at any step keeps what was under the final name.
#include "base/atomic_write.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvex {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened also reads as "", so an empty result alone does not prove that the
// file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, hence the sort. Names with a leading dot are listed too, so a
// leftover temporary file would show up in the comparison.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The step at which the hook fails the write, with EIO.
WriteStep failing_step = WriteStep::Create;
// The hook returns an errno value to fail a step, or 0 to let it go on. Its signature has no place
// for the chosen step, so that comes from the global above.
int fail_at(const fs::path&, WriteStep step) {
    return step == failing_step ? EIO : 0;
}

// A failed ASSERT returns from the test early; the destructor still takes the hook out, which
// would otherwise fail the writes of later tests.
struct HookReset {
    ~HookReset() { set_write_step_hook(nullptr); }
};

TEST(AtomicWrite, AFailureAtAnyStepLeavesTheOldFileWhole) {
    HookReset reset;
    set_write_step_hook(fail_at);
    // SyncFolder is left out of this list because the new content already has the final name by
    // then; it is checked on its own below.
    for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::SyncFile, WriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        testing::TempDir dir;
        const fs::path target = dir / "profile.icc";
        // The unnamed stream closes at the end of the statement, so the old content is in the file
        // before the write starts.
        std::ofstream(target) << "the earlier content";
        failing_step = step;
        // The target exists in both modes. With Refuse, getting EIO and not EEXIST at the Rename
        // step shows that the hook is asked before the taken name is reported.
        for (OnExisting mode : {OnExisting::Replace, OnExisting::Refuse}) {
            auto written = write_file_atomic(target, std::string_view("new"), mode);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().step, step);
            EXPECT_EQ(written.error().error, EIO);
            EXPECT_EQ(read_text(target), "the earlier content");
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"profile.icc"})
                << "no temporary file is left";
        }
        // The callback itself succeeds by returning 0, so the failure can only come from the hook,
        // even where the step comes before the callback would run.
        auto filled = write_file_atomic_with(target, OnExisting::Replace, [](const fs::path& temporary) {
            std::ofstream(temporary) << "new";
            return 0;
        });
        ASSERT_FALSE(filled);
        EXPECT_EQ(filled.error().step, step);
        EXPECT_EQ(read_text(target), "the earlier content");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"profile.icc"});
    }

    // Past the rename the new content is in place; the failure says it may not survive a power cut.
    testing::TempDir dir;
    // The hook is still installed here, since reset lives until the end of the test.
    failing_step = WriteStep::SyncFolder;
    auto written = write_file_atomic(dir / "a.json", std::string_view("new"), OnExisting::Replace);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().step, WriteStep::SyncFolder);
    EXPECT_EQ(written.error().text(), "Input/output error (os error 5)");
    EXPECT_EQ(read_text(dir / "a.json"), "new");
}

TEST(AtomicWrite, ReplacesOrRefusesAsTheCallerSays) {
    testing::TempDir dir;
    const fs::path target = dir / "Tee.manifest.json";
    ASSERT_TRUE(write_file_atomic(target, std::string_view("first"), OnExisting::Refuse));
    EXPECT_EQ(read_text(target), "first");

    auto refused = write_file_atomic(target, std::string_view("second"), OnExisting::Refuse);
    ASSERT_FALSE(refused);
    // A taken name is reported as a failure of the rename step, with EEXIST, and not as a failure
    // to create the file.
    EXPECT_EQ(refused.error().step, WriteStep::Rename);
    EXPECT_EQ(refused.error().error, EEXIST);
    EXPECT_EQ(read_text(target), "first");

    // A link under the final name is taken as taken, never written through.
    fs::create_symlink(dir / "elsewhere", dir / "link.json");
    // The link points at nothing, so a check that follows links would take the name for free. The
    // write must be refused and must not create the link's target.
    EXPECT_FALSE(write_file_atomic(dir / "link.json", std::string_view("x"), OnExisting::Refuse));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));

    // Empty content is a valid write: the file stays under its name with length zero.
    ASSERT_TRUE(write_file_atomic(target, std::string_view(""), OnExisting::Replace));
    EXPECT_EQ(read_text(target), "");
    // The sort goes by byte value, so the capital "T" comes before the small "l".
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Tee.manifest.json", "link.json"}));

    // A fill that fails leaves nothing of itself.
    auto filled = write_file_atomic_with(target, OnExisting::Replace, [](const fs::path& temporary) {
        std::ofstream(temporary) << "half";
        // An errno value returned by the callback is reported under the Write step.
        return ENOSPC;
    });
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error().step, WriteStep::Write);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Tee.manifest.json", "link.json"}));

    // A folder that does not exist fails at the first step.
    auto nowhere = write_file_atomic(dir / "missing" / "x", std::string_view("x"), OnExisting::Replace);
    ASSERT_FALSE(nowhere);
    // The writer does not create parent folders, so the temporary file has nowhere to go and
    // ENOENT comes back at once.
    EXPECT_EQ(nowhere.error().step, WriteStep::Create);
    EXPECT_EQ(nowhere.error().error, ENOENT);
}

TEST(AtomicWrite, FoldersMoveIntoPlaceOrSwapWithTheEarlierOne) {
    testing::TempDir dir;
    fs::create_directories(dir / "staging");
    std::ofstream(dir / "staging" / "result.json") << "new";
    // With nothing under the final name, Exchange acts as a plain move.
    ASSERT_TRUE(rename_durably(dir / "staging", dir / "final", OnExisting::Exchange));
    EXPECT_EQ(read_text(dir / "final" / "result.json"), "new");

    fs::create_directories(dir / "staging2");
    std::ofstream(dir / "staging2" / "result.json") << "newer";
    auto refused = rename_durably(dir / "staging2", dir / "final", OnExisting::Refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, EEXIST);
    EXPECT_TRUE(fs::exists(dir / "staging2")) << "the caller's entry is never removed";
    // Now both names exist and trade places: "final" holds "newer" and "staging2" holds "new".
    // Removing the old folder is up to the caller.
    ASSERT_TRUE(rename_durably(dir / "staging2", dir / "final", OnExisting::Exchange));
    EXPECT_EQ(read_text(dir / "final" / "result.json"), "newer");
    EXPECT_EQ(read_text(dir / "staging2" / "result.json"), "new")
        << "the earlier folder is left for the caller";
}

TEST(AtomicWrite, TemporaryNamesAreRecognisedByNameAlone) {
    EXPECT_TRUE(is_temp_file_name(temp_file_name()));
    EXPECT_TRUE(is_temp_file_name(temp_file_name("png")));
    struct Case {
        const char* name;
        bool temp;
    };
    // A match needs the leading dot, the prefix, a full UUID in lower-case hex and then either the
    // end of the name or a dot with a non-empty extension. The extension need not be "tmp": ".png"
    // passes, while a bare trailing dot or a stray "x" does not.
    for (const Case& c :
         {Case{".quorvex-partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427.tmp", true},
          Case{".quorvex-partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427", true},
          Case{".quorvex-partial-1B4E28BA-2fa1-41d2-883f-0016d3cca427.tmp", false},
          Case{".quorvex-partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427.png", true},
          Case{".quorvex-partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427.", false},
          Case{".quorvex-partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427x", false},
          Case{".quorvex-partial-1b4e28ba.tmp", false},
          Case{"quorvex-partial-1b4e28ba-2fa1-41d2-883f-0016d3cca427.tmp", false}, Case{"Tee.png", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_temp_file_name(c.name), c.temp);
    }
}

}  // namespace
}  // namespace quorvex
