// Opening and inspecting a generated closed binary STL of 2,000,000 triangles (a torus on a
// 1000 × 1000 grid), against admesh reading the same file and matching its edges exactly
// (`admesh -e`) in the same run:
// - `inspect_stl`'s worker (read, parse, measure, report, transport entry): target ≤ 0.8× admesh;
// - `open_mesh` (read, parse, measure, snap): target ≤ 1.2× admesh; with its peak resident memory
//   beside the budget of the file + 3× the triangle list;
// - `load_mesh_geometry` end to end through the dispatcher: target ≤ 1.3× `open_mesh`.
// Beside admesh, `open_mesh` against a plain read of the same file into one buffer (`read(2)` in
// 4 MiB pieces, nothing parsed), measured the same way in the same run (`vs_plain_read`;
// target ≤ 8×).
// The ratios compare CPU times measured in the same run: this process's own, and admesh's as a
// waited-for child. Each is labelled with the kernel's transparent huge page mode and given once
// more with huge pages off ("…_thp_off"), what a machine without them gets.
#include "admesh.h"
#include "cpu_time.h"
#include "dispatch_shop.h"
#include "torus_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include <benchmark/benchmark.h>

#include "mesh/load.h"
#include "mesh/stl.h"
#include "model/service.h"
#include "printer/manager.h"
#include "printer/transport_log.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using quorvex::bench::best_seconds;
using quorvex::bench::grid;
using quorvex::bench::status_bytes;

quorvex::bench::TorusFile& files() {
    static quorvex::bench::TorusFile f{"mesh-bench"};
    return f;
}

double admesh_seconds() {
    return quorvex::bench::admesh_exact_seconds(files().stl.string());
}

double admesh_best() {
    double best = 1e30;
    for (int k = 0; k < 3; ++k) best = std::min(best, admesh_seconds());
    return best;
}

std::size_t open_once() {
    auto mesh = mesh::open_mesh(files().stl.string());
    if (!mesh) std::abort();
    return mesh->size();
}

struct Inspector {
    printer::TransportLog log;
    printer::AdapterManager printers;
    model::ModelService service{log, printers, platform::DataLayout(std::filesystem::temp_directory_path())};
};

std::uint64_t inspect_once(Inspector& inspector) {
    auto report = inspector.service.inspect_stl(files().stl.string());
    if (!report || !report->is_closed) std::abort();
    return report->triangle_count;
}

void BM_AdmeshExact(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(admesh_seconds());
}

void BM_InspectStlWorker(benchmark::State& st) {
    Inspector inspector;
    for (auto _ : st) benchmark::DoNotOptimize(inspect_once(inspector));
    const double ours = best_seconds(3, [&] { benchmark::DoNotOptimize(inspect_once(inspector)); });
    const double admesh = admesh_best();
    st.counters["vs_admesh_e"] = ours / admesh;  // target ≤ 0.8
    quorvex::bench::without_huge_pages([&] {
        st.counters["vs_admesh_e_thp_off"] =
            best_seconds(1, [&] { benchmark::DoNotOptimize(inspect_once(inspector)); }) / admesh;
    });
    st.SetLabel("THP " + quorvex::bench::thp_mode());
}

// The file's bytes read into one buffer and nothing else; the bytes read.
std::size_t plain_read_once() {
    const int fd = ::open(files().stl.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::string buffer(files().bytes, '\0');
    std::size_t at = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + at, std::min<std::size_t>(4 << 20, buffer.size() - at));
        if (n < 0) std::abort();
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return at;
}

void BM_OpenMesh(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(open_once());
    const double ours = best_seconds(3, [] { benchmark::DoNotOptimize(open_once()); });
    const double admesh = admesh_best();
    st.counters["vs_admesh_e"] = ours / admesh;  // target ≤ 1.2
    const double plain = best_seconds(3, [] { benchmark::DoNotOptimize(plain_read_once()); });
    st.counters["vs_plain_read"] = ours / plain;  // target ≤ 8
    quorvex::bench::without_huge_pages([&] {
        st.counters["vs_admesh_e_thp_off"] =
            best_seconds(1, [] { benchmark::DoNotOptimize(open_once()); }) / admesh;
    });
    st.SetLabel("THP " + quorvex::bench::thp_mode());
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    benchmark::DoNotOptimize(open_once());
    st.counters["peak_MB"] = (status_bytes("VmHWM:") - before) / 1e6;
    st.counters["budget_MB"] = (double(files().bytes) + 3.0 * 2 * grid * grid * sizeof(mesh::Triangle)) / 1e6;
}

void BM_LoadMeshGeometryDispatched(benchmark::State& st) {
    quorvex::bench::DispatchShop shop("mesh-bench-shop");
    if (!shop.ready) std::abort();
    const std::string payload = json::write(json::Value{{"filePath", files().stl.string()}});
    auto geometry = [&] {
        const auto reply = shop.call("load_mesh_geometry", payload);
        if (!reply.ok() || reply.body.size() != 36U * 2 * grid * grid) std::abort();
        return reply.body.size();
    };
    for (auto _ : st) benchmark::DoNotOptimize(geometry());
    // The worker runs on the executor's pool: this process's CPU time counts it all the same.
    const double dispatched = best_seconds(3, [&] { benchmark::DoNotOptimize(geometry()); });
    const double opened = best_seconds(3, [] { benchmark::DoNotOptimize(open_once()); });
    st.counters["vs_open_mesh"] = dispatched / opened;  // target ≤ 1.3
}

BENCHMARK(BM_AdmeshExact)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InspectStlWorker)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenMesh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadMeshGeometryDispatched)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    files();  // generated once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
