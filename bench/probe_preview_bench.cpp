// The status-probe preview: 100 previews in a row, each the whole session ladder over the scripted
// printer on the real clock (the script asks for no sleep). The target is a p95 of at most 50 ms
// per preview; the p95 and the largest are reported as counters in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "printer/probe_mock.h"

namespace {

void BM_HundredPreviews(benchmark::State& state) {
    double p95_ms = 0, max_ms = 0;
    for (auto _ : state) {
        std::vector<double> times;
        times.reserve(100);
        for (int i = 0; i < 100; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto preview = quorvex::printer::run_probe_preview();
            benchmark::DoNotOptimize(preview);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        p95_ms = times[94];
        max_ms = times.back();
    }
    state.counters["p95_ms"] = p95_ms;
    state.counters["max_ms"] = max_ms;
}
BENCHMARK(BM_HundredPreviews)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
