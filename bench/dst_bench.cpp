// Inspecting DST embroidery files from memory, beside the SHA-256 of the same bytes in the same
// run (CPU time of this process):
// - a synthetic design of 1,000,000 stitches with 2,000 jumps and 12 colour changes (3 MB):
//   target ≤ 8×;
// - 22,000,000 moves of 121 units (a 66 MB file): ≤ 8× as well, with the peak resident memory
//   the inspection adds, target ≤ 3× the file's size.
#include "cpu_time.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/digest.h"
#include "protocol/dst.h"

namespace {

using namespace quorvex;
using quorvex::bench::best_seconds;
using quorvex::bench::status_bytes;

std::vector<std::uint8_t> make_file(std::uint64_t records, std::uint64_t jump_every,
                                    std::uint64_t change_every) {
    std::vector<std::uint8_t> bytes(protocol::dst_header_bytes, ' ');
    const std::string fields = "LA:bench\rST:" + std::to_string(records) + "\rCO:12";
    std::memcpy(bytes.data(), fields.data(), fields.size());
    bytes.reserve(bytes.size() + 3 * records + 3);
    for (std::uint64_t i = 0; i < records; ++i) {
        std::array<std::uint8_t, 3> r{0x05, 0xA0, 0x03};  // 10 right, 30 up
        if (i % 2) r = {0x0A, 0x50, 0x03};                // and back
        if (change_every && i % change_every == change_every - 1)
            r[2] = 0xC3;
        else if (jump_every && i % jump_every == jump_every - 1)
            r = {0x00, 0x04, 0x87};
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

void compare(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    double inspect = 0, digest = 0;
    for (auto _ : state) {
        inspect =
            best_seconds(3, [&] { benchmark::DoNotOptimize(protocol::inspect_dst_bytes("b.dst", bytes)); });
        digest = best_seconds(3, [&] { benchmark::DoNotOptimize(sha256_hex(bytes)); });
    }
    state.counters["inspect_s"] = inspect;
    state.counters["sha256_s"] = digest;
    state.counters["ratio"] = inspect / digest;
    state.counters["ratio_target"] = 8;
    // The peak one inspection adds to what is resident with the file built: the high-water mark
    // is reset to the resident size first (Linux: "5" to clear_refs), so neither the file's own
    // building nor an earlier run counts.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    benchmark::DoNotOptimize(protocol::inspect_dst_bytes("b.dst", bytes));
    state.counters["added_peak_per_file_byte"] =
        (status_bytes("VmHWM:") - before) / static_cast<double>(bytes.size());
}

void BM_DesignOfAMillionStitches(benchmark::State& state) {
    static const auto bytes = make_file(1'014'000, 507, 84'500);
    compare(state, bytes);
}
BENCHMARK(BM_DesignOfAMillionStitches)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LargestFileOfLongMoves(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(protocol::dst_header_bytes, ' ');
    std::memcpy(bytes.data(), "ST:22000000", 11);
    const std::array<std::uint8_t, 3> right{0x05, 0x05, 0x07};  // +1 +9 +3 +27 +81
    for (std::uint32_t i = 0; i < 22'000'000; ++i) bytes.insert(bytes.end(), right.begin(), right.end());
    compare(state, bytes);
}
BENCHMARK(BM_LargestFileOfLongMoves)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
