// `printer3d_snapshot` through the command dispatcher, with the services the start-up step builds,
// while the status link's poll thread steps a printer on a pseudo-terminal: one that sends a
// temperature report every 10 ms, and one that trickles a byte every 40 ms without a line end.
// Anchor: `list_adapters` through the same dispatcher in the same run, interleaved call by call,
// the two taking turns at going first after each pause.
// Target: the snapshot's p99 at most 2x the anchor's p99 in both cases. `list_adapters` answers on
// the calling thread, as the snapshot does (it reads what the poll thread last published, without
// a lock the port may hold); the snapshot with no link open is measured too: the difference
// between the two snapshots is what the link costs.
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

std::pair<commands::Reply, Clock::duration> timed_call(Shop& shop, const char* command) {
    const auto t0 = Clock::now();
    auto reply = shop.call(command, "{}");
    return {std::move(reply), Clock::now() - t0};
}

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
    bool snapshot_first = true;
    for (auto _ : state) {
        // The first call after the pause pays for the thread's wake-up (at the p99, about 20 us
        // here): the two take turns at going first.
        std::pair<commands::Reply, Clock::duration> snapshot, adapters;
        if (snapshot_first) {
            snapshot = timed_call(shop, "printer3d_snapshot");
            adapters = timed_call(shop, "list_adapters");
        } else {
            adapters = timed_call(shop, "list_adapters");
            snapshot = timed_call(shop, "printer3d_snapshot");
        }
        snapshot_first = !snapshot_first;
        failed = failed || !snapshot.first.ok() || !adapters.first.ok() ||
                 snapshot.first.body.find("\"CONNECTED\"") == std::string::npos;
        snapshots.push_back(snapshot.second);
        anchors.push_back(adapters.second);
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
    // The medians beside the p99s: on a loaded machine the p99s are mostly the scheduler's.
    // (p99_us sorted the samples.)
    const auto median_us = [](const std::vector<Clock::duration>& sorted) {
        return std::chrono::duration<double, std::micro>(sorted[sorted.size() / 2]).count();
    };
    state.counters["snapshot_p50_us"] = median_us(snapshots);
    state.counters["anchor_p50_us"] = median_us(anchors);
}

void BM_DispatchedSnapshotWhileReportsArrive(benchmark::State& state) {
    run(state, "T:210.5 /210.0 B:60.0 /60.0 @:127 B@:0\n", std::chrono::milliseconds(10));
}
void BM_DispatchedSnapshotWhileBytesTrickle(benchmark::State& state) {
    run(state, "T", std::chrono::milliseconds(40));
}
BENCHMARK(BM_DispatchedSnapshotWhileReportsArrive)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_DispatchedSnapshotWhileBytesTrickle)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
