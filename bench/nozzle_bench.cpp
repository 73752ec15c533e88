// Measuring a photographed nozzle check beside decoding the photo, in the same run (CPU time of
// this process): 8 rows of 4000 × 300 pixels on a 4000 × 3000 photo against decode_image_bytes of
// that photo as PNG: target ≤ 1.5×. Then one box over the whole photo: the peak resident memory
// it adds to the process holding the decoded photo, per decoded byte (the photo itself is 1×;
// target ≤ 2× with it).
#include "cpu_time.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/decode.h"
#include "shop/nozzle.h"

namespace {

using namespace quorvex;
using quorvex::bench::best_seconds;
using quorvex::bench::status_bytes;

constexpr std::uint32_t width = 4000, height = 3000;

// White paper with 8 colour rows of lines 3 px wide every 10 px, some left out, over a little noise.
std::vector<std::uint8_t> photo_png() {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 255);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        noise = noise * 1664525u + 1013904223u;
        const std::uint8_t v = static_cast<std::uint8_t>(235 + (noise >> 28));
        rgba[i] = rgba[i + 1] = rgba[i + 2] = v;
    }
    for (std::uint32_t row = 0; row < 8; ++row) {
        for (std::uint32_t y = row * 370 + 40; y < row * 370 + 300; ++y) {
            for (std::uint32_t x = 10; x + 3 < width; x += 10) {
                if ((x / 10) % 97 == row) continue;
                for (std::uint32_t k = 0; k < 3; ++k) {
                    std::uint8_t* p = &rgba[(std::size_t{y} * width + x + k) * 4];
                    p[0] = static_cast<std::uint8_t>(20 * row);
                    p[1] = 40;
                    p[2] = static_cast<std::uint8_t>(200 - 20 * row);
                }
            }
        }
    }
    auto image = image::image_from_rgba8(rgba, width, height);
    if (!image) std::abort();
    auto png = image::encode_png(*image);
    if (!png) std::abort();
    return std::move(*png);
}

void BM_EightRowsAgainstDecoding(benchmark::State& state) {
    const auto png = photo_png();
    auto image = image::decode_image_bytes(png, image::ImageFormat::Png);
    if (!image) std::abort();
    std::vector<models::NozzleRowInput> rows;
    for (std::uint32_t row = 0; row < 8; ++row) rows.push_back({"CYAN", {0, row * 370 + 20, width, 300}});
    double measure = 0, decode = 0;
    for (auto _ : state) {
        measure = best_seconds(3, [&] {
            if (!shop::analyze_nozzle_rows(*image, rows)) std::abort();
        });
        decode = best_seconds(
            3, [&] { benchmark::DoNotOptimize(image::decode_image_bytes(png, image::ImageFormat::Png)); });
    }
    state.counters["measure_s"] = measure;
    state.counters["decode_s"] = decode;
    state.counters["ratio"] = measure / decode;
    state.counters["ratio_target"] = 1.5;
}
BENCHMARK(BM_EightRowsAgainstDecoding)->Iterations(1)->Unit(benchmark::kMillisecond);

// Run last: the peak it reads is the process's.
void BM_WholePhotoBoxPeak(benchmark::State& state) {
    const auto png = photo_png();
    auto image = image::decode_image_bytes(png, image::ImageFormat::Png);
    if (!image) std::abort();
    const double decoded = double(width) * height * image->channels();
    // The peak starts afresh here, at the process holding the decoded photo.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    for (auto _ : state) {
        if (!shop::measure_nozzle_row(*image, {"CYAN", {0, 0, width, height}})) std::abort();
    }
    const double added = status_bytes("VmHWM:") - before;
    state.counters["added_peak_bytes"] = added;
    state.counters["decoded_bytes"] = decoded;
    state.counters["with_photo_per_decoded_byte"] = (decoded + added) / decoded;
    state.counters["target"] = 2;
}
BENCHMARK(BM_WholePhotoBoxPeak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
