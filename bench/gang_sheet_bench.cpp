// Gang sheets as the front end reaches them, through the dispatcher on a real database, against
// the RIP of the job each sheet makes:
// - 50 distinct 1500 × 1500 pictures at 40 × 40 mm on a 297 × 420 mm sheet at 300 dpi (a DTF
//   profile of the bench's own with that bed), then "rip_job" of the new job at 720 dpi on a
//   cache miss; target: the sheet takes at most half the RIP's time;
// - 10 designs × 20 copies on the same sheet: no slower than the 50 designs;
// - 400 copies of one 6000 × 8000 picture: peak resident memory (target under 1.5 GiB).
// Each reports its time, the CPU time of all its threads and its peak resident memory. The ten
// designs' time over the fifty designs' ("vs_fifty", target at most 1) comes from rounds that build
// the two in turns, so a change in the machine's load falls on both; it is the rounds' median.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cpu_time.h"
#include "dispatch_shop.h"
#include "film_bench.h"
#include "rip_bench_support.h"
#include "state/app_ctx.h"

namespace {

using namespace rip_bench;
using namespace quorvex;

// The start-up step's services on a fresh data folder, with the pictures imported through the
// real import command and a DTF profile of the sheet's bed.
struct Shop : bench::DispatchShop {
    std::vector<std::string> designs;  // 50 distinct pictures
    std::string photo_id;              // 6000 × 8000

    Shop() : DispatchShop("gang-sheet-bench") {
        if (!ready) std::abort();
        fs::create_directories(data / "in");
        Artwork art = make_artwork(1500, 1500);
        for (int i = 0; i < 50; ++i) {
            for (std::size_t k = 0; k < art.pixels.size(); k += 4 * 97)
                art.pixels[k] ^= static_cast<std::uint8_t>(i + 1);
            const fs::path file = data / "in" / ("design-" + std::to_string(i) + ".png");
            write_png(file, art);
            designs.push_back(import(file));
        }
        write_png(data / "in" / "photo.png", make_artwork(6000, 8000));
        photo_id = import(data / "in" / "photo.png");

        bench::save_bench_dtf_profile(services.ctx->db, 297, 420);  // a DTF film bed of A3
    }

    std::string import(const fs::path& path) {
        const commands::Reply r = call("import_artwork", R"({"path":")" + path.string() + R"("})");
        if (!r.ok()) std::abort();
        return (*json::parse(r.body))["id"].get<std::string>();
    }
    fs::path rip_cache() const { return data / "com.quorvex.redozuvizera" / "rip-cache"; }
};

Shop& shop() {
    static Shop s;
    return s;
}

using bench::seconds_since;

// A sheet of `count` items in a grid of `columns`, each `w` × `h` mm, item i showing artwork_of(i).
// `shift_x` moves every item right, so a sheet built again is not one stored before.
template <typename ArtworkOf>
std::string sheet(const std::string& name, int count, int columns, double w, double h, double pitch_x,
                  double pitch_y, ArtworkOf artwork_of, double shift_x = 0) {
    std::string items;
    for (int i = 0; i < count; ++i) {
        if (i) items += ",";
        items += "[\"" + artwork_of(i) + "\"," + std::to_string(shift_x + (i % columns) * pitch_x) + "," +
                 std::to_string((i / columns) * pitch_y) + "," + std::to_string(w) + "," + std::to_string(h) +
                 ",0]";
    }
    return R"({"req":{"name":")" + name + R"(","sheetWidthMm":297,"sheetHeightMm":420,"dpi":300,"items":[)" +
           items + R"(],"printerProfileId":"bench-dtf","quality":"PRODUCTION"}})";
}

// Builds the sheet, then RIPs its job on a cache miss when `rip` is set. Returns the sheet's time.
double run_sheet(benchmark::State& state, const std::string& request, bool rip) {
    double last_s = 0;
    Shop& s = shop();
    for (auto _ : state) {
        reset_peak_rss();
        const double cpu_start = bench::process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const commands::Reply built = s.call("build_gang_sheet", request);
        const double sheet_s = seconds_since(start);
        const double sheet_cpu_s = bench::process_cpu_seconds() - cpu_start;
        if (!built.ok()) {
            state.SkipWithError(built.body.c_str());
            return 0;
        }
        state.counters["sheet_s"] = sheet_s;
        state.counters["sheet_cpu_s"] = sheet_cpu_s;
        state.counters["sheet_peak_rss_MiB"] = peak_rss_mib();
        state.SetIterationTime(sheet_s);
        last_s = sheet_s;
        if (!rip) continue;
        const auto reply = json::parse(built.body);
        const std::string job = (*reply)["job"]["id"].get<std::string>();
        const auto rip_s = bench::rip_on_cache_miss(s, s.rip_cache(), job);
        if (!rip_s) {
            state.SkipWithError(rip_s.error().c_str());
            return 0;
        }
        state.counters["rip_s"] = *rip_s;
        state.counters["ratio"] = sheet_s / *rip_s;
    }
    return last_s;
}

std::string fifty_designs(double shift_x = 0) {
    Shop& s = shop();
    return sheet(
        "Fifty", 50, 7, 40, 40, 42, 42, [&](int i) { return s.designs[i]; }, shift_x);
}

// 200 items in 20 rows of 10 at 29 × 20.5 mm.
std::string ten_by_twenty(double shift_x = 0) {
    Shop& s = shop();
    return sheet(
        "Ten by twenty", 200, 10, 29, 20.5, 29.7, 21, [&](int i) { return s.designs[i % 10]; }, shift_x);
}

void BM_FiftyDesigns(benchmark::State& state) {
    run_sheet(state, fifty_designs(), true);
}

void BM_TenDesignsTwentyCopies(benchmark::State& state) {
    run_sheet(state, ten_by_twenty(), false);
}

// Five rounds, each building both sheets moved a tenth of a millimetre further (which goes first
// alternates); "vs_fifty" is the median of the rounds' ten-designs-over-fifty ratios.
void BM_TenDesignsAgainstFifty(benchmark::State& state) {
    Shop& s = shop();
    std::vector<double> ratios;
    auto build = [&](const std::string& request) {
        const auto start = std::chrono::steady_clock::now();
        const commands::Reply built = s.call("build_gang_sheet", request);
        if (!built.ok()) state.SkipWithError(built.body.c_str());
        return seconds_since(start);
    };
    for (auto _ : state) {
        const double shift = 0.1 * static_cast<double>(ratios.size() + 1);
        double ten_s = 0, fifty_s = 0;
        if (ratios.size() % 2 == 0) {
            ten_s = build(ten_by_twenty(shift));
            fifty_s = build(fifty_designs(shift));
        } else {
            fifty_s = build(fifty_designs(shift));
            ten_s = build(ten_by_twenty(shift));
        }
        state.SetIterationTime(ten_s);
        ratios.push_back(ten_s / fifty_s);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_fifty"] = ratios[ratios.size() / 2];
    state.counters["vs_fifty_max"] = ratios.back();
}

void BM_FourHundredCopiesOfALargePhoto(benchmark::State& state) {
    Shop& s = shop();
    run_sheet(state, sheet("Four hundred", 400, 20, 14.5, 20.5, 14.85, 21, [&](int) { return s.photo_id; }),
              false);
}

BENCHMARK(BM_FiftyDesigns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TenDesignsTwentyCopies)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FourHundredCopiesOfALargePhoto)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TenDesignsAgainstFifty)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
