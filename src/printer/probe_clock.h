#pragma once
// The monotonic clock and the sleep of the status session and the board's status cache, behind
// one small interface so that tests own time: their clock moves only when the code sleeps or the
// test says so.
#include <chrono>

namespace quorvex::printer {

class ProbeClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~ProbeClock() = default;
    virtual time_point now() = 0;
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

// std::chrono::steady_clock and std::this_thread::sleep_for.
ProbeClock& steady_probe_clock();

}  // namespace quorvex::printer
