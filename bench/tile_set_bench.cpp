// A tile set as the front end reaches it, through the dispatcher on a real database, against the
// RIP of the job its first tile makes: a 1000 × 700 mm design at 300 dpi (11811 × 8268 px, at its
// native size) cut 4 × 3 with a 10 mm overlap, marks and labels, then "rip_job" of tile A1 at
// 720 dpi on a cache miss. Target: the set's time over its tile count at most half that RIP.
// Reports both times, the ratio and the peak resident memory of the set (bound: the decoded
// design, the design raster, one tile canvas and 64 MiB above the idle process).
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "dispatch_shop.h"
#include "film_bench.h"
#include "rip_bench_support.h"
#include "state/app_ctx.h"

namespace {

using namespace rip_bench;
using namespace quorvex;

constexpr std::uint32_t design_w = 11811, design_h = 8268;

struct Shop : bench::DispatchShop {
    std::string design_id;

    Shop() : DispatchShop("tile-set-bench") {
        if (!ready) std::abort();
        fs::create_directories(data / "in");
        write_png(data / "in" / "banner.png", make_artwork(design_w, design_h));
        const commands::Reply r =
            call("import_artwork", R"({"path":")" + (data / "in" / "banner.png").string() + R"("})");
        if (!r.ok()) std::abort();
        design_id = (*json::parse(r.body))["id"].get<std::string>();

        bench::save_bench_dtf_profile(services.ctx->db, 297, 420);  // a DTF film bed of A3
    }
    fs::path rip_cache() const { return data / "com.quorvex.redozuvizera" / "rip-cache"; }
};

using bench::seconds_since;

void BM_BannerInTwelveTiles(benchmark::State& state) {
    static Shop s;
    const std::string request = R"({"req":{"name":"Banner","artworkId":")" + s.design_id +
                                R"(","designWidthMm":1000,"designHeightMm":700,"dpi":300,"cols":4,"rows":3,)"
                                R"("overlapMm":10,"registrationMarks":true,"labels":true,)"
                                R"("printerProfileId":"bench-dtf","quality":"PRODUCTION"}})";
    for (auto _ : state) {
        const double idle_mib = current_rss_mib();
        reset_peak_rss();
        const auto start = std::chrono::steady_clock::now();
        const commands::Reply built = s.call("build_tile_set", request);
        const double set_s = seconds_since(start);
        if (!built.ok()) {
            state.SkipWithError(built.body.c_str());
            return;
        }
        const auto reply = json::parse(built.body);
        const double tiles = static_cast<double>(reply->size());
        state.counters["set_s"] = set_s;
        state.counters["per_tile_s"] = set_s / tiles;
        state.counters["set_peak_rss_MiB"] = peak_rss_mib();
        state.counters["idle_rss_MiB"] = idle_mib;
        state.SetIterationTime(set_s);

        const auto rip_s =
            bench::rip_on_cache_miss(s, s.rip_cache(), (*reply)[0]["job"]["id"].get<std::string>());
        if (!rip_s) {
            state.SkipWithError(rip_s.error().c_str());
            return;
        }
        state.counters["rip_s"] = *rip_s;
        state.counters["ratio"] = (set_s / tiles) / *rip_s;
    }
}

BENCHMARK(BM_BannerInTwelveTiles)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
