// Repairing the benches' 2,000,000-triangle torus with 204 and with 2,006 square holes (one grid
// quad left out each, spread evenly), against `admesh -e -f -d -v` (exact edges, fill holes, fix
// directions and normals) on the same file in the same run: target ≤ 2× on both. The peak
// resident memory of one repair is reported beside the triangle list's size.
#include "admesh.h"
#include "cpu_time.h"
#include "torus_fixture.h"

#include <fstream>
#include <set>
#include <utility>

#include <benchmark/benchmark.h>

#include "mesh/repair.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using quorvex::bench::best_seconds;
using quorvex::bench::status_bytes;

// The torus with the quads at (i, j) of an even lattice left out, `holes` of them.
mesh::Mesh holed_torus(int holes) {
    const int step = holes > 1000 ? 22 : 70;
    std::set<std::pair<int, int>> open;
    for (int i = 0; i < bench::grid && static_cast<int>(open.size()) < holes; i += step)
        for (int j = 0; j < bench::grid && static_cast<int>(open.size()) < holes; j += step)
            open.insert({i, j});
    const mesh::Mesh full = bench::torus();
    mesh::Mesh out;
    out.reserve(full.size());
    for (int i = 0; i < bench::grid; ++i)
        for (int j = 0; j < bench::grid; ++j)
            if (!open.contains({i, j})) {
                const std::size_t at = 2 * (static_cast<std::size_t>(i) * bench::grid + j);
                out.push_back(full[at]);
                out.push_back(full[at + 1]);
            }
    return out;
}

struct Model {
    mesh::Mesh triangles;
    fs::path file;
};

struct Files {
    fs::path dir = fs::temp_directory_path() / ("mesh-repair-bench-" + std::to_string(::getpid()));
    Model few{holed_torus(204), dir / "holes-204.stl"};
    Model many{holed_torus(2006), dir / "holes-2006.stl"};
    Files() {
        fs::create_directories(dir);
        for (const Model* m : {&few, &many})
            if (!mesh::write_stl_file(m->file.string(), m->triangles)) std::abort();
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

std::uint64_t repair(const mesh::Mesh& m, std::uint64_t holes) {
    const auto r = mesh::repair_mesh(m);
    if (!r || r->holes_filled != holes) std::abort();
    return r->triangles.size();
}

void run(benchmark::State& st, const Model& model, std::uint64_t holes) {
    for (auto _ : st) benchmark::DoNotOptimize(repair(model.triangles, holes));
    const double ours = best_seconds(2, [&] { benchmark::DoNotOptimize(repair(model.triangles, holes)); });
    double admesh = 1e30;
    for (int k = 0; k < 2; ++k)
        admesh = std::min(admesh, bench::admesh_seconds({"-e", "-f", "-d", "-v"}, model.file.string()));
    st.counters["cpu_s"] = ours;
    st.counters["vs_admesh_efdv"] = ours / admesh;  // target ≤ 2
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    benchmark::DoNotOptimize(repair(model.triangles, holes));
    st.counters["peak_MB"] = (status_bytes("VmHWM:") - before) / 1e6;
    st.counters["triangles_MB"] = static_cast<double>(model.triangles.size() * sizeof(mesh::Triangle)) / 1e6;
    // What a machine without transparent huge pages gets, beside the mode this one runs in.
    bench::without_huge_pages([&] {
        st.counters["vs_admesh_efdv_thp_off"] =
            best_seconds(1, [&] { benchmark::DoNotOptimize(repair(model.triangles, holes)); }) / admesh;
    });
    st.SetLabel("THP " + bench::thp_mode());
}

void BM_Repair204Holes(benchmark::State& st) {
    run(st, files().few, 204);
}
void BM_Repair2006Holes(benchmark::State& st) {
    run(st, files().many, 2006);
}

BENCHMARK(BM_Repair204Holes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Repair2006Holes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    files();  // generated once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
