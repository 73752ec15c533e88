// Compose + gate of one 360 dpi pass over the largest built-in platen (Full Bed, 267 x 420 mm)
// with six planes of halftone-like content, against one-thread zlib level 1 over the same plane
// bytes in the same run. Throughput is plane bytes per second; the target is at least 200 MB/s,
// which is at most 0.16 x the zlib time (`ratio`: best CPU times of both, taken in the same run).
// Peak resident memory is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "cpu_time.h"
#include "protocol/decode.h"
#include "protocol/escp2.h"

namespace {

using namespace quorvex::protocol;

constexpr std::uint32_t width_px = 3785;   // 267 mm at 360 dpi
constexpr std::uint32_t height_px = 5953;  // 420 mm at 360 dpi
constexpr std::size_t row_bytes = (width_px + 7) / 8;

// Error-diffused (Floyd-Steinberg) planes of a smooth tone field inside an ellipse, blank outside,
// different per plane: noisy dot patterns in the mid tones, runs where the tone is flat or zero,
// as a RIP's screened planes are.
std::vector<ChannelPlane> halftone_planes() {
    std::vector<ChannelPlane> planes;
    std::vector<float> error_row(width_px + 2), next_row(width_px + 2);
    for (Escp2Channel channel : all_escp2_channels) {
        const double phase = static_cast<double>(planes.size());
        Bytes bytes(row_bytes * height_px, 0);
        std::fill(error_row.begin(), error_row.end(), 0.0f);
        for (std::uint32_t y = 0; y < height_px; ++y) {
            std::fill(next_row.begin(), next_row.end(), 0.0f);
            for (std::uint32_t x = 0; x < width_px; ++x) {
                const double dx = (x - width_px / 2.0) / (width_px * 0.48),
                             dy = (y - height_px / 2.0) / (height_px * 0.47);
                double tone = 0.0;
                if (dx * dx + dy * dy < 1.0) {
                    tone = 0.5 + 0.5 * std::sin(x / 500.0 + phase) * std::cos(y / 650.0 - phase);
                }
                const double value = tone + error_row[x + 1];
                const bool dot = value > 0.5;
                if (dot) bytes[y * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                const float err = static_cast<float>(value - (dot ? 1.0 : 0.0));
                error_row[x + 2] += err * 7 / 16;
                next_row[x] += err * 3 / 16;
                next_row[x + 1] += err * 5 / 16;
                next_row[x + 2] += err * 1 / 16;
            }
            std::swap(error_row, next_row);
        }
        planes.push_back({channel, std::move(bytes)});
    }
    return planes;
}

std::size_t plane_bytes(const std::vector<ChannelPlane>& planes) {
    std::size_t total = 0;
    for (const auto& p : planes) total += p.bytes.size();
    return total;
}

void report_peak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ComposeAndGate(benchmark::State& state) {
    const std::vector<ChannelPlane> source = halftone_planes();
    const JobGeometry geometry{267, 422, 0, 0, width_px, height_px};
    std::size_t stream_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ChannelPlane> planes = source;  // the composer takes them by move
        state.ResumeTiming();
        auto job =
            compose_escp2_job(model_122(), *find_escp2_resolution("360sw"), geometry, std::move(planes), {});
        if (!job) state.SkipWithError(display_d4_packet_error(job.error()).c_str());
        auto verdict = decode_escp2_stream(*job);
        if (verdict) state.SkipWithError(verdict->c_str());
        stream_bytes = job->size();
        benchmark::DoNotOptimize(job);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plane_bytes(source)));
    state.counters["stream_MiB"] = static_cast<double>(stream_bytes) / (1 << 20);
    report_peak(state);

    // The anchor in the same run: the best CPU time of a few compose + gate runs against the best
    // of a few one-thread zlib level 1 runs over the same plane bytes.
    double compose_s = 1e30;
    for (int run = 0; run < 8; ++run) {
        std::vector<ChannelPlane> planes = source;  // the composer takes them by move; not timed
        const double t0 = quorvex::bench::process_cpu_seconds();
        auto job =
            compose_escp2_job(model_122(), *find_escp2_resolution("360sw"), geometry, std::move(planes), {});
        auto verdict = decode_escp2_stream(*job);
        benchmark::DoNotOptimize(verdict);
        job = {};
        compose_s = std::min(compose_s, quorvex::bench::process_cpu_seconds() - t0);
    }
    Bytes all;
    for (const auto& p : source) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    Bytes out(compressBound(static_cast<uLong>(all.size())));
    const double zlib_s = quorvex::bench::best_seconds(3, [&] {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, all.data(), static_cast<uLong>(all.size()), 1);
        benchmark::DoNotOptimize(out.data());
    });
    state.counters["compose_cpu_ms"] = compose_s * 1e3;
    state.counters["zlib1_cpu_ms"] = zlib_s * 1e3;
    state.counters["ratio"] = compose_s / zlib_s;
}
BENCHMARK(BM_ComposeAndGate)->Unit(benchmark::kMillisecond);

// The gate alone over the composed stream, for the split of the time above.
void BM_GateOnly(benchmark::State& state) {
    auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"),
                                 {267, 422, 0, 0, width_px, height_px}, halftone_planes(), {});
    if (!job) {
        state.SkipWithError(display_d4_packet_error(job.error()).c_str());
        return;
    }
    for (auto _ : state) {
        auto verdict = decode_escp2_stream(*job);
        benchmark::DoNotOptimize(verdict);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job->size()));
}
BENCHMARK(BM_GateOnly)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1(benchmark::State& state) {
    const std::vector<ChannelPlane> source = halftone_planes();
    Bytes all;
    for (const auto& p : source) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    Bytes out(compressBound(static_cast<uLong>(all.size())));
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, all.data(), static_cast<uLong>(all.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
    report_peak(state);
}
BENCHMARK(BM_ZlibLevel1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
