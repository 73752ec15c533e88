// Cutting a generated closed binary STL of 2,000,000 triangles (a torus, cut through its middle)
// with `cut_model`'s worker (load, place, check, cut, fill, write both halves), against
// `open_mesh` of the same file in the same run: target ≤ 3×. Also the time of filling a cut face
// of 20,000 corners (a many-sided column cut half-way), reported with no target.
#include "cpu_time.h"
#include "torus_fixture.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include <benchmark/benchmark.h>

#include "mesh/cut.h"
#include "mesh/load.h"
#include "mesh/stl.h"
#include "model/cut.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using quorvex::bench::best_seconds;

constexpr mesh::PlacementMatrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The torus file, and a folder beside it for the halves.
struct Files {
    quorvex::bench::TorusFile torus{"cut-bench"};
    fs::path& stl = torus.stl;
    fs::path out = torus.dir / "out";
    Files() { fs::create_directories(out); }
};

Files& files() {
    static Files f;
    return f;
}

double cut_once() {
    auto cut = model::cut_model(files().stl.string(), identity, 0, files().out.string());
    if (!cut) std::abort();
    std::error_code ec;
    fs::remove(cut->bottom_path, ec);
    fs::remove(cut->top_path, ec);
    return cut->height_mm;
}

std::size_t open_once() {
    auto mesh = mesh::open_mesh(files().stl.string());
    if (!mesh) std::abort();
    return mesh->size();
}

// A closed 20,000-sided column 10 mm tall with a ring of corners at 5 mm: its cut there is one
// outline of 20,000 corners.
mesh::Mesh column() {
    constexpr int n = 20'000;
    auto at = [](int i, float z) {
        const double a = 2 * std::numbers::pi * (i % n) / n;
        return mesh::Vec3{static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)), z};
    };
    mesh::Mesh out;
    for (float lo : {0.0F, 5.0F}) {
        const float hi = lo + 5;
        for (int i = 0; i < n; ++i) {
            out.push_back({{at(i, lo), at(i + 1, lo), at(i + 1, hi)}, {}});
            out.push_back({{at(i, lo), at(i + 1, hi), at(i, hi)}, {}});
        }
    }
    for (int i = 0; i < n; ++i) {
        out.push_back({{mesh::Vec3{0, 0, 0}, at(i + 1, 0), at(i, 0)}, {}});
        out.push_back({{mesh::Vec3{0, 0, 10}, at(i, 10), at(i + 1, 10)}, {}});
    }
    return out;
}

void BM_CutModelWorker(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(cut_once());
    const double cut = best_seconds(3, [] { benchmark::DoNotOptimize(cut_once()); });
    const double opened = best_seconds(3, [] { benchmark::DoNotOptimize(open_once()); });
    st.counters["vs_open_mesh"] = cut / opened;  // target ≤ 3
}

void BM_CutFaceOf20000Corners(benchmark::State& st) {
    const mesh::Mesh m = column();
    for (auto _ : st) {
        auto cut = mesh::cut_mesh_by_plane(m, 5);
        if (!cut) st.SkipWithError(cut.error().c_str());
        benchmark::DoNotOptimize(cut);
    }
}

BENCHMARK(BM_CutModelWorker)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CutFaceOf20000Corners)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    files();  // generated once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
