#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "testing/process_end.h"
#include "testing/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A shell script standing in for an outside tool.
fs::path write_tool(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                           fs::perms::group_exec | fs::perms::others_exec);
    return p;
}

ProcessRequest request(const fs::path& tool, std::vector<std::string> args = {}) {
    ProcessRequest r;
    r.program = tool.string();
    r.args = std::move(args);
    return r;
}

using testing::ends_within;

TEST(Process, CapturesOutputAndExitCodes) {
    testing::TempDir dir;
    struct Case {
        std::string body;
        std::optional<int> exit_code;
        std::string out, err;
    };
    const std::vector<Case> cases{
        {"echo out; echo err >&2", 0, "out\n", "err\n"},
        {"printf partial; exit 3", 3, "partial", ""},
        {"cat", 0, "", ""},  // standard input is closed, not inherited
        {"echo \"$LC_ALL\"", 0, "C\n", ""},
        {"printf 'a\\377b'", 0,
         std::string("a\xff"
                     "b"),
         ""},  // bytes arrive unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto tool = write_tool(dir.path(), "tool", c.body);
        const auto r = run_process(request(tool));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_code, c.exit_code);
        EXPECT_EQ(r->out, c.out);
        EXPECT_EQ(r->err, c.err);
        EXPECT_EQ(r->success(), c.exit_code == 0);
        EXPECT_FALSE(r->timed_out);
    }
}

// A quit that stops the runner while it is starting the tool: stop() returns only once the
// tool's group has been killed, so a program that ends right after it leaves no tool behind.
TEST(Process, AStopDuringTheStartWaitsUntilTheToolIsKilled) {
    ProcessStopper stopper;
    stopper.begin_spawn();
    const pid_t tool = ::fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
        ::setpgid(0, 0);
        ::pause();
        ::_exit(0);
    }
    ::setpgid(tool, tool);
    std::atomic<bool> attached{false};
    bool attached_when_stop_returned = false;
    std::thread quit([&] {
        stopper.stop();
        attached_when_stop_returned = attached;
    });
    while (!stopper.stopped()) std::this_thread::yield();  // the quit is under way
    attached = true;
    EXPECT_FALSE(stopper.attach(tool));  // stopped while starting: killed here
    quit.join();
    EXPECT_TRUE(attached_when_stop_returned);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Once stopped, a later start is killed at once and stop() does not wait for anything.
    stopper.begin_spawn();
    EXPECT_FALSE(stopper.attach(0));
    stopper.stop();
}

TEST(Process, ArgumentsReachTheToolVerbatimWithoutAShell) {
    testing::TempDir dir;
    const auto tool = write_tool(dir.path(), "tool", R"(for a in "$@"; do printf '[%s]' "$a"; done)");
    const auto marker = dir / "marker";
    const auto r = run_process(request(tool, {"two words", "$(touch " + marker.string() + ")", "*", ""}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "[two words][$(touch " + marker.string() + ")][*][]");
    EXPECT_FALSE(fs::exists(marker));
}

TEST(Process, ToolEndedBySignalHasNoExitCode) {
    testing::TempDir dir;
    const auto tool = write_tool(dir.path(), "tool", "echo before; kill -TERM $$");
    const auto r = run_process(request(tool));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, std::nullopt);
    EXPECT_EQ(r->signal, SIGTERM);
    EXPECT_FALSE(r->success());
    EXPECT_EQ(r->out, "before\n");
    EXPECT_EQ(r->status_text(), "signal: 15");
}

TEST(Process, HungToolAndItsChildrenAreKilledAtTheTimeLimit) {
    testing::TempDir dir;
    const auto pid_file = dir / "child.pid";
    const auto tool = write_tool(dir.path(), "tool",
                                 "sleep 1000 & echo $! > " + pid_file.string() + "\necho waiting\nwait");
    auto req = request(tool);
    req.time_limit = 300ms;
    const auto r = run_process(req);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->signal, SIGKILL);
    EXPECT_FALSE(r->success());
    EXPECT_EQ(r->out, "waiting\n");
    EXPECT_NE(r->err.find("did not finish within 0.3 seconds and was stopped."), std::string::npos) << r->err;
    pid_t child = 0;
    std::ifstream(pid_file) >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ends_within(child, 10s)) << "the tool's own child outlived it";
}

TEST(Process, ToolThatLeavesAChildHoldingItsOutputStillReturnsWhenItEnds) {
    // As xdg-open does when it starts a browser: the tool ends, its child lives on.
    testing::TempDir dir;
    const auto pid_file = dir / "child.pid";
    const auto tool =
        write_tool(dir.path(), "tool", "sleep 1000 & echo $! > " + pid_file.string() + "\necho done");
    auto req = request(tool);
    req.time_limit = std::chrono::minutes(5);
    const auto r = run_process(req);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, "done\n");
    pid_t child = 0;
    std::ifstream(pid_file) >> child;
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
}

TEST(Process, LauncherLeftRunningAtTheTimeLimitWhenAsked) {
    testing::TempDir dir;
    const auto pid_file = dir / "tool.pid";
    const auto tool =
        write_tool(dir.path(), "tool", "echo $$ > " + pid_file.string() + "\nexec /bin/sleep 1000");
    auto req = request(tool);
    req.time_limit = 200ms;
    req.leave_running_at_time_limit = true;
    const auto r = run_process(req);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->exit_code, std::nullopt);
    EXPECT_EQ(r->signal, std::nullopt);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(ends_within(pid, 0ms)) << "the tool was stopped";
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(ends_within(pid, 10s));
}

TEST(Process, MissingOrNonExecutableToolCannotStart) {
    testing::TempDir dir;
    std::ofstream(dir / "plain") << "not a program";
    for (const std::string& program : std::vector<std::string>{
             "quorvex-no-such-tool", (dir / "plain").string(), (dir / "absent").string(), ""}) {
        SCOPED_TRACE(program);
        ProcessRequest r;
        r.program = program;
        const auto result = run_process(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
    }
}

TEST(Process, BareNamesAreFoundOnPathThenInTheFallbackFolders) {
    testing::TempDir dir;
    fs::create_directories(dir / "path");
    fs::create_directories(dir / "sbin");
    write_tool(dir / "path", "both", "echo from-path");
    write_tool(dir / "sbin", "both", "echo from-sbin");
    write_tool(dir / "sbin", "admin", "echo from-sbin");
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (dir / "path").c_str(), 1);
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"both", "from-path\n"}, {"admin", "from-sbin\n"}}) {
        ProcessRequest r;
        r.program = name;
        r.fallback_dirs = {dir / "sbin"};
        const auto result = run_process(r);
        ASSERT_TRUE(result) << name;
        EXPECT_EQ(result->out, expected);
    }
    ProcessRequest none;
    none.program = "admin";
    none.fallback_dirs = {};
    EXPECT_FALSE(run_process(none));
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Process, RequestEnvironmentIsAddedAndMayOverrideTheLocale) {
    testing::TempDir dir;
    const auto tool = write_tool(dir.path(), "tool", "echo \"$LC_ALL|$QUORVEX_PROBE\"");
    auto req = request(tool);
    req.env = {{"QUORVEX_PROBE", "x=y"}};
    EXPECT_EQ(run_process(req)->out, "C|x=y\n");
    req.env.push_back({"LC_ALL", "C.UTF-8"});
    EXPECT_EQ(run_process(req)->out, "C.UTF-8|x=y\n");

    // A launcher keeps the locale it inherits, set or not.
    req.env = {};
    req.c_locale = false;
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(run_process(req)->out, "de_DE.UTF-8|\n");
    ::unsetenv("LC_ALL");
    EXPECT_EQ(run_process(req)->out, "|\n");
    if (before) ::setenv("LC_ALL", saved.c_str(), 1);
}

TEST(Process, StandardInputTextReachesTheToolAndIsThenClosed) {
    testing::TempDir dir;
    // Without a text the tool reads end of file at once from /dev/null.
    const auto cat = write_tool(dir.path(), "cat", "cat; echo \"|end\"");
    EXPECT_EQ(run_process(request(cat))->out, "|end\n");
    auto req = request(cat);
    const std::string big(1 << 20, 'k');  // far beyond a socket buffer: written as the tool reads
    for (const std::string& text : {std::string("header = \"X-Api-Key: a\\\"b\"\n"), big}) {
        req.stdin_text = text;
        const auto result = run_process(req);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->out, text + "|end\n");
    }
    // A tool that never reads its input ends normally; what it did not read is dropped, and this
    // process gets no SIGPIPE.
    auto deaf = request(write_tool(dir.path(), "deaf", "exec 0<&-; echo done"));
    deaf.stdin_text = big;
    const auto result = run_process(deaf);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, "done\n");
    EXPECT_EQ(result->exit_code, 0);
}

TEST(Process, StandardOutputPastTheCapStopsTheTool) {
    testing::TempDir dir;
    auto endless = request(write_tool(dir.path(), "endless", "while :; do echo 0123456789abcdef; done"));
    endless.max_out_bytes = 100000;
    const auto result = run_process(endless);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->out_limit_reached);
    EXPECT_EQ(result->out.size(), 100000u);
    EXPECT_EQ(result->signal, SIGKILL);
    EXPECT_FALSE(result->timed_out);

    // Exactly at the cap is not over it.
    auto exact = request(write_tool(dir.path(), "exact", "printf 0123456789"));
    exact.max_out_bytes = 10;
    const auto fits = run_process(exact);
    ASSERT_TRUE(fits);
    EXPECT_FALSE(fits->out_limit_reached);
    EXPECT_EQ(fits->out, "0123456789");
    EXPECT_EQ(fits->exit_code, 0);
}

}  // namespace
}  // namespace quorvex::platform

namespace quorvex::platform {
namespace {

TEST(ErrTail, KeepsABoundedValidTailAndJoinsCharactersSplitAcrossChunks) {
    ErrTail tail;
    // "é" is C3 A9: split across two reads it is still one character.
    tail.append("caf\xC3");
    tail.append("\xA9 done");
    tail.finish();
    EXPECT_EQ(tail.with_text([](const std::string& t) { return t; }), "caf\xC3\xA9 done");

    // A character begun at the end of one chunk whose next chunk does not go on with it.
    ErrTail cut_short;
    cut_short.append("ab\xC3");
    cut_short.append("xy");
    cut_short.finish();
    EXPECT_EQ(cut_short.with_text([](const std::string& t) { return t; }), "ab\xEF\xBF\xBDxy");

    // A flood: past 8192 bytes the text is cut back to at most 4096, at a character start.
    ErrTail flood;
    const std::string two_byte = "\xC3\xA9";
    for (int i = 0; i < 5000; ++i) flood.append(two_byte + "x");
    const auto kept = flood.with_text([](const std::string& t) { return t; });
    EXPECT_LE(kept.size(), ErrTail::grow_limit);
    EXPECT_TRUE(is_valid_utf8(kept));

    // An unfinished character at the end of the stream and a stray byte become U+FFFD.
    ErrTail broken;
    broken.append(
        "a\xFF"
        "b\xE2\x82");
    broken.finish();
    EXPECT_EQ(broken.with_text([](const std::string& t) { return t; }),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(ErrTail, ACutLandsOnACharacterStart) {
    ErrTail tail;
    // 8193 bytes: one ASCII byte, then three-byte characters, so byte 4096 from the end falls
    // inside a character and the cut moves forward.
    std::string text = "a";
    while (text.size() < 8193) text += "\xE2\x82\xAC";
    tail.append(text);
    const auto kept = tail.with_text([](const std::string& t) { return t; });
    EXPECT_LE(kept.size(), ErrTail::keep);
    EXPECT_GE(kept.size(), ErrTail::keep - 3);
    EXPECT_TRUE(is_valid_utf8(kept));
}

TEST(ErrTail, AfterAGapNeitherTheOldTextNorAHalfCharacterIsKept) {
    ErrTail tail;
    tail.append("before \xE2\x82");  // "€" begun, its last byte never read
    tail.skipped();
    // The chunk after the gap starts with the last two bytes of another "€".
    tail.append("\x82\xAC after \xE2\x82\xAC");
    tail.finish();
    EXPECT_EQ(tail.with_text([](const std::string& t) { return t; }), " after \xE2\x82\xAC");
}

TEST(ErrTail, SkippingAFullPipeKeepsTheSameTail) {
    // Lines of three-byte characters, so the skipped part ends inside a character.
    std::string stream;
    while (stream.size() < 300000) {
        for (int i = 0; i < 33; ++i) stream += "\xE2\x82\xAC";
        stream += '\n';
    }
    stream += "last";
    constexpr std::size_t chunk = 65536;
    auto tail_of = [&](bool with_skip, std::size_t written) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const UniqueFd r(fds[0]), w(fds[1]), sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        EXPECT_GE(::fcntl(r.get(), F_SETPIPE_SZ, 1 << 20), static_cast<int>(written));
        EXPECT_EQ(::write(w.get(), stream.data(), written), static_cast<ssize_t>(written));
        ErrTail tail;
        EXPECT_EQ(skip_to_last_chunk(r.get(), with_skip ? sink.get() : -1, chunk, tail), with_skip);
        std::string buf(chunk, '\0');
        for (std::size_t left = with_skip ? chunk : written; left > 0;) {
            const ssize_t n = ::read(r.get(), buf.data(), std::min(left, chunk));
            EXPECT_GT(n, 0);
            if (n <= 0) break;
            tail.append(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            left -= static_cast<std::size_t>(n);
        }
        tail.finish();
        return tail.with_text([](const std::string& t) { return t; });
    };
    const auto skipped = tail_of(true, stream.size());
    const auto read_whole = tail_of(false, stream.size());
    EXPECT_TRUE(is_valid_utf8(skipped));
    EXPECT_EQ(skipped.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(skipped, read_whole);

    // Two chunks or less are left to be read.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd r(fds[0]), w(fds[1]), sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(::fcntl(r.get(), F_SETPIPE_SZ, 1 << 20), static_cast<int>(2 * chunk));
    ASSERT_EQ(::write(w.get(), stream.data(), 2 * chunk), static_cast<ssize_t>(2 * chunk));
    ErrTail tail;
    EXPECT_FALSE(skip_to_last_chunk(r.get(), sink.get(), chunk, tail));
    int held = 0;
    ASSERT_EQ(::ioctl(r.get(), FIONREAD, &held), 0);
    EXPECT_EQ(held, static_cast<int>(2 * chunk));
}

TEST(ProcessWatch, AFastFloodLeavesTheExactLastLinesOfTheStream) {
    // 16 MB of 100-byte lines of three-byte characters, written as fast as the pipe takes them:
    // far more than the pipe holds, so the reader may pass over most of it unread. Whatever it
    // skipped, the tail is the stream's own last lines with no character broken.
    const std::string line = [] {
        std::string l;
        for (int i = 0; i < 33; ++i) l += "\xE2\x82\xAC";
        return l;
    }();
    ProcessRequest request;
    request.program = "/bin/sh";
    request.args = {"-c",
                    "yes '" + line + "' | head -c 16000000 >&2; printf 'the end \\342\\234\\223\\n' >&2"};
    request.time_limit = std::chrono::minutes(5);
    ErrTail err;
    const auto ran = run_watched_process(request, {}, err);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->end, WatchEnd::exited);
    const auto text = err.with_text([](const std::string& t) { return t; });
    ASSERT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
    const std::string last = "the end \xE2\x9C\x93\n";
    ASSERT_GT(text.size(), last.size() + 2 * (line.size() + 1));
    ASSERT_EQ(text.substr(text.size() - last.size()), last);
    // Every whole line before the last is the flood's line.
    const auto body = text.substr(0, text.size() - last.size());
    std::size_t start = body.find('\n') + 1;
    for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(body.substr(start, end - start), line);
}

TEST(ProcessWatch, ATimeEqualToTheLimitIsNotOverIt) {
    using std::chrono::nanoseconds;
    EXPECT_FALSE(time_limit_passed(std::chrono::seconds(1), std::chrono::seconds(1)));
    EXPECT_TRUE(time_limit_passed(std::chrono::seconds(1) + nanoseconds(1), std::chrono::seconds(1)));
    EXPECT_FALSE(time_limit_passed(std::chrono::milliseconds(999), std::chrono::seconds(1)));
}

}  // namespace
}  // namespace quorvex::platform
