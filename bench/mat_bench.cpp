// decode_mat_job (walk, PackBits, popcount) over a synthetic 256 MiB GT-3 job of dense PackBits
// rows, against one-thread zlib crc32 over the same bytes in the same run; the target is at most
// 2 x the crc32 time. The preview (walk, coverage map, pixels, PNG) on the same file is timed
// beside them. Peak resident memory is reported as a counter: it should stay near the file size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <random>

#include "gt3/service.h"
#include "protocol/mat.h"

namespace {

using namespace quorvex::protocol;

constexpr std::uint32_t row_bytes = 2400;  // 19,200 dots: a 16 in page at 1200 dpi
constexpr std::size_t target_size = 256u << 20;

void put(MatBytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Rows of halftone-like bytes: random dots with short flat stretches, so PackBits mixes literals and runs.
const MatBytes& job() {
    static const MatBytes bytes = [] {
        std::mt19937 random(41);
        std::vector<MatBytes> rows(64);
        for (auto& row : rows) {
            row.resize(row_bytes);
            for (std::size_t i = 0; i < row_bytes; ++i)
                row[i] = (i / 40) % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
        }
        std::vector<MatBytes> packed;
        for (const auto& row : rows) packed.push_back(pack_mat_row(row));
        MatBytes out(mat_preamble_offset, 0);
        out.reserve(target_size + (64u << 10));  // one allocation: peak memory is the file's
        out.insert(out.end(),
                   {0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0A, 0x50, 0, 0, 0xF1, 0x53, 0x65, 0x10, 1, 1, 0});
        MatBytes page{1, 0};
        put(page, 9600, 2);  // 16 in
        put(page, 9600, 2);
        page.resize(32, 0);
        append_mat_record(out, 0x04, page);
        append_mat_record(out, 0x50, mat_pass_start_payload({1, 1, 0, 0, 0}, 1200));
        append_mat_record(out, 0x0B, MatBytes{1, 0, 0, 0, 0, 0, 0, 0});
        for (std::uint32_t n = 0; out.size() < target_size; ++n) {
            MatBytes index;
            put(index, n % 19200, 2);
            index.resize(8, 0);
            append_mat_record(out, 0x56, index);
            MatBytes raster;
            put(raster, 0, 4);
            raster.insert(raster.end(), packed[n % packed.size()].begin(), packed[n % packed.size()].end());
            append_mat_record(out, mat_raster_types[n % 4], raster);
        }
        out.insert(out.end(), {0x1B, 0x7C, 0x31, 0x30, 0x24, 0, 0, 0, 0, 0xF1, 0x53, 0x65, 0, 0, 0, 112});
        return out;
    }();
    return bytes;
}

void peak_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(job().size()) / (1 << 20);
}

void BM_Crc32(benchmark::State& state) {
    const MatBytes& bytes = job();
    for (auto _ : state) {
        uLong crc = crc32(0, Z_NULL, 0);
        for (std::size_t at = 0; at < bytes.size(); at += 1u << 30)
            crc = crc32(crc, bytes.data() + at,
                        static_cast<uInt>(std::min<std::size_t>(1u << 30, bytes.size() - at)));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeMatJob(benchmark::State& state) {
    const MatBytes& bytes = job();
    for (auto _ : state) {
        auto report = decode_mat_job("bench.mat", "bench.mat", bytes.size(), bytes);
        if (!report || report->channels.size() != 4) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(report);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    peak_memory(state);
}

void BM_Preview(benchmark::State& state) {
    const MatBytes& bytes = job();
    for (auto _ : state) {
        const auto stream = parse_mat_stream(bytes);
        const auto geometry = mat_page_geometry(stream->records);
        const auto [w, h] = mat_preview_size(geometry->width_dots(), geometry->height_lines());
        const auto map = build_coverage_map(stream->records, w, h);
        if (!map) state.SkipWithError("coverage failed");
        const auto rgb = render_coverage_rgb(*map, w, h, false);
        auto png = quorvex::gt3::encode_rgb8_png(rgb, w, h);
        benchmark::DoNotOptimize(png);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    peak_memory(state);
}

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeMatJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
