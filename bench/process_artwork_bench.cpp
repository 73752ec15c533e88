// Artwork clean-up of a 6000 × 8000 picture that is mostly background: white removal with colour
// unmixing and defringe, then trim. After the removal most of the picture is transparent, which is
// where defringe does its work. Measured in fresh child processes: the whole command worker
// (read, hash, decode, engine, PNG, store) and the engine alone at one thread and at the default
// thread count, with each run's own peak memory.
#include <thread>

#include <benchmark/benchmark.h>

#include "artwork/edit.h"
#include "artwork/process.h"
#include "artwork/service.h"
#include "artwork/store.h"
#include "base/file_read.h"
#include "db/artwork_repo.h"
#include "db/open.h"
#include "image/decode.h"
#include "photo_fixture.h"
#include "state/app_ctx.h"

namespace {
namespace fs = std::filesystem;
using namespace quorvex;

constexpr int width = 6000, height = 8000;

const fs::path& work_dir() {
    static const fs::path dir = bench::make_work_dir("process-bench");
    return dir;
}

// Blue discs with anti-aliased rims (radius 120 px on a 600 px grid, about 13 % of the area) on
// white, made by the vips tool so the fixture's memory never counts toward a measured peak. ("--"
// lets the tool take negative numbers.)
fs::path fixture() {
    const fs::path file = work_dir() / "discs.png";
    if (fs::exists(file)) return file;
    const std::string script =
        "set -e; cd '" + work_dir().string() + "'; vips xyz xy.v " + std::to_string(width) + " " +
        std::to_string(height) +
        "; vips remainder_const xy.v m.v 600; vips linear m.v c.v -- 1 -300; vips multiply c.v c.v sq.v; "
        "vips extract_band sq.v sx.v 0; vips extract_band sq.v sy.v 1; vips add sx.v sy.v d2.v; vips "
        "math2_const d2.v d.v pow 0.5; vips linear d.v cf.v -- -255 30727.5; vips cast cf.v cov.v uchar; "
        "vips linear cov.v r.v -- -0.882 255; vips linear cov.v g.v -- -0.765 255; vips linear cov.v b.v -- "
        "-0.216 255; vips bandjoin 'r.v g.v b.v' rgb.v; vips cast rgb.v c8.v uchar; vips copy c8.v discs.png "
        "--interpretation srgb; rm -f *.v";
    if (std::system(script.c_str()) != 0) return {};
    return file;
}

artwork::ArtworkProcessOps ops() {
    artwork::ArtworkProcessOps o;
    o.remove_background = artwork::RemovalTarget{artwork::RemovalKind::White, std::nullopt};
    o.tolerance = 8;
    o.unmix_edges = true;
    o.defringe = true;
    o.auto_trim = true;
    return o;
}

bool engine_run(const fs::path& source, unsigned threads) {
    image::RgbaRaster raster;
    {
        auto bytes = read_file_bytes(source);
        if (!bytes) return false;
        auto image = image::decode_sniffed_bytes(*bytes);
        if (!image) return false;
        raster = {image->width(), image->height(), image::to_rgba8(*image)};
    }
    return artwork::apply_artwork_ops(raster, ops(), threads).has_value();
}

void BM_ProcessArtworkUnmixDefringe(benchmark::State& state) {
    const fs::path source = fixture();
    if (source.empty()) {
        state.SkipWithError("could not make the fixture with the vips tool");
        return;
    }
    // libvips must not run in this process before it forks (its thread pool would not survive
    // the fork), so the import runs in a child too and the id is read back from the database.
    const fs::path data = work_dir() / "data";
    const auto imported = bench::run_in_child([&] {
        auto conn = db::open_database(data / "quorvex.db");
        if (!conn) return false;
        state::AppCtx ctx(data, std::move(*conn));
        auto record = artwork::import_artwork_from_path(source, platform::DataLayout(data).artwork_store());
        return record && db::insert_artwork_row(ctx.db, *record);
    });
    if (!imported.ok) return state.SkipWithError("import failed");
    std::string id;
    {
        auto conn = db::open_database(data / "quorvex.db");
        if (!conn) return state.SkipWithError(conn.error().message().c_str());
        auto stmt = (*conn)->prepare("SELECT id FROM artwork");
        if (!stmt || !stmt->step().value_or(false)) return state.SkipWithError("no artwork row");
        id = stmt->row().text(0);
    }
    double command_s = 0, one_s = 0, many_s = 0, command_mib = 0, engine_mib = 0;
    for (auto _ : state) {
        const auto command = bench::run_in_child([&] {
            auto conn = db::open_database(data / "quorvex.db");
            if (!conn) return false;
            state::AppCtx ctx(data, std::move(*conn));
            artwork::ArtworkService service(ctx.db, platform::DataLayout(data), ctx.activity_log);
            auto result = artwork::process_artwork_worker(service, id, ops());
            return result && artwork::remove_artwork_dir(data / "artwork", result->artwork.id) &&
                   ctx.db.lock()->execute("DELETE FROM artwork WHERE id = ?1",
                                          {db::SqlValue(result->artwork.id)});
        });
        const auto one = bench::run_in_child([&] { return engine_run(source, 1); });
        const auto many = bench::run_in_child([&] { return engine_run(source, 0); });
        if (!command.ok || !one.ok || !many.ok) return state.SkipWithError("a run failed");
        state.SetIterationTime(command.seconds);
        command_s += command.seconds;
        one_s += one.seconds;
        many_s += many.seconds;
        command_mib = std::max(command_mib, command.peak_rss_mib);
        engine_mib = std::max(engine_mib, many.peak_rss_mib);
    }
    const double n = double(state.iterations());
    state.counters["command_s"] = command_s / n;
    state.counters["engine_1_thread_s"] = one_s / n;
    state.counters["engine_n_threads_s"] = many_s / n;
    state.counters["threads"] =
        std::min(artwork::max_edit_threads, std::max(1u, std::thread::hardware_concurrency()));
    state.counters["command_peak_MiB"] = command_mib;
    state.counters["engine_peak_MiB"] = engine_mib;
}
BENCHMARK(BM_ProcessArtworkUnmixDefringe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    return quorvex::bench::run_benchmarks(argc, argv, work_dir());
}
