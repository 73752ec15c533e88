// Deep preflight of a 6000 × 8000 RGBA PNG on a cache miss (read, decode, analysis, cache write)
// against importing the same picture. Each run is a fresh child process, so the peak memory is
// that run's own. The analysis is one thread; libvips's resampler of the blur copy may add its
// workers, which the thread count shows.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "artwork/preflight.h"
#include "artwork/store.h"
#include "base/file_read.h"
#include "image/decode.h"
#include "photo_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace quorvex;

constexpr int width = 6000, height = 8000;

const fs::path& work_dir() {
    static const fs::path dir = bench::make_work_dir("preflight-bench");
    return dir;
}

void BM_DeepPreflightCacheMissVersusImport(benchmark::State& state) {
    const fs::path& dir = work_dir();
    const fs::path source = bench::photo_fixture(dir, width, height);
    if (source.empty()) {
        state.SkipWithError("could not make the fixture with the vips tool");
        return;
    }
    double preflight_s = 0, import_s = 0, preflight_mib = 0, import_mib = 0;
    int threads = 0;
    for (auto _ : state) {
        fs::remove_all(dir / "preflight-cache");
        // 6000 px over 508 mm is 300 dpi; printed at 1440 dpi the grid is capped at 4096.
        const auto preflight = bench::run_in_child([&] {
            auto bytes = read_file_bytes(source);
            if (!bytes) return false;
            auto image = image::decode_sniffed_bytes(*bytes);
            if (!image) return false;
            bytes->clear();
            bytes->shrink_to_fit();
            auto report =
                artwork::analyze_deep_preflight(*image, std::string(64, '0'), 508.0, 677.3333, 1440.0);
            if (!report) return false;
            artwork::write_preflight_cache(dir / "preflight-cache", *report);
            return true;
        });
        const auto import = bench::run_in_child([&] {
            auto record = artwork::import_artwork_from_path(source, dir / "store");
            return record && artwork::remove_artwork_dir(dir / "store", record->id);
        });
        if (!preflight.ok || !import.ok) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(preflight.seconds);
        preflight_s += preflight.seconds;
        import_s += import.seconds;
        preflight_mib = std::max(preflight_mib, preflight.peak_rss_mib);
        import_mib = std::max(import_mib, import.peak_rss_mib);
        threads = std::max(threads, preflight.threads);
    }
    const double n = double(state.iterations());
    state.counters["preflight_s"] = preflight_s / n;
    state.counters["import_s"] = import_s / n;
    state.counters["preflight_over_import"] = preflight_s / import_s;
    state.counters["preflight_peak_MiB"] = preflight_mib;
    state.counters["import_peak_MiB"] = import_mib;
    state.counters["preflight_threads"] = threads;
}
BENCHMARK(BM_DeepPreflightCacheMissVersusImport)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return quorvex::bench::run_benchmarks(argc, argv, work_dir());
}
