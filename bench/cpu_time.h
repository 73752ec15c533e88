#pragma once
// CPU time for the benches that compare two pieces of work in one run, and the memory figures of
// /proc/self/status for those that report a peak.
#include <sys/prctl.h>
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

// The kernel's transparent huge page mode, the bracketed word of its setting ("always",
// "madvise", "never"); "unknown" where the kernel has none. The mesh figures depend on it: their
// large tables ask for huge pages, which "never" refuses.
inline std::string thp_mode() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return "unknown";
    return line.substr(open + 1, close - open - 1);
}

// Runs `f` with transparent huge pages off for this process, whatever its buffers ask for (the
// process's THP-disable setting), then lets them be again: what a machine without them gets.
template <typename F>
void without_huge_pages(F&& f) {
    const bool off = ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
    f();
    if (off) ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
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
