// compose_registration_target's whole work for the 14x16 platen at 600 dpi (picture, halftone of
// about 10 M pixels, records, atomic write of the file) with the halftone's diffusion units on as
// many threads as they can use, against its own one-thread run in the same binary; the target is
// at most 0.3 x the one-thread time on 8 cores. Before timing, the stream is composed at every
// thread count from 1 to 5, at 8 and at the default, and must be the same bytes each time. The
// stream alone, without the synced file write, is timed beside them. Peak resident memory is
// reported as a counter.
// BM_StreamRatio composes the stream at one thread and at all threads in turns, so that a
// neighbour's burst on a shared machine falls on both, and prints the ratio of the best and of
// the median wall times beside them, with the ratio of the CPU times; BM_TargetRatio does the
// same with the synced file, the figure the target is set for.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu_time.h"

#include "gt3/target.h"
#include "protocol/mat_target.h"

namespace {

namespace fs = std::filesystem;

const fs::path& data_dir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("mat_target_bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(data_dir()); });
        return d;
    }();
    return dir;
}

bool same_bytes_at_every_thread_count() {
    const auto reference = quorvex::protocol::compose_target_job("14x16", 600, "GT361", 1'765'000'000, 1);
    if (!reference) return false;
    for (unsigned threads : {2u, 3u, 4u, 5u, 8u, 0u}) {
        const auto job = quorvex::protocol::compose_target_job("14x16", 600, "GT361", 1'765'000'000, threads);
        if (!job || job->bytes != reference->bytes) return false;
    }
    return true;
}

void peak_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void compose(benchmark::State& state, unsigned threads) {
    static const bool identical = same_bytes_at_every_thread_count();
    if (!identical) {
        state.SkipWithError("the stream differs between thread counts");
        return;
    }
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto file = quorvex::gt3::compose_target_stream(quorvex::platform::DataLayout(data_dir()), "14x16",
                                                        600, "GT361", std::nullopt, threads);
        if (!file) {
            state.SkipWithError(file.error().message().c_str());
            return;
        }
        bytes = file->bytes;
        benchmark::DoNotOptimize(file);
    }
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["pixels_M"] = 2940.0 * 3360.0 / 1e6;
    peak_memory(state);
}

void BM_TargetOneThread(benchmark::State& state) {
    compose(state, 1);
}
void BM_TargetAllThreads(benchmark::State& state) {
    compose(state, 0);
}

// The same without the file: what the synced write adds is the storage's, not the halftone's.
void stream_only(benchmark::State& state, unsigned threads) {
    for (auto _ : state) {
        auto job = quorvex::protocol::compose_target_job("14x16", 600, "GT361", 1'765'000'000, threads);
        if (!job) state.SkipWithError("compose failed");
        benchmark::DoNotOptimize(job);
    }
    peak_memory(state);
}
void BM_StreamOneThread(benchmark::State& state) {
    stream_only(state, 1);
}
void BM_StreamAllThreads(benchmark::State& state) {
    stream_only(state, 0);
}

// One thread and all threads in turns, `compose(threads)` each time: wall times best and median,
// CPU times summed, and their ratios.
template <typename Compose>
void in_turns(benchmark::State& state, const Compose& compose) {
    constexpr int rounds = 15;
    for (auto _ : state) {
        std::vector<double> wall[2];
        double cpu[2] = {0, 0};
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const double cpu_start = quorvex::bench::process_cpu_seconds();
                const auto start = std::chrono::steady_clock::now();
                const bool composed = compose(side == 0 ? 1u : 0u);
                wall[side].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                cpu[side] += quorvex::bench::process_cpu_seconds() - cpu_start;
                if (!composed) {
                    state.SkipWithError("compose failed");
                    return;
                }
            }
        }
        for (auto& w : wall) std::sort(w.begin(), w.end());
        state.counters["one_thread_best_ms"] = wall[0].front();
        state.counters["all_threads_best_ms"] = wall[1].front();
        state.counters["ratio_best"] = wall[1].front() / wall[0].front();
        state.counters["ratio_median"] = wall[1][rounds / 2] / wall[0][rounds / 2];
        state.counters["one_thread_cpu_ms"] = cpu[0] * 1000 / rounds;
        state.counters["all_threads_cpu_ms"] = cpu[1] * 1000 / rounds;
        state.counters["cpu_ratio"] = cpu[1] / cpu[0];
    }
    peak_memory(state);
}

void BM_StreamRatio(benchmark::State& state) {
    in_turns(state, [](unsigned threads) {
        auto job = quorvex::protocol::compose_target_job("14x16", 600, "GT361", 1'765'000'000, threads);
        benchmark::DoNotOptimize(job);
        return job.has_value();
    });
}

// The same with the synced file: the figure the target is set for.
void BM_TargetRatio(benchmark::State& state) {
    in_turns(state, [](unsigned threads) {
        auto file = quorvex::gt3::compose_target_stream(quorvex::platform::DataLayout(data_dir()), "14x16",
                                                        600, "GT361", std::nullopt, threads);
        benchmark::DoNotOptimize(file);
        return file.has_value();
    });
}

BENCHMARK(BM_TargetOneThread)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_TargetAllThreads)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_StreamOneThread)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_StreamAllThreads)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_StreamRatio)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TargetRatio)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
