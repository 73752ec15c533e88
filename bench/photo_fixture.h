#pragma once
// A large photo-like RGBA PNG made by the vips command-line tool (so the fixture's own memory
// never counts toward a measured peak), and measurements of one run in a child process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

namespace quorvex::bench {

// A fresh folder for one benchmark program, named after it and the process.
inline std::filesystem::path make_work_dir(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() / ("quorvex-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

// A smooth picture with grain and a soft alpha ramp, width × height, as "photo.png" in `dir`.
inline std::filesystem::path photo_fixture(const std::filesystem::path& dir, int width, int height) {
    const std::filesystem::path file = dir / "photo.png";
    if (std::filesystem::exists(file)) return file;
    const std::string d = "'" + dir.string() + "/";
    const std::string script =
        "set -e; cd " + d + "'; W=" + std::to_string(width) + "; H=" + std::to_string(height) +
        "; vips xyz xy.v $W $H; vips extract_band xy.v x.v 0; vips extract_band xy.v y.v 1; vips gaussnoise "
        "n.v $W $H --sigma 6 --mean 0; vips linear x.v r0.v 0.0425 0; vips add r0.v n.v r.v; vips linear y.v "
        "g0.v 0.0319 0; vips add g0.v n.v g.v; vips add x.v y.v s.v; vips linear s.v b0.v 0.009 64; vips add "
        "b0.v n.v b.v; vips linear y.v a.v 0.025 55; vips bandjoin 'r.v g.v b.v a.v' rgba.v; vips cast "
        "rgba.v c.v uchar; vips copy c.v photo.png --interpretation srgb; rm -f *.v";
    if (std::system(script.c_str()) != 0) return {};
    return file;
}

inline long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The threads of this process now.
inline int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peak_rss_mib = 0;
    int threads = 0;
};

// Runs `work` in a fresh child process and reports its wall time, its own peak memory and its
// thread count at the end. `work` returns false on failure.
inline ChildRun run_in_child(const std::function<bool()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ChildRun r;
        const auto start = std::chrono::steady_clock::now();
        r.ok = work();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.peak_rss_mib = double(peak_rss_kib()) / 1024.0;
        r.threads = thread_count();
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildRun r;
    if (::read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.ok = false;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return r;
}

// The benchmark program's main: runs the benchmarks, then removes `work_dir` with its fixtures.
inline int run_benchmarks(int argc, char** argv, const std::filesystem::path& work_dir) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return 0;
}

}  // namespace quorvex::bench
