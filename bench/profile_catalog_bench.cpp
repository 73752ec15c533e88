// Reading the built-in catalogue (read, validate, compile the rules) against the bare JSON parse
// of the same text, in the same run: the catalogue's target is at most three times the parse.
// And matching one device's facts against a 1,000-profile catalogue of regex rules: time per match.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "profile_catalog/catalog.h"
#include "profile_catalog/match.h"

namespace {

using namespace quorvex::profile_catalog;

void BM_ParseNodeBuiltin(benchmark::State& state) {
    const std::string_view text = builtin_catalog_text();
    for (auto _ : state) {
        auto doc = quorvex::json::parse_node(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNodeBuiltin);

void BM_ParseCatalogBuiltin(benchmark::State& state) {
    const std::string_view text = builtin_catalog_text();
    for (auto _ : state) {
        auto catalog = parse_catalog(text);
        if (!catalog) state.SkipWithError(catalog.error().c_str());
        benchmark::DoNotOptimize(catalog);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCatalogBuiltin);

// 1,000 profiles, each a USB id shared by all and a machine-name pattern of its own, so that every
// profile runs its regex against the device's name.
Catalog regex_catalog() {
    std::string text = R"({"schemaVersion":1,"catalogVersion":1,"profiles":[)";
    for (int i = 0; i < 1000; ++i) {
        if (i) text += ',';
        text += R"({"id":"board-)" + std::to_string(i) +
                R"(","displayName":"Board","family":"GRBL","match":{"usb":{"vid":"1a86","pid":"7523"},)"
                R"("firmwareMachineType":{"regex":"(?i)acme[- ]?laser (s|pro)?)" +
                std::to_string(i) +
                R"( v[0-9]+\\.[0-9]+"}},"facts":{},"control":"READ_STATUS","evidence":[]})";
    }
    auto catalog = parse_catalog(text + "]}");
    return catalog ? *catalog : Catalog{};
}

void BM_MatchThousandRegexProfiles(benchmark::State& state) {
    const Catalog catalog = regex_catalog();
    if (catalog.profiles.size() != 1000) state.SkipWithError("the catalogue did not read");
    MatchInput input;
    input.usb_vid = "0x1A86";
    input.usb_pid = "7523";
    input.firmware_machine_type = "  ACME laser Pro998 V2.10\r\n";
    for (auto _ : state) {
        auto outcome = select_best_match(catalog.profiles, input);
        if (outcome.outcome != MatchResult::Matched) state.SkipWithError("no match");
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());  // matches
}
BENCHMARK(BM_MatchThousandRegexProfiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
