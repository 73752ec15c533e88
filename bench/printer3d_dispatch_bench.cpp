// `printer3d_snapshot` through the command dispatcher, with the services the start-up step builds,
// while the status link's poll thread steps a printer on a pseudo-terminal: one that sends a
// temperature report every 10 ms, and one that trickles a byte every 40 ms without a line end.
// Anchor: `list_adapters` through the same dispatcher in the same run, interleaved call by call.
// Target: the snapshot's p99 at most 2x the anchor's p99 in both cases. `list_adapters` answers on
// the calling thread while the snapshot is a worker command, so the snapshot with no link open is
// measured too: the difference between the two snapshots is what the link costs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "dispatch_shop.h"
#include "lib/setup.h"
#include "testing/pty_peer.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::p99_us;

struct Shop : bench::DispatchShop {
    Shop() : DispatchShop("quorvex-p3d-dispatch-bench") {}
};

void run(benchmark::State& state, const std::string& chunk, std::chrono::milliseconds period) {
    Shop shop;
    if (!shop.ready) {
        state.SkipWithError("start-up failed");
        return;
    }
    // The same command with no link open: what the hop onto the blocking pool costs by itself.
    std::vector<Clock::duration> unlinked;
    for (int i = 0; i < 1000; ++i) {
        const auto t0 = Clock::now();
        (void)shop.call("printer3d_snapshot", "{}");
        unlinked.push_back(Clock::now() - t0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    testing::PtyPeer peer({.greeting = "", .respond = nullptr, .read = true});
    if (!shop.call("printer3d_connect", R"({"path":")" + peer.path() + R"("})").ok()) {
        state.SkipWithError("could not connect to the pty");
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
    bool failed = false;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto snapshot = shop.call("printer3d_snapshot", "{}");
        const auto t1 = Clock::now();
        const auto adapters = shop.call("list_adapters", "{}");
        const auto t2 = Clock::now();
        failed = failed || !snapshot.ok() || !adapters.ok() ||
                 snapshot.body.find("\"CONNECTED\"") == std::string::npos;
        snapshots.push_back(t1 - t0);
        anchors.push_back(t2 - t1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    printer.join();
    (void)shop.call("printer3d_disconnect", "{}");
    if (failed) state.SkipWithError("a call failed or the link was not connected");
    const double snapshot_p99 = p99_us(snapshots);
    const double anchor_p99 = p99_us(anchors);
    state.counters["snapshot_p99_us"] = snapshot_p99;
    state.counters["anchor_p99_us"] = anchor_p99;
    state.counters["ratio"] = snapshot_p99 / anchor_p99;
    state.counters["target"] = 2.0;
    state.counters["unlinked_snapshot_p99_us"] = p99_us(unlinked);
}

void BM_DispatchedSnapshotWhileReportsArrive(benchmark::State& state) {
    run(state, "T:210.5 /210.0 B:60.0 /60.0 @:127 B@:0\n", std::chrono::milliseconds(10));
}
void BM_DispatchedSnapshotWhileBytesTrickle(benchmark::State& state) {
    run(state, "T", std::chrono::milliseconds(40));
}
BENCHMARK(BM_DispatchedSnapshotWhileReportsArrive)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatchedSnapshotWhileBytesTrickle)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
