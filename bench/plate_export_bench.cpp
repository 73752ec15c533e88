// Exporting a plate of four 500,000-triangle models (closed tori, each in its own binary STL)
// with `export_plate_stl`'s worker against `open_mesh` of the four files in the same run:
// target ≤ 2× (each model placed where it lies and encoded straight into the new file, the
// plate's figures taken from its models' measurement by the loader).
#include "cpu_time.h"
#include "torus_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mesh/load.h"
#include "mesh/stl.h"
#include "model/plate.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using quorvex::bench::best_seconds;

constexpr int around = 500;
constexpr int across = 500;

struct Files {
    fs::path dir = fs::temp_directory_path() / ("plate-bench-" + std::to_string(::getpid()));
    std::vector<model::PlacedMesh> plate;
    Files() {
        fs::create_directories(dir);
        const mesh::Mesh model = quorvex::bench::torus(around, across);
        for (int i = 0; i < 4; ++i) {
            const fs::path file = dir / ("torus-" + std::to_string(i) + ".stl");
            if (!mesh::write_stl_file(file.string(), model)) std::abort();
            mesh::PlacementMatrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 110.0 * i, 0, 0, 1};
            plate.push_back({file.string(), m});
        }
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

void export_once() {
    const auto reply = model::export_plate_stl(files().plate, (files().dir / "plate.stl").string());
    if (!reply || reply->triangle_count != 4U * 2 * around * across) std::abort();
}

void open_four() {
    for (const model::PlacedMesh& p : files().plate) {
        auto m = mesh::open_mesh(p.file_path);
        if (!m) std::abort();
        benchmark::DoNotOptimize(m->size());
    }
}

void BM_OpenFourModels(benchmark::State& st) {
    for (auto _ : st) open_four();
}

void BM_ExportPlate(benchmark::State& st) {
    for (auto _ : st) export_once();
    const double plate = best_seconds(3, export_once);
    const double opened = best_seconds(3, open_four);
    st.counters["vs_open_mesh"] = plate / opened;  // target ≤ 2
}

BENCHMARK(BM_OpenFourModels)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportPlate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    files();  // written once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
