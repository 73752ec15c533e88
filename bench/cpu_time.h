#pragma once
// CPU time for the benches that compare two pieces of work in one run.
#include <sys/resource.h>

#include <algorithm>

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

}  // namespace quorvex::bench
