// The cut export and the SVG import beside the plain file work they stand on, in the same run
// (CPU time of this process):
// - the print-then-cut export of a 40 MB PNG and a 2 MB SVG, called with the bytes in memory,
//   against this bench's own write, fsync and rename of the same two files: target ≤ 1.3×;
// - reading a 20 MB SVG for the canvas against read_whole_file of it: target ≤ 1.2×.
#include "cpu_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/file_read.h"
#include "base/png_signature.h"
#include "craft/cut_export.h"
#include "craft/svg_import.h"

namespace {

namespace fs = std::filesystem;
using quorvex::bench::best_seconds;

fs::path scratch() {
    std::string pattern = (fs::temp_directory_path() / "export-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void write_fsync_rename(const fs::path& path, const void* data, std::size_t size) {
    const fs::path partial = path.parent_path() / ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
    const char* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
    fs::rename(partial, path);
}

void BM_PrintThenCutExport(benchmark::State& state) {
    const fs::path home = scratch();
    ::setenv("HOME", home.c_str(), 1);
    std::vector<std::uint8_t> png(40u << 20, 0x5A);
    std::copy(std::begin(quorvex::png_signature), std::end(quorvex::png_signature), png.begin());
    const std::string svg(2u << 20, ' ');
    fs::create_directories(home / "plain");
    double exported = 0, plain = 0;
    for (auto _ : state) {
        // Taken in turns, so that a neighbour's burst of disk writes falls on both.
        exported = plain = 1e30;
        for (int round = 0; round < 5; ++round) {
            exported = std::min(exported, best_seconds(1, [&] {
                                    if (!quorvex::craft::write_print_then_cut("Bench Tote", svg, png))
                                        std::abort();
                                }));
            plain = std::min(plain, best_seconds(1, [&] {
                                 write_fsync_rename(home / "plain" / "a.png", png.data(), png.size());
                                 write_fsync_rename(home / "plain" / "a.svg", svg.data(), svg.size());
                             }));
        }
    }
    state.counters["export_s"] = exported;
    state.counters["plain_s"] = plain;
    state.counters["ratio"] = exported / plain;
    state.counters["ratio_target"] = 1.3;
    fs::remove_all(home);
}
BENCHMARK(BM_PrintThenCutExport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SvgImport(benchmark::State& state) {
    const fs::path dir = scratch();
    const fs::path file = dir / "drawing.svg";
    std::ofstream(file, std::ios::binary) << "<svg>" << std::string((20u << 20) - 11, 'M') << "</svg>";
    double imported = 0, whole = 0;
    for (auto _ : state) {
        // Taken in turns, so that a neighbour's burst on a shared machine falls on both.
        imported = whole = 1e30;
        for (int round = 0; round < 15; ++round) {
            imported = std::min(imported, best_seconds(1, [&] {
                                    if (!quorvex::craft::read_svg_import(file.string())) std::abort();
                                }));
            whole = std::min(
                whole, best_seconds(1, [&] { benchmark::DoNotOptimize(quorvex::read_whole_file(file)); }));
        }
    }
    state.counters["import_s"] = imported;
    state.counters["read_s"] = whole;
    state.counters["ratio"] = imported / whole;
    state.counters["ratio_target"] = 1.2;
    fs::remove_all(dir);
}
BENCHMARK(BM_SvgImport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
