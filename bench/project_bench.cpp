// Project files as the front end reaches them, through the dispatcher on a real database, with a
// job whose original is a 40 MB PNG (noise, so it does not compress):
// - "save_project" against the bench's own read, SHA-256, Base64 encoding and synced write of the
//   same bytes in the same run; target: at most 1.25×, and peak resident memory at most 2.5× the
//   original's size above the idle process;
// - "load_project" into a library without the artwork against "import_artwork" of the same
//   picture, the medians of five of each taken in turns; target: at most 1.3×;
// - "load_project" again, with the artwork already in the library: its time is reported.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/atomic_write.h"
#include "base/base64.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "db/job_writes.h"
#include "dispatch_shop.h"
#include "rip_bench_support.h"
#include "state/app_ctx.h"

namespace {

using namespace rip_bench;
using namespace quorvex;

// 3400 × 2950 RGBA of noise: a PNG of about 40 MB.
Artwork noise(std::uint32_t w, std::uint32_t h) {
    Artwork art = make_artwork(w, h);
    std::uint32_t state = 2463534242u;
    for (auto& byte : art.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return art;
}

struct Shop : bench::DispatchShop {
    fs::path picture;
    fs::path original;  // the store's copy
    std::uint64_t original_bytes = 0;

    Shop() : DispatchShop("project-bench") {
        if (!ready) std::abort();
        fs::create_directories(data / "in");
        picture = data / "in" / "poster.png";
        write_png(picture, noise(3400, 2950));
        original_bytes = fs::file_size(picture);
    }
    // The picture imported and a job of it queued; returns the job's id.
    std::string queue_job() {
        const std::string artwork = import();
        models::JobData job;
        job.id = new_uuid_v4();
        job.name = "Poster";
        job.artwork_id = artwork;
        job.platen_id = "platen-a4";
        job.printer_profile_id = "zuzur-a3-l1800";
        job.placement = {
            .x_mm = 0, .y_mm = 0, .width_mm = 200, .height_mm = 170, .rotation_deg = 0, .mirrored = false};
        job.status = models::JobStatus::Ready;
        job.quantity = 1;
        job.created_at = job.updated_at = "2026-12-18T00:00:00+00:00";
        if (!db::insert_job_at_end(services.ctx->db, job)) std::abort();
        original = data / "com.quorvex.redozuvizera" / "artwork" / artwork / "original.png";
        return job.id;
    }
    std::string import() {
        const commands::Reply r = call("import_artwork", R"({"path":")" + picture.string() + R"("})");
        if (!r.ok()) std::abort();
        return (*json::parse(r.body))["id"].get<std::string>();
    }
    // Every job and artwork gone: a library without the picture.
    void clear() {
        const auto jobs = json::parse(call("list_jobs", "{}").body);
        for (const auto& job : *jobs) {
            if (!call("delete_job", R"({"id":")" + job["id"].get<std::string>() + R"("})").ok()) std::abort();
        }
        const auto artworks = json::parse(call("list_artwork", "{}").body);
        for (const auto& art : *artworks) {
            if (!call("delete_artwork", R"({"id":")" + art["id"].get<std::string>() + R"("})").ok())
                std::abort();
        }
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a save cannot avoid: the original read, hashed, encoded and written out synced.
double floor_of_a_save(const fs::path& original, const fs::path& out) {
    const auto start = std::chrono::steady_clock::now();
    auto bytes = read_whole_file_bytes(original);
    if (!bytes) std::abort();
    benchmark::DoNotOptimize(sha256_hex(*bytes));
    const std::string text = base64_encode(*bytes);
    if (!write_file_atomic(out, text, OnExisting::Replace)) std::abort();
    return seconds_since(start);
}

void BM_SaveAndOpenAFortyMegabyteProject(benchmark::State& state) {
    static Shop s;
    const fs::path file = s.data / "poster.quorvex";
    for (auto _ : state) {
        s.clear();
        const std::string job = s.queue_job();
        const std::string save = R"({"path":")" + file.string() + R"(","jobId":")" + job + R"("})";

        const double idle_mib = current_rss_mib();
        reset_peak_rss();
        auto start = std::chrono::steady_clock::now();
        if (!s.call("save_project", save).ok()) std::abort();
        const double save_s = seconds_since(start);
        const double save_above_idle_mib = peak_rss_mib() - idle_mib;
        const double floor_s = floor_of_a_save(s.original, s.data / "floor.txt");
        const double original_mib = static_cast<double>(s.original_bytes) / (1024.0 * 1024.0);

        // Open and import in turns, five of each: one figure of either swings with the neighbours'
        // bursts, their medians much less.
        const std::string open = R"({"path":")" + file.string() + R"("})";
        std::vector<double> opens, imports;
        double open_again_s = 0;
        for (int round = 0; round < 5; ++round) {
            s.clear();
            start = std::chrono::steady_clock::now();
            if (!s.call("load_project", open).ok()) std::abort();
            opens.push_back(seconds_since(start));
            if (round == 0) {
                start = std::chrono::steady_clock::now();
                if (!s.call("load_project", open).ok()) std::abort();
                open_again_s = seconds_since(start);
            }
            s.clear();
            start = std::chrono::steady_clock::now();
            s.import();
            imports.push_back(seconds_since(start));
        }
        std::sort(opens.begin(), opens.end());
        std::sort(imports.begin(), imports.end());
        const double open_s = opens[opens.size() / 2];
        const double import_s = imports[imports.size() / 2];

        state.SetIterationTime(save_s);
        state.counters["original_MiB"] = original_mib;
        state.counters["save_s"] = save_s;
        state.counters["save_floor_s"] = floor_s;
        state.counters["save_ratio"] = save_s / floor_s;
        state.counters["save_peak_above_idle_MiB"] = save_above_idle_mib;
        state.counters["save_peak_over_original"] = save_above_idle_mib / original_mib;
        state.counters["open_s"] = open_s;
        state.counters["import_s"] = import_s;
        state.counters["open_ratio"] = open_s / import_s;
        state.counters["open_found_s"] = open_again_s;
    }
}

BENCHMARK(BM_SaveAndOpenAFortyMegabyteProject)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
