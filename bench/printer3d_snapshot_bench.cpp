// The 3D printer status snapshot while the poll thread steps a printer on a pseudo-terminal: one
// that sends a temperature report every 10 ms, and one that trickles a byte every 40 ms without a
// line end. Anchor: the snapshot of the same service with no link, in the same run. Target: p99 at
// most 2x the anchor's p99 plus the cost of copying the readings; the step holds the session lock
// only to take bytes already received, never while it waits for the port.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "printer3d/service.h"
#include "testing/pty_peer.h"

namespace {

using namespace quorvex;
using Clock = std::chrono::steady_clock;

double p99_us(std::vector<Clock::duration>& samples) {
    std::sort(samples.begin(), samples.end());
    return std::chrono::duration<double, std::micro>(samples[samples.size() * 99 / 100]).count();
}

void run(benchmark::State& state, const std::string& chunk, std::chrono::milliseconds period) {
    ::setenv("QUORVEX_NO_HARDWARE", "0", 1);  // only the bench's own pseudo-terminal is opened
    testing::PtyPeer peer({.greeting = "", .respond = nullptr, .read = true});
    printer3d::Printer3dService service;
    printer3d::Printer3dService idle;
    if (!service.connect(peer.path())) {
        state.SkipWithError("could not open the pty");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        while (!stop) {
            peer.send(chunk);
            std::this_thread::sleep_for(period);
        }
    });
    std::vector<Clock::duration> snapshots, anchors;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(service.snapshot());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(idle.snapshot());
        const auto t2 = Clock::now();
        snapshots.push_back(t1 - t0);
        anchors.push_back(t2 - t1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    printer.join();
    state.counters["p99_us"] = p99_us(snapshots);
    state.counters["anchor_p99_us"] = p99_us(anchors);
    state.counters["target_ratio"] = 2.0;
}

void BM_SnapshotWhileReportsArrive(benchmark::State& state) {
    run(state, "T:210.5 /210.0 B:60.0 /60.0 @:127 B@:0\n", std::chrono::milliseconds(10));
}
void BM_SnapshotWhileBytesTrickle(benchmark::State& state) {
    run(state, "T", std::chrono::milliseconds(40));
}
BENCHMARK(BM_SnapshotWhileReportsArrive)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SnapshotWhileBytesTrickle)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
