// Counting a model's parts:
// - 200 rings of 10,000 triangles each, interlocked in pairs along ten rows of ten: the pairs'
//   boxes overlap while their triangles never clash, so the clash step walks every triangle's
//   near list. Against `admesh -e` on the same file in the same run: target ≤ 3×.
// - 200,000 triangles of a torus, each moved apart so that no two share a corner (an export that
//   never welded its corners): target ≤ 10 s CPU, with the peak resident memory beside the
//   triangle list's size, which it should stay a small multiple of.
// Each is labelled with the kernel's transparent huge page mode and given once more with huge
// pages off ("…_thp_off"), what a machine without them gets.
#include "admesh.h"
#include "cpu_time.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include <benchmark/benchmark.h>

#include "mesh/stl.h"
#include "model/split.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using quorvex::bench::best_seconds;
using quorvex::bench::status_bytes;

// A closed ring of 2 × around × across triangles, major radius 10, minor radius 2; `flip` stands
// it upright (in the xz plane) for the second ring of a pair.
void add_ring(mesh::Mesh& out, double cx, double cy, double cz, bool flip, int around, int across) {
    auto corner = [&](int i, int j) {
        const double u = 2 * std::numbers::pi * (i % around) / around;
        const double v = 2 * std::numbers::pi * (j % across) / across;
        const double r = 10 + 2 * std::cos(v);
        const double a = r * std::cos(u), b = r * std::sin(u), h = 2 * std::sin(v);
        return flip ? mesh::Vec3{static_cast<float>(cx + a), static_cast<float>(cy + h),
                                 static_cast<float>(cz + b)}
                    : mesh::Vec3{static_cast<float>(cx + a), static_cast<float>(cy + b),
                                 static_cast<float>(cz + h)};
    };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const auto p = corner(i, j), q = corner(i + 1, j), r = corner(i + 1, j + 1), s = corner(i, j + 1);
            out.push_back({{p, q, r}, {}});
            out.push_back({{p, r, s}, {}});
        }
    }
}

mesh::Mesh interlocked_rings() {
    mesh::Mesh out;
    out.reserve(2'000'000);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 10; ++col) {
            const double x = col * 40.0, y = row * 40.0;
            add_ring(out, x, y, 0, false, 100, 50);
            add_ring(out, x + 10, y, 0, true, 100, 50);
        }
    }
    return out;
}

// A torus of 200,000 triangles, each moved by its own 0.001 mm step so that no corner welds.
mesh::Mesh loose_soup() {
    mesh::Mesh out;
    add_ring(out, 0, 0, 0, false, 500, 200);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const float d = 0.001F * static_cast<float>(k % 7 + 1);
        for (auto& v : out[k].vertices) v.z += d;
    }
    return out;
}

struct Files {
    fs::path dir = fs::temp_directory_path() / ("mesh-split-bench-" + std::to_string(::getpid()));
    fs::path rings = dir / "rings.stl";
    fs::path soup = dir / "soup.stl";
    Files() {
        fs::create_directories(dir);
        if (!mesh::write_stl_file(rings.string(), interlocked_rings())) std::abort();
        if (!mesh::write_stl_file(soup.string(), loose_soup())) std::abort();
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

// The part count; `expected` 0 takes any count.
std::uint64_t count(const fs::path& path, std::uint64_t expected) {
    auto parts = model::count_model_parts(path.string());
    if (!parts || (expected != 0 && *parts != expected)) std::abort();
    return *parts;
}

void BM_PartCountInterlockedRings(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(count(files().rings, 200));
    const double ours = best_seconds(2, [] { benchmark::DoNotOptimize(count(files().rings, 200)); });
    double admesh = 1e30;
    for (int k = 0; k < 2; ++k)
        admesh = std::min(admesh, quorvex::bench::admesh_exact_seconds(files().rings.string()));
    st.counters["vs_admesh_e"] = ours / admesh;  // target ≤ 3
    quorvex::bench::without_huge_pages([&] {
        st.counters["vs_admesh_e_thp_off"] =
            best_seconds(1, [] { benchmark::DoNotOptimize(count(files().rings, 200)); }) / admesh;
    });
    st.SetLabel("THP " + quorvex::bench::thp_mode());
}

void BM_PartCountLooseSoup(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(count(files().soup, 0));
    st.counters["cpu_s"] = best_seconds(1, [] { benchmark::DoNotOptimize(count(files().soup, 0)); });  // ≤ 10
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    benchmark::DoNotOptimize(count(files().soup, 0));
    st.counters["peak_MB"] = (status_bytes("VmHWM:") - before) / 1e6;
    st.counters["parts"] = static_cast<double>(count(files().soup, 0));
    st.counters["triangles_MB"] = 200'000.0 * sizeof(mesh::Triangle) / 1e6;
    quorvex::bench::without_huge_pages([&] {
        st.counters["cpu_s_thp_off"] =
            best_seconds(1, [] { benchmark::DoNotOptimize(count(files().soup, 0)); });
    });
    st.SetLabel("THP " + quorvex::bench::thp_mode());
}

BENCHMARK(BM_PartCountInterlockedRings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PartCountLooseSoup)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    files();  // generated once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
