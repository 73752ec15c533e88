// STOP's latency: from the call to its soft reset (0x18) being read at the controller's end of
// the pseudo-terminal, (a) while a job streams at full rate (115200 baud, the controller timed
// like the real one) and (b) while another command holds the machine waiting for the
// acknowledgement of a line the stuck controller never answers. Anchor, in the same run: a bare
// one-byte write on a pseudo-terminal of the same kind, read the same way. Target: p99 <= 5 ms.
// Beside it, during a stream on a controller at 20 ms a block (the worker always has a step to
// take): how long a console line waits for its refusal, and a snapshot read by id for its copy,
// each started once the worker has streamed a line since the last. Both are let in at the
// worker's next step, so neither waits longer than the step under way (a block at most).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"

namespace {

using namespace quorvex;
using Clock = std::chrono::steady_clock;
const std::string machine_id = "acmer-s2";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(benchmark::State& state, std::vector<double> samples, const std::string& prefix) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
    };
    state.counters[prefix + "p50_ms"] = at(0.50);
    state.counters[prefix + "p99_ms"] = at(0.99);
}

bool wait_reset(const testing::FakeGrbl& fake) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!fake.reset_byte_read_at()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

struct Rig {
    explicit Rig(testing::FakeGrbl::Options options) : fake(std::move(options)) {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        if (!service.connect(machine_id, fake.path(), 115200)) std::abort();
        if (!service.query_info(machine_id)) std::abort();
    }
    db::Database db{std::move(*db::Connection::open_in_memory())};
    printer::TransportLog transport;
    state::ActivityLog activity;
    machine::MachineService service{db, transport, activity};
    testing::FakeGrbl fake;
};

std::vector<std::string> raster(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(fmt::format("G1 X{:.3f} S{}", (i % 2000) * 0.1, i % 1000));
    return lines;
}

std::vector<double> anchor(int runs) {
    std::vector<double> samples;
    testing::FakeGrbl fake({});
    const int fd = ::open(fake.path().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    for (int k = 0; k < runs; ++k) {
        fake.forget_reset_byte();
        const auto t0 = Clock::now();
        const char reset = 0x18;
        if (::write(fd, &reset, 1) != 1) std::abort();
        if (!wait_reset(fake)) std::abort();
        samples.push_back(ms(*fake.reset_byte_read_at() - t0));
    }
    ::close(fd);
    return samples;
}

void BM_StopWhileStreaming(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig({.baud = 115200, .block_time = std::chrono::microseconds(500)});
        std::vector<double> samples;
        for (int k = 0; k < 40; ++k) {
            if (!rig.service.run_job(machine_id, raster(5000), std::nullopt)) std::abort();
            const std::size_t lines = rig.fake.job_lines().size();
            if (!rig.fake.wait_job_lines(lines + 40)) std::abort();
            rig.fake.forget_reset_byte();
            const auto t0 = Clock::now();
            if (!rig.service.stop(machine_id)) std::abort();
            if (!wait_reset(rig.fake)) std::abort();
            samples.push_back(ms(*rig.fake.reset_byte_read_at() - t0));
        }
        const auto bare = anchor(40);
        report(state, samples, "stop_");
        report(state, bare, "anchor_");
        state.counters["p99_ratio"] = state.counters["stop_p99_ms"] / state.counters["anchor_p99_ms"];
    }
}

void BM_StopWhileALineWaitsForItsAcknowledgement(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig({.baud = 115200, .stall_after_lines = 1});
        if (!rig.service.run_job(machine_id, {"G1 X1"}, std::nullopt)) std::abort();
        rig.fake.wait_job_lines(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            auto entry = rig.service.registry().lookup(machine_id);
            (*entry)->lock()->reply_deadline = std::chrono::milliseconds(300);
        }
        std::vector<double> samples;
        for (int k = 0; k < 20; ++k) {
            const std::size_t before = rig.fake.received_bytes();
            std::thread waiting([&] { (void)rig.service.query_info(machine_id); });
            while (rig.fake.received_bytes() < before + 3)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            rig.fake.forget_reset_byte();
            const auto t0 = Clock::now();
            std::thread stop([&] { (void)rig.service.stop(machine_id); });
            if (!wait_reset(rig.fake)) std::abort();
            samples.push_back(ms(*rig.fake.reset_byte_read_at() - t0));
            waiting.join();
            stop.join();
        }
        const auto bare = anchor(20);
        report(state, samples, "stop_");
        report(state, bare, "anchor_");
        state.counters["p99_ratio"] = state.counters["stop_p99_ms"] / state.counters["anchor_p99_ms"];
    }
}

void BM_ConsoleAndSnapshotWhileStreaming(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig({.baud = 115200, .block_time = std::chrono::milliseconds(20)});
        if (!rig.service.run_job(machine_id, raster(100'000), std::nullopt)) std::abort();
        if (!rig.fake.wait_job_lines(30)) std::abort();
        std::vector<double> console, snapshot;
        auto next_line = [&] {
            if (!rig.fake.wait_job_lines(rig.fake.job_lines().size() + 1)) std::abort();
        };
        for (int k = 0; k < 40; ++k) {
            next_line();
            auto t0 = Clock::now();
            if (rig.service.send_console(machine_id, "$$", false)) std::abort();  // refused: a job runs
            console.push_back(ms(Clock::now() - t0));
            next_line();
            t0 = Clock::now();
            if (!machine::machine_snapshot_by_id(rig.service.registry(), machine_id)) std::abort();
            snapshot.push_back(ms(Clock::now() - t0));
        }
        if (!rig.service.abort_job(machine_id)) std::abort();
        report(state, console, "console_");
        report(state, snapshot, "snapshot_");
    }
}

BENCHMARK(BM_StopWhileStreaming)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StopWhileALineWaitsForItsAcknowledgement)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ConsoleAndSnapshotWhileStreaming)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
