#pragma once
// CPU time for the benches that compare two pieces of work in one run, and the memory figures of
// /proc/self/status for those that report a peak.
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace quorvex::bench {

// CPU time of the whole process (every thread), in seconds: on a shared machine the wall time
// says little, while the CPU time is what the work takes alone.
inline double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The least CPU time of `runs` runs of `f`.
template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int k = 0; k < runs; ++k) {
        const double t0 = process_cpu_seconds();
        f();
        best = std::min(best, process_cpu_seconds() - t0);
    }
    return best;
}

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status in bytes; 0 when it is not there.
inline double status_bytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key)) return std::stod(line.substr(std::strlen(key))) * 1024.0;
    }
    return 0;
}

}  // namespace quorvex::bench
