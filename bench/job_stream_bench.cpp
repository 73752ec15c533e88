// Streaming a raster-like laser job ("G1 X.. S.." lines) from MachineService to a GRBL controller
// on a pseudo-terminal at 115200 baud, the controller timed like the real one (its wire, 127-byte
// receive ring and 16-block planner; tests/testing/fake_grbl.h). Two settings: planner-bound
// (5 ms a block) and link-bound (0.5 ms a block). The anchor is the controller's own capacity in
// the same run: the busy fraction of its bottleneck (wire or planner) over the job. Target: at
// least 0.95 in both. Nobody polls: the service's streaming worker alone moves the job.
//
// Also reported: the app's CPU time per 1,000 streamed lines (the process's CPU time less the
// controller thread's), and the resident memory of a 2,000,000-line job: the program as built by
// the caller, after the start (the lines are moved into the job, not copied), and while streaming.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cpu_time.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"

namespace {

using namespace quorvex;
constexpr std::string_view machine_id = "acmer-s2";

std::vector<std::string> raster(std::size_t count) {
    std::vector<std::string> lines{"G21", "G90", "M4 S0"};
    lines.reserve(count + 4);
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(fmt::format("G1 X{:.3f} S{}", static_cast<double>(i % 2000) * 0.1, (i * 37) % 1000));
    }
    lines.emplace_back("M5");
    return lines;
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Rig {
    explicit Rig(testing::FakeGrbl::Options options) : fake(std::move(options)) {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);  // only the bench's own pseudo-terminal is opened
        if (!service.connect(std::string(machine_id), fake.path(), 115200)) std::abort();
        if (!service.query_info(std::string(machine_id))) std::abort();
    }
    machine::JobState state() {
        auto entry = service.registry().lookup(machine_id);
        return (*entry)->lock()->job.state;
    }
    std::unique_ptr<db::Connection> conn = std::move(*db::Connection::open_in_memory());
    db::Database db{std::move(conn)};
    printer::TransportLog transport;
    state::ActivityLog activity;
    machine::MachineService service{db, transport, activity};
    testing::FakeGrbl fake;
};

void stream(benchmark::State& state, std::chrono::microseconds block_time, std::size_t count) {
    for (auto _ : state) {
        Rig rig({.baud = 115200, .block_time = block_time});
        auto program = raster(count);
        rig.fake.reset_usage();
        const double fake_cpu0 = rig.fake.cpu_seconds();
        const double cpu0 = bench::process_cpu_seconds();
        if (!rig.service.run_job(std::string(machine_id), std::move(program), std::nullopt)) std::abort();
        while (rig.state() == machine::JobState::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double app_cpu = (bench::process_cpu_seconds() - cpu0) - (rig.fake.cpu_seconds() - fake_cpu0);
        if (rig.state() != machine::JobState::Completed) std::abort();
        rig.fake.wait_blocks_done(count);
        const auto usage = rig.fake.usage();
        const double bottleneck = std::max(usage.wire_busy_s, usage.planner_busy_s);
        state.counters["capacity_ratio"] = bottleneck / usage.elapsed_s;
        state.counters["wire_busy_fraction"] = usage.wire_busy_s / usage.elapsed_s;
        state.counters["planner_busy_fraction"] = usage.planner_busy_s / usage.elapsed_s;
        state.counters["elapsed_s"] = usage.elapsed_s;
        state.counters["app_cpu_ms_per_1000_lines"] =
            app_cpu * 1000.0 / (static_cast<double>(count) / 1000.0);
        state.counters["max_unanswered_bytes"] = static_cast<double>(rig.fake.max_unanswered_bytes());
        state.counters["dropped_bytes"] = static_cast<double>(rig.fake.dropped_bytes());
    }
}

void BM_PlannerBound(benchmark::State& state) {
    stream(state, std::chrono::microseconds(5000), 1000);
}
void BM_LinkBound(benchmark::State& state) {
    stream(state, std::chrono::microseconds(500), 2000);
}

void BM_MemoryOfTwoMillionLines(benchmark::State& state) {
    for (auto _ : state) {
        // A fast wire and planner, so many lines pass while memory is sampled.
        Rig rig({.baud = 4'000'000, .block_time = std::chrono::microseconds(0), .keep_lines = false});
        const double before = resident_mib();
        auto program = raster(2'000'000);
        const double built = resident_mib();
        if (!rig.service.run_job(std::string(machine_id), std::move(program), std::nullopt)) std::abort();
        const double started = resident_mib();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double streaming = resident_mib();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double later = resident_mib();
        state.counters["program_mib"] = built - before;
        state.counters["after_start_mib"] = started - before;
        state.counters["streaming_3s_mib"] = streaming - before;
        state.counters["streaming_6s_mib"] = later - before;
        state.counters["lines_acknowledged"] = static_cast<double>([&] {
            auto entry = rig.service.registry().lookup(machine_id);
            return (*entry)->lock()->job.acknowledged;
        }());
        rig.service.disconnect(std::string(machine_id));
    }
}

BENCHMARK(BM_PlannerBound)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LinkBound)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MemoryOfTwoMillionLines)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
