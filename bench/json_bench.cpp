// JSON write and read throughput of the program's own JSON core against nlohmann::json on the
// same documents, its positioned read against simdjson's DOM parse (the anchor of the read's
// target: at least half simdjson's speed), and the cost of a large byte argument (a picture sent
// as a JSON array).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <string>

#if QUORVEX_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include "base/json.h"
#include "base/record.h"
#include "cpu_time.h"

namespace {

using quorvex::json::Value;

// A job-like document: nested objects, reals, texts, lists.
Value sample_document() {
    // The seed is a fixed 7, so every call builds the same document and all benchmarks that use it
    // work on equal content.
    Value job = Value::object();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> real(0.0, 500.0);
    for (int j = 0; j < 200; ++j) {
        // The suffix is a 12-digit base plus j, running from 100000000000 to 100000000199, so ids
        // are distinct but equally long. Braced lists evaluate left to right, which keeps the four
        // random draws in the order xMm, yMm, widthMm, heightMm.
        Value item = {{"id", "7a1f0e0c-2b7e-4b1c-9f3e-" + std::to_string(100000000000 + j)},
                      {"name", "Tee front \"print\" \u00e9"},
                      {"placement",
                       {{"xMm", real(rng)},
                        {"yMm", real(rng)},
                        {"widthMm", real(rng)},
                        {"heightMm", real(rng)},
                        {"rotationDeg", 0.0},
                        {"mirrored", false}}},
                      {"quantity", j},
                      {"curve", Value::array({Value::array({0.0, 0.0}), Value::array({50.0, 47.5}),
                                              Value::array({100.0, 100.0})})}};
        // On the first pass the key is missing: indexing inserts a null, and push_back turns that
        // null into an array.
        job["jobs"].push_back(item);
    }
    return job;
}

void BM_WriteOurs(benchmark::State& state) {
    const Value doc = sample_document();
    // Sums the lengths actually written, so each writer's throughput rests on its own output, even
    // if the two format numbers differently.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = quorvex::json::write(doc);
        bytes += s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteOurs);

void BM_WriteNlohmann(benchmark::State& state) {
    const Value doc = sample_document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = doc.dump();
        bytes += s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteNlohmann);

void BM_ReadOurs(benchmark::State& state) {
    // Built before the loop and so left out of the timing.
    const std::string text = quorvex::json::write(sample_document());
    for (auto _ : state) {
        auto node = quorvex::json::parse_node(text);
        benchmark::DoNotOptimize(node);
    }
    // The text has a fixed size, so one multiplication after the loop replaces a running sum.
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ReadOurs);

void BM_ReadOursToValue(benchmark::State& state) {
    const std::string text = quorvex::json::write(sample_document());
    for (auto _ : state) {
        auto v = quorvex::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ReadOursToValue);

void BM_ReadNlohmann(benchmark::State& state) {
    // The text comes from our writer here too, so both parsers read identical bytes.
    const std::string text = quorvex::json::write(sample_document());
    for (auto _ : state) {
        auto v = Value::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ReadNlohmann);

// The positioned-tree read beside nlohmann's parse of the same text, interleaved in one run so
// that both see the same load: `ratio` is nlohmann's CPU time over ours (above 1: ours is faster).
void BM_ReadOursVersusNlohmann(benchmark::State& state) {
    const std::string text = quorvex::json::write(sample_document());
    // One parse is short, so 50 are timed as a block to make clock granularity and call overhead
    // matter less.
    constexpr int reads = 50;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        ours += quorvex::bench::best_seconds(3, [&] {
            for (int i = 0; i < reads; ++i) benchmark::DoNotOptimize(quorvex::json::parse_node(text));
        });
        theirs += quorvex::bench::best_seconds(3, [&] {
            for (int i = 0; i < reads; ++i) benchmark::DoNotOptimize(Value::parse(text));
        });
    }
    // Each iteration adds one figure per side, covering 50 reads. With 5 iterations that is 250
    // texts; the 3 passed to best_seconds is not a factor. Dividing by 1e6 gives decimal
    // megabytes.
    const double mb =
        static_cast<double>(text.size()) * reads * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MB_per_cpu_s"] = mb / ours;
    state.counters["nlohmann_MB_per_cpu_s"] = mb / theirs;
    // Both sides read the same amount, so the times divide directly: 0.5 s against 0.2 s gives
    // 2.5.
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_ReadOursVersusNlohmann)->Unit(benchmark::kMillisecond)->Iterations(5);

#if QUORVEX_BENCH_SIMDJSON
// The positioned-tree read beside simdjson's DOM parse of the same text with one reused parser,
// interleaved as above: `ratio` is simdjson's CPU time over ours (the target is at least 0.5).
void BM_ReadOursVersusSimdjson(benchmark::State& state) {
    const std::string text = quorvex::json::write(sample_document());
    // simdjson may read past the end of its input, so it needs a padded copy. Making it once here
    // keeps the copying out of its time.
    const simdjson::padded_string padded(text);
    // The parser owns the parsed document and reuses its buffers, so a root is valid only until
    // the next parse.
    simdjson::dom::parser parser;
    constexpr int reads = 50;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        ours += quorvex::bench::best_seconds(3, [&] {
            for (int i = 0; i < reads; ++i) benchmark::DoNotOptimize(quorvex::json::parse_node(text));
        });
        theirs += quorvex::bench::best_seconds(3, [&] {
            for (int i = 0; i < reads; ++i) {
                simdjson::dom::element root;
                // Errors come back as codes; checking each one keeps a quick refusal from passing
                // as a quick read.
                if (parser.parse(padded).get(root) != simdjson::SUCCESS)
                    state.SkipWithError("simdjson refused the text");
                benchmark::DoNotOptimize(root);
            }
        });
    }
    const double mb =
        static_cast<double>(text.size()) * reads * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MB_per_cpu_s"] = mb / ours;
    state.counters["simdjson_MB_per_cpu_s"] = mb / theirs;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_ReadOursVersusSimdjson)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

// A byte argument of state.range(0) MiB, as the front end sends it: {"pngBytes":[137,80,...]}.
std::string byte_payload(std::size_t mib) {
    std::string text = "{\"pngBytes\":[";
    // A value takes at most three digits and a comma, hence 4 characters per byte; 32 covers the
    // 15 characters around the list. For 16 MiB this reserves 64 MiB once, so growth never holds
    // two buffers and inflates the memory peak.
    text.reserve(mib * 1024 * 1024 * 4 + 32);
    std::mt19937 rng(1);
    for (std::size_t i = 0; i < mib * 1024 * 1024; ++i) {
        // No comma precedes the first value, and a size of 0 still yields a valid empty list.
        if (i) text.push_back(',');
        // The mask keeps values within 0 to 255, so each fits a std::uint8_t.
        text += std::to_string(rng() & 255);
    }
    text += "]}";
    return text;
}

long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. It is a high-water mark for the whole process and never
    // falls.
    return usage.ru_maxrss / 1024;
}

void BM_ByteArgumentOurs(benchmark::State& state) {
    const std::string text = byte_payload(static_cast<std::size_t>(state.range(0)));
    // Taken once the text exists, so the growth reported below leaves the text out.
    const long before = peak_rss_mib();
    for (auto _ : state) {
        auto node = quorvex::json::parse_node(text);
        // byte_payload writes exactly one member, so the first is the list and no key lookup is
        // needed.
        auto bytes = quorvex::json::from_node<std::vector<std::uint8_t>>(node->members().front().second);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
    state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_mib() - before);
}
// The order matters because the peak never falls: 16 runs before 128, and both before the nlohmann
// case, whose larger peaks could otherwise hide this growth.
BENCHMARK(BM_ByteArgumentOurs)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ByteArgumentNlohmann(benchmark::State& state) {
    const std::string text = byte_payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto v = Value::parse(text);
        // The conversion to bytes is timed along with the parse, as in BM_ByteArgumentOurs, so
        // both cover text to byte vector.
        auto bytes = v["pngBytes"].get<std::vector<std::uint8_t>>();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ByteArgumentNlohmann)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
