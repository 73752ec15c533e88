// Reading OpenAI's reply: parse_openai_reply on a reply that carries a 40 MiB picture (about
// 56 MB of base64 in its JSON), read from the file curl wrote. Anchor, in the same run: reading
// the same file whole with base/file_read. Target: at most 4x the anchor's time, and a peak of
// resident memory for the read and the parse under 3x the reply's size (`peak_x_reply`: no copy of
// the base64 text beyond the one read).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "ai/openai.h"
#include "base/base64.h"
#include "base/file_read.h"

namespace {

using namespace quorvex;
using ai::openai_reply_max_bytes;
using ai::parse_openai_reply;
namespace fs = std::filesystem;

fs::path reply_path() {
    return fs::temp_directory_path() / ("openai-reply-bench-" + std::to_string(::getpid()) + ".json");
}

const fs::path& reply_file() {
    static const fs::path path = [] {
        std::vector<std::uint8_t> picture(41943040);
        std::mt19937 random(7);
        for (auto& b : picture) b = static_cast<std::uint8_t>(random());
        std::ofstream(reply_path(), std::ios::binary)
            << R"({"created":1,"data":[{"b64_json":")" << base64_encode(picture) << R"("}]})";
        std::atexit([] { fs::remove(reply_path()); });
        return reply_path();
    }();
    return path;
}

long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    }
    return 0;
}

// Resets the peak resident size to the present one (Linux: "5" to clear_refs).
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ReadTheReplyAnchor(benchmark::State& state) {
    const auto& path = reply_file();
    for (auto _ : state) {
        auto text = read_whole_file(path, openai_reply_max_bytes);
        if (!text) state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(text->data());
    }
}
BENCHMARK(BM_ReadTheReplyAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ReadAndParseTheReply(benchmark::State& state) {
    const auto& path = reply_file();
    const double reply_kib = static_cast<double>(fs::file_size(path)) / 1024.0;
    double worst = 0;
    for (auto _ : state) {
        reset_peak();
        const long before = status_kib("VmRSS:");
        {
            auto text = read_whole_file(path, openai_reply_max_bytes);
            if (!text) state.SkipWithError("the read failed");
            auto picture = parse_openai_reply(*text);
            if (!picture || picture->size() != 41943040) state.SkipWithError("the parse failed");
            benchmark::DoNotOptimize(picture->data());
        }
        worst = std::max(worst, static_cast<double>(status_kib("VmHWM:") - before) / reply_kib);
    }
    state.counters["peak_x_reply"] = worst;
}
BENCHMARK(BM_ReadAndParseTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
