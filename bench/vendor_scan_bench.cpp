// The vendor package inspection of a 2,000-file package (mixed sizes, 300 MB in all) against
// `sha256sum` hashing the same files in the same run; the target is at most 1.3 times that. The
// peak memory is reported too: hashing streams, so it stays flat however large the files are.
// Beside it, the outside anchor of the hash itself: one thread reading every file in 1 MiB pieces
// into OpenSSL's EVP SHA-256 (the processor's SHA instructions where it has them), taken in turns
// with the inspection; `vs_evp_sha256` is the median of the rounds' wall-time ratios.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "inspection/vendor.h"

namespace {
namespace fs = std::filesystem;

constexpr int file_count = 2000;
constexpr std::uint64_t large_file = 14'000'000;  // 20 of these, the rest small: 300 MB in all

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Folders of configuration files, curves, documents and a few large installers, filled with
// random bytes (so the page cache holds every byte, as on a real stick). Removed at exit.
struct Package {
    Package() : dir(fs::temp_directory_path() / ("quorvex-vendor-bench-" + std::to_string(::getpid()))) {
        std::mt19937_64 random(42);
        std::string block(1 << 20, '\0');
        for (char& c : block) c = static_cast<char>(random());
        const char* kinds[] = {"Config/%04d.ini", "Curves/%04d.lut", "Docs/%04d.pdf", "Presets/%04d.prn"};
        for (int i = 0; i < file_count; ++i) {
            char name[64];
            const bool large = i % 100 == 0;
            std::snprintf(name, sizeof name, large ? "Setup/%04d.exe" : kinds[i % 4], i);
            fs::create_directories((dir / name).parent_path());
            std::ofstream out(dir / name, std::ios::binary);
            std::uint64_t left = large ? large_file : 8'000 + (i * 7919) % 40'000;
            for (std::size_t at = static_cast<std::size_t>(i % 4096); left > 0; at = 0) {
                const auto n = std::min<std::uint64_t>(left, block.size() - at);
                out.write(block.data() + at, static_cast<std::streamsize>(n));
                left -= n;
            }
        }
    }
    ~Package() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

const fs::path& package() {
    static const Package made;
    return made.dir;
}

void BM_InspectVendorPackage(benchmark::State& state) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto report = quorvex::inspection::inspect_vendor_tree(package().string());
        if (!report) {
            state.SkipWithError(report.error().message().c_str());
            return;
        }
        bytes = report->total_bytes;
    }
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_InspectVendorPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every file of the package hashed on this thread; the bytes hashed.
std::uint64_t evp_sha256_all(const std::vector<fs::path>& files) {
    std::vector<unsigned char> buffer(1 << 20);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::uint64_t bytes = 0;
    for (const auto& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) std::abort();
            if (n == 0) break;
            EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
            bytes += static_cast<std::uint64_t>(n);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
        ::close(fd);
    }
    EVP_MD_CTX_free(ctx);
    return bytes;
}

void BM_InspectBesideEvpSha256(benchmark::State& state) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(package())) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios, ours, evp;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto report = quorvex::inspection::inspect_vendor_tree(package().string());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(evp_sha256_all(files));
        const auto t2 = Clock::now();
        if (!report) {
            state.SkipWithError(report.error().message().c_str());
            return;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        evp.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        ratios.push_back(ours.back() / evp.back());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["inspect_ms"] = median(ours);
    state.counters["evp_sha256_ms"] = median(evp);
    state.counters["vs_evp_sha256"] = median(ratios);
}
BENCHMARK(BM_InspectBesideEvpSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sha256sumSameFiles(benchmark::State& state) {
    const std::string command =
        "find '" + package().string() + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
    }
}
BENCHMARK(BM_Sha256sumSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
