// The RIP as the front end reaches it, through the dispatcher on a real database:
// - "rip_job" end to end at 720 dpi (PRODUCTION), cache miss: the 4000 × 5000 artwork of
//   rip_bench imported into the store, placed at 300 × 400 mm on a 320 × 420 mm platen, the
//   built-in flatbed profile (CMYK, WHITE, WHITE2), default underbase with a 0.5 mm choke and
//   Debian's default_cmyk.icc imported into the ICC store. Reported against the bare one-thread
//   Little CMS transform of the same number of output pixels (target ≤ 0.5 on 8 cores), with
//   the peak resident memory;
// - the same "rip_job" again: a cache hit, which must not depend on the artwork's size;
// - "rip_preview" of a 6000 × 8000 picture at 180 dpi (the live preview), miss and hit.
// With RIP_BENCH_KEEP=<folder> the files of the job's RIP are copied there, to compare the bytes
// of two builds.
#include <sys/resource.h>

#include <cstdlib>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "artwork/store.h"
#include "commands/dispatcher.h"
#include "commands/services.gen.h"
#include "db/artwork_repo.h"
#include "db/job_writes.h"
#include "db/open.h"
#include "rip/service.h"
#include "rip_bench_support.h"
#include "state/app.h"
#include "state/app_ctx.h"

namespace {

using namespace rip_bench;
using namespace quorvex;

struct Shop {
    fs::path dir;
    Artwork artwork;  // the job's picture, for the bare transform
    std::shared_ptr<state::AppCtx> ctx;
    commands::Executor executor;
    commands::HandlerTable table;
    commands::Services services;
    state::App app;
    std::string icc_id;
    std::string job_artwork_id;
    std::string big_artwork_id;

    Shop() {
        dir = fs::temp_directory_path() / ("rip-job-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "in");
        auto conn = db::open_database(dir / "quorvex.db");
        if (!conn) std::abort();
        ctx = std::make_shared<state::AppCtx>(dir, std::move(*conn));
        services.ctx = ctx;
        services.rip = std::make_shared<rip::RipService>(ctx->db, ctx->job_actions, platform::DataLayout(dir),
                                                         ctx->activity_log);
        commands::register_all_handlers(table);

        artwork = make_artwork(4000, 5000);
        write_png(dir / "in" / "art.png", artwork);
        job_artwork_id = import(dir / "in" / "art.png");
        write_png(dir / "in" / "big.png", make_artwork(6000, 8000));
        big_artwork_id = import(dir / "in" / "big.png");

        auto icc = services.rip->import_icc_profile(cmyk_profile.string());
        if (!icc) std::abort();
        icc_id = icc->id;
        models::PlatenData platen;
        platen.id = "bench-platen";
        platen.name = "Bench";
        platen.width_mm = 320;
        platen.height_mm = 420;
        if (!db::insert_platen_row(ctx->db, platen)) std::abort();
        models::JobData job;
        job.id = "bench-job";
        job.name = "Bench";
        job.artwork_id = job_artwork_id;
        job.platen_id = platen.id;
        job.printer_profile_id = "zuzur-a3-l1800";
        job.placement = {10, 10, 300, 400, 0, false};
        job.settings = settings();
        job.created_at = job.updated_at = "2026-01-01T00:00:00+00:00";
        if (!db::insert_job_row(ctx->db, job)) std::abort();
    }
    ~Shop() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string import(const fs::path& path) {
        auto record = artwork::import_artwork_from_path(path, platform::DataLayout(dir).artwork_store());
        if (!record || !db::insert_artwork_row(ctx->db, *record)) std::abort();
        return record->id;
    }

    models::JobSettings settings() const {
        models::JobSettings s;
        s.quality = models::PrintQuality::Production;
        s.underbase.choke_mm = 0.5;
        s.color.cmyk_icc_id = icc_id;
        return s;
    }

    // One command through the dispatcher, waiting for its reply.
    commands::Reply call(const std::string& name, const std::string& payload) {
        auto node = json::parse_node(payload);
        if (!node) std::abort();
        auto promise = std::make_shared<std::promise<commands::Reply>>();
        auto reply = promise->get_future();
        commands::Dispatcher d(table, executor, &services);
        d.dispatch(commands::Call(name, std::move(*node), &app,
                                  [promise](commands::Reply r) { promise->set_value(std::move(r)); }));
        return reply.get();
    }

    // Copies the files of every run in the cache (one after a miss) into `to`.
    void keep_outputs(const fs::path& to) {
        fs::create_directories(to);
        for (const auto& run : fs::directory_iterator(dir / "rip-cache")) {
            if (!run.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(run.path())) {
                fs::copy_file(file.path(), to / file.path().filename(), fs::copy_options::overwrite_existing);
            }
        }
    }

    void clear_cache() {
        std::error_code ec;
        fs::remove_all(dir / "rip-cache", ec);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// CPU time of the whole process (every thread), in seconds: on a shared machine the wall time
// of a parallel run says little, while its CPU time over the cores bounds what it takes alone.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RipJob720(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) {
        s.clear_cache();
        reset_peak_rss();
        const double cpu_before = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const commands::Reply miss = s.call("rip_job", R"({"id":"bench-job"})");
        const double rip_s = seconds_since(start);
        const double cpu_s = process_cpu_seconds() - cpu_before;
        if (!miss.ok()) {
            state.SkipWithError(miss.body.c_str());
            return;
        }
        const double peak = peak_rss_mib();
        if (const char* keep = std::getenv("RIP_BENCH_KEEP")) s.keep_outputs(keep);
        auto view = json::parse(miss.body);
        const auto width = (*view)["widthPx"].get<std::uint32_t>();
        const auto height = (*view)["heightPx"].get<std::uint32_t>();

        const auto hit_start = std::chrono::steady_clock::now();
        const commands::Reply hit = s.call("rip_job", R"({"id":"bench-job"})");
        const double hit_s = seconds_since(hit_start);
        if (!hit.ok() || hit.body != miss.body) {
            state.SkipWithError("the second RIP was not answered from the cache");
            return;
        }

        double lcms_cpu_s = 0;
        const double lcms_s = bare_lcms_seconds(s.artwork, width, height, &lcms_cpu_s);
        state.SetIterationTime(rip_s);
        state.counters["width_px"] = width;
        state.counters["height_px"] = height;
        state.counters["rip_s"] = rip_s;
        state.counters["lcms_1thread_s"] = lcms_s;
        state.counters["ratio"] = rip_s / lcms_s;
        state.counters["peak_rss_MiB"] = peak;
        state.counters["cache_hit_ms"] = hit_s * 1000;
        state.counters["threads"] = omp_get_max_threads();
        state.counters["rip_cpu_s"] = cpu_s;
        // What the run would take with the machine's cores to itself, against the transform.
        state.counters["cpu_over_cores_ratio"] = cpu_s / omp_get_num_procs() / lcms_s;
        // The same in CPU time on both sides, which a busy machine distorts less.
        state.counters["lcms_cpu_s"] = lcms_cpu_s;
        state.counters["cpu_ratio"] = cpu_s / lcms_cpu_s;
        state.counters["cpu_over_cores_cpu_ratio"] = cpu_s / omp_get_num_procs() / lcms_cpu_s;
    }
}

void BM_RipPreview6000x8000(benchmark::State& state) {
    Shop& s = shop();
    const std::string req =
        R"({"req":{"artworkId":")" + s.big_artwork_id +
        R"(","platenId":"bench-platen","printerProfileId":"zuzur-a3-l1800",)"
        R"("placement":{"xMm":10,"yMm":10,"widthMm":300,"heightMm":400,"rotationDeg":0,"mirrored":false},)"
        R"("settings":)" +
        json::to_text(s.settings()) + "}}";
    for (auto _ : state) {
        s.clear_cache();
        reset_peak_rss();
        const auto start = std::chrono::steady_clock::now();
        const commands::Reply miss = s.call("rip_preview", req);
        const double miss_s = seconds_since(start);
        if (!miss.ok()) {
            state.SkipWithError(miss.body.c_str());
            return;
        }
        const double peak = peak_rss_mib();
        const auto hit_start = std::chrono::steady_clock::now();
        const commands::Reply hit = s.call("rip_preview", req);
        const double hit_s = seconds_since(hit_start);
        if (!hit.ok() || hit.body != miss.body) {
            state.SkipWithError("the second preview was not answered from the cache");
            return;
        }
        state.SetIterationTime(miss_s);
        state.counters["preview_s"] = miss_s;
        state.counters["cache_hit_ms"] = hit_s * 1000;
        state.counters["peak_rss_MiB"] = peak;
    }
}

BENCHMARK(BM_RipJob720)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RipPreview6000x8000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
