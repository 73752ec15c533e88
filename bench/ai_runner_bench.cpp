// The AI tools' runner under a flood of standard error and on Stop.
//
// (a) A child writes 256 MiB of 100-byte lines to standard error, followed through
//     run_ai_tool_process (read by its thread into the bounded tail, progress looked at every
//     200 ms). Anchor, in the same run and taken in turn with it: a bare reader of the same
//     child's pipe that keeps nothing and only splices it to /dev/null (splice(2) alone), the floor
//     of any reader of that pipe. Target: at most 1.1x the bare reader's wall time
//     (`ratio_to_bare_reader`, the median of the rounds), and under 1 MiB of extra resident memory
//     (the peak's growth over the run, reported as `rss_growth_kib`). Beside them, the same child
//     with its standard error sent to /dev/null, through platform::run_process (`ratio_to_anchor`
//     and `bare_reader_to_anchor`): no reader at all, so the child never waits for a pipe, which
//     no reader can match.
// (b) Stop: from setting the cancel flag to the runner's return, on a child that ignores
//     SIGTERM and keeps a grandchild on its standard error. Target: median <= 250 ms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ai/tool_runner.h"
#include "platform/process.h"

namespace {

using namespace quorvex;
using Clock = std::chrono::steady_clock;

// 256 MiB of lines of 99 characters and a line feed.
const std::string flood = "yes \"$(printf '%099d' 0)\" | head -c 268435456 >&2";

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// One pass of the anchor: the flood's standard error to /dev/null through platform::run_process.
// The whole pipeline's standard error is redirected: a redirection after the flood's own ">&2"
// would leave head writing into the runner's captured standard error.
bool anchor_pass() {
    platform::ProcessRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", "{ " + flood + "; } 2>/dev/null"};
    request.time_limit = std::chrono::minutes(10);
    auto outcome = platform::run_process(request);
    return outcome && outcome->success();
}

double seconds_of(const std::function<bool()>& pass, bool& ok) {
    const auto start = Clock::now();
    ok = pass() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor of any reader of the flood's standard error: the same child on the same 1 MiB pipe,
// drained by nothing but splice(2) to /dev/null, keeping no byte. The child's own copy into a pipe
// is work the anchor's child does not do (its writes to /dev/null copy nothing).
bool bare_reader_pass() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    (void)::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const std::string script = flood;
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                          nullptr};
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    while (spawned && ::splice(fds[0], nullptr, sink, nullptr, 1 << 20, 0) > 0) {
    }
    ::close(sink);
    ::close(fds[0]);
    int status = 0;
    return spawned && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The flood through the runner, the anchor and the bare reader, taken in turn (which goes first
// rotates), so a change in the machine's load falls on all three; each ratio is the median of the
// rounds' ratios.
void BM_FloodBesideTheAnchor(benchmark::State& state) {
    const long before = peak_rss_kib();
    std::size_t lines = 0;
    auto runner_pass = [&] {
        std::atomic<bool> cancel{false};
        auto ran =
            ai::run_ai_tool_process({"/bin/sh", {"-c", flood}, {}, true}, std::nullopt,
                                    std::chrono::minutes(10), cancel, [&](const std::string&) { ++lines; });
        return ran.has_value();
    };
    std::vector<double> runner, anchor, bare, ratio, bare_ratio, runner_to_bare;
    bool ok = true;
    for (auto _ : state) {
        double r = 0, a = 0, b = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            switch ((runner.size() + k) % 3) {
                case 0:
                    r = seconds_of(runner_pass, ok);
                    break;
                case 1:
                    a = seconds_of(anchor_pass, ok);
                    break;
                default:
                    b = seconds_of(bare_reader_pass, ok);
                    break;
            }
        }
        runner.push_back(r);
        anchor.push_back(a);
        bare.push_back(b);
        ratio.push_back(r / a);
        bare_ratio.push_back(b / a);
        runner_to_bare.push_back(r / b);
    }
    if (!ok) state.SkipWithError("a child failed");
    state.counters["runner_ms"] = median(runner) * 1000;
    state.counters["anchor_ms"] = median(anchor) * 1000;
    state.counters["ratio_to_anchor"] = median(ratio);
    state.counters["bare_reader_to_anchor"] = median(bare_ratio);
    state.counters["bare_reader_ms"] = median(bare) * 1000;
    state.counters["ratio_to_bare_reader"] = median(runner_to_bare);
    state.counters["target"] = 1.1;
    state.counters["rss_growth_kib"] = static_cast<double>(peak_rss_kib() - before);
    state.counters["progress_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FloodBesideTheAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

void BM_StopLatency(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        Clock::time_point flagged;
        // The child says it is ready once it ignores SIGTERM and its grandchild runs; the
        // progress callback (on the runner's thread) sets the flag at that line.
        auto ran = ai::run_ai_tool_process(
            {"/bin/sh", {"-c", "trap '' TERM; sleep 600 & echo ready >&2; wait"}, {}, true}, std::nullopt,
            std::chrono::minutes(10), cancel, [&](const std::string&) {
                flagged = Clock::now();
                cancel = true;
            });
        const auto took = Clock::now() - flagged;
        if (ran) state.SkipWithError("the child was not stopped");
        samples.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["max_ms"] = samples.back();
}
BENCHMARK(BM_StopLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
