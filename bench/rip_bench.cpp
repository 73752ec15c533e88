// The RIP against the bare colour transform it cannot avoid: a 4000 × 5000 RGBA artwork with
// soft alpha edges placed at 300 × 400 mm, default underbase with a 0.5 mm choke, Debian's
// default_cmyk.icc and error diffusion, at 720 dpi (PRODUCTION) and 1440 dpi. In the same run it
// times Little CMS's RGBA8 → CMYK8 transform of the same number of output pixels on one thread
// and reports rip / lcms (target ≤ 1.0 on 8 cores) and the run's peak resident memory (target
// below 1 GiB at 720 dpi).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <omp.h>
#include <zlib.h>

#include "rip/pipeline.h"

namespace {

namespace fs = std::filesystem;
using quorvex::rip::InkRole;

constexpr std::uint32_t art_w = 4000;
constexpr std::uint32_t art_h = 5000;
const fs::path cmyk_profile{"/usr/share/color/icc/ghostscript/default_cmyk.icc"};

std::vector<std::uint8_t> make_artwork() {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(art_w) * art_h * 4);
    for (std::uint32_t y = 0; y < art_h; ++y) {
        for (std::uint32_t x = 0; x < art_w; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * art_w + x) * 4;
            // An ellipse filling most of the canvas, its edge fading over 40 px, with a few holes.
            const double dx = (x - art_w / 2.0) / (art_w * 0.46);
            const double dy = (y - art_h / 2.0) / (art_h * 0.46);
            const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * art_w * 0.46 / 40.0;
            const double hole = std::sin(x * 0.01) * std::cos(y * 0.013);
            double a = std::clamp(edge, 0.0, 1.0) * (hole > 0.8 ? 0.3 : 1.0);
            p[0] = static_cast<std::uint8_t>((x * 255) / art_w);
            p[1] = static_cast<std::uint8_t>((y * 255) / art_h);
            p[2] = static_cast<std::uint8_t>(128 + 127 * std::sin((x + y) * 0.002));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    return px;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::ofstream& f, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4))));
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

void write_png(const fs::path& path, const std::vector<std::uint8_t>& px) {
    std::vector<std::uint8_t> raw;
    raw.reserve(px.size() + art_h);
    for (std::uint32_t y = 0; y < art_h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), px.begin() + static_cast<std::ptrdiff_t>(y) * art_w * 4,
                   px.begin() + static_cast<std::ptrdiff_t>(y + 1) * art_w * 4);
    }
    uLongf size = compressBound(raw.size());
    std::vector<std::uint8_t> z(size);
    compress2(z.data(), &size, raw.data(), raw.size(), 1);
    z.resize(size);
    std::ofstream f(path, std::ios::binary);
    const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    f.write(reinterpret_cast<const char*>(sig), 8);
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, art_w);
    put_u32(ihdr, art_h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(f, "IHDR", ihdr);
    chunk(f, "IDAT", z);
    chunk(f, "IEND", {});
}

struct Fixture {
    fs::path dir;
    std::vector<std::uint8_t> artwork;
    Fixture() {
        dir = fs::temp_directory_path() / ("rip-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        artwork = make_artwork();
        write_png(dir / "art.png", artwork);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Peak resident set since the last reset, in MiB.
double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void reset_peak_rss() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, "5", 1);
        ::close(fd);
    }
}

quorvex::rip::RipRunInput bench_input(double dpi, quorvex::rip::PrintQuality quality) {
    quorvex::rip::RipRunInput in;
    in.settings_hash = std::string(64, 'b');
    in.quality = quality;
    in.underbase.choke_mm = 0.5;
    in.color.icc_profile_path = cmyk_profile;
    in.placement = {10, 10, 300, 400, 0};
    in.platen = {.name = "Bench", .width_mm = 320, .height_mm = 420};
    in.printer_profile_name = "Bench";
    in.profile_roles = {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black, InkRole::White};
    in.dpi = dpi;
    in.artwork_path = fixture().dir / "art.png";
    in.cache_folder = fixture().dir / ("out-" + std::to_string(static_cast<int>(dpi)));
    return in;
}

// Single-threaded Little CMS over the same number of pixels, fed with artwork rows.
double bare_lcms_seconds(std::uint32_t width, std::uint32_t height) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(cmyk_profile.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGBA_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    const auto& art = fixture().artwork;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(width) * 4), out(in.size());
    std::chrono::steady_clock::duration spent{};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t src_row = (static_cast<std::size_t>(y) * art_h / height) * art_w * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t s = src_row + (static_cast<std::size_t>(x) * art_w / width) * 4;
            std::copy(art.begin() + static_cast<std::ptrdiff_t>(s), art.begin() + static_cast<std::ptrdiff_t>(s + 4),
                      in.begin() + static_cast<std::ptrdiff_t>(x) * 4);
        }
        // Only the transform is timed, not the gathering of its input row.
        const auto start = std::chrono::steady_clock::now();
        cmsDoTransform(t, in.data(), out.data(), width);
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    return seconds;
}

void BM_Rip(benchmark::State& state) {
    const double dpi = static_cast<double>(state.range(0));
    const auto quality = dpi > 720 ? quorvex::rip::PrintQuality::HighQuality : quorvex::rip::PrintQuality::Production;
    fixture();
    for (auto _ : state) {
        reset_peak_rss();
        const double before = peak_rss_mib();
        const auto start = std::chrono::steady_clock::now();
        auto result = quorvex::rip::run_rip_pipeline(bench_input(dpi, quality));
        const double rip_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        const double peak = peak_rss_mib();
        const double lcms_s = bare_lcms_seconds(result->width_px, result->height_px);
        state.SetIterationTime(rip_s);
        state.counters["width_px"] = result->width_px;
        state.counters["height_px"] = result->height_px;
        state.counters["rip_s"] = rip_s;
        state.counters["lcms_1thread_s"] = lcms_s;
        state.counters["ratio"] = rip_s / lcms_s;
        state.counters["peak_rss_MiB"] = peak;
        state.counters["rss_before_MiB"] = before;
        state.counters["threads"] = omp_get_max_threads();
        std::error_code ec;
        const fs::path out = fixture().dir / ("out-" + std::to_string(static_cast<int>(dpi)));
        // RIP_BENCH_KEEP=<folder> keeps the outputs there, to compare the bytes of two builds.
        if (const char* keep = std::getenv("RIP_BENCH_KEEP")) {
            fs::create_directories(keep, ec);
            fs::copy(out, fs::path(keep) / out.filename(), fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        }
        fs::remove_all(out, ec);
    }
}

BENCHMARK(BM_Rip)->Arg(720)->Arg(1440)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
