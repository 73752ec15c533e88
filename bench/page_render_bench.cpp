// The system print path's page render (render_spooler_page), each run in a child process for
// its own wall time and peak memory:
// - at 720 dpi on the largest built-in platen whose page fits the 12000-pixel limit at 720 dpi
//   ("Full Bed 267 x 420": 257 × 410 mm printable, 7285 × 11622 px);
// - on the largest built-in platen ("Oversize 24 x 24": 599.6 mm square printable), which no
//   longer fits at 720 dpi, at its highest resolution (508 dpi, 11992 × 11992 px).
// A 4000 × 5000 photo covers most of each page. Reported beside each run: the bytes a whole RGBA
// page would take, which the row-by-row render never holds.
#include <string>

#include <benchmark/benchmark.h>

#include "driver_print/page.h"
#include "photo_fixture.h"

namespace {

using namespace quorvex;

const std::filesystem::path& work_dir() {
    static const auto dir = bench::make_work_dir("page-render-bench");
    return dir;
}

void render(benchmark::State& state, double platen_mm_w, double platen_mm_h, double dpi) {
    const auto photo = bench::photo_fixture(work_dir(), 4000, 5000);
    if (photo.empty()) return state.SkipWithError("the vips tool could not make the photo");
    models::PlatenData platen;
    platen.name = "Bench";
    platen.width_mm = platen_mm_w;
    platen.height_mm = platen_mm_h;
    platen.margin_left_mm = platen.margin_right_mm = platen.margin_top_mm = platen.margin_bottom_mm = 5;
    const double w = platen_mm_w - 10, h = platen_mm_h - 10;
    const models::Placement placement{w * 0.05, h * 0.05, w * 0.9, h * 0.9, 0, false};
    std::uint32_t width_px = 0, height_px = 0;
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        const auto run = bench::run_in_child([&] {
            auto page = driver_print::render_spooler_page(photo, placement, platen, models::PrintMode::Dtg,
                                                          dpi, std::nullopt);
            return page.has_value();
        });
        if (!run.ok) return state.SkipWithError("the render failed");
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        peak = std::max(peak, run.peak_rss_mib);
    }
    width_px = static_cast<std::uint32_t>(driver_print::round_half_away(w / 25.4 * dpi));
    height_px = static_cast<std::uint32_t>(driver_print::round_half_away(h / 25.4 * dpi));
    state.counters["seconds"] = seconds / double(state.iterations());
    state.counters["peak_MiB"] = peak;
    state.counters["width_px"] = width_px;
    state.counters["height_px"] = height_px;
    state.counters["whole_page_MiB"] = double(width_px) * height_px * 4 / (1024.0 * 1024.0);
}

void BM_PageRenderFullBed720(benchmark::State& state) {
    render(state, 267, 420, 720);
}
void BM_PageRenderOversizeAtItsMax(benchmark::State& state) {
    models::PlatenData p;
    p.width_mm = p.height_mm = 24 * 25.4;
    p.margin_left_mm = p.margin_right_mm = p.margin_top_mm = p.margin_bottom_mm = 5;
    render(state, p.width_mm, p.height_mm, driver_print::max_dpi_for_page(p).value_or(72));
}
BENCHMARK(BM_PageRenderFullBed720)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PageRenderOversizeAtItsMax)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    return quorvex::bench::run_benchmarks(argc, argv, work_dir());
}
