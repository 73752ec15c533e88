// The RIP against the bare colour transform it cannot avoid: a 4000 × 5000 RGBA artwork with
// soft alpha edges placed at 300 × 400 mm, default underbase with a 0.5 mm choke, Debian's
// default_cmyk.icc and error diffusion, at 720 dpi (PRODUCTION) and 1440 dpi. In the same run it
// times Little CMS's RGBA8 → CMYK8 transform of the same number of output pixels on one thread
// and reports rip / lcms (target ≤ 0.35 at 720 dpi on 15 cores), the same in CPU time (target
// ≤ 1.5), the run's wall time over its own CPU time divided by the cores (target ≤ 1.3), and the
// run's peak resident memory (target ≤ 512 MiB at 720 dpi).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <omp.h>
#include <zlib.h>

#include "cpu_time.h"
#include "rip/pipeline.h"
#include "rip_bench_support.h"

namespace {

namespace fs = std::filesystem;
using quorvex::rip::InkRole;
using namespace rip_bench;

constexpr std::uint32_t art_w = 4000;
constexpr std::uint32_t art_h = 5000;

struct Fixture {
    fs::path dir;
    Artwork artwork;
    Fixture() {
        dir = fs::temp_directory_path() / ("rip-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        artwork = make_artwork(art_w, art_h);
        write_png(dir / "art.png", artwork);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

quorvex::rip::RipRunInput bench_input(double dpi, quorvex::rip::PrintQuality quality) {
    quorvex::rip::RipRunInput in;
    in.settings_hash = std::string(64, 'b');
    in.quality = quality;
    in.underbase.choke_mm = 0.5;
    in.color.icc_profile_path = cmyk_profile;
    in.placement = {10, 10, 300, 400, 0};
    in.platen = {.name = "Bench", .width_mm = 320, .height_mm = 420};
    in.printer_profile_name = "Bench";
    in.profile_roles = {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black, InkRole::White};
    in.dpi = dpi;
    in.artwork_path = fixture().dir / "art.png";
    in.cache_folder = fixture().dir / ("out-" + std::to_string(static_cast<int>(dpi)));
    return in;
}

void BM_Rip(benchmark::State& state) {
    const double dpi = static_cast<double>(state.range(0));
    const auto quality =
        dpi > 720 ? quorvex::rip::PrintQuality::HighQuality : quorvex::rip::PrintQuality::Production;
    fixture();
    for (auto _ : state) {
        reset_peak_rss();
        const double before = peak_rss_mib();
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = quorvex::bench::process_cpu_seconds();
        auto result = quorvex::rip::run_rip_pipeline(bench_input(dpi, quality));
        const double rip_cpu_s = quorvex::bench::process_cpu_seconds() - cpu_start;
        const double rip_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        const double peak = peak_rss_mib();
        double lcms_cpu_s = 0;
        const double lcms_s =
            bare_lcms_seconds(fixture().artwork, result->width_px, result->height_px, &lcms_cpu_s);
        state.SetIterationTime(rip_s);
        state.counters["width_px"] = result->width_px;
        state.counters["height_px"] = result->height_px;
        state.counters["rip_s"] = rip_s;
        state.counters["lcms_1thread_s"] = lcms_s;
        state.counters["ratio"] = rip_s / lcms_s;
        // The CPU work beside the transform's, and the wall ratio it allows on these cores at
        // perfect scaling: figures a busy machine distorts less than the wall times.
        state.counters["rip_cpu_s"] = rip_cpu_s;
        state.counters["lcms_cpu_s"] = lcms_cpu_s;
        state.counters["cpu_ratio"] = rip_cpu_s / lcms_cpu_s;
        state.counters["cpu_over_cores_ratio"] = rip_cpu_s / omp_get_num_procs() / lcms_cpu_s;
        // How far the run is from using every core for its own work: its wall time over its CPU
        // time spread on the cores (1 at perfect scaling; target ≤ 1.3).
        state.counters["wall_over_cpu_per_core"] = rip_s / (rip_cpu_s / omp_get_num_procs());
        state.counters["cores"] = omp_get_num_procs();
        state.counters["peak_rss_MiB"] = peak;
        state.counters["rss_before_MiB"] = before;
        state.counters["threads"] = omp_get_max_threads();
        std::error_code ec;
        const fs::path out = fixture().dir / ("out-" + std::to_string(static_cast<int>(dpi)));
        // RIP_BENCH_KEEP=<folder> keeps the outputs there, to compare the bytes of two builds.
        if (const char* keep = std::getenv("RIP_BENCH_KEEP")) {
            fs::create_directories(keep, ec);
            fs::copy(out, fs::path(keep) / out.filename(),
                     fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        }
        fs::remove_all(out, ec);
    }
}

BENCHMARK(BM_Rip)->Arg(720)->Arg(1440)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
