// Reading a 3MF package of 1,000,000 triangles (a closed torus on a 1000 × 500 grid, its 500,000
// corners shared through the vertex table, the model part deflated) against the same triangles
// as a binary STL, both through `open_mesh` in the same run: target ≤ 4×. Beside it, the outside
// anchor: lib3mf (the 3MF Consortium's library) reading the same package and handing out its
// vertex table and triangle indices, in the same run (`vs_lib3mf`, ours over lib3mf's). Also
// reported: the peak resident memory of the 3MF load beside its budget of the file + the inflated
// part + 2× the triangle list.
//
// The hostile package: 60 objects of 150,000 `<component objectid="1"/>` each and a build item
// naming only a 4-triangle object (about 550 KB deflated, 225 MB of text). It is refused at its
// 200,001st stored component; reported are its peak resident growth (`hostile_peak_MB`) beside
// its text (`hostile_text_MB`), nearly all of it (src/mesh/three_mf.h states the bound of any
// package).
#if QUORVEX_BENCH_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif
#include "cpu_time.h"
#include "torus_fixture.h"

#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "mesh/load.h"
#include "mesh/stl.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using quorvex::bench::best_seconds;
using quorvex::bench::status_bytes;

// Each of the 1000 × 500 grid cells becomes two triangles, so `triangles` is 2 × 1000 × 500 =
// 1,000,000. Both `open_once` and the lib3mf reader check their result against it.
constexpr int around = 1000;
constexpr int across = 500;
constexpr std::size_t triangles = 2 * around * across;

// Uses the same function and grid as `torus(around, across)`, so the vertex table holds the very
// floats that the STL is written from.
mesh::Vec3 corner(int i, int j) {
    return quorvex::bench::torus_corner(i, j, around, across);
}

// The two test files and their sizes. The process id in the folder name keeps simultaneous runs
// apart. `dir` must stay declared before `stl` and `package`, as members are initialised in
// declaration order and both paths are built from it.
struct Files {
    fs::path dir = fs::temp_directory_path() / ("three-mf-bench-" + std::to_string(::getpid()));
    fs::path stl = dir / "torus.stl";
    fs::path package = dir / "torus.3mf";
    std::size_t package_bytes = 0;
    std::size_t model_bytes = 0;

    Files() {
        fs::create_directories(dir);
        const mesh::Mesh m = quorvex::bench::torus(around, across);
        std::string model =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
            "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources><object id=\"1\" "
            "type=\"model\"><mesh><vertices>\n";
        // The order of these loops numbers the vertices: corner (i, j) is written as vertex i ×
        // 500 + j, which `index` below relies on. Corner (2, 3), for example, is vertex 1003.
        for (int i = 0; i < around; ++i) {
            for (int j = 0; j < across; ++j) {
                const mesh::Vec3 v = corner(i, j);
                // `{}` prints a float in the shortest decimal form that reads back as the same
                // value, so the text loses no precision.
                model += fmt::format("<vertex x=\"{}\" y=\"{}\" z=\"{}\"/>\n", v.x, v.y, v.z);
            }
        }
        model += "</vertices><triangles>\n";
        // The remainders join the last row and column to the first, which closes the torus without
        // repeating vertices: index(1000, 0) is 0 and index(999, 500) is 499,500.
        auto index = [](int i, int j) { return (i % around) * across + (j % across); };
        for (int i = 0; i < around; ++i) {
            for (int j = 0; j < across; ++j) {
                // The same corners, diagonal and winding as in `torus()`. Cell (0, 0) gives a = 0,
                // b = 500, c = 501, d = 1, hence the triangles 0 500 501 and 0 501 1.
                const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
                model += fmt::format(
                    "<triangle v1=\"{}\" v2=\"{}\" v3=\"{}\"/>\n<triangle v1=\"{}\" v2=\"{}\" v3=\"{}\"/>\n",
                    a, b, c, a, c, d);
            }
        }
        model += "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>\n";
        // The size before deflating, which is the inflated part's share of `budget_MB`.
        model_bytes = model.size();
        if (!mesh::write_stl_file(stl.string(), m)) std::abort();
        const std::string rels =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
            "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
        int error = 0;
        zip_t* z = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (z == nullptr) std::abort();
        // The content types, as every 3MF writer puts them first (lib3mf, the anchor, needs them).
        const std::string types =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
            "Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
            "Extension=\"model\" "
            "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>";
        // The last argument 0 leaves each buffer with the caller: libzip neither copies nor frees
        // it, and reads it as late as `zip_close`. So `types`, `rels` and `model` must outlive
        // that call.
        zip_file_add(z, "[Content_Types].xml", zip_source_buffer(z, types.data(), types.size(), 0), 0);
        zip_file_add(z, "_rels/.rels", zip_source_buffer(z, rels.data(), rels.size(), 0), 0);
        zip_file_add(z, "3D/3dmodel.model", zip_source_buffer(z, model.data(), model.size(), 0), 0);
        // The archive is compressed and written here, so its size can be taken only afterwards.
        if (zip_close(z) != 0) std::abort();
        package_bytes = fs::file_size(package);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor. The
    // hostile package lies in the same folder and goes with it.
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and destroyed at normal exit. `std::abort` runs no static destructors,
// so an aborted run leaves the folder behind.
Files& files() {
    static Files f;
    return f;
}

// The hostile package, written once when its benchmark first runs.
struct Hostile {
    // Calling `files()` here completes that object first, so the folder exists before the package
    // is written.
    fs::path package = files().dir / "hostile.3mf";
    std::size_t package_bytes = 0;
    std::size_t model_bytes = 0;

    Hostile() {
        const std::string tetrahedron =
            "<object id=\"1\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex "
            "x=\"10\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"10\" z=\"0\"/><vertex x=\"0\" y=\"0\" "
            "z=\"10\"/></vertices><triangles><triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" "
            "v2=\"1\" v3=\"3\"/><triangle v1=\"0\" v2=\"3\" v3=\"2\"/><triangle v1=\"1\" v2=\"2\" "
            "v3=\"3\"/></triangles></mesh></object>";
        // 25 bytes, so 60 × 150,000 copies come to 225,000,000 bytes of text.
        const std::string component = "<component objectid=\"1\"/>";
        std::string model;
        model.reserve(60 * 150'000 * component.size() + 4096);
        model +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
            "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>";
        model += tetrahedron;
        // Ids 2 to 61 make the 60 objects, id 1 being the tetrahedron. Object 2 holds 150,000
        // components, so the 200,001st is the 50,001st of object 3.
        for (int object = 2; object <= 61; ++object) {
            model += fmt::format("<object id=\"{}\" type=\"model\"><components>", object);
            for (int i = 0; i < 150'000; ++i) model += component;
            model += "</components></object>";
        }
        model += "</resources><build><item objectid=\"1\"/></build></model>";
        model_bytes = model.size();
        int error = 0;
        zip_t* z = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (z == nullptr) std::abort();
        zip_file_add(z, "3D/3dmodel.model", zip_source_buffer(z, model.data(), model.size(), 0), 0);
        if (zip_close(z) != 0) std::abort();
        package_bytes = fs::file_size(package);
    }
};

Hostile& hostile() {
    static Hostile h;
    return h;
}

// Insists on this one message, so a load that fails for another reason, such as an unreadable
// file, aborts instead of being timed as a refusal. The text has to match the loader's wording.
void refuse_hostile() {
    const auto m = mesh::open_mesh(hostile().package.string());
    if (m || m.error().message().find("lists more components than this app reads") == std::string::npos)
        std::abort();
}

// The mesh is freed before the function returns, so a timing of this call includes its release as
// well as the load.
std::size_t open_once(const fs::path& path) {
    auto m = mesh::open_mesh(path.string());
    if (!m || m->size() != triangles) std::abort();
    return m->size();
}

#if QUORVEX_BENCH_LIB3MF
// Owns one lib3mf object.
struct Lib3mfHandle {
    NMR::PLib3MFBase* p = nullptr;
    ~Lib3mfHandle() {
        if (p != nullptr) NMR::lib3mf_release(p);
    }
};

// lib3mf reads the package and hands out the mesh's vertices and triangles.
std::size_t open_with_lib3mf(const fs::path& path) {
    // Locals are destroyed in reverse order, so the resource, iterator and reader are released
    // before the model they came from.
    Lib3mfHandle model, reader, objects, resource;
    if (NMR::lib3mf_createmodel(&model.p) != LIB3MF_OK) std::abort();
    if (NMR::lib3mf_model_queryreader(model.p, "3mf", &reader.p) != LIB3MF_OK) std::abort();
    if (NMR::lib3mf_reader_readfromfileutf8(reader.p, path.c_str()) != LIB3MF_OK) {
        DWORD code = 0;
        LPCSTR message = nullptr;
        NMR::lib3mf_getlasterror(reader.p, &code, &message);
        fmt::print(stderr, "lib3mf could not read {}: {:#x} {}\n", path.string(), code,
                   message ? message : "");
        std::abort();
    }
    if (NMR::lib3mf_model_getmeshobjects(model.p, &objects.p) != LIB3MF_OK) std::abort();
    BOOL more = false;
    // The iterator starts before the first object, so it must be moved once before `getcurrent`.
    // The torus package has a single mesh object.
    if (NMR::lib3mf_resourceiterator_movenext(objects.p, &more) != LIB3MF_OK || !more) std::abort();
    if (NMR::lib3mf_resourceiterator_getcurrent(objects.p, &resource.p) != LIB3MF_OK) std::abort();
    DWORD vertex_count = 0, triangle_count = 0;
    NMR::lib3mf_meshobject_getvertexcount(resource.p, &vertex_count);
    NMR::lib3mf_meshobject_gettrianglecount(resource.p, &triangle_count);
    std::vector<NMR::MODELMESHVERTEX> vertices(vertex_count);
    std::vector<NMR::MODELMESHTRIANGLE> indices(triangle_count);
    if (NMR::lib3mf_meshobject_getvertices(resource.p, vertices.data(), vertex_count, nullptr) != LIB3MF_OK ||
        NMR::lib3mf_meshobject_gettriangleindices(resource.p, indices.data(), triangle_count, nullptr) !=
            LIB3MF_OK ||
        triangle_count != triangles) {
        std::abort();
    }
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(indices.data());
    return triangle_count;
}
#endif

void BM_OpenStl(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(open_once(files().stl));
}

// The ratios come from the `best_seconds` runs after the loop, not from the loop's own timing.
void BM_Open3mf(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(open_once(files().package));
    const double package = best_seconds(3, [] { benchmark::DoNotOptimize(open_once(files().package)); });
    const double stl = best_seconds(3, [] { benchmark::DoNotOptimize(open_once(files().stl)); });
    st.counters["vs_stl"] = package / stl;  // target ≤ 4
#if QUORVEX_BENCH_LIB3MF
    const double lib3mf =
        best_seconds(3, [] { benchmark::DoNotOptimize(open_with_lib3mf(files().package)); });
    st.counters["ours_ms"] = package * 1000;
    st.counters["lib3mf_ms"] = lib3mf * 1000;
    st.counters["vs_lib3mf"] = package / lib3mf;
#endif
    // On Linux, writing 5 here resets VmHWM to the current resident size. Otherwise the peak would
    // still include earlier work, such as building the fixture. The temporary stream closes at the
    // end of the statement, so the reset is done before `before` is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    benchmark::DoNotOptimize(open_once(files().package));
    // The mesh is already freed, but VmHWM keeps the highest point reached during the load.
    st.counters["peak_MB"] = (status_bytes("VmHWM:") - before) / 1e6;
    st.counters["budget_MB"] = (double(files().package_bytes) + double(files().model_bytes) +
                                2.0 * triangles * sizeof(mesh::Triangle)) /
                               1e6;
}

void BM_HostilePackage(benchmark::State& st) {
    // Builds the package before the loop, so writing it is not timed.
    hostile();
    for (auto _ : st) refuse_hostile();
    // Needed here above all because `Hostile` held the whole 225 MB text in memory, which would
    // otherwise set the peak.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    refuse_hostile();
    st.counters["hostile_peak_MB"] = (status_bytes("VmHWM:") - before) / 1e6;
    st.counters["hostile_text_MB"] = double(hostile().model_bytes) / 1e6;
    st.counters["hostile_package_KB"] = double(hostile().package_bytes) / 1e3;
}

BENCHMARK(BM_OpenStl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Open3mf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostilePackage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Runs before the arguments are parsed, so the torus files are written whatever benchmarks are
    // selected.
    files();  // written once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
