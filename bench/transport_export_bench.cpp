// The transport log export of a full log (2,000 entries with long results) with redaction, beside
// writing the same entries without it in the same run; the target is at most 3 times that.
// BM_RedactedAgainstPlain takes the two in turns and prints the ratio of their median wall times
// (the write's sync swings with the neighbours' disk use, and a turn shares it with both).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/atomic_write.h"
#include "inspection/transport_export.h"

namespace {
namespace fs = std::filesystem;
using quorvex::printer::TransportLogEntry;

const std::vector<TransportLogEntry>& full_log() {
    static const std::vector<TransportLogEntry> entries = [] {
        std::vector<TransportLogEntry> out;
        for (int i = 0; i < 2000; ++i) {
            // A device address with its serial, a user path, the host name once, and a long status
            // reply of hex bytes, times and slot readings with a serial-like token now and then.
            std::string result = "OK: usb://EPSON/L800?serial=X4Z" + std::to_string(i) +
                                 " at /home/shop/jobs/" + std::to_string(i) + " from Shop-Mac; ";
            for (int part = 0; result.size() < 3800; ++part) {
                result += "reply 0x04b8 2026-09-01T10:00:00+00:00 ST2 slot " + std::to_string(part % 6) +
                          " level 42 status ok; ";
                if (part % 10 == 0) result += "token ABCDEF" + std::to_string(i * 7919 + part) + "; ";
            }
            out.push_back({"2026-09-01T10:00:00+00:00", "probe_status " + std::to_string(i), "USB", "IN",
                           static_cast<std::uint64_t>(result.size()), result, "IDLE",
                           quorvex::printer::CommandClass::ReadOnly});
        }
        return out;
    }();
    return entries;
}

void export_log(benchmark::State& state, bool redact) {
    const fs::path file =
        fs::temp_directory_path() / ("quorvex-transport-bench-" + std::to_string(::getpid()));
    const std::vector<std::string> ids{"Shop-Mac", "Shop-Mac.local", "C02XY7Q", "AB12-CD9"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = quorvex::inspection::transport_log_lines(full_log(), redact, ids);
        if (!quorvex::write_file_atomic(file, text, quorvex::OnExisting::Replace)) {
            state.SkipWithError("write failed");
            return;
        }
        bytes = text.size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
    std::error_code ignored;
    fs::remove(file, ignored);
}

double export_seconds(const fs::path& file, bool redact, const std::vector<std::string>& ids) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string text = quorvex::inspection::transport_log_lines(full_log(), redact, ids);
    const bool written = quorvex::write_file_atomic(file, text, quorvex::OnExisting::Replace).has_value();
    benchmark::DoNotOptimize(written);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

void BM_RedactedAgainstPlain(benchmark::State& state) {
    const fs::path file =
        fs::temp_directory_path() / ("quorvex-transport-bench-turns-" + std::to_string(::getpid()));
    const std::vector<std::string> ids{"Shop-Mac", "Shop-Mac.local", "C02XY7Q", "AB12-CD9"};
    std::vector<double> redacted, plain;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            // Who goes first alternates, so neither always follows the other's sync.
            if (round % 2 == 0) {
                redacted.push_back(export_seconds(file, true, ids));
                plain.push_back(export_seconds(file, false, ids));
            } else {
                plain.push_back(export_seconds(file, false, ids));
                redacted.push_back(export_seconds(file, true, ids));
            }
        }
    }
    const double r = median(redacted), p = median(plain);
    state.counters["redacted_ms"] = r * 1e3;
    state.counters["plain_ms"] = p * 1e3;
    state.counters["ratio"] = r / p;
    state.counters["ratio_target"] = 3;
    std::error_code ignored;
    fs::remove(file, ignored);
}
BENCHMARK(BM_RedactedAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportRedacted(benchmark::State& state) {
    export_log(state, true);
}
BENCHMARK(BM_ExportRedacted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ExportPlain(benchmark::State& state) {
    export_log(state, false);
}
BENCHMARK(BM_ExportPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
