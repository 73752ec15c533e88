// The AI tools' runner under a flood of standard error and on Stop.
//
// (a) A child writes 256 MiB of 100-byte lines to standard error, followed through
//     run_ai_tool_process (read by its thread into the bounded tail, progress looked at every
//     200 ms). Anchor, in the same run: the same child with its standard error sent to /dev/null,
//     through platform::run_process. Target: at most 2x the anchor's wall time, and under 1 MiB
//     of extra resident memory (the peak's growth over the run, reported as `rss_growth_kib`).
// (b) Stop: from setting the cancel flag to the runner's return, on a child that ignores
//     SIGTERM and keeps a grandchild on its standard error. Target: median <= 250 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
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

void BM_FloodAnchorToDevNull(benchmark::State& state) {
    for (auto _ : state) {
        platform::ProcessRequest request;
        request.program = "/bin/sh";
        // The whole pipeline's standard error to /dev/null: a redirection after the flood's own
        // ">&2" would leave head writing into the runner's captured standard error.
        request.args = {"-c", "{ " + flood + "; } 2>/dev/null"};
        request.time_limit = std::chrono::minutes(10);
        auto outcome = platform::run_process(request);
        if (!outcome || !outcome->success()) state.SkipWithError("the anchor's child failed");
    }
}
BENCHMARK(BM_FloodAnchorToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FloodThroughTheRunner(benchmark::State& state) {
    const long before = peak_rss_kib();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        auto ran =
            ai::run_ai_tool_process({"/bin/sh", {"-c", flood}, {}, true}, std::nullopt,
                                    std::chrono::minutes(10), cancel, [&](const std::string&) { ++lines; });
        if (!ran) state.SkipWithError(ai::describe_ai_tool_error(ran.error()).c_str());
    }
    state.counters["rss_growth_kib"] = static_cast<double>(peak_rss_kib() - before);
    state.counters["progress_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FloodThroughTheRunner)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
