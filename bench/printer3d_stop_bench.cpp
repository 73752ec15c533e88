// Supervised control's stop: the time from `printer3d_control_act` {"kind":"stop"} entering the
// command dispatcher to M112 arriving at a printer on a pseudo-terminal, with the session idle,
// during an SD job while the printer sends reports every 10 ms, while the printer trickles a byte
// every 40 ms without a line end, and while a 100 MiB stream file is being read to start. Anchor:
// a `list_adapters` round trip through the same dispatcher in the same run. Target: p99 at most
// 100 ms in every case; the ratio to the anchor is reported.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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
    Shop() : DispatchShop("quorvex-p3d-stop-bench") {}
};

// A printer that answers the card commands and notes when each M112 arrives.
struct Printer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::uint64_t stops = 0;
    Clock::time_point last_stop;
    std::string pending;
    testing::PtyPeer peer{{.greeting = "",
                           .respond = [this](std::string_view received) { return answer(received); },
                           .read = true}};

    std::string answer(std::string_view received) {
        std::string out;
        const std::lock_guard lock(mutex);
        pending += received;
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "M112") {
                ++stops;
                last_stop = Clock::now();
                arrived.notify_all();
            } else if (line == "M20") {
                out += "Begin file list\nBIG.GCO 999999999\nEnd file list\nok\n";
            } else if (line == "M23 BIG.GCO") {
                out += "File selected\nok\n";
            } else {
                out += "ok\n";
            }
        }
        return out;
    }
    // Waits for the stop after `before`; its arrival time.
    Clock::time_point wait_stop(std::uint64_t before) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return stops > before; });
        return last_stop;
    }
    std::uint64_t stop_count() {
        const std::lock_guard lock(mutex);
        return stops;
    }
};

enum class Load { idle, sd_job, trickle, stream_start };

void run(benchmark::State& state, Load load) {
    Shop shop;
    if (!shop.ready) {
        state.SkipWithError("start-up failed");
        return;
    }
    Printer printer;
    const std::string connect = R"({"target":")" + printer.peer.path() + R"(","supervised":true})";
    // A 100 MiB file whose start (read and check) is under way when the stop is asked.
    const fs::path big = shop.data / "big.gcode";
    if (load == Load::stream_start) {
        std::ofstream out(big);
        for (std::uint64_t size = 0; size < (100ull << 20); size += 16) out << "G1 X10.5 Y20.25\n";
    }
    const std::string start_big =
        R"({"action":{"kind":"startStream","path":")" + big.string() + R"(","confirmed":true}})";
    std::atomic<bool> quit{false};
    std::thread talker([&] {
        while (!quit) {
            if (load == Load::sd_job) {
                printer.peer.send(
                    "T:210.1 /210.0 B:60.0 /60.0 @:127 B@:0\nSD printing byte 1000/999999999\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (load == Load::trickle) {
                printer.peer.send("T");
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    std::vector<Clock::duration> stops, anchors;
    bool failed = false;
    for (auto _ : state) {
        // A fresh session each time: the stop halts it.
        failed = failed || !shop.call("printer3d_control_connect", connect).ok();
        if (load == Load::sd_job) {
            failed = failed || !shop.call("printer3d_control_act", R"({"action":{"kind":"listSd"}})").ok();
            while (shop.call("printer3d_control_snapshot", "{}").body.find("BIG.GCO") == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            failed =
                failed || !shop.call("printer3d_control_act",
                                     R"({"action":{"kind":"startSd","file":"BIG.GCO","confirmed":true}})")
                               .ok();
            while (shop.call("printer3d_control_snapshot", "{}").body.find("\"RUNNING\"") ==
                   std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::optional<std::future<commands::Reply>> starting;
        if (load == Load::stream_start) {
            starting = shop.send("printer3d_control_act", start_big);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto before = printer.stop_count();
        const auto t0 = Clock::now();
        auto reply = shop.send("printer3d_control_act", R"({"action":{"kind":"stop"}})");
        const auto at_printer = printer.wait_stop(before);
        failed = failed || !reply.get().ok() || printer.stop_count() == before;
        stops.push_back(at_printer - t0);
        if (starting) (void)starting->get();
        const auto t1 = Clock::now();
        failed = failed || !shop.call("list_adapters", "{}").ok();
        anchors.push_back(Clock::now() - t1);
        failed = failed || !shop.call("printer3d_control_disconnect", "{}").ok();
    }
    quit = true;
    talker.join();
    if (failed) state.SkipWithError("a call failed");
    const double stop_p99 = p99_us(stops);
    const double anchor_p99 = p99_us(anchors);
    state.counters["stop_to_m112_p99_us"] = stop_p99;
    state.counters["anchor_p99_us"] = anchor_p99;
    state.counters["ratio"] = stop_p99 / anchor_p99;
    state.counters["target_us"] = 100000;
}

void BM_StopIdle(benchmark::State& state) {
    run(state, Load::idle);
}
void BM_StopDuringSdJob(benchmark::State& state) {
    run(state, Load::sd_job);
}
void BM_StopWhileBytesTrickle(benchmark::State& state) {
    run(state, Load::trickle);
}
void BM_StopWhileAStreamStarts(benchmark::State& state) {
    run(state, Load::stream_start);
}
BENCHMARK(BM_StopIdle)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopDuringSdJob)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopWhileBytesTrickle)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopWhileAStreamStarts)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
