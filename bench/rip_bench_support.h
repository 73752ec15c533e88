#pragma once
// What the RIP benchmarks share: the artwork they RIP (an ellipse with soft alpha edges and a
// few holes, written as a real PNG), the peak resident memory, and the bare one-thread Little
// CMS transform that every RIP figure is measured against.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <zlib.h>

namespace rip_bench {

namespace fs = std::filesystem;

inline const fs::path cmyk_profile{"/usr/share/color/icc/ghostscript/default_cmyk.icc"};

struct Artwork {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA
};

inline Artwork make_artwork(std::uint32_t w, std::uint32_t h) {
    Artwork art{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = art.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            // An ellipse filling most of the canvas, its edge fading over 40 px, with a few holes.
            const double dx = (x - w / 2.0) / (w * 0.46);
            const double dy = (y - h / 2.0) / (h * 0.46);
            const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * w * 0.46 / 40.0;
            const double hole = std::sin(x * 0.01) * std::cos(y * 0.013);
            double a = std::clamp(edge, 0.0, 1.0) * (hole > 0.8 ? 0.3 : 1.0);
            p[0] = static_cast<std::uint8_t>((x * 255) / w);
            p[1] = static_cast<std::uint8_t>((y * 255) / h);
            p[2] = static_cast<std::uint8_t>(128 + 127 * std::sin((x + y) * 0.002));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    return art;
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline void png_chunk(std::ofstream& f, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4))));
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

inline void write_png(const fs::path& path, const Artwork& art) {
    std::vector<std::uint8_t> raw;
    raw.reserve(art.pixels.size() + art.height);
    for (std::uint32_t y = 0; y < art.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), art.pixels.begin() + static_cast<std::ptrdiff_t>(y) * art.width * 4,
                   art.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * art.width * 4);
    }
    uLongf size = compressBound(raw.size());
    std::vector<std::uint8_t> z(size);
    compress2(z.data(), &size, raw.data(), raw.size(), 1);
    z.resize(size);
    std::ofstream f(path, std::ios::binary);
    const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    f.write(reinterpret_cast<const char*>(sig), 8);
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, art.width);
    put_u32(ihdr, art.height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    png_chunk(f, "IHDR", ihdr);
    png_chunk(f, "IDAT", z);
    png_chunk(f, "IEND", {});
}

// A size line of /proc/self/status ("VmHWM:", "VmRSS:"), in MiB.
inline double status_mib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    }
    return 0;
}

// Peak resident set since the last reset, in MiB.
inline double peak_rss_mib() {
    return status_mib("VmHWM:");
}

// The resident set now, in MiB.
inline double current_rss_mib() {
    return status_mib("VmRSS:");
}

inline void reset_peak_rss() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, "5", 1);
        ::close(fd);
    }
}

inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Single-threaded Little CMS over width × height pixels, fed with rows of the artwork; only the
// transform is timed, not the gathering of its input rows. `cpu_seconds`, if given, receives the
// CPU time the transform took, which a shared machine inflates less than the wall time.
inline double bare_lcms_seconds(const Artwork& art, std::uint32_t width, std::uint32_t height,
                                double* cpu_seconds = nullptr) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(cmyk_profile.c_str(), "r");
    cmsHTRANSFORM t =
        cmsCreateTransform(srgb, TYPE_RGBA_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    std::vector<std::uint8_t> in(static_cast<std::size_t>(width) * 4), out(in.size());
    std::chrono::steady_clock::duration spent{};
    double cpu = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t src_row = (static_cast<std::size_t>(y) * art.height / height) * art.width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t s = src_row + (static_cast<std::size_t>(x) * art.width / width) * 4;
            std::copy(art.pixels.begin() + static_cast<std::ptrdiff_t>(s),
                      art.pixels.begin() + static_cast<std::ptrdiff_t>(s + 4),
                      in.begin() + static_cast<std::ptrdiff_t>(x) * 4);
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        cmsDoTransform(t, in.data(), out.data(), width);
        cpu += thread_cpu_seconds() - cpu_start;
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    if (cpu_seconds) *cpu_seconds = cpu;
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    return seconds;
}

}  // namespace rip_bench
