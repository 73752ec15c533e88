// Importing a 6000 × 8000 RGBA PNG (hash, decode, census, thumbnail, preview, stored original)
// against libvips's own `vipsthumbnail` making the same two pictures from the same file.
// Reports both times, their ratio and the import's peak memory against the decoded size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "artwork/store.h"
#include "photo_fixture.h"

namespace {
namespace fs = std::filesystem;

constexpr int width = 6000, height = 8000;
constexpr double decoded_bytes = double(width) * height * 4;

const fs::path& work_dir() {
    static const fs::path dir = quorvex::bench::make_work_dir("import-bench");
    return dir;
}

fs::path fixture() {
    return quorvex::bench::photo_fixture(work_dir(), width, height);
}

long peak_rss_kib() {
    return quorvex::bench::peak_rss_kib();
}

double run_vipsthumbnail(const fs::path& source) {
    const fs::path out = work_dir() / "vipsthumbnail";
    fs::create_directories(out);
    const std::string common = "vipsthumbnail '" + source.string() + "' -o '" + out.string();
    const auto start = std::chrono::steady_clock::now();
    const int thumb = std::system((common + "/thumb.png' -s 512").c_str());
    const int preview = std::system((common + "/preview.png' -s 2048").c_str());
    const auto stop = std::chrono::steady_clock::now();
    if (thumb != 0 || preview != 0) return -1;
    return std::chrono::duration<double>(stop - start).count();
}

void BM_ImportVersusVipsthumbnail(benchmark::State& state) {
    const fs::path source = fixture();
    if (source.empty()) {
        state.SkipWithError("could not make the fixture with the vips tool");
        return;
    }
    const fs::path store = work_dir() / "store";
    double import_total = 0, vips_total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto record = quorvex::artwork::import_artwork_from_path(source, store);
        const auto stop = std::chrono::steady_clock::now();
        if (!record) {
            state.SkipWithError(record.error().message().c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        import_total += seconds;
        (void)quorvex::artwork::remove_artwork_dir(store, record->id);
        state.PauseTiming();
        vips_total += run_vipsthumbnail(source);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["import_s"] = import_total / n;
    state.counters["vipsthumbnail_s"] = vips_total / n;
    state.counters["ratio"] = import_total / vips_total;
    state.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024.0;
    state.counters["peak_over_decoded"] = double(peak_rss_kib()) * 1024.0 / decoded_bytes;
    state.counters["file_MiB"] = double(fs::file_size(source)) / 1048576.0;
}
BENCHMARK(BM_ImportVersusVipsthumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return quorvex::bench::run_benchmarks(argc, argv, work_dir());
}
