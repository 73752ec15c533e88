// The runner of the AI studio's children against real processes, the local tools' command line
// and the scratch folder.
#include "ai/tool_runner.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/process_end.h"
#include "testing/temp_dir.h"

namespace quorvex::ai::tool_runner_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wraps one shell line as a command for /bin/sh -c. The empty list adds no variables, and the
// final true keeps the inherited environment, so the line can find programs such as sleep and cat.
AiToolCommand sh(const std::string& line) {
    return {"/bin/sh", {"-c", line}, {}, true};
}

// What one run left behind: its outcome, and the progress lines in the order the callback received
// them.
struct ToolRun {
    tl::expected<void, AiToolError> result;
    std::vector<std::string> progress;
};

// Blocks until the run is over. The cancel flag and the callback's target are locals here, so the
// runner must not touch either after it returns. The flag's value is fixed before the start; tests
// that set it in mid-run call run_ai_tool_process themselves.
ToolRun run(const AiToolCommand& command, std::chrono::milliseconds limit = 60s, bool cancelled = false,
            std::optional<std::string> input = std::nullopt) {
    std::atomic<bool> cancel{cancelled};
    // An empty expected<void> counts as success, so this is only a placeholder until the next
    // statement stores the real outcome.
    ToolRun r{{}, {}};
    r.result = run_ai_tool_process(command, std::move(input), limit, cancel,
                                   [&](const std::string& line) { r.progress.push_back(line); });
    return r;
}

// Folds both outcomes into one string, so a single comparison covers success and the exact error
// message. "success" is a marker of these tests, not a text from the runner.
std::string error_text(const ToolRun& r) {
    return r.result ? "success" : describe_ai_tool_error(r.result.error());
}

using testing::ends_within;

TEST(LatestProgressLine, IsTheNewestNonBlankPieceCutTo160Characters) {
    // 200 two-byte UTF-8 characters, 400 bytes in all. The limit counts characters, so the
    // expected cut is at 320 bytes; a limit counted in bytes would keep only 80 of them.
    const std::string two_byte_200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
        return s;
    }();
    // Carriage return and newline both separate pieces. In "loading\nstep 3  \n\n \r\n" the pieces
    // after the second one are blank and are passed over, and "step 3  " loses its trailing
    // spaces. Text with no other piece than blank ones gives nullopt rather than an empty line.
    struct Case {
        std::string text;
        std::optional<std::string> line;
    } cases[] = {
        {"10%\r20%\r30%", "30%"},
        {"loading\nstep 3  \n\n \r\n", "step 3"},
        {std::string(300, 'a'), std::string(160, 'a')},
        {two_byte_200, two_byte_200.substr(0, 320)},
        {"", std::nullopt},
        {" \r\n\t\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(latest_progress_line(c.text), c.line);
    }
}

TEST(RunAiToolProcess, ReportsTheLatestLineAndTheExitStatus) {
    // The shell's printf needs its own escapes, hence the doubled backslashes and percent signs:
    // it turns 10%%\\r into "10%" and a carriage return. The kill -9 case shows that death by a
    // signal is an error too, and that "ok" on standard output does not replace the last line of
    // standard error.
    struct Case {
        std::string line;
        std::string outcome;
    } cases[] = {
        {"exit 0", "success"},
        {"exit 1", "The local AI stopped with an error: no details"},
        {"printf '10%%\\r20%%\\r30%%' >&2; exit 2", "The local AI stopped with an error: 30%"},
        {"echo 'out of memory' >&2; echo ok; kill -9 $$",
         "The local AI stopped with an error: out of memory"},
        // A character split between two reads of the pipe stays one character.
        {"printf 'caf\\303' >&2; sleep 0.3; printf '\\251\\n' >&2; exit 1",
         "The local AI stopped with an error: caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = run(sh(c.line));
        EXPECT_EQ(error_text(r), c.outcome);
    }
}

// A successful result carries no text, so "done" appears nowhere. With a failing exit status the
// same last line would end up in the error message.
TEST(RunAiToolProcess, AChildThatEndsBeforeTheFirstLookReportsNoProgress) {
    const auto r = run(sh("echo done >&2"));
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(r.progress.empty());
}

TEST(RunAiToolProcess, RelaysEachNewLineOnce) {
    testing::TempDir dir;
    const auto go = dir / "go", done = dir / "done";
    // The child waits for the test to see each line before it writes the next one or ends, so
    // no line can slip between two looks however slow the machine is.
    const auto wait_for = [](const fs::path& file) {
        return "while [ ! -e " + file.string() + " ]; do sleep 0.05; done; ";
    };
    const auto r = [&] {
        std::atomic<bool> cancel{false};
        ToolRun out{{}, {}};
        out.result =
            run_ai_tool_process(sh("echo first >&2; " + wait_for(go) + "echo second >&2; " + wait_for(done)),
                                std::nullopt, 60s, cancel, [&](const std::string& line) {
                                    out.progress.push_back(line);
                                    // Opening the file is enough to create it, and that releases
                                    // the child from its loop: "first" lets it write the second
                                    // line, "second" lets it end. A line that never arrived would
                                    // leave the child waiting until the 60-second limit and fail
                                    // the run.
                                    std::ofstream(line == "first" ? go : done) << "";
                                });
        return out;
    }();
    EXPECT_TRUE(r.result);
    // The exact comparison also catches a repeat: a line relayed twice would add a third entry.
    EXPECT_EQ(r.progress, (std::vector<std::string>{"first", "second"}));
}

TEST(RunAiToolProcess, CancelAndTimeLimitKillTheWholeGroup) {
    testing::TempDir dir;
    const auto pids = dir / "pids";
    // The tool ignores SIGTERM and leaves a grandchild that holds standard error open.
    const std::string line = "trap '' TERM; sleep 600 & echo $! > " + pids.string() + "; echo $$ >> " +
                             pids.string() + "; echo working >&2; wait";
    // Reads the file afresh on each call, because each of the two runs writes its own process
    // numbers. The shell writes both numbers before it prints "working", so once that line is seen
    // the list is complete: first the sleep, then the shell. The sleep inherits the ignored
    // SIGTERM, so only a stronger signal ends either of them.
    auto read_pids = [&] {
        std::vector<pid_t> out;
        std::ifstream in(pids);
        for (pid_t p; in >> p;) out.push_back(p);
        return out;
    };

    // Stop set while it runs: the run ends stopped, tool and grandchild gone (how soon is
    // measured by bench/ai_runner_bench, not here).
    std::atomic<bool> cancel{false};
    std::vector<std::string> progress;
    // The stop comes from inside the progress callback, so it is certain to fall while the child
    // is running, with its trap set and its numbers written.
    const auto r = run_ai_tool_process(sh(line), std::nullopt, 60s, cancel, [&](const std::string& l) {
        progress.push_back(l);
        cancel = true;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(describe_ai_tool_error(r.error()), "Stopped. Nothing was made.");
    EXPECT_EQ(progress, std::vector<std::string>{"working"});
    for (pid_t p : read_pids()) EXPECT_TRUE(ends_within(p, 2s)) << p;

    // A one-second limit.
    fs::remove(pids);
    // The callback in run() only records, so nothing but the limit can end this run; the shell
    // itself would wait 600 seconds for its sleep.
    const auto timed = run(sh(line), 1s);
    EXPECT_EQ(error_text(timed), "The AI took too long and was stopped. Nothing was made.");
    for (pid_t p : read_pids()) EXPECT_TRUE(ends_within(p, 2s)) << p;

    // The flag already set before the start.
    EXPECT_EQ(error_text(run(sh("sleep 600"), 60s, true)), "Stopped. Nothing was made.");
}

// The sleep inherits the shell's standard error and keeps it open after the shell has exited.
// Success within the 60-second limit therefore shows that the run's end follows the tool's exit,
// not the closing of that stream.
TEST(RunAiToolProcess, AGrandchildLeftBehindAfterANormalEndIsEnded) {
    testing::TempDir dir;
    const auto pid_file = dir / "pid";
    const auto r = run(sh("sleep 600 & echo $! > " + pid_file.string() + "; exit 0"));
    EXPECT_TRUE(r.result);
    pid_t grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    // A failed read leaves 0 here, which is no process to wait for, so the test stops before the
    // check.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends_within(grandchild, 2s));
}

// The output is far larger than a pipe holds, so the child can finish only if the runner keeps
// reading while it runs. The message must still end with the final line, not one from the middle.
TEST(RunAiToolProcess, AFloodKeepsTheLastLine) {
    // About 4 MB of lines, then a last word.
    const auto r =
        run(sh("i=0; while [ $i -lt 40000 ]; do echo 'progress line of some hundred bytes padding padding "
               "padding padding padding padding padding padding pad' >&2; i=$((i+1)); done; echo 'the last "
               "word' >&2; exit 3"));
    EXPECT_EQ(error_text(r), "The local AI stopped with an error: the last word");
}

// In the first case cat ends only at the end of its input, so an input left open would run into
// the time limit and give a different message.
TEST(RunAiToolProcess, InputEnvironmentAndStartFailures) {
    // Input bytes are written, then closed: the child sees their end.
    EXPECT_EQ(error_text(run(sh("cat >&2; exit 1"), 60s, false, std::string("config line\n"))),
              "The local AI stopped with an error: config line");
    // An empty environment holds only the command's variables.
    ::setenv("QUORVEX_RUNNER_TEST", "inherited", 1);
    // ${NAME-none} gives "none" only when the variable is unset, so "none this" proves both
    // halves: the variable set above was withheld and ONLY was passed.
    AiToolCommand bare{
        "/bin/sh", {"-c", "echo ${QUORVEX_RUNNER_TEST-none} $ONLY >&2; exit 1"}, {{"ONLY", "this"}}, false};
    EXPECT_EQ(error_text(run(bare)), "The local AI stopped with an error: none this");
    // Extra variables are added to the inherited environment.
    AiToolCommand added{
        "/bin/sh", {"-c", "echo $QUORVEX_RUNNER_TEST-$EXTRA >&2; exit 1"}, {{"EXTRA", "1"}}, true};
    // The variable set earlier in this test is still in the process environment, so the output
    // joins the inherited value and the added one.
    EXPECT_EQ(error_text(run(added)), "The local AI stopped with an error: inherited-1");
    // A missing program.
    EXPECT_EQ(error_text(run({"/nonexistent/mflux", {}, {}, true})),
              "The AI tool could not start: No such file or directory");
}

TEST(LocalAiToolArgs, BuildsTheExactCommandLine) {
    const fs::path home = "/home/shop";
    // The prompt is trimmed from "  -x  " to "-x" and joined to its option as --prompt=-x. As a
    // separate argument, a prompt that starts with a dash could be taken for an option.
    LocalToolRequest generate{"  -x  ", "/data/ai-work/j/result.png", std::nullopt, 1024, 768, 4, 42};
    const auto [program, args] = local_ai_tool_args(home, generate);
    EXPECT_EQ(program, "/home/shop/.local/bin/mflux-generate-flux2");
    EXPECT_EQ(args, (std::vector<std::string>{"--model", "flux2-klein-4b", "-q", "4", "--prompt=-x",
                                              "--steps", "4", "--width", "1024", "--height", "768", "--seed",
                                              "42", "--no-exif", "--output", "/data/ai-work/j/result.png"}));

    // Only the prompt and the source differ from the request above. Having a source selects the
    // edit program and puts --image-paths before the prompt; the other arguments keep their order.
    LocalToolRequest edit = generate;
    edit.prompt = "a red fox";
    edit.source = "/data/ai-work/j/source.png";
    const auto [edit_program, edit_args] = local_ai_tool_args(home, edit);
    EXPECT_EQ(edit_program, "/home/shop/.local/bin/mflux-generate-flux2-edit");
    EXPECT_EQ(edit_args,
              (std::vector<std::string>{"--model", "flux2-klein-4b", "-q", "4", "--image-paths",
                                        "/data/ai-work/j/source.png", "--prompt=a red fox", "--steps", "4",
                                        "--width", "1024", "--height", "768", "--seed", "42", "--no-exif",
                                        "--output", "/data/ai-work/j/result.png"}));
}

// Making a folder removes the earlier ones with their contents, so a caller must be finished with
// one job's files before it asks for the next folder. The file put in the first folder makes sure
// a non-empty one is cleared as well.
TEST(MakeAiScratchFolder, ClearsEarlierJobsAndMakesAFreshFolder) {
    testing::TempDir dir;
    const auto first = make_ai_scratch_folder(platform::DataLayout(dir.path()));
    ASSERT_TRUE(first);
    std::ofstream(*first / "result.png") << "x";
    const auto second = make_ai_scratch_folder(platform::DataLayout(dir.path()));
    ASSERT_TRUE(second);
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_TRUE(fs::is_empty(*second));
    EXPECT_EQ(second->parent_path(), dir.path() / "ai-work");
    EXPECT_EQ(second->filename().string().size(), 36u);

    // A data folder where "ai-work" cannot be made: the system's error.
    std::ofstream(dir / "file") << "x";
    // The data folder here is a regular file, so nothing can be created beneath it, whatever
    // rights the user running the test has.
    EXPECT_FALSE(make_ai_scratch_folder(platform::DataLayout(dir / "file")));
}

}  // namespace
}  // namespace quorvex::ai::tool_runner_tests
