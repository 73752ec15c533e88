// Drawing the preview of a 2,000,000-triangle torus at 1024 px with `render_mesh_preview` against
// `open_mesh` of the same file in the same run: target ≤ 1.5× (one pass for bounds and depths,
// one sort of depth keys, covered spans filled row by row, canvas and picture allocated once).
// Also reported: the command end to end (read, draw, PNG, atomic write) against `open_mesh`.
#include "cpu_time.h"
#include "torus_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "mesh/load.h"
#include "mesh/preview.h"
#include "model/stl_preview.h"

namespace {

using namespace quorvex;
using quorvex::bench::best_seconds;

quorvex::bench::TorusFile& files() {
    static quorvex::bench::TorusFile f{"stl-preview-bench"};
    return f;
}

const mesh::Mesh& loaded() {
    static const mesh::Mesh m = [] {
        auto opened = mesh::open_mesh(files().stl.string());
        if (!opened) std::abort();
        return std::move(*opened);
    }();
    return m;
}

void open_once() {
    auto m = mesh::open_mesh(files().stl.string());
    if (!m) std::abort();
    benchmark::DoNotOptimize(m->size());
}

void render_once() {
    auto p = mesh::render_mesh_preview(loaded(), 1024);
    if (!p) std::abort();
    benchmark::DoNotOptimize(p->triangles_drawn);
}

void command_once() {
    const platform::DataLayout layout(files().dir / "data");
    auto reply = model::render_stl_preview_file(layout, files().stl.string(), 1024);
    if (!reply) std::abort();
    benchmark::DoNotOptimize(reply->triangles_drawn);
}

void BM_OpenMesh(benchmark::State& st) {
    for (auto _ : st) open_once();
}

void BM_RenderMeshPreview(benchmark::State& st) {
    loaded();
    for (auto _ : st) render_once();
    st.counters["vs_open_mesh"] = best_seconds(3, render_once) / best_seconds(3, open_once);  // target ≤ 1.5
}

void BM_RenderStlPreviewCommand(benchmark::State& st) {
    for (auto _ : st) command_once();
    st.counters["vs_open_mesh"] = best_seconds(3, command_once) / best_seconds(3, open_once);
}

BENCHMARK(BM_OpenMesh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderMeshPreview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderStlPreviewCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    files();  // written once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
