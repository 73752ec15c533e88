// Checking a sliced file before printing, on a 64 MiB real-shaped print: the layers of
// PrusaSlicer's union (tests/fixtures/realworld) stacked one above the other until the file
// passes 64 MiB, its header and its end block (settings included) kept:
// - the whole inspection of the file (reading in pieces, walk, claims, assembly, fit, JSON)
//   beside a plain read() of the same bytes into one buffer in the same run; target ≤ 8×; with
//   its peak memory growth from a reset high-water mark (target ≤ 64 MiB);
// - beside the walker alone over the same text already in memory;
// - the inspection of a 2 GB sparse file, whose zeros are one line: little of it is read.
// The ratios compare CPU times of this process measured in the same run.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include "cpu_time.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "model/gcode_inspect.h"
#include "protocol/gcode3d_inspect.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;

constexpr std::size_t long_print_bytes = 67'108'864;

// Each Z word of a line (and a ";Z:" comment) moved up by `dz`.
std::string raised(std::string_view line, double dz) {
    if (line.starts_with(";Z:")) return fmt::format(";Z:{:.3f}", std::stod(std::string(line.substr(3))) + dz);
    const std::size_t z = line.find(" Z");
    if (!line.starts_with("G1 ") || z == std::string_view::npos) return std::string(line);
    std::size_t end = z + 2;
    while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.'))
        ++end;
    return fmt::format("{} Z{:.3f}{}", line.substr(0, z),
                       std::stod(std::string(line.substr(z + 2, end - z - 2))) + dz, line.substr(end));
}

std::string make_long_print() {
    std::ifstream in(QUORVEX_REALWORLD_GCODE, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const std::size_t first_layer = text.find(";LAYER_CHANGE\n");
    const std::size_t end_block = text.find("M107\n;TYPE:Custom\n; Filament-specific end gcode");
    if (first_layer == std::string::npos || end_block == std::string::npos) std::abort();
    const std::string_view layers = std::string_view(text).substr(first_layer, end_block - first_layer);
    std::string out(text.substr(0, first_layer));
    out.reserve(long_print_bytes + text.size());
    for (int k = 0; out.size() < long_print_bytes; ++k) {
        for (std::size_t at = 0; at < layers.size();) {
            const std::size_t end = layers.find('\n', at);
            out += raised(layers.substr(at, end - at), 14.0 * k);
            out += '\n';
            at = end + 1;
        }
    }
    return out + text.substr(end_block);
}

using quorvex::bench::best_seconds;
using quorvex::bench::status_bytes;

struct Files {
    fs::path dir = fs::temp_directory_path() / ("gcode-inspect-bench-" + std::to_string(::getpid()));
    std::string text = make_long_print();
    fs::path sliced = dir / "long.gcode";
    fs::path sparse = dir / "sparse.gcode";
    Files() {
        fs::create_directories(dir);
        std::ofstream(sliced, std::ios::binary) << text;
        std::ofstream(sparse, std::ios::binary) << text.substr(0, 1'000'000);
        fs::resize_file(sparse, 2'147'483'648ULL);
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

// read() of the whole file into one buffer.
std::size_t plain_read(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::string buffer(fs::file_size(path), '\0');
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return done;
}

std::uint64_t walk_alone() {
    protocol::GcodeWalkState state;
    protocol::parse_gcode_toolpath(state, files().text, protocol::gcode_inspect_max_lines,
                                   protocol::gcode_inspect_max_bytes);
    return state.moves;
}

protocol::GcodeInspectionReport inspected(const fs::path& path) {
    auto report =
        model::inspect_gcode_file(path.string(), protocol::BuildVolumeMm{-10, 250, -10, 210, 0, 3000});
    if (!report) std::abort();
    return std::move(*report);
}

std::size_t inspect(const fs::path& path) {
    return protocol::serialize_gcode_inspection_report(inspected(path)).size();
}

void BM_PlainRead(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(plain_read(files().sliced));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * files().text.size()));
}

void BM_InspectLongPrint(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(inspect(files().sliced));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * files().text.size()));
    // The anchors, measured in the same run (target ≤ 8 against the read).
    const double read = best_seconds(5, [] { benchmark::DoNotOptimize(plain_read(files().sliced)); });
    const double walked = best_seconds(3, [] { benchmark::DoNotOptimize(walk_alone()); });
    const double checked = best_seconds(3, [] { benchmark::DoNotOptimize(inspect(files().sliced)); });
    st.counters["vs_plain_read"] = checked / read;
    st.counters["vs_walker_alone"] = checked / walked;
    st.counters["file_MiB"] = double(files().text.size()) / 1048576.0;
    // Peak growth from a reset high-water mark (target ≤ 64 MiB), with the heap the runs above
    // freed handed back first, so that the check cannot reuse it unseen.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    const auto report = inspected(files().sliced);
    st.counters["peak_growth_MiB"] = (status_bytes("VmHWM:") - before) / 1048576.0;
    // The walk covered the whole file.
    st.counters["walked_whole"] = report.inspection.coverage.truncated ? 0 : 1;
}

void BM_InspectSparse2GB(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(inspect(files().sparse));
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    benchmark::DoNotOptimize(inspect(files().sparse));
    st.counters["peak_growth_MiB"] = (status_bytes("VmHWM:") - before) / 1048576.0;
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectLongPrint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectSparse2GB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    files();  // generated once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
