// The AI tools' runner under a flood of standard error and on Stop.
//
// (a) A child writes 256 MiB of 100-byte lines to standard error, followed through
//     run_ai_tool_process (read by its thread into the bounded tail, progress looked at every
//     200 ms). Anchor, in the same run and taken in turn with it: the same child with its standard
//     error sent to /dev/null, through platform::run_process. Target: at most 2x the anchor's wall
//     time (`ratio_to_anchor`, the median of the pairs), and under 1 MiB of extra resident memory
//     (the peak's growth over the run, reported as `rss_growth_kib`).
// (b) Stop: from setting the cancel flag to the runner's return, on a child that ignores
//     SIGTERM and keeps a grandchild on its standard error. Target: median <= 250 ms.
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

// The flood through the runner and the anchor, taken in turn (which goes first alternates), so a
// change in the machine's load falls on both; the ratio is the median of each pair's ratio.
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
    std::vector<double> runner, anchor, ratio;
    bool ok = true;
    for (auto _ : state) {
        double r = 0, a = 0;
        if (runner.size() % 2 == 0) {
            r = seconds_of(runner_pass, ok);
            a = seconds_of(anchor_pass, ok);
        } else {
            a = seconds_of(anchor_pass, ok);
            r = seconds_of(runner_pass, ok);
        }
        runner.push_back(r);
        anchor.push_back(a);
        ratio.push_back(r / a);
    }
    if (!ok) state.SkipWithError("a child failed");
    state.counters["runner_ms"] = median(runner) * 1000;
    state.counters["anchor_ms"] = median(anchor) * 1000;
    state.counters["ratio_to_anchor"] = median(ratio);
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
