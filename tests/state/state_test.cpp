/*
 * Checks the capped activity log and the reporting of panics. A report becomes one redacted line,
 * which goes to "panic.log" in the data directory and, once App holds a pointer to an activity
 * log, into that log too. The fatal cases run in a child process through death tests; the parent
 * then reads the file the child left behind.
 */
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <regex>
#include <thread>

#include "base/digest.h"
#include "db/connection.h"
#include "state/app.h"
#include "state/app_ctx.h"
#include "state/panic.h"
#include "testing/temp_dir.h"

namespace quorvex::state {
namespace {

// Builds a context on a new in-memory database and hands the connection over to it.
std::shared_ptr<AppCtx> make_ctx(const std::filesystem::path& dir) {
    auto conn = db::Connection::open_in_memory();
    EXPECT_TRUE(conn);
    return std::make_shared<AppCtx>(dir, std::move(*conn));
}

// Cuts at the first space. The timestamp contains none, so spaces inside the note survive: "<time>
// note 5" gives "note 5".
std::string note_of(const std::string& line) {
    return line.substr(line.find(' ') + 1);
}

TEST(ActivityLog, KeepsTheNewestHundredOldestFirst) {
    struct Case {
        int notes;
        int first_kept;
    };
    // 100 notes still fit, 101 push out the first, and 250 leave 151 to 250.
    for (const Case c : {Case{1, 1}, Case{100, 1}, Case{101, 2}, Case{250, 151}}) {
        SCOPED_TRACE(c.notes);
        ActivityLog log;
        for (int i = 1; i <= c.notes; ++i) log.push("note " + std::to_string(i));
        auto lines = log.lines();
        // Has to be fatal, because front() and back() on an empty list are undefined.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(std::min(c.notes, 100)));
        EXPECT_EQ(note_of(lines.front()), "note " + std::to_string(c.first_kept));
        EXPECT_EQ(note_of(lines.back()), "note " + std::to_string(c.notes));
    }
}

TEST(ActivityLog, LinesAreTimeSpaceNoteEvenWhenOdd) {
    ActivityLog log;
    log.push("");
    log.push("two\nlines");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The pattern ends with the separating space, so an empty note still leaves that space. The
    // fraction may be absent or have 3, 6 or 9 digits.
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00 )");
    EXPECT_TRUE(std::regex_match(lines[0], time)) << lines[0];
    EXPECT_EQ(note_of(lines[1]), "two\nlines");
}

TEST(PanicLine, RedactsAndFlattens) {
    struct Case {
        const char* location;
        const char* message;
        bool has_message;
        const char* text;
    };
    // Quoted text is replaced but keeps its quotes, a bare path is cut up to the comma, and a
    // newline becomes a space. Without a message the line ends after the location, and the text
    // "ignored" must not appear.
    const Case cases[] = {
        {"src/rip/pipeline.cpp:88:14", "plane count mismatch", true,
         "panicked at src/rip/pipeline.cpp:88:14: plane count mismatch"},
        {"src/a.cpp:1:2", "cannot open \"/home/ann/tee.png\"", true,
         "panicked at src/a.cpp:1:2: cannot open \"[removed]\""},
        {"src/a.cpp:1:2", "line one\nline two at /var/lib/x, then", true,
         "panicked at src/a.cpp:1:2: line one line two at [path removed], then"},
        {"src/a.cpp:1:2", "ignored", false, "panicked at src/a.cpp:1:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string line = panic_line(c.location, c.message, c.has_message);
        // 8 is the length of " panic: ", so the comparison starts right after the timestamp and
        // that marker.
        EXPECT_EQ(line.substr(line.find(" panic: ") + 8), c.text);
    }
}

TEST(PanicHook, WritesTheFileAndTheActivityLog) {
    testing::TempDir dir;
    App app;
    auto ctx = make_ctx(dir.path());
    install_panic_hook(app, platform::DataLayout(dir.path()));

    // No activity log is registered yet, so this report can reach the file alone.
    report_panic("src/x.cpp:1:1", "before the context");
    app.activity_log.store(&ctx->activity_log);
    // 150 notes overfill the log, so the next panic line has to push out an older entry and end up
    // last.
    for (int i = 0; i < 150; ++i) ctx->activity_log.push("note");
    report_panic("src/x.cpp:2:2", "after\nthe context");

    std::ifstream in(dir.path() / "panic.log");
    std::string l1, l2, extra;
    ASSERT_TRUE(std::getline(in, l1));
    ASSERT_TRUE(std::getline(in, l2));
    // Two reports make exactly two lines, although the second message contains a newline.
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_NE(l1.find(" panic: panicked at src/x.cpp:1:1: before the context"), std::string::npos);
    EXPECT_NE(l2.find(" panic: panicked at src/x.cpp:2:2: after the context"), std::string::npos);

    auto lines = ctx->activity_log.lines();
    ASSERT_EQ(lines.size(), 100u);
    // Both places must receive the identical line, timestamp included.
    EXPECT_EQ(lines.back(), l2);
}

TEST(PanicHook, AnUnwritableDataDirectoryStillReachesTheActivityLog) {
    testing::TempDir dir;
    // A plain file where the data directory should be: "panic.log" cannot be created in it,
    // whoever runs the test.
    const auto data_dir = dir.path() / "data";
    std::ofstream(data_dir) << "not a folder";
    App app;
    auto ctx = make_ctx(data_dir);
    app.activity_log.store(&ctx->activity_log);
    install_panic_hook(app, platform::DataLayout(data_dir));
    report_panic("src/x.cpp:3:3", "unwritable");
    // The hook must not replace or remove the file that stands in its way.
    EXPECT_TRUE(std::filesystem::is_regular_file(data_dir));
    auto lines = ctx->activity_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" panic: panicked at src/x.cpp:3:3: unwritable"), std::string::npos) << lines[0];
}

TEST(PanicHook, AnUncaughtExceptionLeavesALineAndAborts) {
    testing::TempDir dir;
    // The empty pattern accepts any error output, so this checks just that the child dies; what
    // was reported is read from the file afterwards.
    EXPECT_DEATH(
        {
            static App app;
            install_panic_hook(app, platform::DataLayout(dir.path()));
            // An exception escaping a thread's function ends the process through terminate.
            std::thread([] { throw std::runtime_error("worker lost its \"plane\""); }).join();
        },
        "");
    std::ifstream in(dir.path() / "panic.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // An uncaught exception has no source location, so fixed words take its place; the quoted part
    // is redacted as usual.
    EXPECT_NE(line.find("panic: panicked at uncaught exception: worker lost its \"[removed]\""),
              std::string::npos);
}

// From here on, this process's getrandom calls fail with EPERM (a seccomp filter; the rest of the
// system is untouched). Meant for a death test's child.
void make_getrandom_fail() {
    // Loads the system call number. On getrandom the jump offset 0 falls through to the EPERM
    // return; on any other call the offset 1 skips to the allow.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The no-new-privileges flag comes first, since the kernel otherwise refuses a filter from an
    // unprivileged process. A loaded filter cannot be removed.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        // This text does not match the pattern of the death test, so a missing seccomp fails the
        // test instead of passing as the expected death.
        std::fprintf(stderr, "seccomp unavailable\n");
        std::_Exit(3);
    }
}

TEST(PanicHook, AFailingRandomSourceStopsTheProcessWhenAnIdentifierIsMade) {
    testing::TempDir dir;
    // The hook is installed before the filter, so the failure is reported through it. The pattern
    // is a regular expression, hence the escaped parentheses; the file check below uses plain
    // text.
    EXPECT_DEATH(
        {
            static App app;
            install_panic_hook(app, platform::DataLayout(dir.path()));
            make_getrandom_fail();
            new_uuid_v4();
        },
        "could not retrieve random bytes for uuid: Operation not permitted \\(os error 1\\)");
    std::ifstream in(dir.path() / "panic.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find(" panic: panicked at "), std::string::npos) << line;
    EXPECT_NE(line.find(": could not retrieve random bytes for uuid: Operation not permitted (os error 1)"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace quorvex::state
